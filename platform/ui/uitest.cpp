// The test hooks: expectations for modal dialogs and message boxes, the
// actions a test runs in a dialog, menu driving, recordings and reset.
#include <cstdlib>
#include <deque>
#include <fstream>

#include "platform/ui/uitest.h"
#include "platform/ui/uistate.h"

namespace platform::ui {

namespace {

// One queue holds both kinds of expectation, told apart by messageBox: a dialog uses templateId
// and actions, a message box uses answer and textPart. ExpectDialog and ExpectMessageBox fill the
// fields by position, so the order of the members here must match their braces.
struct Expectation {
    bool messageBox = false;
    int templateId = 0;
    std::vector<Action> actions;
    int answer = 0;
    std::u16string textPart;
};

// Built on first use and shared by the whole process. The front is the next expectation due;
// entries join at the back and leave from the front, and ResetUi drops whatever remains.
std::deque<Expectation>& Queue() {
    static std::deque<Expectation> queue;
    return queue;
}

// Worded to fit inside a failure sentence; a box that accepts any text is described without the
// "containing" part.
std::string Describe(const Expectation& e) {
    if (e.messageBox) return "a message box" + (e.textPart.empty() ? std::string() : " containing \"" + detail::Narrow(e.textPart) + "\"");
    return "dialog " + std::to_string(e.templateId);
}

std::string DialogName(HWND dialog) {
    detail::Window& w = detail::Get(dialog);
    return "dialog " + std::to_string(w.templateId) + " \"" + detail::Narrow(w.text) + "\"";
}

// Covers the empty queue itself, because front() on an empty deque is undefined.
std::string Head() { return Queue().empty() ? std::string("nothing") : Describe(Queue().front()); }

// The meaning of id and index depends on the kind, for example width and height for Resize. The
// inspect function stays empty here, and Inspect() sets it afterwards.
Action Make(Action::Kind kind, int id = 0, int index = 0, std::u16string text = {}) {
    Action a;
    a.kind = kind;
    a.id = id;
    a.index = index;
    a.text = std::move(text);
    return a;
}

// The answer for a box that no expectation matched, limited to buttons the box really has. The
// mask drops icon and default-button bits, so MB_YESNO | MB_ICONQUESTION (0x24) is treated as
// MB_YESNO (4) and gives IDNO. The default covers the types that do have a Cancel button.
int CancelAnswer(UINT type) {
    switch (type & MB_TYPEMASK) {
    case MB_OK:
        return IDOK;
    case MB_YESNO:
        return IDNO;
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    default:
        return IDCANCEL;
    }
}

// Does nothing when the variable is unset or empty. The counter runs for the life of the process
// and ResetUi leaves it alone, so later tests don't overwrite earlier pictures. If the third
// dialog written comes from template 2006, its files are 003-2006.svg and 003-2006.fill.
void WriteSnapshot(HWND dialog) {
    const char* dir = std::getenv("TARNLINK_UI_SNAPSHOTS");
    if (!dir || !*dir) return;
    static int counter = 0;
    char name[64];
    std::snprintf(name, sizeof name, "/%03d-%d", ++counter, detail::Get(dialog).templateId);
    WriteSvg(dialog, std::string(dir) + name + ".svg");
    WriteFill(dialog, std::string(dir) + name + ".fill");
}

// A control of the dialog, or of a page (a child dialog) inside it.
HWND FindControl(HWND parent, int id) {
    // A direct child wins over a control with the same id on a page. Pages are then searched depth
    // first, in child order.
    if (HWND direct = GetDlgItem(parent, id)) return direct;
    for (HWND child : detail::Get(parent).children) {
        if (detail::Get(child).kind != detail::Kind::Dialog) continue;
        if (HWND inner = FindControl(child, id)) return inner;
    }
    return nullptr;
}

// Records the failure itself when the control is missing, so callers only skip their work on null.
// The word passed as what completes the sentence, as in "no control 5 to click".
HWND Control(HWND dialog, const Action& a, const char* what) {
    HWND control = FindControl(dialog, a.id);
    if (!control) detail::Fail(DialogName(dialog) + ": no control " + std::to_string(a.id) + " to " + what);
    return control;
}

// Matches the whole text exactly and returns the first match, or -1. In a list view only the first
// column is compared.
int IndexOfText(HWND control, const std::u16string& text) {
    detail::Window& w = detail::Get(control);
    if (w.kind == detail::Kind::ListView) {
        auto rows = ListViewRows(control);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (!rows[i].empty() && rows[i][0] == text) return static_cast<int>(i);
        }
        return -1;
    }
    if (w.kind == detail::Kind::Tab) {
        auto& items = detail::DataOf<detail::TabData>(w).items;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i].text == text) return static_cast<int>(i);
        }
        return -1;
    }
    // Other kinds of control end up here too; ComboEntries gives them an empty list, so the result
    // is -1.
    auto entries = ComboEntries(control);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i] == text) return static_cast<int>(i);
    }
    return -1;
}

// Selects as a user would, which means the parent must hear of it. An index out of range is a
// failure and sends no notification.
void SelectIndex(HWND dialog, HWND control, int index) {
    detail::Window& w = detail::Get(control);
    switch (w.kind) {
    case detail::Kind::Combo:
    case detail::Kind::ComboEx:
        if (SendMessageW(control, CB_SETCURSEL, static_cast<WPARAM>(index), 0) == CB_ERR) {
            detail::Fail(DialogName(dialog) + ": control " + std::to_string(w.id) + " has no entry " + std::to_string(index));
            return;
        }
        // CB_SETCURSEL does not notify the parent in Win32, so the notification is sent
        // separately, once the new selection is in place for the handler to read.
        detail::NotifyCommand(control, CBN_SELCHANGE);
        return;
    case detail::Kind::ListView:
        if (index < 0 || index >= static_cast<int>(SendMessageW(control, LVM_GETITEMCOUNT, 0, 0))) {
            detail::Fail(DialogName(dialog) + ": list " + std::to_string(w.id) + " has no item " + std::to_string(index));
            return;
        }
        detail::ListViewSelect(control, index);
        return;
    case detail::Kind::Tab: {
        if (index < 0 || index >= static_cast<int>(SendMessageW(control, TCM_GETITEMCOUNT, 0, 0))) {
            detail::Fail(DialogName(dialog) + ": tab " + std::to_string(w.id) + " has no tab " + std::to_string(index));
            return;
        }
        // The parent is asked before the tab changes and told after it. TCM_SETCURSEL sends
        // neither notification in Win32, so both are sent here, and the parent sees the old tab
        // during the first and the new one during the second.
        NMHDR changing{};
        if (detail::NotifyParent(control, changing, TCN_SELCHANGING)) return;  // the parent kept the page
        SendMessageW(control, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
        NMHDR changed{};
        detail::NotifyParent(control, changed, TCN_SELCHANGE);
        return;
    }
    default:
        detail::Fail(DialogName(dialog) + ": control " + std::to_string(w.id) + " cannot select");
    }
}

// Performs one action. Messages run the dialog's own handlers, which may destroy the control or
// the dialog, so a case that goes on using a handle after sending one checks IsWindow first.
void Run(HWND dialog, const Action& a) {
    using K = Action::Kind;
    switch (a.kind) {
    case K::Type:
        if (HWND c = Control(dialog, a, "type into")) {
            // The edit needs the focus before its text changes, otherwise moving the focus away
            // below would not produce EN_KILLFOCUS.
            SetFocus(c);
            SendMessageW(c, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(a.text.c_str()));
            // Setting text by message clears an edit's modified flag in Win32, whereas typing sets
            // it, so the flag is set by hand. A handler of the text change may already have
            // destroyed the control.
            if (IsWindow(c)) SendMessageW(c, EM_SETMODIFY, TRUE, 0);
            // If a handler has moved the focus somewhere else, that choice is kept.
            if (IsWindow(dialog) && GetFocus() == c) SetFocus(dialog);  // focus leaves: EN_KILLFOCUS
        }
        return;
    case K::Click:
        if (HWND c = Control(dialog, a, "click")) {
            // A user cannot click a disabled control, so this counts as a failure and no BM_CLICK
            // is sent.
            if (!IsWindowEnabled(c)) {
                detail::Fail(DialogName(dialog) + ": control " + std::to_string(a.id) + " is disabled");
                return;
            }
            SendMessageW(c, BM_CLICK, 0, 0);
        }
        return;
    case K::SetCheck:
        if (HWND c = Control(dialog, a, "check")) {
            bool checked = SendMessageW(c, BM_GETCHECK, 0, 0) == BST_CHECKED;
            // Clicks only when the state has to change, so a box already in the wanted state sends
            // no BN_CLICKED. With index 1 and an unchecked box, false differs from true and the
            // box is clicked once.
            if (checked != (a.index != 0)) SendMessageW(c, BM_CLICK, 0, 0);
        }
        return;
    case K::Select:
        if (HWND c = Control(dialog, a, "select in")) SelectIndex(dialog, c, a.index);
        return;
    case K::SelectText:
        if (HWND c = Control(dialog, a, "select in")) {
            int index = IndexOfText(c, a.text);
            if (index < 0) {
                detail::Fail(DialogName(dialog) + ": control " + std::to_string(a.id) + " has no entry \"" + detail::Narrow(a.text) + "\"");
                return;
            }
            // From here on the path is the same as for Select, including its notifications.
            SelectIndex(dialog, c, index);
        }
        return;
    case K::CheckItem:
        // The item number takes up index, so the wanted state travels in text: CheckItem stores
        // "1" for checked and an empty string for unchecked.
        if (HWND c = Control(dialog, a, "check an item of")) detail::ListViewSetCheck(c, a.index, !a.text.empty());
        return;
    case K::DoubleClick:
        if (HWND c = Control(dialog, a, "double-click")) {
            detail::ListViewSelect(c, a.index);
            // A handler of the selection may have closed the dialog, and then there is nothing
            // left to double-click.
            if (!IsWindow(c)) return;
            NMITEMACTIVATE activate{};
            activate.iItem = a.index;
            // The NMHDR is the first member of the larger structure, so the parent can cast the
            // pointer it receives back to NMITEMACTIVATE and read iItem.
            detail::NotifyParent(c, activate.hdr, NM_DBLCLK);
        }
        return;
    case K::ColumnClick:
        if (HWND c = Control(dialog, a, "click a column of")) {
            NMLISTVIEW click{};
            // A header click belongs to no item, which Win32 reports as -1; the column goes in
            // iSubItem.
            click.iItem = -1;
            click.iSubItem = a.index;
            detail::NotifyParent(c, click.hdr, LVN_COLUMNCLICK);
        }
        return;
    case K::Toolbar:
        if (HWND c = Control(dialog, a, "press a button of")) {
            if (!detail::ToolbarPress(c, a.index)) {
                detail::Fail(DialogName(dialog) + ": toolbar " + std::to_string(a.id) + " has no enabled button " + std::to_string(a.index));
            }
        }
        return;
    case K::Key: {
        // Id 0 sends the key to whatever has the focus. For a real id, Control has already
        // recorded a missing control, so the next line just stops.
        HWND c = a.id ? Control(dialog, a, "press a key in") : GetFocus();
        if (a.id && !c) return;
        // A focus outside the dialog, or on the dialog itself, counts as no control, and the key
        // is routed with null.
        if (c && !IsChild(dialog, c)) c = nullptr;
        if (c) SetFocus(c);
        detail::RouteKey(dialog, c, static_cast<WPARAM>(a.index));
        return;
    }
    case K::Focus:
        if (HWND c = Control(dialog, a, "focus")) SetFocus(c);
        return;
    case K::Resize: {
        detail::Window& w = detail::Get(dialog);
        // The action gives the client size while SetWindowPos takes the outer size, so the borders
        // are added. With insets of 4 left, 4 right, 23 top and 4 bottom, a client area of 300 by
        // 200 needs a window of 308 by 227.
        RECT insets = detail::NonClientInsets(w);
        SetWindowPos(dialog, nullptr, 0, 0, a.id + insets.left + insets.right, a.index + insets.top + insets.bottom,
                     SWP_NOMOVE | SWP_NOZORDER);
        return;
    }
    case K::Close:
        SendMessageW(dialog, WM_CLOSE, 0, 0);
        return;
    case K::Inspect:
        // Calling an empty std::function would throw. Inspect is also the default kind, so a
        // default-constructed Action does nothing.
        if (a.inspect) a.inspect(dialog);
        return;
    case K::Snapshot:
        if (!WriteSvg(dialog, detail::Narrow(a.text))) detail::Fail("cannot write " + detail::Narrow(a.text));
        return;
    }
}

// Ends a dialog that is still open the way its user would give up: Cancel,
// and if even that leaves it open, the dialog manager's IDCANCEL.
void Cancel(HWND dialog) {
    if (!IsWindow(dialog) || detail::Get(dialog).ended) return;
    // Sent as a click on the Cancel button would arrive, so the dialog procedure can do its own
    // cleanup. Without such a button the control handle is null.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
    // The handler may have ended or destroyed the dialog, so both are tested again before it is
    // forced to end.
    if (IsWindow(dialog) && !detail::Get(dialog).ended) EndDialog(dialog, IDCANCEL);
}

}  // namespace

Action Type(int id, std::u16string text) { return Make(Action::Kind::Type, id, 0, std::move(text)); }
Action Click(int id) { return Make(Action::Kind::Click, id); }
Action SetCheck(int id, bool checked) { return Make(Action::Kind::SetCheck, id, checked ? 1 : 0); }
Action Select(int id, int index) { return Make(Action::Kind::Select, id, index); }
Action SelectText(int id, std::u16string text) { return Make(Action::Kind::SelectText, id, 0, std::move(text)); }
Action CheckItem(int listId, int item, bool checked) {
    return Make(Action::Kind::CheckItem, listId, item, checked ? u"1" : u"");
}
Action DoubleClick(int listId, int item) { return Make(Action::Kind::DoubleClick, listId, item); }
Action ColumnClick(int listId, int column) { return Make(Action::Kind::ColumnClick, listId, column); }
Action Toolbar(int toolbarId, int commandId) { return Make(Action::Kind::Toolbar, toolbarId, commandId); }
Action Key(int id, WPARAM virtualKey) { return Make(Action::Kind::Key, id, static_cast<int>(virtualKey)); }
Action Focus(int id) { return Make(Action::Kind::Focus, id); }
Action Resize(int clientWidth, int clientHeight) { return Make(Action::Kind::Resize, clientWidth, clientHeight); }
Action Close() { return Make(Action::Kind::Close); }
Action Inspect(std::function<void(HWND dialog)> check) {
    Action a = Make(Action::Kind::Inspect);
    a.inspect = std::move(check);
    return a;
}
Action Snapshot(std::string svgPath) { return Make(Action::Kind::Snapshot, 0, 0, detail::Widen(svgPath)); }

void ExpectDialog(int templateId, std::vector<Action> actions) {
    Queue().push_back({false, templateId, std::move(actions), 0, {}});
}

void ExpectMessageBox(int answer, std::u16string textPart) {
    Queue().push_back({true, 0, {}, answer, std::move(textPart)});
}

std::size_t PendingExpectations() { return Queue().size(); }

// Swapping with an empty vector hands over the failures and clears the list in one step, so a
// second call returns nothing until something new fails.
std::vector<std::string> TakeFailures() {
    std::vector<std::string> out;
    out.swap(detail::GetState().failures);
    return out;
}

void SetFailureReporter(std::function<void(const std::string&)> reporter) {
    detail::GetState().failureReporter = std::move(reporter);
}

void SetTraceSink(std::function<void(const std::string&)> sink) { detail::GetState().traceSink = std::move(sink); }

const std::vector<MessageBoxRecord>& MessageBoxes() { return detail::GetState().messageBoxes; }
const std::vector<DialogRecord>& Dialogs() { return detail::GetState().dialogs; }

// The text, result and description are read from the window itself, so the dialog must still exist
// when this is called.
void detail::RecordDialog(HWND dialog) {
    Window& w = Get(dialog);
    GetState().dialogs.push_back({w.templateId, w.text, w.result, DescribeWindow(dialog)});
}

// Traces and draws the dialog before looking at the queue, so an unexpected dialog leaves a record
// too. On return the dialog has been ended or destroyed, by its own actions or by Cancel.
void detail::RunModalDialog(HWND dialog) {
    Trace(DescribeWindow(dialog));
    WriteSnapshot(dialog);
    int id = Get(dialog).templateId;
    // Only the front is compared, never later entries. If 2006 is expected and 2010 opens, 2010 is
    // cancelled and 2006 stays queued for the next dialog.
    if (Queue().empty() || Queue().front().messageBox || Queue().front().templateId != id) {
        Fail(DialogName(dialog) + " opened while the test expected " + Head() + "; cancelled");
        Cancel(dialog);
        return;
    }
    // Taken off the queue before its actions run, because an action may open another dialog or
    // message box, which must find its own expectation at the front.
    Expectation e = std::move(Queue().front());
    Queue().pop_front();
    for (const Action& a : e.actions) {
        // Checked before each action, since an earlier one may have closed the dialog: in
        // {Click(IDOK), Click(5)} the second is reported as not run if IDOK ends it.
        if (!IsWindow(dialog) || Get(dialog).ended) {
            Fail(DialogName(dialog) + " ended before all its actions ran");
            return;
        }
        Run(dialog, a);
    }
    if (IsWindow(dialog) && !Get(dialog).ended) {
        Fail(DialogName(dialog) + " was still open after its actions; cancelled");
        Cancel(dialog);
    }
}

// Matches like RunModalDialog, but by text. An empty textPart is found at position 0 of any text,
// so it accepts every box. On a mismatch the expectation stays queued.
int detail::RunMessageBox(const MessageBoxRecord& box) {
    Trace("MessageBox \"" + Narrow(box.caption) + "\": " + Narrow(box.text));
    if (Queue().empty() || !Queue().front().messageBox ||
        box.text.find(Queue().front().textPart) == std::u16string::npos) {
        Fail("message box \"" + Narrow(box.text) + "\" shown while the test expected " + Head() + "; cancelled");
        return CancelAnswer(box.type);
    }
    int answer = Queue().front().answer;
    Queue().pop_front();
    return answer;
}

// An unknown menu handle gives an empty list. Items that open a submenu report id 0, so they
// cannot be taken for a command.
std::vector<MenuItemView> MenuItems(HMENU menu) {
    std::vector<MenuItemView> out;
    if (detail::Menu* m = detail::FindMenu(menu)) {
        for (const detail::MenuItem& item : m->items) {
            bool separator = item.type & MFT_SEPARATOR;
            out.push_back({item.submenu ? 0 : item.id, item.text, separator, (item.state & MFS_GRAYED) != 0,
                           (item.state & MFS_CHECKED) != 0, item.submenu});
        }
    }
    return out;
}

HMENU OpenMenuBarPopup(HWND window, int position) {
    HMENU bar = GetMenu(window);
    HMENU popup = bar ? GetSubMenu(bar, position) : nullptr;
    if (!popup) return nullptr;
    // Lets the window grey, check or change items first, so MenuItems read afterwards shows what a
    // user would see. The FALSE says that this is not the system menu.
    SendMessageW(window, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), MAKELPARAM(position, FALSE));
    return popup;
}

bool ChooseMenuItem(HWND window, UINT id) {
    HMENU bar = GetMenu(window);
    for (int position = 0; position < GetMenuItemCount(bar); ++position) {
        HMENU popup = GetSubMenu(bar, position);
        if (!popup) continue;
        auto items = MenuItems(popup);
        // Only items directly in a popup of the bar are considered; commands inside nested
        // submenus are not found. The first popup that holds the id decides the result.
        bool holds = std::any_of(items.begin(), items.end(), [&](const MenuItemView& v) { return !v.separator && !v.submenu && v.id == id; });
        if (!holds) continue;
        if (!IsWindow(window)) return false;
        SendMessageW(window, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), MAKELPARAM(position, FALSE));
        // The state is read after WM_INITMENUPOPUP because its handler may enable or grey the
        // item, or even destroy the window.
        if (!IsWindow(window) || (GetMenuState(popup, id, MF_BYCOMMAND) & MFS_GRAYED)) return false;
        SendMessageW(window, WM_COMMAND, MAKEWPARAM(id, 0), 0);
        return true;
    }
    return false;
}

std::u16string ClipboardText() {
    auto& clipboard = detail::GetState().clipboard;
    auto it = clipboard.find(CF_UNICODETEXT);
    if (it == clipboard.end()) return {};
    const auto* text = static_cast<const char16_t*>(GlobalLock(it->second));
    // GlobalSize counts bytes, so a 12-byte block holds 6 characters. Reading stops at the first
    // zero or at the end of the block, whichever comes first.
    SIZE_T chars = GlobalSize(it->second) / sizeof(char16_t);
    std::u16string out;
    for (SIZE_T i = 0; i < chars && text[i]; ++i) out += text[i];
    return out;
}

void SetClipboardText(std::u16string_view text) {
    if (!OpenClipboard(nullptr)) return;
    EmptyClipboard();
    // One character more than the text, so "Hello" takes 12 bytes.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
    auto* out = static_cast<char16_t*>(GlobalLock(block));
    std::copy(text.begin(), text.end(), out);
    GlobalUnlock(block);
    // From here the clipboard owns the block, as Win32 defines it, so it is not freed in this
    // function.
    SetClipboardData(CF_UNICODETEXT, block);
    CloseClipboard();
}

const std::vector<ShellExecuteRecord>& ShellExecutes() { return detail::GetState().shellExecutes; }

void SetThemeLibraryPresent(bool present) { detail::GetState().themePresent = present; }

DWORD ThemeDialogTexture(HWND window) {
    detail::Window* w = detail::Find(window);
    return w ? w->themeTexture : 0;
}

int LoadedModuleCount() { return detail::GetState().loadedModules; }

// Returns a copy, so a test can destroy windows while walking through the list.
std::vector<HWND> TopLevelWindows() { return detail::GetState().topLevel; }

HWND FindDialog(int templateId) {
    for (auto& [handle, w] : detail::GetState().windows) {
        // A dialog being destroyed is skipped. Child dialogs used as pages match as well, not only
        // top-level ones.
        if (w->kind == detail::Kind::Dialog && w->templateId == templateId && !w->destroying) return w->handle;
    }
    return nullptr;
}

int DialogTemplateId(HWND dialog) {
    detail::Window* w = detail::Find(dialog);
    return w ? w->templateId : 0;
}

std::u16string WindowText(HWND window) {
    detail::Window* w = detail::Find(window);
    return w ? w->text : std::u16string();
}

std::string ClassName(HWND window) {
    detail::Window* w = detail::Find(window);
    return w ? detail::Narrow(w->className) : std::string();
}

std::vector<std::vector<std::u16string>> ListViewRows(HWND list) {
    std::vector<std::vector<std::u16string>> rows;
    detail::Window* w = detail::Find(list);
    if (!w || w->kind != detail::Kind::ListView) return rows;
    auto& data = detail::DataOf<detail::ListViewData>(*w);
    // At least one column, so a list without columns still shows its item texts. Every row gets
    // this width: with 3 columns, an item holding one text becomes that text and two empty
    // strings, while texts beyond the last column are left out.
    std::size_t columns = std::max<std::size_t>(data.columns.size(), 1);
    for (const detail::ListItem& item : data.items) {
        std::vector<std::u16string> row(columns);
        for (std::size_t i = 0; i < columns && i < item.texts.size(); ++i) row[i] = item.texts[i];
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<std::u16string> ComboEntries(HWND combo) {
    std::vector<std::u16string> out;
    detail::Window* w = detail::Find(combo);
    if (!w || (w->kind != detail::Kind::Combo && w->kind != detail::Kind::ComboEx)) return out;
    for (const auto& item : detail::DataOf<detail::ComboData>(*w).items) out.push_back(item.text);
    return out;
}

std::u16string ToolbarTooltip(HWND toolbar, int commandId) {
    detail::Window* w = detail::Find(toolbar);
    if (!w || !w->parent) return {};
    NMTTDISPINFOW info{};
    info.hdr.hwndFrom = toolbar;
    info.hdr.idFrom = static_cast<UINT_PTR>(commandId);
    info.hdr.code = TTN_GETDISPINFOW;
    // The parent may answer in three ways: a pointer to a string, a string resource number in
    // lpszText, or text written into szText. The structure starts zeroed, so a parent that doesn't
    // answer yields an empty string.
    SendMessageW(w->parent, WM_NOTIFY, static_cast<WPARAM>(commandId), reinterpret_cast<LPARAM>(&info));
    if (info.lpszText && !IS_INTRESOURCE(info.lpszText)) return detail::TextOf(info.lpszText);
    // A resource number is shown rather than loaded, so 120 comes back as "#120".
    if (info.lpszText) return u"#" + detail::Widen(std::to_string(reinterpret_cast<std::uintptr_t>(info.lpszText)));
    return detail::TextOf(info.szText);
}

void SetScreenSize(int width, int height) {
    detail::GetState().screenWidth = width;
    detail::GetState().screenHeight = height;
}

// The failure reporter, the trace sink and the snapshot counter are not touched here, so they
// carry over to the next test.
void ResetUi() {
    detail::State& s = detail::GetState();
    // Works on a copy because destroying windows changes the list. The newest windows go first.
    std::vector<HWND> tops = s.topLevel;
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) DestroyWindow(*it);
    while (!s.menus.empty()) DestroyMenu(reinterpret_cast<HMENU>(s.menus.begin()->first));
    // The recordings are cleared only after the windows are gone, because handlers that run during
    // destruction may still add to them.
    Queue().clear();
    s.failures.clear();
    s.messageBoxes.clear();
    s.dialogs.clear();
    s.shellExecutes.clear();
    // Marked as open directly, so that emptying works whether or not a test left the clipboard
    // open. This comes before the global blocks are cleared because the clipboard entries are
    // handles to such blocks.
    s.clipboardOpen = true;
    EmptyClipboard();
    s.clipboardOpen = false;
    s.globals.clear();
    s.icons.clear();
    s.themePresent = true;
    s.loadedModules = 0;
    s.focus = s.active = nullptr;
    s.screenWidth = 1920;
    s.screenHeight = 1080;
    detail::ClearGdi();
}

}  // namespace platform::ui
