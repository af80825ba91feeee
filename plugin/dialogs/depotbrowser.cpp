/*
 * Lets the user browse the server's depots and pick one file by selecting, double-clicking or
 * typing its name. The Look-in combo and currentPath describe the same place and must change
 * together: SelectLookIn, PushLookIn and GoToLookIn do that, and FillList then lists the folder.
 * Rows carry borrowed pointers to entries of folders and files, which sorting, selection and the
 * Enter key read back, so rows must go before those results are cleared. A picked name becomes
 * selectedPath, which SyncSelected can later turn into a local path. View, folder, filter and size
 * are kept in the settings.
 */
#include "plugin/dialogs/depotbrowser.h"

#include <exception>
#include <stdexcept>

#include "plugin/text/commandargs.h"
#include "plugin/text/depotpaths.h"
#include "plugin/dialogs/dialogconnection.h"
#include "plugin/host/pluginsettings.h"
#include "plugin/dialogs/filetypefilters.h"
#include "plugin/dialogs/listitems.h"
#include "plugin/host/resources.h"
#include "plugin/dialogs/shellicons.h"
#include "plugin/text/unistrdict.h"
#include "plugin/text/widecompare.h"
#include "plugin/text/widetext.h"

namespace {

constexpr int kColumnCount = 6;
// Longest filter text read from the file type combo, without its terminator.
constexpr int kFilterUnits = 255;

struct Column {
    const WCHAR* header;
    int width;
    int format;
    const char* key;  // sort key of columns 1 to 5
    // Compares values as numbers, so that revision 10 sorts after 9 and not before it.
    bool numeric;
};

// The index here is also the list's column and subitem number. Name has no key because
// CompareItems builds its sort text itself; the marker and "Locked by" columns sort by depot path,
// not by the text they show.
const Column kColumns[kColumnCount] = {
    {WIDE("Name"), 200, LVCFMT_LEFT, nullptr, false},
    {WIDE("Have Revision"), 110, LVCFMT_RIGHT, "haveRev", true},
    {WIDE(" "), 10, LVCFMT_LEFT, "depotFile", false},
    {WIDE("Head Revision"), 110, LVCFMT_RIGHT, "headRev", true},
    {WIDE("Type"), 60, LVCFMT_LEFT, "headType", false},
    {WIDE("Locked by"), 170, LVCFMT_LEFT, "depotFile", false},
};

// The view buttons and the view style (the list's two low style bits) each
// one sets; the stored view type is the style value.
struct ViewButton {
    int command;
    DWORD style;
};
const ViewButton kViewButtons[] = {
    {IDM_LARGE_ICONS, LVS_ICON},
    {IDM_DETAILS, LVS_REPORT},
    {IDM_SMALL_ICONS, LVS_SMALLICON},
    {IDM_LIST, LVS_LIST},
};

struct Tooltip {
    int command;
    const WCHAR* text;
};
const Tooltip kTooltips[] = {
    {IDM_LARGE_ICONS, WIDE("Large Icons")}, {IDM_SMALL_ICONS, WIDE("Small Icons")},
    {IDM_LIST, WIDE("List")},               {IDM_DETAILS, WIDE("Details")},
    {IDM_UP_ONE_LEVEL, WIDE("Up One Level")},
};

const WCHAR* const kAllFiles = WIDE("All Files (*.*)");

// Tells the two kinds of row apart: entries of "dirs" carry a "dir" tag, while file entries are
// read through "depotFile".
bool IsFolder(UniStrDict* entry)
{
    return entry && entry->GetWide("dir");
}

// Gives null both for a missing entry and for a missing tag. Otherwise the text belongs to the
// entry, so it is gone once the result list is cleared.
const WCHAR* Tag(UniStrDict* entry, const char* name)
{
    StrBuf* value = entry ? entry->GetWide(name) : nullptr;
    return value ? WideText(*value) : nullptr;
}

bool Contains(const WCHAR* text, const WCHAR* part)
{
    return WideFind(text, part) >= 0;
}

// Reads the name column, as the zeroed structure asks for subitem 0, and holds at most 259
// characters.
void ItemText(HWND list, int item, StrBuf& text)
{
    WCHAR buffer[260] = {0};
    LVITEMW get{};
    get.pszText = buffer;
    get.cchTextMax = 260;
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&get));
    buffer[259] = 0;
    SetWide(text, buffer);
}

LPARAM ItemParam(HWND list, int item)
{
    LVITEMW get{};
    get.mask = LVIF_PARAM;
    get.iItem = item;
    // On failure the result is 0, which callers see as a null entry and ignore.
    if (!SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&get)))
        return 0;
    return get.lParam;
}

int AppendItem(HWND list, const WCHAR* text, int image, UniStrDict* entry)
{
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
    item.iItem = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    item.pszText = const_cast<WCHAR*>(text);
    item.iImage = image;
    // The row borrows the entry; the result list that owns it must not be cleared while the row
    // exists.
    item.lParam = reinterpret_cast<LPARAM>(entry);
    return static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

// Look-in entries: text and indent.
int LookInCount(HWND combo)
{
    return static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
}

// Indent 0 is a depot and a higher one a folder on the way to the current path. A failed read
// gives -1 and leaves text unchanged.
int LookInIndent(HWND combo, int index, StrBuf* text = nullptr)
{
    WCHAR buffer[260] = {0};
    COMBOBOXEXITEMW item{};
    item.mask = CBEIF_INDENT | CBEIF_TEXT;
    item.iItem = index;
    item.pszText = buffer;
    item.cchTextMax = 260;
    if (!SendMessageW(combo, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)))
        return -1;
    buffer[259] = 0;
    if (text)
        SetWide(*text, buffer);
    return item.iIndent;
}

void InsertLookIn(HWND combo, int index, const WCHAR* text, int indent)
{
    COMBOBOXEXITEMW item{};
    item.mask = CBEIF_TEXT | CBEIF_INDENT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE;
    item.iItem = index;
    item.pszText = const_cast<WCHAR*>(text);
    item.iIndent = indent;
    // Indexes into the list that CreateLookInImages builds: 0 is the folder and 1 the open folder,
    // so the load order there matters.
    item.iImage = 0;
    item.iSelectedImage = 1;
    SendMessageW(combo, CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

}  // namespace

DepotBrowserDialog::DepotBrowserDialog(PluginCommands* owner, PluginSettings& settings,
                                       const FileTypeFilterList* fileTypes, ConnectionSource& server)
    : PluginDialog(owner, IDD_DEPOT_BROWSER, DialogProcOf<DepotBrowserDialog>),
      connection(server.NewConnection()),
      settings(settings),
      fileTypes(fileTypes)
{
    resizable = true;
}

DepotBrowserDialog::~DepotBrowserDialog()
{
    // The combo only uses the image list and does not free it, so the dialog has to.
    if (lookInImages)
        ImageList_Destroy(lookInImages);
}

const WCHAR* DepotBrowserDialog::CurrentPath() const
{
    return WideText(currentPath);
}

const WCHAR* DepotBrowserDialog::SelectedPath() const
{
    return WideText(selectedPath);
}

// Brings the file to the workspace, then asks where it lies there. On success selectedPath changes
// from the depot path to the local path; when no local file is reported the result is null and
// selectedPath keeps the depot path. A failing command throws to the caller.
const WCHAR* DepotBrowserDialog::SyncSelected()
{
    ResultList synced, status;
    CommandArgs sync(WIDE("sync"), WideText(selectedPath));
    connection->RunCommand(sync, synced);
    CommandArgs fstat(WIDE("fstat"), WideText(selectedPath));
    connection->RunCommand(fstat, status);
    const WCHAR* clientFile = status.Count() ? Tag(status.Entry(0), "clientFile") : nullptr;
    if (!clientFile)
        return nullptr;
    StrBuf local;
    SetWide(local, clientFile);
    SetWide(selectedPath, local);
    return WideText(selectedPath);
}

void DepotBrowserDialog::InsertColumns(HWND list)
{
    for (int i = 0; i < kColumnCount; ++i) {
        LVCOLUMNW column{};
        column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
        column.fmt = kColumns[i].format;
        column.cx = kColumns[i].width;
        column.pszText = const_cast<WCHAR*>(kColumns[i].header);
        // Ties column i to subitem i, so the number that arrives with a header click can index
        // kColumns directly.
        column.iSubItem = i;
        SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
    }
}

void DepotBrowserDialog::CreateLookInImages(HWND dialog)
{
    lookInImages = ImageList_Create(21, 13, ILC_MASK | ILC_COLOR24, 3, 0);
    for (int id : {IDB_LOOKIN_FOLDER, IDB_LOOKIN_OPEN_FOLDER, IDB_LOOKIN_DEPOT}) {
        HBITMAP bitmap = LoadBitmapW(instance, MAKEINTRESOURCEW(id));
        // Cyan pixels become transparent. The image list keeps its own copy of the picture, which
        // is why the bitmap can be deleted right after.
        ImageList_AddMasked(lookInImages, bitmap, RGB(0, 255, 255));
        DeleteObject(bitmap);
    }
    SendMessageW(GetDlgItem(dialog, IDC_LOOK_IN), CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(lookInImages));
}

HWND DepotBrowserDialog::CreateToolbar(HWND dialog, int id, int x, int y, int width, const TBBUTTON* buttons,
                                       int count)
{
    // The CCS styles keep the toolbar at the given place and size; without them a toolbar moves
    // itself to the top of its parent and takes the full width.
    DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | TBSTYLE_FLAT | TBSTYLE_TOOLTIPS | CCS_NODIVIDER |
                  CCS_NOPARENTALIGN | CCS_NORESIZE;
    HWND toolbar = CreateWindowExW(0, TOOLBARCLASSNAMEW, nullptr, style, x, y, width, 22, dialog,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    // Has to come before the buttons are added, since it tells the control which version of
    // TBBUTTON it is given.
    SendMessageW(toolbar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    // Loads the standard view pictures of the common controls, which the VIEW_ indexes in the
    // button tables refer to.
    SendMessageW(toolbar, TB_LOADIMAGES, IDB_VIEW_SMALL_COLOR, reinterpret_cast<LPARAM>(HINST_COMMCTRL));
    SendMessageW(toolbar, TB_ADDBUTTONSW, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(buttons));
    return toolbar;
}

void DepotBrowserDialog::FillFileTypes(HWND dialog)
{
    HWND combo = GetDlgItem(dialog, IDC_FILE_TYPE);
    int count = fileTypes ? fileTypes->Count() : 0;
    auto add = [&](const WCHAR* text, int index) {
        COMBOBOXEXITEMW item{};
        item.mask = CBEIF_TEXT;
        item.iItem = index;
        item.pszText = const_cast<WCHAR*>(text);
        SendMessageW(combo, CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    };
    // Covers both a null filter list and an empty one; the combo then still has a selection for
    // MatchesFileType to read.
    if (!count) {
        add(kAllFiles, 0);
        SendMessageW(combo, CB_SETCURSEL, 0, 0);
        return;
    }
    for (int i = 0; i < count; ++i)
        add(fileTypes->Get(i), i);
    int chosen = settings.ReadNumber(PluginSettings::TarnwickOpenFileType);
    // The stored index may not fit the present filter list, so anything out of range selects the
    // first filter.
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(chosen >= 0 && chosen < count ? chosen : 0), 0);
}

void DepotBrowserDialog::RestoreSize(HWND dialog)
{
    int width = settings.ReadNumber(PluginSettings::TarnwickOpenWidth);
    int height = settings.ReadNumber(PluginSettings::TarnwickOpenHeight);
    // Without a usable stored size the template's size stays.
    if (width <= 0 || height <= 0)
        return;
    // Sizes the window and also moves it to 0, 0, so CenterDialog has to come afterwards.
    SetWindowPos(dialog, nullptr, 0, 0, width, height, SWP_NOZORDER);
    RECT client;
    GetClientRect(dialog, &client);
    // Packs the client size as WM_SIZE does and moves the controls to fit it. This needs the
    // anchors, so Init sets them before calling RestoreSize.
    ResizeLayoutApply(dialog, MAKELPARAM(client.right, client.bottom));
}

void DepotBrowserDialog::SetView(HWND dialog, int view)
{
    HWND list = GetDlgItem(dialog, IDC_BROWSER_LIST);
    LONG_PTR style = GetWindowLongPtrW(list, GWL_STYLE);
    // Replaces just the two view bits and keeps the rest of the list's style.
    SetWindowLongPtrW(list, GWL_STYLE, (style & ~static_cast<LONG_PTR>(LVS_TYPEMASK)) | (view & LVS_TYPEMASK));
}

void DepotBrowserDialog::RestoreView(HWND dialog)
{
    // Masking limits a stored value to 0..3, and kViewButtons has a row for each of these, so one
    // button is always checked to match the view.
    int view = settings.ReadNumber(PluginSettings::TarnwickOpenViewType) & static_cast<int>(LVS_TYPEMASK);
    for (const ViewButton& button : kViewButtons) {
        if (static_cast<int>(button.style) == view)
            SendMessageW(viewToolbar, TB_CHECKBUTTON, static_cast<WPARAM>(button.command), TRUE);
    }
    SetView(dialog, view);
}

// The order matters: FillList enables the Up button and reads the file type combo, so the toolbars
// and filters come first, and FillLookIn must have set currentPath. Anchors, size and view are
// restored only after the first listing has succeeded.
void DepotBrowserDialog::Init(HWND dialog)
{
    HWND list = GetDlgItem(dialog, IDC_BROWSER_LIST);
    InsertColumns(list);
    SetSystemImageLists(list);
    CreateLookInImages(dialog);

    HWND lookIn = GetDlgItem(dialog, IDC_LOOK_IN);
    RECT box = GetChildRect(dialog, lookIn);
    const TBBUTTON up[] = {{VIEW_PARENTFOLDER, IDM_UP_ONE_LEVEL, TBSTATE_ENABLED, BTNS_BUTTON, {0}, 0, 0}};
    const TBBUTTON views[] = {
        {VIEW_LARGEICONS, IDM_LARGE_ICONS, TBSTATE_ENABLED | TBSTATE_CHECKED, BTNS_CHECKGROUP, {0}, 0, 0},
        {VIEW_SMALLICONS, IDM_SMALL_ICONS, TBSTATE_ENABLED, BTNS_CHECKGROUP, {0}, 0, 0},
        {VIEW_LIST, IDM_LIST, TBSTATE_ENABLED, BTNS_CHECKGROUP, {0}, 0, 0},
        {VIEW_DETAILS, IDM_DETAILS, TBSTATE_ENABLED, BTNS_CHECKGROUP, {0}, 0, 0},
    };
    upToolbar = CreateToolbar(dialog, IDC_UP_TOOLBAR, box.right + 10, box.top, 24, up, 1);
    // Starts 40 to the right of the combo, past the 24 wide Up toolbar at 10, and gives its four
    // buttons 24 each.
    viewToolbar = CreateToolbar(dialog, IDC_VIEW_TOOLBAR, box.right + 40, box.top, 96, views, 4);
    // In the tab order right after the Look-in box.
    SetWindowPos(upToolbar, lookIn, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetWindowPos(viewToolbar, upToolbar, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    FillFileTypes(dialog);
    // The earlier procedure is kept because ListProc passes on the messages it does not handle
    // itself.
    listProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DepotBrowserDialog::ListProc)));
    try {
        FillLookIn(dialog);
        FillList(dialog, true);
    } catch (const std::exception& failure) {
        // Leaves Init here, so no layout is set up for a dialog whose first listing failed.
        FailWith(dialog, failure);
        return;
    }

    ResizeLayoutInit(dialog);
    SetLayoutProp(list, StretchBoth);
    SetLayoutProp(GetDlgItem(dialog, IDC_FILE_NAME), FollowBottomStretch);
    SetLayoutProp(GetDlgItem(dialog, IDC_FILE_TYPE), FollowBottomStretch);
    SetLayoutProp(GetDlgItem(dialog, IDC_FILE_NAME_LABEL), FollowBottom);
    SetLayoutProp(GetDlgItem(dialog, IDC_FILE_TYPE_LABEL), FollowBottom);
    SetLayoutProp(lookIn, Stretch);
    SetLayoutProp(upToolbar, FollowRight);
    SetLayoutProp(viewToolbar, FollowRight);
    SetLayoutProp(GetDlgItem(dialog, IDOK), FollowCorner);
    SetLayoutProp(GetDlgItem(dialog, IDCANCEL), FollowCorner);
    RestoreSize(dialog);
    CenterDialog(dialog);
    RestoreView(dialog);
}

void DepotBrowserDialog::FillLookIn(HWND dialog)
{
    HWND combo = GetDlgItem(dialog, IDC_LOOK_IN);
    ResultList depots;
    CommandArgs list(WIDE("depots"));
    connection->RunCommand(list, depots);
    if (!depots.Count()) {
        // Offers one depot under this name when the server lists none, so the combo has something
        // to select.
        InsertLookIn(combo, 0, WIDE("depot"), 0);
    } else {
        StrBuf name;
        for (int i = 0; i < depots.Count(); ++i) {
            const WCHAR* message = Tag(depots.Entry(i), "msg");
            if (message && DepotNameOfMessage(message, name))
                InsertLookIn(combo, LookInCount(combo), WideText(name), 0);
        }
    }

    StrBuf stored;
    // A stored folder must be longer than the leading "//" to name a depot. It is used only if the
    // server still finds it.
    if (settings.ReadString(PluginSettings::TarnwickOpenDir, stored) && WideLength(stored) > 2) {
        ResultList found;
        CommandArgs dirs(WIDE("dirs"), WIDE("-C"), WideText(stored));
        connection->RunCommand(dirs, found);
        if (found.Count()) {
            StrBuf depot, text;
            DepotOfPath(WideText(stored), depot);
            for (int i = 0; i < LookInCount(combo); ++i) {
                // Only depot rows (indent 0) are compared, and without regard to case.
                if (LookInIndent(combo, i, &text) != 0 || WideCompareNoCase(WideText(text), WideText(depot)))
                    continue;
                SelectLookIn(dialog, i);
                // Skips "//" and the depot name: for "//depot/a/b" that is 7 characters, which
                // leaves "/a/b". The loop then pushes "a" and "b", one slash-led piece at a time.
                const WCHAR* rest = WideText(stored) + 2 + WideLength(depot);
                while (*rest == '/') {
                    int end = 1;
                    while (rest[end] && rest[end] != '/')
                        ++end;
                    StrBuf component;
                    SetWide(component, rest + 1, (end - 1) * 2);
                    // A doubled or trailing slash gives an empty piece, which must not become a
                    // folder row.
                    if (WideLength(component))
                        PushLookIn(dialog, WideText(component));
                    rest += end;
                }
                return;
            }
        }
    }
    // Reached when no folder was stored or it could not be found: browsing starts at the first
    // depot.
    if (LookInCount(combo))
        SelectLookIn(dialog, 0);
}

// Meant for depot rows, because the path is rebuilt from this one text: the row "depot" gives
// "//depot".
void DepotBrowserDialog::SelectLookIn(HWND dialog, int index)
{
    HWND combo = GetDlgItem(dialog, IDC_LOOK_IN);
    StrBuf text;
    LookInIndent(combo, index, &text);
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SetWide(currentPath, WIDE("//"));
    AppendWide(currentPath, text);
}

// Inserts the folder right under the selected row, one indent deeper, and adds the same name to
// currentPath. Indented rows and path components therefore stay one to one, which GoToLookIn
// counts on when it cuts the path.
void DepotBrowserDialog::PushLookIn(HWND dialog, const WCHAR* name)
{
    HWND combo = GetDlgItem(dialog, IDC_LOOK_IN);
    int selected = static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0));
    int indent = selected >= 0 ? LookInIndent(combo, selected) + 1 : 1;
    InsertLookIn(combo, selected + 1, name, indent);
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(selected + 1), 0);
    AppendWide(currentPath, WIDE("/"));
    AppendWide(currentPath, name);
}

// Makes the given row the current place, dropping the folder rows that no longer lie on the path.
// An index outside the combo changes nothing, which also covers going up from the first row.
void DepotBrowserDialog::GoToLookIn(HWND dialog, int index)
{
    HWND combo = GetDlgItem(dialog, IDC_LOOK_IN);
    if (index < 0 || index >= LookInCount(combo))
        return;
    StrBuf text;
    if (LookInIndent(combo, index, &text) > 0) {
        // Each deeper row removed takes one component off the path: with the rows depot, a, b,
        // choosing a deletes b and turns "//depot/a/b" into "//depot/a". The next depot's indent
        // of 0 ends the loop.
        while (index + 1 < LookInCount(combo) && LookInIndent(combo, index + 1) > 0) {
            SendMessageW(combo, CBEM_DELETEITEM, static_cast<WPARAM>(index + 1), 0);
            CutLastComponent(currentPath);
        }
    } else {
        int chosen = index;
        // Choosing a depot removes the folder rows of whichever depot was open. Going backwards
        // keeps the unvisited indexes valid, and each row deleted above the chosen one shifts it
        // up: in depot, a, b, other the index 3 becomes 1.
        for (int i = LookInCount(combo) - 1; i >= 0; --i) {
            if (LookInIndent(combo, i) > 0) {
                SendMessageW(combo, CBEM_DELETEITEM, static_cast<WPARAM>(i), 0);
                if (i < chosen)
                    --chosen;
            }
        }
        index = chosen;
        SetWide(currentPath, WIDE("//"));
        AppendWide(currentPath, text);
    }
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

// With refresh the folder is read again from the server; without it the rows are rebuilt from the
// results already held, which is enough for a change of file type.
void DepotBrowserDialog::FillList(HWND dialog, bool refresh)
{
    HWND list = GetDlgItem(dialog, IDC_BROWSER_LIST);
    // Comes before the results are cleared, because the rows hold pointers to their entries.
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    StrBuf pattern;
    SetWide(pattern, currentPath);
    // Matches one level: the direct children of the current folder, not the tree below them.
    AppendWide(pattern, WIDE("/*"));

    if (refresh) {
        folders.Clear();
        CommandArgs dirs(WIDE("dirs"), WIDE("-C"), WideText(pattern));
        connection->RunCommand(dirs, folders);
    }
    for (int i = 0; i < folders.Count(); ++i) {
        UniStrDict* entry = folders.Entry(i);
        if (const WCHAR* dir = Tag(entry, "dir"))
            AppendItem(list, FindLastWide(dir), GetFolderIcon(), entry);
    }

    if (refresh) {
        files.Clear();
        try {
            CommandArgs fstat(WIDE("fstat"), WideText(pattern));
            connection->RunCommand(fstat, files);
        } catch (const std::exception& failure) {
            // A folder whose files the user may not see still shows its folders.
            StrBuf text;
            Utf8ToWide(failure.what(), text);
            // Only this refusal is passed over; other failures go on to the caller.
            if (!Contains(WideText(text), WIDE("protected namespace")))
                throw;
        }
    }
    for (int i = 0; i < files.Count(); ++i) {
        UniStrDict* entry = files.Entry(i);
        const WCHAR* depotFile = Tag(entry, "depotFile");
        const WCHAR* headAction = Tag(entry, "headAction");
        // Leaves out files that are deleted at the head revision and files for which the server
        // reports no place in the workspace.
        if (!depotFile || !headAction || WideEquals(headAction, WIDE("delete")) || !Tag(entry, "clientFile"))
            continue;
        if (MatchesFileType(dialog, depotFile))
            AddFileItem(list, static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)), entry);
    }

    // Looks for a slash after the leading two: "//depot" has none and disables Up, "//depot/a"
    // enables it.
    bool below = WideLength(currentPath) > 2 && WideFind(WideText(currentPath) + 2, WIDE("/")) >= 0;
    SendMessageW(upToolbar, TB_ENABLEBUTTON, IDM_UP_ONE_LEVEL, below ? TRUE : FALSE);
    // Gives the first row the focus without selecting it, so the arrow keys have a start and the
    // name box stays untouched.
    if (SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) > 0)
        SetListItemState(list, 0, LVIS_FOCUSED, LVIS_FOCUSED);
}

void DepotBrowserDialog::AddFileItem(HWND list, int position, UniStrDict* entry)
{
    const WCHAR* depotFile = Tag(entry, "depotFile");
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
    item.iItem = position;
    item.pszText = const_cast<WCHAR*>(FindLastWide(depotFile));
    item.iImage = GetShellIcon(depotFile);
    item.lParam = reinterpret_cast<LPARAM>(entry);
    int at = static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));

    const WCHAR* have = Tag(entry, "haveRev");
    const WCHAR* head = Tag(entry, "headRev");
    const WCHAR* type = Tag(entry, "headType");
    // A file that was never synced has no "haveRev" and shows revision 0.
    SetListSubItem(list, at, 1, have ? have : WIDE("0"));
    // The star marks a file whose have and head revisions differ, or where one of them is missing.
    SetListSubItem(list, at, 2, !have || !head || !WideEquals(have, head) ? WIDE("*") : WIDE(" "));
    SetListSubItem(list, at, 3, head ? head : WIDE(""));
    SetListSubItem(list, at, 4, type ? type : WIDE(""));
    const WCHAR* locker = WIDE(" ");
    // A type such as "binary+l" allows one user at a time to open the file, so an open counts as a
    // lock below.
    bool exclusive = type && Contains(type, WIDE("+")) && Contains(type, WIDE("l"));
    // The first match wins: the user's own lock, another user's lock, then for exclusive types
    // another user's open and last the user's own.
    if (Tag(entry, "ourLock"))
        locker = WIDE("you");
    else if (const WCHAR* other = Tag(entry, "otherLock0"))
        locker = other;
    else if (exclusive && Tag(entry, "otherOpen"))
        locker = Tag(entry, "otherOpen");
    else if (exclusive && Tag(entry, "actionOwner"))
        locker = WIDE("you");
    SetListSubItem(list, at, 5, locker);
}

bool DepotBrowserDialog::MatchesFileType(HWND dialog, const WCHAR* depotPath)
{
    HWND combo = GetDlgItem(dialog, IDC_FILE_TYPE);
    int selected = static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0));
    WCHAR filter[kFilterUnits + 1] = {0};
    COMBOBOXEXITEMW item{};
    item.mask = CBEIF_TEXT;
    item.iItem = selected;
    item.pszText = filter;
    item.cchTextMax = kFilterUnits + 1;
    // When no filter can be read the file passes, so a combo without a selection hides nothing.
    if (selected < 0 || !SendMessageW(combo, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)))
        return true;
    filter[kFilterUnits] = 0;
    return FilterMatches(filter, depotPath);
}

// Called by the list with the two rows' entry pointers and the dialog that OnListNotify hands to
// the sort message.
int CALLBACK DepotBrowserDialog::CompareItems(LPARAM first, LPARAM second, LPARAM self)
{
    const DepotBrowserDialog& dialog = *reinterpret_cast<const DepotBrowserDialog*>(self);
    UniStrDict* a = reinterpret_cast<UniStrDict*>(first);
    UniStrDict* b = reinterpret_cast<UniStrDict*>(second);
    int order;
    if (dialog.sortColumn == 0) {
        StrBuf nameA, nameB;
        for (auto [entry, name] : {std::pair{a, &nameA}, std::pair{b, &nameB}}) {
            if (IsFolder(entry)) {
                // The prefix sorts folders behind ordinary file names in ascending order: "src"
                // compares as "ZZZZsrc" and so follows "main.c".
                SetWide(*name, WIDE("ZZZZ"));
                AppendWide(*name, FindLastWide(Tag(entry, "dir")));
            } else {
                const WCHAR* depotFile = Tag(entry, "depotFile");
                SetWide(*name, depotFile ? FindLastWide(depotFile) : WIDE(""));
            }
        }
        order = WideCompareNoCase(WideText(nameA), WideText(nameB));
    } else {
        const Column& column = kColumns[dialog.sortColumn];
        const char* key = column.key;
        bool numeric = column.numeric;
        if (!Tag(a, key)) {
            key = "depotFile";
            numeric = false;
        }
        const WCHAR* valueA = IsFolder(a) ? WIDE("") : Tag(a, key);
        const WCHAR* valueB = !Tag(b, key) ? WIDE("0") : IsFolder(b) ? WIDE("") : Tag(b, key);
        if (!valueA)
            valueA = WIDE("");
        order = numeric ? CompareNumbers(WideNumber(valueA), WideNumber(valueB)) : WideCompareNoCase(valueA, valueB);
    }
    // The direction is a sign, so a descending sort just reverses the comparison.
    return order * dialog.sortDirection;
}

void DepotBrowserDialog::EnterFolder(HWND dialog, const WCHAR* name)
{
    StrBuf copy;
    SetWide(copy, name);
    // Has to run before FillList, which lists whatever currentPath names.
    PushLookIn(dialog, WideText(copy));
    FillList(dialog, true);
}

// Joins the folder shown and the name: "//depot/a" and "x.txt" give "//depot/a/x.txt".
void DepotBrowserDialog::SelectName(const StrBuf& name)
{
    SetWide(selectedPath, currentPath);
    AppendWide(selectedPath, WIDE("/"));
    AppendWide(selectedPath, name);
}

void DepotBrowserDialog::SaveViewSettings(HWND dialog)
{
    HWND list = GetDlgItem(dialog, IDC_BROWSER_LIST);
    // Stores the view bits alone, the value that RestoreView expects.
    settings.WriteNumber(PluginSettings::TarnwickOpenViewType,
                         static_cast<int>(GetWindowLongPtrW(list, GWL_STYLE) & LVS_TYPEMASK));
    settings.WriteString(PluginSettings::TarnwickOpenDir, WideText(currentPath));
    settings.WriteNumber(PluginSettings::TarnwickOpenFileType,
                         static_cast<int>(SendMessageW(GetDlgItem(dialog, IDC_FILE_TYPE), CB_GETCURSEL, 0, 0)));
    RECT window;
    GetWindowRect(dialog, &window);
    // Saves the size of the whole window, frame included, as RestoreSize hands it back to
    // SetWindowPos.
    settings.WriteNumber(PluginSettings::TarnwickOpenWidth, window.right - window.left);
    settings.WriteNumber(PluginSettings::TarnwickOpenHeight, window.bottom - window.top);
}

UniStrDict* DepotBrowserDialog::SelectedEntry(HWND dialog)
{
    HWND list = GetDlgItem(dialog, IDC_BROWSER_LIST);
    // Searching from -1 includes the first row; the result is the topmost selected row, or -1 for
    // none.
    int item = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    return item < 0 ? nullptr : reinterpret_cast<UniStrDict*>(ItemParam(list, item));
}

LRESULT CALLBACK DepotBrowserDialog::ListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND dialog = GetParent(list);
    auto* self = static_cast<DepotBrowserDialog*>(GetDialogObject(dialog));
    // wParam holds the key in both messages tested below, so one test serves them. Enter on a file
    // is left to the dialog.
    bool enterOnFolder = self && wParam == VK_RETURN && IsFolder(self->SelectedEntry(dialog));
    // Claims the key for the list. Without this answer the dialog manager would take Enter as the
    // default button and the folder would not open.
    if (message == WM_GETDLGCODE && enterOnFolder)
        return DLGC_WANTMESSAGE;
    if (message == WM_KEYDOWN && enterOnFolder) {
        StrBuf name;
        SetWide(name, FindLastWide(Tag(self->SelectedEntry(dialog), "dir")));
        // An exception must not leave a window procedure, since the system's own code is the
        // caller.
        try {
            self->EnterFolder(dialog, WideText(name));
        } catch (const std::exception& failure) {
            self->FailWith(dialog, failure);
        }
        return 0;
    }
    // Covers messages that arrive while no dialog object or earlier procedure is known.
    if (!self || !self->listProc)
        return DefWindowProcW(list, message, wParam, lParam);
    return CallWindowProcW(self->listProc, list, message, wParam, lParam);
}

void DepotBrowserDialog::OnListNotify(HWND dialog, const NMHDR* header)
{
    HWND list = header->hwndFrom;
    switch (header->code) {
    case LVN_COLUMNCLICK: {
        int column = reinterpret_cast<const NMLISTVIEW*>(header)->iSubItem;
        if (column < 0 || column >= kColumnCount)
            return;
        sortColumn = column;
        // Each column keeps its own direction: a click flips that of the clicked column and leaves
        // the others for their next turn.
        columnDirections[column] = -columnDirections[column];
        sortDirection = columnDirections[column];
        SendMessageW(list, LVM_SORTITEMS, reinterpret_cast<WPARAM>(this), reinterpret_cast<LPARAM>(&CompareItems));
        return;
    }
    case LVN_ITEMCHANGED: {
        const NMLISTVIEW* change = reinterpret_cast<const NMLISTVIEW*>(header);
        UniStrDict* entry = reinterpret_cast<UniStrDict*>(change->lParam);
        // Acts once, when a file row goes from unselected to selected. Focus changes, deselection
        // and folders leave the name box and selectedPath alone.
        if (!(change->uNewState & LVIS_SELECTED) || (change->uOldState & LVIS_SELECTED) || !entry ||
            IsFolder(entry))
            return;
        StrBuf name;
        ItemText(list, change->iItem, name);
        SelectName(name);
        SetDlgItemTextW(dialog, IDC_FILE_NAME, WideText(name));
        return;
    }
    case NM_DBLCLK: {
        int item = reinterpret_cast<const NMITEMACTIVATE*>(header)->iItem;
        // A double click on the empty part of the list comes with item -1 and is ignored.
        UniStrDict* entry = item < 0 ? nullptr : reinterpret_cast<UniStrDict*>(ItemParam(list, item));
        if (!entry)
            return;
        StrBuf name;
        ItemText(list, item, name);
        if (IsFolder(entry)) {
            EnterFolder(dialog, WideText(name));
            return;
        }
        SelectName(name);
        ResizeLayoutRemove(dialog, 1);
        return;
    }
    default:
        return;
    }
}

// Open takes the name box as it stands, so a name typed after a selection
// (with the focus still in the box) wins over that selection.
bool DepotBrowserDialog::OnOpen(HWND dialog)
{
    StrBuf name;
    GetItemText(dialog, IDC_FILE_NAME, name);
    // An empty box keeps the dialog open without a message.
    if (!WideLength(name))
        return false;
    if (!IsPlainFileName(WideText(name))) {
        MessageBoxW(dialog,
                    WIDE("Type the name of one file in the folder shown: a name cannot hold wildcards (\"*\", \"?\", "
                         "\"...\"), a revision (\"#\", \"@\") or a folder separator."),
                    WIDE("Tarnlink - Open From Tarn"), MB_OK | MB_ICONWARNING);
        SetFocus(GetDlgItem(dialog, IDC_FILE_NAME));
        return false;
    }
    // The typed name replaces an earlier selection in selectedPath before the settings are saved
    // and the dialog closes.
    SelectName(name);
    SaveViewSettings(dialog);
    return true;
}

INT_PTR DepotBrowserDialog::OnInit(HWND dialog)
{
    Init(dialog);
    return TRUE;
}

INT_PTR DepotBrowserDialog::OnNotify(HWND dialog, NMHDR* header)
{
    if (header->code == TTN_GETDISPINFOW) {
        auto* info = reinterpret_cast<NMTTDISPINFOW*>(header);
        // For a toolbar tooltip idFrom is the button's command, which selects the text.
        for (const Tooltip& tip : kTooltips) {
            if (static_cast<int>(header->idFrom) == tip.command)
                info->lpszText = const_cast<WCHAR*>(tip.text);
        }
        return TRUE;
    }
    if (static_cast<int>(header->idFrom) == IDC_BROWSER_LIST)
        OnListNotify(dialog, header);
    return TRUE;
}

INT_PTR DepotBrowserDialog::OnCommand(HWND dialog, int id, int code)
{
    switch (id) {
    case IDC_FILE_NAME:
        // Leaving the box makes the typed name the selected path in the folder shown.
        if (code == EN_KILLFOCUS) {
            StrBuf name;
            GetItemText(dialog, IDC_FILE_NAME, name);
            SelectName(name);
        }
        return TRUE;
    case IDC_LOOK_IN:
        if (code == CBN_SELCHANGE) {
            // The combo has already moved its selection; GoToLookIn brings the rows and
            // currentPath into line before the folder is listed.
            GoToLookIn(dialog, static_cast<int>(SendMessageW(GetDlgItem(dialog, IDC_LOOK_IN), CB_GETCURSEL, 0, 0)));
            FillList(dialog, true);
        }
        return TRUE;
    case IDC_FILE_TYPE:
        if (code == CBN_SELCHANGE)
            FillList(dialog, false);
        return TRUE;
    case IDM_UP_ONE_LEVEL:
        // The row above the current folder is its parent, as PushLookIn inserts each folder
        // directly beneath the one it belongs to.
        GoToLookIn(dialog, static_cast<int>(SendMessageW(GetDlgItem(dialog, IDC_LOOK_IN), CB_GETCURSEL, 0, 0)) - 1);
        FillList(dialog, true);
        return TRUE;
    case IDM_LARGE_ICONS:
    case IDM_SMALL_ICONS:
    case IDM_LIST:
    case IDM_DETAILS:
        for (const ViewButton& button : kViewButtons) {
            if (button.command == id)
                SetView(dialog, static_cast<int>(button.style));
        }
        return TRUE;
    case IDOK:
        if (OnOpen(dialog))
            ResizeLayoutRemove(dialog, 1);
        return TRUE;
    case IDCANCEL:
        // View, folder and size are kept after a cancel too, and are read while the controls still
        // exist.
        SaveViewSettings(dialog);
        ResizeLayoutRemove(dialog, 0);
        return TRUE;
    default:
        return FALSE;
    }
}
