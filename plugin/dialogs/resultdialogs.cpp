/*
 * Fills three dialogs from a ResultList and handles their buttons. OnInit runs Init, which writes
 * the texts, centres the dialog, starts the resize layout and then tells it how single controls
 * stretch or move. The dialogs keep plain pointers and references, so the result list, strings and
 * settings must outlive them. OnCommand hands ResizeLayoutRemove 1 for OK and 0 for cancel.
 */
#include "plugin/dialogs/resultdialogs.h"

#include "plugin/host/pluginsettings.h"
#include "plugin/host/resources.h"
#include "plugin/dialogs/resultlist.h"
#include "plugin/dialogs/resulttexts.h"
#include "plugin/dialogs/shellicons.h"
#include "plugin/text/unistrdict.h"
#include "plugin/text/widetext.h"

namespace {

// One row ties a command name to a window caption. ConfirmationDialog::Init turns showDontAskAgain
// into the visibility of the check box.
struct Caption {
    const WCHAR* command;
    const WCHAR* caption;
    bool showDontAskAgain;
};

// A command that has no row here keeps the title and the check box visibility that the dialog
// template gives it.
const Caption kConfirmationCaptions[] = {
    {WIDE("edit"), WIDE("Tarnlink - Confirmation of Check Out from Tarn"), true},
    {WIDE("add"), WIDE("Tarnlink - Confirmation of Add to Tarn"), true},
    {WIDE("revert"), WIDE("Tarnlink - Confirmation of Undo Add/Check Out"), false},
    {WIDE("lock"), WIDE("Tarnlink - Confirmation of Lock File"), false},
    {WIDE("unlock"), WIDE("Tarnlink - Confirmation of Unlock File"), false},
    {WIDE("submit"), WIDE("Tarnlink - Confirmation of Check In to Tarn"), false},
    {WIDE("fstat"), WIDE("Tarnlink - File Status"), false},
};

const Caption kResultCaptions[] = {
    {WIDE("submit"), WIDE("Tarnlink - Confirmation of Check In"), false},
    {WIDE("last"), WIDE("Tarnlink - Result of Last Tarn Command"), false},
    {WIDE("info"), WIDE("Tarnlink - Tarn Connection Information"), false},
};

// Takes the table by array reference, so N follows the row count and rows can be added without
// touching a constant. The first match wins; null means no row, and the callers then leave the
// title alone.
template <int N>
const Caption* FindCaption(const Caption (&table)[N], const WCHAR* command)
{
    for (const Caption& c : table) {
        if (WideEquals(c.command, command))
            return &c;
    }
    return nullptr;
}

// The boxes handed to WhiteBoxBrush. The counts 2 and 1 in the OnStaticColor methods must change
// together with these arrays.
const int kConfirmationBoxes[] = {IDC_FILENAME, IDC_RESULT};
const int kResultBoxes[] = {IDC_RESULT};

}  // namespace

ConfirmationDialog::ConfirmationDialog(PluginCommands* owner, const WCHAR* command, const WCHAR* file,
                                       ResultList& results, PluginSettings& settings)
    : PluginDialog(owner, IDD_CONFIRMATION, DialogProcOf<ConfirmationDialog>),
      command(command),
      file(file),
      results(results),
      settings(settings)
{
    resizable = true;
}

void ConfirmationDialog::Init(HWND dialog)
{
    SetDlgItemTextW(dialog, IDC_FILENAME, file);
    // "fstat" shows the labelled fields of the first record only; other commands show the joined
    // text of the whole list.
    if (WideEquals(command, WIDE("fstat"))) {
        StrBuf text;
        // Guards Entry(0): with no answers there is no record to dereference, and the box gets the
        // text of an empty buffer.
        if (results.Count())
            AppendStatusText(*results.Entry(0), text);
        SetDlgItemTextW(dialog, IDC_RESULT, WideText(text));
    } else {
        SetDlgItemTextW(dialog, IDC_RESULT, results.Text());
    }
    // "submit" stands in both tables with different captions, so each dialog must search its own.
    if (const Caption* c = FindCaption(kConfirmationCaptions, command)) {
        SetWindowTextW(dialog, c->caption);
        ShowWindow(GetDlgItem(dialog, IDC_DONT_SHOW_AGAIN), c->showDontAskAgain ? SW_SHOW : SW_HIDE);
    }
    CenterDialog(dialog);
    ResizeLayoutInit(dialog);
    // The file name gets Stretch while the result box gets StretchBoth, so the check box and OK
    // have to follow the bottom edge to stay below the growing box.
    SetLayoutProp(GetDlgItem(dialog, IDC_FILENAME), Stretch);
    SetLayoutProp(GetDlgItem(dialog, IDC_RESULT), StretchBoth);
    SetLayoutProp(GetDlgItem(dialog, IDC_DONT_SHOW_AGAIN), FollowBottom);
    SetLayoutProp(GetDlgItem(dialog, IDOK), FollowBottomCentred);
}

// TRUE leaves the initial focus to the dialog manager, unlike ResultDialog::OnInit.
INT_PTR ConfirmationDialog::OnInit(HWND dialog)
{
    Init(dialog);
    return TRUE;
}

INT_PTR ConfirmationDialog::OnStaticColor(HWND dialog, HWND control)
{
    return WhiteBoxBrush(dialog, control, kConfirmationBoxes, 2);
}

// OK reads the check box and stores the choice before the layout is removed. Cancel writes no
// setting, even when the box is ticked. FALSE reports other control ids as not handled.
INT_PTR ConfirmationDialog::OnCommand(HWND dialog, int id, int)
{
    if (id == IDOK) {
        // Only a ticked box writes, and it writes 0; a clear box never writes 1 back, so this
        // dialog can turn confirmations off but not on.
        if (IsDlgButtonChecked(dialog, IDC_DONT_SHOW_AGAIN) == BST_CHECKED)
            settings.WriteNumber(PluginSettings::ShowConfirmationDialogs, 0);
        ResizeLayoutRemove(dialog, 1);
        return TRUE;
    }
    if (id == IDCANCEL) {
        ResizeLayoutRemove(dialog, 0);
        return TRUE;
    }
    return FALSE;
}

ResultDialog::ResultDialog(PluginCommands* owner, const WCHAR* command, ResultList& results,
                           const WCHAR* directory)
    : PluginDialog(owner, IDD_RESULT, DialogProcOf<ResultDialog>),
      results(results),
      command(command),
      directory(directory)
{
    resizable = true;
}

// Chooses among three texts: the joined text for commands other than "info", labelled fields for a
// single "info" record, and plain message lines for "info" with any other number of entries. With
// no entries the last case leaves the text empty.
void ResultDialog::Init(HWND dialog)
{
    if (const Caption* c = FindCaption(kResultCaptions, command))
        SetWindowTextW(dialog, c->caption);
    StrBuf text;
    if (!WideEquals(command, WIDE("info"))) {
        AppendWide(text, results.Text());
    } else if (results.Count() == 1) {
        // The directory comes from the caller and may be null, which AppendConnectionInfo accepts.
        AppendConnectionInfo(*results.Entry(0), directory, text);
    } else {
        for (int i = 0; i < results.Count(); ++i) {
            // Entries without "msg" are skipped here, whereas ResultList::Text prints their
            // fields. This path bypasses the line-end conversion in Text, so it appends CR LF
            // itself.
            if (StrBuf* msg = results.Entry(i)->GetWide("msg")) {
                AppendWide(text, *msg);
                AppendWide(text, WIDE("\r\n"));
            }
        }
    }
    SetDlgItemTextW(dialog, IDC_RESULT, WideText(text));
    // Works together with the FALSE from OnInit: if that were TRUE, the dialog manager would move
    // the focus to its own default control.
    SetFocus(GetDlgItem(dialog, IDOK));
    CenterDialog(dialog);
    ResizeLayoutInit(dialog);
    SetLayoutProp(GetDlgItem(dialog, IDC_RESULT), StretchBoth);
    SetLayoutProp(GetDlgItem(dialog, IDOK), FollowBottomCentred);
}

INT_PTR ResultDialog::OnInit(HWND dialog)
{
    Init(dialog);
    return FALSE;  // the focus is set
}

INT_PTR ResultDialog::OnStaticColor(HWND dialog, HWND control)
{
    return WhiteBoxBrush(dialog, control, kResultBoxes, 1);
}

INT_PTR ResultDialog::OnCommand(HWND dialog, int id, int)
{
    if (id == IDOK || id == IDCANCEL) {
        ResizeLayoutRemove(dialog, id == IDOK ? 1 : 0);
        return TRUE;
    }
    return FALSE;
}

CheckedOutFilesDialog::CheckedOutFilesDialog(PluginCommands* owner, ResultList& results)
    : PluginDialog(owner, IDD_CHECKED_OUT_FILES, DialogProcOf<CheckedOutFilesDialog>), results(results)
{
    resizable = true;
}

// Inserts one row per answer, with the row number equal to the index in the result list.
void CheckedOutFilesDialog::Init(HWND dialog)
{
    HWND list = GetDlgItem(dialog, IDC_FILES);
    // The image lists must be the shell's own, because the iImage values set below are indexes
    // into them.
    SetSystemImageLists(list);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.cx = 200;
    // A writable array, since pszText is a pointer to non-const characters.
    WCHAR header[] = WIDE("Files:");
    column.pszText = header;
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    for (int i = 0; i < results.Count(); ++i) {
        UniStrDict& entry = *results.Entry(i);
        StrBuf text;
        AppendCheckedOutItem(entry, text);
        StrBuf* depotFile = entry.GetWide("depotFile");
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_IMAGE;
        item.iItem = i;
        // The list view copies the text while it handles the insert message, so the buffer may die
        // at the end of each pass. The cast only satisfies the structure's non-const field.
        item.pszText = const_cast<WCHAR*>(WideText(text));
        // A record without "depotFile" still gets its row; the icon lookup then receives an empty
        // name.
        item.iImage = GetShellIcon(depotFile ? WideText(*depotFile) : WIDE(""));
        SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    // Autosizing measures the rows already present, so it has to follow the loop; the 200 pixels
    // set above are just a starting width.
    SendMessageW(list, LVM_SETCOLUMNWIDTH, 0, LVSCW_AUTOSIZE);
    CenterDialog(dialog);
    ResizeLayoutInit(dialog);
    SetLayoutProp(list, StretchBoth);
    SetLayoutProp(GetDlgItem(dialog, IDOK), FollowBottomCentred);
}

INT_PTR CheckedOutFilesDialog::OnInit(HWND dialog)
{
    Init(dialog);
    return TRUE;
}

INT_PTR CheckedOutFilesDialog::OnCommand(HWND dialog, int id, int)
{
    if (id == IDOK || id == IDCANCEL) {
        ResizeLayoutRemove(dialog, id == IDOK ? 1 : 0);
        return TRUE;
    }
    return FALSE;
}
