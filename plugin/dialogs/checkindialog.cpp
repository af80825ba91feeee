/*
 * Runs the check-in question from filling the controls to turning the answers into text for a
 * submit form. Init fills the lists from the first entry of form, then stacks, sizes and anchors
 * the controls by which areas are shown. OK goes through Submit, which checks the input and only
 * then lets CollectOutputs write the members that the accessors return. List row n stands for
 * "Files" n or "Jobs" n of the form entry throughout, so rows must keep the order in which they
 * were filled. The form, the connection and the current file's text are borrowed and must outlive
 * the dialog.
 */
#include "plugin/dialogs/checkindialog.h"

#include <exception>

#include "plugin/text/commandargs.h"
#include "plugin/dialogs/dialogconnection.h"
#include "plugin/dialogs/listitems.h"
#include "plugin/host/resources.h"
#include "plugin/dialogs/resultlist.h"
#include "plugin/text/unistrdict.h"
#include "plugin/text/widetext.h"

namespace {

// Init puts this text in the description box and Submit compares against the same constant, so an
// untouched box counts as no description.
const WCHAR* const kPlaceholder = WIDE("<enter description here>");
const WCHAR* const kCaption = WIDE("Check In to Tarn");

// A job's description in the list holds at most this many characters.
constexpr int kJobDescriptionUnits = 79;

// One row of the on-submit combo: the text shown, the option when the files are not kept checked
// out, and the option when they are.
struct SubmitChoice {
    const WCHAR* item;
    const WCHAR* option;
    const WCHAR* reopenOption;
};

// The combo is filled in this order and CollectOutputs uses the selected index as an index into
// this table. The first row is the preselected one and also the fallback when no valid selection
// can be read.
const SubmitChoice kSubmitChoices[] = {
    {WIDE("Submit all selected files"), WIDE("submitunchanged"), WIDE("submitunchanged+reopen")},
    {WIDE("Don't submit unchanged files"), WIDE("leaveunchanged"), WIDE("leaveunchanged+reopen")},
    {WIDE("Revert unchanged files"), WIDE("revertunchanged"), WIDE("revertunchanged+reopen")},
};

// Anchor flags by control for 3, 2 and 1 shown areas: the shown lists share
// the height that the dialog gains.
struct Anchor {
    int id;
    // Indexed by 3 minus the number of shown areas: [0] serves three areas, [1] two and [2] the
    // description alone.
    unsigned flags[3];
};

const Anchor kAnchors[] = {
    {IDC_DESCRIPTION, {0x0804, 0x0084, 0x000C}},   {IDC_JOBS_LABEL, {0x0100, 0x0010, 0x0010}},
    {IDC_JOBS, {0x0904, 0x0094, 0x0094}},          {IDC_JOB_STATUS_LABEL, {0x0100, 0x0010, 0x0010}},
    {IDC_JOB_STATUS, {0x0104, 0x0014, 0x0014}},    {IDC_FILES_CHECK, {0x1000, 0x0010, 0x0010}},
    {IDC_FILES, {0x1804, 0x0094, 0x0094}},         {IDC_KEEP_CHECKED_OUT, {0x0001, 0x0001, 0x0001}},
    {IDC_ON_SUBMIT_LABEL, {0x0021, 0x0021, 0x0021}}, {IDC_ON_SUBMIT, {0x0021, 0x0061, 0x0061}},
    {IDOK, {0x0021, 0x0021, 0x0021}},              {IDCANCEL, {0x0021, 0x0021, 0x0021}},
};

void HideAndDisable(HWND dialog, int id)
{
    HWND control = GetDlgItem(dialog, id);
    // Hiding alone is not enough: a hidden control can still be reached through its label's
    // mnemonic key, so it is disabled as well.
    ShowWindow(control, SW_HIDE);
    EnableWindow(control, FALSE);
}

void AddColumn(HWND list, int width)
{
    // The first value is a mask, so only the check box style changes and other extended styles
    // stay as they are.
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH;
    column.cx = width;
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
}

void InsertItem(HWND list, int position, const WCHAR* text, bool checked)
{
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = position;
    item.pszText = const_cast<WCHAR*>(text);
    int at = static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    // The insert message answers -1 on failure, and list view state messages take -1 to mean all
    // items, so a failed insert must not go on to set a check. The returned index is used because
    // it is where the row really went.
    if (at >= 0)
        SetListCheck(list, at, checked);
}

int ItemCount(HWND list)
{
    return static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
}

// "102 Status select 10 required": the field of code 102 (the job status),
// named by its second word.
bool JobStatusFieldName(UniStrDict& spec, StrBuf& name)
{
    for (int n = 0;; ++n) {
        StrBuf* field = spec.GetWide("Fields", n);
        if (!field)
            return false;
        const WCHAR* text = WideText(*field);
        // The tests run left to right and stop at the first mismatch, so a text shorter than four
        // characters is never read past its terminator. The space keeps a longer code such as
        // "1020" from matching.
        if (text[0] != '1' || text[1] != '0' || text[2] != '2' || text[3] != ' ')
            continue;
        int end = 4;
        while (text[end] && text[end] != ' ')
            ++end;
        // SetWide takes bytes, hence the doubling. In "102 Status select 10 required" the word
        // runs from 4 to 10, so 12 bytes are taken and the name is "Status".
        SetWide(name, text + 4, (end - 4) * 2);
        return WideLength(name) > 0;
    }
}

// The "Values" value that describes the named field ("Status open/closed").
const WCHAR* JobStatusValues(UniStrDict& spec, const StrBuf& name)
{
    int length = WideLength(name);
    for (int n = 0;; ++n) {
        StrBuf* values = spec.GetWide("Values", n);
        if (!values)
            return nullptr;
        const WCHAR* text = WideText(*values);
        // The length test comes first so that text[length] is inside the text, and the space
        // rejects a field whose name merely starts the same. For "Status open/closed" and the name
        // "Status" the result is text + 7, "open/closed". It points into the value held by spec,
        // so spec must stay alive while it is used.
        if (WideLength(text) > length && WideFind(text, WideText(name)) == 0 && text[length] == ' ')
            return text + length + 1;
    }
}

// The piece is copied first because it ends at a separator inside a longer text, while the combo
// needs a terminated string.
void AddComboText(HWND combo, const WCHAR* text, int units)
{
    StrBuf item;
    SetWide(item, text, units * 2);
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WideText(item)));
}

// Appends LF TAB and text to a form field's value.
void AppendFormLine(StrBuf& out, const StrBuf& text)
{
    AppendWide(out, WIDE("\n\t"));
    AppendWide(out, text);
}

// The job descriptions of the form's text, one per "Jobs" N: each job line
// reads "\t<job>\t# <description>". A line without "#" has no description.
class JobLines {
public:
    explicit JobLines(StrBuf* data)
    {
        text = data ? WideText(*data) : WIDE("");
        // The leading line feed makes the label match only at the start of a line. The pattern has
        // 7 characters, so at + 7 is the first job line.
        int at = WideFind(text, WIDE("\nJobs:\n"));
        at_ = at < 0 ? -1 : at + 7;
    }

    // Consumes exactly one line per call, with or without a description, so the nth call belongs
    // to the nth job. Past the end, or without a "Jobs:" section, it gives an empty text.
    void Next(StrBuf& description)
    {
        description.Clear();
        if (at_ < 0 || !text[at_])
            return;
        int end = at_;
        while (text[end] && text[end] != '\n')
            ++end;
        int hash = at_;
        while (hash < end && text[hash] != '#')
            ++hash;
        // Skips "# ". In "\tjob1\t# Fix" the mark is at 6 and the end at 11, which leaves 3
        // characters from 8 on. Without a mark hash equals end, the test fails and the description
        // stays empty.
        if (hash + 2 <= end) {
            int units = end - (hash + 2);
            SetWide(description, text + hash + 2, (units < kJobDescriptionUnits ? units : kJobDescriptionUnits) * 2);
        }
        // Steps over the line feed, but stays on the terminator at the end of the text so that
        // later calls stop there.
        at_ = text[end] ? end + 1 : end;
    }

private:
    // Borrowed from the buffer given to the constructor, which must outlive this object.
    const WCHAR* text;
    // Start of the next unread line, or -1 when the form has no "Jobs:" section.
    int at_;
};

}  // namespace

CheckInDialog::CheckInDialog(PluginCommands* owner, DialogConnection& connection, ResultList& form,
                             const WCHAR* currentFile, int showFiles, bool onSubmitMode)
    : PluginDialog(owner, IDD_CHECK_IN, DialogProcOf<CheckInDialog>),
      form(form),
      currentFile(currentFile),
      showFiles(showFiles),
      connection(connection),
      onSubmitMode(onSubmitMode)
{
    resizable = true;
}

const WCHAR* CheckInDialog::Description() const
{
    return WideText(description);
}

// Finds the status field's name in the first jobspec entry, then that field's value list. If
// either is missing the combo stays empty, nothing can be selected in it, and CollectOutputs adds
// no status to the jobs.
void CheckInDialog::LoadJobStatuses(HWND dialog, HWND combo)
{
    ResultList spec;
    try {
        CommandArgs args(WIDE("jobspec"), WIDE("-o"));
        connection.RunCommand(args, spec);
    } catch (const std::exception& failure) {
        // The check-in can go on without statuses: say why they are missing.
        ShowCommandFailure(dialog, failure);
        return;
    }
    if (!spec.Count())
        return;
    StrBuf name;
    if (!JobStatusFieldName(*spec.Entry(0), name))
        return;
    const WCHAR* values = JobStatusValues(*spec.Entry(0), name);
    if (!values)
        return;
    // Goes in first, at index 0, because CollectOutputs takes a status only from a selection above
    // 0; choosing this entry equals choosing none.
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WIDE("(default)")));
    int start = 0;
    for (int i = 0;; ++i) {
        // The terminator is handled like a separator so that the last value is added too.
        // "open/closed" gives 4 characters from 0 at the slash, then 6 from 5 at the end.
        if (values[i] == '/' || !values[i]) {
            AddComboText(combo, values + start, i - start);
            start = i + 1;
        }
        if (!values[i])
            break;
    }
}

void CheckInDialog::FillFiles(HWND dialog, UniStrDict& entry)
{
    HWND list = GetDlgItem(dialog, IDC_FILES);
    for (int n = 0;; ++n) {
        StrBuf* file = entry.GetWide("Files", n);
        if (!file)
            break;
        // Row n is "Files" n, which CollectOutputs relies on. Only the current document starts
        // ticked; a null currentFile ticks nothing.
        InsertItem(list, n, WideText(*file), currentFile && WideEquals(WideText(*file), currentFile));
    }
}

// Returns whether the job controls stay shown.
bool CheckInDialog::FillJobs(HWND dialog, UniStrDict& entry)
{
    if (!entry.GetWide("Jobs0")) {
        for (int id : {IDC_JOBS_LABEL, IDC_JOBS, IDC_JOB_STATUS_LABEL, IDC_JOB_STATUS})
            HideAndDisable(dialog, id);
        return false;
    }
    // Runs only when the form has jobs, so a check-in without them costs no extra server command.
    LoadJobStatuses(dialog, GetDlgItem(dialog, IDC_JOB_STATUS));
    HWND list = GetDlgItem(dialog, IDC_JOBS);
    JobLines lines(entry.GetWide("data"));
    StrBuf text, description;
    for (int n = 0;; ++n) {
        StrBuf* job = entry.GetWide("Jobs", n);
        if (!job)
            break;
        // Must be called once per job and in step with n; a skipped call would give the following
        // jobs the wrong descriptions.
        lines.Next(description);
        SetWide(text, *job);
        AppendWide(text, WIDE(" - "));
        AppendWide(text, description);
        InsertItem(list, n, WideText(text), false);
    }
    return true;
}

// Stacks the file list and the bottom controls under the last shown area
// and gives the dialog its height; returns the number of shown areas.
int CheckInDialog::PlaceControls(HWND dialog, bool jobsShown)
{
    int areas = jobsShown ? 2 : 1;
    HWND last = GetDlgItem(dialog, jobsShown ? IDC_JOBS : IDC_DESCRIPTION);
    if (showFiles) {
        HWND check = GetDlgItem(dialog, IDC_FILES_CHECK);
        HWND list = GetDlgItem(dialog, IDC_FILES);
        // The check box is moved before the list because the list's place is measured from the
        // check box's new bottom edge.
        MoveChildToY(dialog, check, GetChildRect(dialog, last).bottom + 20);
        MoveChildToY(dialog, list, GetChildRect(dialog, check).bottom + 4);
        last = list;
        ++areas;
    } else {
        // The hidden list keeps its rows and ticks, and Submit and CollectOutputs still read them,
        // so the current document is checked in without being shown.
        HideAndDisable(dialog, IDC_FILES_CHECK);
        HideAndDisable(dialog, IDC_FILES);
    }
    int bottom = GetChildRect(dialog, last).bottom;
    MoveChildToY(dialog, GetDlgItem(dialog, IDC_KEEP_CHECKED_OUT), bottom + 5);
    MoveChildToY(dialog, GetDlgItem(dialog, IDOK), bottom + 40);
    MoveChildToY(dialog, GetDlgItem(dialog, IDCANCEL), bottom + 40);
    if (onSubmitMode) {
        MoveChildToY(dialog, GetDlgItem(dialog, IDC_ON_SUBMIT_LABEL), bottom + 5);
        MoveChildToY(dialog, GetDlgItem(dialog, IDC_ON_SUBMIT), bottom + 5);
    } else {
        HideAndDisable(dialog, IDC_ON_SUBMIT_LABEL);
        HideAndDisable(dialog, IDC_ON_SUBMIT);
    }
    RECT window;
    GetWindowRect(dialog, &window);
    // Keeps the width and derives the height from the last area: with its bottom at 300 the check
    // box goes to 305, the buttons to 340 and the window becomes 410 high.
    SetWindowPos(dialog, nullptr, 0, 0, window.right - window.left, bottom + 110,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
    return areas;
}

void CheckInDialog::SetAnchors(HWND dialog, int areas)
{
    int column = 3 - areas;  // 3 areas first
    for (const Anchor& anchor : kAnchors)
        SetLayoutProp(GetDlgItem(dialog, anchor.id), anchor.flags[column]);
}

// The columns must exist before rows go in, and the lists are filled before PlaceControls because
// FillJobs decides whether the job area counts. Layout setup follows once the controls have their
// starting places.
void CheckInDialog::Init(HWND dialog)
{
    HWND box = GetDlgItem(dialog, IDC_DESCRIPTION);
    SetWindowTextW(box, kPlaceholder);
    // Selects the whole placeholder, so the first key typed replaces it.
    SendMessageW(box, EM_SETSEL, 0, -1);
    SetFocus(box);
    AddColumn(GetDlgItem(dialog, IDC_FILES), 200);
    AddColumn(GetDlgItem(dialog, IDC_JOBS), 400);
    bool jobsShown = true;
    if (form.Count()) {
        UniStrDict& entry = *form.Entry(0);
        FillFiles(dialog, entry);
        jobsShown = FillJobs(dialog, entry);
    }
    if (onSubmitMode) {
        HWND combo = GetDlgItem(dialog, IDC_ON_SUBMIT);
        for (const SubmitChoice& choice : kSubmitChoices)
            SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(choice.item));
        SendMessageW(combo, CB_SETCURSEL, 0, 0);
    }
    int areas = PlaceControls(dialog, jobsShown);
    // Autosizing measures the rows already present, so it has to follow FillFiles.
    SendMessageW(GetDlgItem(dialog, IDC_FILES), LVM_SETCOLUMNWIDTH, 0, LVSCW_AUTOSIZE);
    CenterDialog(dialog);
    ResizeLayoutInit(dialog);
    SetAnchors(dialog, areas);
}

void CheckInDialog::SetAllFiles(HWND dialog, bool checked)
{
    HWND list = GetDlgItem(dialog, IDC_FILES);
    for (int i = 0; i < ItemCount(list); ++i)
        SetListCheck(list, i, checked);
}

// Checks what the user gave; false (with the reason shown) keeps the dialog open.
bool CheckInDialog::Submit(HWND dialog)
{
    StrBuf text;
    GetItemText(dialog, IDC_DESCRIPTION, text);
    if (!WideLength(text) || WideEquals(WideText(text), kPlaceholder)) {
        MessageBoxW(dialog, WIDE("Please enter a description."), kCaption, MB_OK | MB_ICONWARNING);
        SetFocus(GetDlgItem(dialog, IDC_DESCRIPTION));
        return false;
    }
    HWND list = GetDlgItem(dialog, IDC_FILES);
    bool any = false;
    // Stops at the first ticked row; one file is enough.
    for (int i = 0; i < ItemCount(list) && !any; ++i)
        any = ListChecked(list, i);
    if (!any) {
        MessageBoxW(dialog, WIDE("Please select at least one file."), kCaption, MB_OK | MB_ICONWARNING);
        SetFocus(list);
        return false;
    }
    CollectOutputs(dialog);
    return true;
}

void CheckInDialog::CollectOutputs(HWND dialog)
{
    StrBuf text;
    GetItemText(dialog, IDC_DESCRIPTION, text);
    description.Clear();
    const WCHAR* p = WideText(text);
    for (int i = 0; p[i]; ++i) {
        // An edit control breaks lines with CR LF, while a form continues a field on lines that
        // start with a tab: "a\r\nb" becomes "a\n\tb".
        if (p[i] == '\r' && p[i + 1] == '\n') {
            AppendWide(description, WIDE("\n\t"));
            ++i;
        } else {
            AppendWide(description, p + i, 1);
        }
    }

    UniStrDict* entry = form.Count() ? form.Entry(0) : nullptr;
    files.Clear();
    HWND fileList = GetDlgItem(dialog, IDC_FILES);
    for (int n = 0; entry && n < ItemCount(fileList); ++n) {
        StrBuf* file = entry->GetWide("Files", n);
        if (file && ListChecked(fileList, n))
            AppendFormLine(files, *file);
    }

    StrBuf status;
    HWND combo = GetDlgItem(dialog, IDC_JOB_STATUS);
    LRESULT selected = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    // Leaves out both -1 (nothing selected) and 0, the "(default)" entry.
    if (selected > 0) {
        LRESULT units = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(selected), 0);
        if (units > 0) {
            // The reported length leaves out the terminator, so one more character is reserved, at
            // two bytes each.
            WCHAR* buffer = reinterpret_cast<WCHAR*>(status.Alloc(static_cast<unsigned>(units + 1) * 2));
            LRESULT got = SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(selected),
                                       reinterpret_cast<LPARAM>(buffer));
            // Limits the answer to 0..units: an error code becomes an empty text, and the
            // terminator below always lands inside the buffer.
            got = got < 0 ? 0 : got > units ? units : got;
            buffer[got] = 0;
            status.SetLength(static_cast<int>(got) * 2);
        }
        jobStatusChosen = true;
    }

    jobs.Clear();
    HWND jobList = GetDlgItem(dialog, IDC_JOBS);
    for (int n = 0; entry && n < ItemCount(jobList); ++n) {
        StrBuf* job = entry->GetWide("Jobs", n);
        if (!job || !ListChecked(jobList, n))
            continue;
        // Builds one form line per ticked job: "job1" with the status "closed" gives "\n\tjob1
        // closed", and without a status just "\n\tjob1".
        AppendFormLine(jobs, *job);
        if (WideLength(status)) {
            AppendWide(jobs, WIDE(" "));
            AppendWide(jobs, status);
        }
    }

    // Read before the submit option, which depends on it: the first choice gives
    // "submitunchanged", or "submitunchanged+reopen" when the files stay checked out.
    keepCheckedOut = IsDlgButtonChecked(dialog, IDC_KEEP_CHECKED_OUT) == BST_CHECKED;
    if (onSubmitMode) {
        LRESULT choice = SendMessageW(GetDlgItem(dialog, IDC_ON_SUBMIT), CB_GETCURSEL, 0, 0);
        if (choice < 0 || choice >= static_cast<LRESULT>(sizeof kSubmitChoices / sizeof kSubmitChoices[0]))
            choice = 0;
        submitOption = keepCheckedOut ? kSubmitChoices[choice].reopenOption : kSubmitChoices[choice].option;
    }
}

INT_PTR CheckInDialog::OnInit(HWND dialog)
{
    Init(dialog);
    return FALSE;  // the focus is set
}

INT_PTR CheckInDialog::OnCommand(HWND dialog, int id, int code)
{
    switch (id) {
    case IDC_FILES_CHECK:
        if (code == BN_CLICKED) {
            // The check box acts as select all or none and overwrites ticks set row by row.
            filesChecked = IsDlgButtonChecked(dialog, IDC_FILES_CHECK) == BST_CHECKED;
            SetAllFiles(dialog, filesChecked);
        }
        return TRUE;
    case IDOK:
        if (Submit(dialog))
            ResizeLayoutRemove(dialog, 1);
        return TRUE;
    case IDCANCEL:
        ResizeLayoutRemove(dialog, 0);
        return TRUE;
    default:
        return FALSE;
    }
}
