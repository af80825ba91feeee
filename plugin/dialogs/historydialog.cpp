/*
 * Shows the revisions of one depot file and lets the user view or sync one of them. The first
 * result entry carries the whole history as numbered tags (rev0, change0, rev1 and so on). Init
 * turns each number N into a row and stores N as the row's item data, which the description box
 * and the sort use to find their values again. View and Sync instead read the revision number from
 * the selected row's first column. View prints that revision to a temporary file through a new
 * connection, while Sync hands it to the command runner.
 */
#include "plugin/dialogs/historydialog.h"

#include <exception>
#include <memory>
#include <stdexcept>

#include "plugin/text/commandargs.h"
#include "plugin/dialogs/dialogconnection.h"
#include "plugin/dialogs/listitems.h"
#include "plugin/host/resources.h"
#include "plugin/dialogs/resultlist.h"
#include "plugin/dialogs/resulttexts.h"
#include "plugin/text/unistrdict.h"
#include "plugin/text/widecompare.h"
#include "plugin/text/widetext.h"

namespace {

constexpr int kColumnCount = 6;

// One list column. The table order must match the subitem numbers that FillList writes and the
// column numbers that SortBy receives.
struct Column {
    const WCHAR* header;
    int width;
    const char* key;  // the tag whose value N sorts the column
    // True compares the values as numbers, so revision 9 sorts before 10; as text, "10" would come
    // first.
    bool numeric;
};

const Column kColumns[kColumnCount] = {
    {WIDE("Revision"), 100, "rev", true},  {WIDE("Changelist"), 100, "change", true},
    {WIDE("Date"), 150, "time", true},     {WIDE("User"), 100, "user", false},
    {WIDE("Action"), 100, "action", false}, {WIDE("Description"), 100, "desc", false},
};

// OnStaticColor passes the length of this array as a plain 1, so a control added here needs that
// count raised as well.
const int kWhiteBoxes[] = {IDC_HISTORY_DESCRIPTION};

// Path characters that a file name of our own must not carry.
bool UnsafeInFileName(WCHAR c)
{
    switch (c) {
    case '\\':
    case '/':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
        return true;
    default:
        // Windows also refuses control characters below the space in file names.
        return c < 0x20;
    }
}

const WCHAR* ValueOr(UniStrDict& entry, const char* tag, int index, const WCHAR* fallback)
{
    StrBuf* value = entry.GetWide(tag, index);
    return value ? WideText(*value) : fallback;
}

}  // namespace

// Gives the number in the first column of the selected row, or 0 when no row is selected or the
// text is no number from 1 to 2147483646. Callers take 0 as "nothing to do".
int SelectedListNumber(HWND list)
{
    int item = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    if (item < 0)
        return 0;
    WCHAR text[32] = {0};
    LVITEMW get{};
    get.iSubItem = 0;
    get.pszText = text;
    get.cchTextMax = 32;
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&get));
    text[31] = 0;
    long long number = WideNumber(text);
    return number > 0 && number < 0x7fffffff ? static_cast<int>(number) : 0;
}

// Builds the name of the temporary copy, with the revision in front so that the extension stays
// last. In a run of dots only the last one survives: the name "a..b.psd" at revision 3 becomes
// "Ver-3-a_.b.psd".
void ViewedFileName(const WCHAR* depotFile, int revision, StrBuf& wide)
{
    SetWide(wide, WIDE("Ver-"));
    AppendDecimal(wide, revision);
    AppendWide(wide, WIDE("-"));
    const WCHAR* name = FindLastWide(depotFile);
    for (int i = 0; name[i]; ++i) {
        WCHAR c = name[i];
        if (UnsafeInFileName(c) || (c == '.' && name[i + 1] == '.'))
            c = '_';
        AppendWide(wide, &c, 1);
    }
}

// The server source is kept by reference and used when View or Sync is pressed, so it must outlive
// the dialog.
FileHistoryDialog::FileHistoryDialog(PluginCommands* owner, ResultList& results, ConnectionSource& server)
    : PluginDialog(owner, IDD_FILE_HISTORY, DialogProcOf<FileHistoryDialog>), results(results), server(server)
{
    resizable = true;
}

// The temporary file of the last successful View; a failed View leaves it empty.
const WCHAR* FileHistoryDialog::ViewedPath() const
{
    return WideText(viewedPath);
}

void FileHistoryDialog::FillList(HWND list, UniStrDict& entry)
{
    StrBuf text;
    // The first missing rev number ends the list. The other tags are optional and leave their part
    // of the row blank.
    for (int n = 0;; ++n) {
        StrBuf* rev = entry.GetWide("rev", n);
        if (!rev)
            break;
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = n;
        item.pszText = const_cast<WCHAR*>(WideText(*rev));
        // Sorting moves rows but keeps this value, so it still leads to the right tags when the
        // row position no longer does.
        item.lParam = n;
        int at = static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
        SetListSubItem(list, at, 1, ValueOr(entry, "change", n, WIDE("")));
        // The buffer still holds the previous row's user and client, which would show up as the
        // date if this row has no time.
        text.Clear();
        if (StrBuf* time = entry.GetWide("time", n))
            AppendLocalTime(*time, text);
        SetListSubItem(list, at, 2, WideText(text));
        // Shown as "ann@ws1" for user "ann" and client "ws1"; the column sorts by the user alone.
        SetWide(text, ValueOr(entry, "user", n, WIDE("")));
        AppendWide(text, WIDE("@"));
        AppendWide(text, ValueOr(entry, "client", n, WIDE("")));
        SetListSubItem(list, at, 3, WideText(text));
        SetListSubItem(list, at, 4, ValueOr(entry, "action", n, WIDE("")));
        // A row shows a single line, so line breaks in the description become spaces.
        // ShowDescription gives the text with its breaks.
        std::unique_ptr<WCHAR[]> oneLine(ExpandNewlines(ValueOr(entry, "desc", n, WIDE("")), WIDE(" ")));
        SetListSubItem(list, at, 5, oneLine.get());
    }
}

void FileHistoryDialog::Init(HWND dialog)
{
    HWND list = GetDlgItem(dialog, IDC_HISTORY_LIST);
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    for (int i = 0; i < kColumnCount; ++i) {
        LVCOLUMNW column{};
        column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
        column.fmt = LVCFMT_LEFT;
        column.cx = kColumns[i].width;
        column.pszText = const_cast<WCHAR*>(kColumns[i].header);
        column.iSubItem = i;
        SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
    }
    UniStrDict* entry = results.Count() ? results.Entry(0) : nullptr;
    if (StrBuf* depotFile = entry ? entry->GetWide("depotFile") : nullptr) {
        StrBuf caption;
        SetWide(caption, WIDE("File History for "));
        AppendWide(caption, *depotFile);
        SetWindowTextW(dialog, WideText(caption));
        // An entry can name a file without carrying revisions; then the caption is set and the
        // list stays empty.
        if (entry->GetWide("rev0"))
            FillList(list, *entry);
    }
    // For the last column this style also stretches it over the width that is left in the list.
    SendMessageW(list, LVM_SETCOLUMNWIDTH, kColumnCount - 1, LVSCW_AUTOSIZE_USEHEADER);
    // Selecting the first row raises LVN_ITEMCHANGED, and OnNotify answers it by showing that
    // row's description.
    SetListItemState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    SetFocus(list);
    CenterDialog(dialog);
    ResizeLayoutInit(dialog);
    // The list and the description share extra height: 100 pixels more give each 50, and the
    // description and its label move down by 50.
    SetLayoutProp(list, WidthByDx | HeightByHalfDy);
    SetLayoutProp(GetDlgItem(dialog, IDC_HISTORY_DESCRIPTION), TopByHalfDy | WidthByDx | HeightByHalfDy);
    SetLayoutProp(GetDlgItem(dialog, IDC_HISTORY_LABEL), TopByHalfDy);
    SetLayoutProp(GetDlgItem(dialog, IDC_VIEW), FollowBottom);
    SetLayoutProp(GetDlgItem(dialog, IDC_SYNC), FollowBottom);
    SetLayoutProp(GetDlgItem(dialog, IDCANCEL), FollowCorner);
}

// The index is the tag number N from the row's item data, not the row's position, so it stays
// right after a sort.
void FileHistoryDialog::ShowDescription(HWND dialog, int index)
{
    UniStrDict* entry = results.Count() ? results.Entry(0) : nullptr;
    if (!entry)
        return;
    // Win32 edit boxes break lines at CR LF, not at a bare line feed.
    std::unique_ptr<WCHAR[]> text(ExpandNewlines(ValueOr(*entry, "desc", index, WIDE("")), WIDE("\r\n")));
    SetDlgItemTextW(dialog, IDC_HISTORY_DESCRIPTION, text.get());
    StrBuf label;
    SetWide(label, WIDE("Description for changelist "));
    AppendWide(label, ValueOr(*entry, "change", index, WIDE("")));
    SetDlgItemTextW(dialog, IDC_HISTORY_LABEL, WideText(label));
}

// LVM_SORTITEMS passes the item data of two rows, which are their tag numbers. Entry 0 is used
// without a check because SortBy does not start a sort on empty results.
int CALLBACK FileHistoryDialog::CompareItems(LPARAM first, LPARAM second, LPARAM self)
{
    FileHistoryDialog& dialog = *reinterpret_cast<FileHistoryDialog*>(self);
    UniStrDict& entry = *dialog.results.Entry(0);
    const Column& column = kColumns[dialog.sortColumn];
    const WCHAR* a = ValueOr(entry, column.key, static_cast<int>(first), WIDE(""));
    const WCHAR* b = ValueOr(entry, column.key, static_cast<int>(second), WIDE(""));
    int order = column.numeric ? CompareNumbers(WideNumber(a), WideNumber(b)) : WideCompareNoCase(a, b);
    return order * dialog.sortDirection;
}

void FileHistoryDialog::SortBy(HWND list, int column)
{
    if (column < 0 || column >= kColumnCount || !results.Count())
        return;
    sortColumn = column;
    // The direction is flipped before it is used, so each click on a column reverses that column's
    // own last order. A stored 1 becomes -1, and CompareItems then sorts descending.
    columnDirections[column] = -columnDirections[column];
    sortDirection = columnDirections[column];
    SendMessageW(list, LVM_SORTITEMS, reinterpret_cast<WPARAM>(this), reinterpret_cast<LPARAM>(&CompareItems));
}

// Builds the server's file revision syntax, such as "//depot/art/a.psd#3".
void FileHistoryDialog::FileRevision(int revision, StrBuf& wide)
{
    StrBuf* depotFile = results.Count() ? results.Entry(0)->GetWide("depotFile") : nullptr;
    SetWide(wide, depotFile ? WideText(*depotFile) : WIDE(""));
    AppendWide(wide, WIDE("#"));
    AppendDecimal(wide, revision);
}

// Prints one revision into the temporary folder and marks the copy read-only. Each failure throws,
// and View shows it.
void FileHistoryDialog::ViewRevision(int revision)
{
    StrBuf* depotFile = results.Count() ? results.Entry(0)->GetWide("depotFile") : nullptr;
    if (!depotFile)
        throw std::runtime_error("The file history names no depot file.");
    constexpr DWORD kTempUnits = 260;
    WCHAR folder[kTempUnits + 1] = {0};
    DWORD units = GetTempPathW(kTempUnits + 1, folder);
    // GetTempPathW gives 0 on failure and the needed size when the buffer is too small. On success
    // the path ends in a backslash, so the file name is appended directly.
    if (units == 0 || units > kTempUnits)
        throw std::runtime_error("The temporary folder cannot be found.");
    StrBuf name;
    ViewedFileName(WideText(*depotFile), revision, name);
    SetWide(viewedPath, folder);
    AppendWide(viewedPath, name);
    // A copy left read-only by an earlier View is printed over.
    const WCHAR* path = WideText(viewedPath);
    DWORD attributes = GetFileAttributesW(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesW(path, attributes & ~FILE_ATTRIBUTE_READONLY);

    StrBuf fileRevision;
    FileRevision(revision, fileRevision);
    ResultList printed;
    // With -o the server's text goes into the file instead of the result list, and -q leaves out
    // the header line.
    CommandArgs args(WIDE("print"), WIDE("-q"), WIDE("-o"), path, WideText(fileRevision));
    std::unique_ptr<DialogConnection> connection(server.NewConnection());
    connection->RunCommand(args, printed);

    // The attributes are read again because printing may have created or replaced the file. A
    // missing file counts as a failure even if the command reported none.
    attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        throw std::runtime_error("The revision was not printed.");
    SetFileAttributesW(path, attributes | FILE_ATTRIBUTE_READONLY);
}

// A failure to print is shown here and the dialog stays open, so the user
// can pick another revision or close.
void FileHistoryDialog::View(HWND dialog)
{
    int revision = SelectedListNumber(GetDlgItem(dialog, IDC_HISTORY_LIST));
    // Without a usable selection the button does nothing and the dialog stays open.
    if (!revision)
        return;
    try {
        ViewRevision(revision);
    } catch (const std::exception& failure) {
        // ViewRevision sets the path before it prints, so after a failure it could name a file
        // that was not written.
        viewedPath.Clear();
        ShowCommandFailure(dialog, failure);
        return;
    }
    // The pressed button tells the dialog's user whether there is a copy to open or a sync was
    // asked for.
    pressed = IDC_VIEW;
    ResizeLayoutRemove(dialog, 1);
}

void FileHistoryDialog::Sync(HWND dialog)
{
    int revision = SelectedListNumber(GetDlgItem(dialog, IDC_HISTORY_LIST));
    if (!revision)
        return;
    StrBuf fileRevision;
    FileRevision(revision, fileRevision);
    // The result is not needed: the runner shows its own failures, and the dialog closes either
    // way.
    server.SyncFile(WideText(fileRevision), false);
    pressed = IDC_SYNC;
    ResizeLayoutRemove(dialog, 1);
}

INT_PTR FileHistoryDialog::OnInit(HWND dialog)
{
    Init(dialog);
    return FALSE;  // the focus is set
}

INT_PTR FileHistoryDialog::OnStaticColor(HWND dialog, HWND control)
{
    return WhiteBoxBrush(dialog, control, kWhiteBoxes, 1);
}

INT_PTR FileHistoryDialog::OnNotify(HWND dialog, NMHDR* header)
{
    if (static_cast<int>(header->idFrom) != IDC_HISTORY_LIST)
        return FALSE;
    const NMLISTVIEW* change = reinterpret_cast<const NMLISTVIEW*>(header);
    // Only a change from unselected to selected counts. Focus changes and the row losing its
    // selection raise the same notification and would otherwise refill the description.
    if (header->code == LVN_ITEMCHANGED && (change->uNewState & LVIS_SELECTED) && !(change->uOldState & LVIS_SELECTED))
        ShowDescription(dialog, static_cast<int>(change->lParam));
    else if (header->code == LVN_COLUMNCLICK)
        SortBy(header->hwndFrom, change->iSubItem);
    return TRUE;
}

INT_PTR FileHistoryDialog::OnCommand(HWND dialog, int id, int)
{
    switch (id) {
    case IDC_VIEW:
        View(dialog);
        return TRUE;
    case IDC_SYNC:
        Sync(dialog);
        return TRUE;
    // Enter can arrive as IDOK even without an OK button, so it closes the dialog like Cancel and
    // leaves the pressed button unset.
    case IDOK:
    case IDCANCEL:
        ResizeLayoutRemove(dialog, 0);
        return TRUE;
    default:
        return FALSE;
    }
}
