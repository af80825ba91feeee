// The walk's driver on the real user32 (Windows, or Wine). A CBT hook sees
// each modal dialog and message box as it is activated; the driver then
// plays it from inside the dialog's own modal loop, one posted message per
// action, so that the dialog handles each action's consequences before the
// next, as it would a person's. The actions are the messages a person's input
// produces: the edit gets the focus and its characters (WM_CHAR), a button
// BM_CLICK, a list view the selection state it then reports itself
// (LVN_ITEMCHANGED), a combo box CB_SETCURSEL with the CBN_SELCHANGE a click
// sends. A person cannot click what is hidden or disabled, and neither can
// the driver.
//
// Nothing waits for ever: a dialog still open a while after its last action,
// or one cancelled and not gone, is ended; a dialog that never comes fails
// the step after a bound; and a watchdog ends the process when the plug-in
// stops answering altogether.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <set>
#include <thread>

#include "platform/ui/uicontrols.h"
#include "platform/ui/uidialog.h"
#include "platform/ui/uimenu.h"
#include "platform/ui/uiresource.h"
#include "tools/pshost/screengrab.h"
#include "tools/pshost/walkdriver.h"

namespace walk {

namespace {

// Bounds, in milliseconds.
constexpr DWORD kCloseBound = 5000;     // a dialog to go once its actions ran or it was cancelled
constexpr DWORD kArrivalBound = 5000;   // the dialogs a step still expects to come after its command
constexpr DWORD kPaintSettle = 100;     // a shown dialog to reach the screen before its picture
constexpr DWORD kWatchdogBound = 120000;  // the plug-in to give control back at all
constexpr int kMessageBoxText = 0xFFFF;   // the static that holds a message box's text

// Private messages of the driver's own window.
constexpr UINT kArrived = WM_APP + 1;  // wParam: a dialog or message box activated
constexpr UINT kPlay = WM_APP + 2;     // wParam: a dialog whose next action is due
constexpr UINT_PTR kPictureTimer = 1;
constexpr UINT_PTR kCloseTimer = 2;

std::wstring Wide(const std::string& text)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(std::size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), n);
    return wide;
}

std::string Narrow(const std::wstring& text)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring TextOf(HWND window)
{
    std::wstring text(std::size_t(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(std::size_t(GetWindowTextW(window, text.data(), int(text.size()))));
    return text;
}

std::wstring ClassOf(HWND window)
{
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

bool IsClass(HWND window, const wchar_t* name)
{
    return lstrcmpiW(ClassOf(window).c_str(), name) == 0;
}

// ---- Dialog templates: which one a dialog was made from ----

// The control ids of a DLGTEMPLATEEX, or nothing for another form.
std::vector<int> TemplateControlIds(const BYTE* data, DWORD size)
{
    auto word = [&](std::size_t at) -> WORD { return at + 2 <= size ? WORD(data[at] | data[at + 1] << 8) : 0; };
    auto dword = [&](std::size_t at) -> DWORD { return DWORD(word(at)) | DWORD(word(at + 2)) << 16; };
    auto skipNameOrOrdinal = [&](std::size_t at) {
        if (word(at) == 0xFFFF)
            return at + 4;
        while (at + 2 <= size && word(at))
            at += 2;
        return at + 2;
    };
    if (size < 26 || word(0) != 1 || word(2) != 0xFFFF)
        return {};
    DWORD style = dword(12);
    int count = word(16);
    std::size_t at = 26;
    at = skipNameOrOrdinal(at);  // menu
    at = skipNameOrOrdinal(at);  // class
    at = skipNameOrOrdinal(at);  // title
    if (style & (DS_SETFONT | DS_SHELLFONT))
        at = skipNameOrOrdinal(at + 6);  // point size, weight, italic, character set, then the face
    std::vector<int> ids;
    for (int i = 0; i < count && at < size; ++i) {
        at = (at + 3) & ~std::size_t(3);
        ids.push_back(int(dword(at + 20)));
        at = skipNameOrOrdinal(at + 24);  // class
        at = skipNameOrOrdinal(at);       // title
        at += 2 + word(at);               // creation data
    }
    return ids;
}

struct TemplateIds {
    int id;
    std::vector<int> controls;  // the named ones
};

BOOL CALLBACK CollectTemplate(HMODULE module, LPCWSTR, LPWSTR name, LONG_PTR list)
{
    if (!IS_INTRESOURCE(name))
        return TRUE;
    HRSRC found = FindResourceW(module, name, MAKEINTRESOURCEW(5));  // RT_DIALOG
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    if (!loaded)
        return TRUE;
    TemplateIds t{int(reinterpret_cast<ULONG_PTR>(name)), {}};
    for (int id : TemplateControlIds(static_cast<const BYTE*>(LockResource(loaded)), SizeofResource(module, found)))
        if (id != -1 && id != 0xFFFF && id != 0)
            t.controls.push_back(id);
    reinterpret_cast<std::vector<TemplateIds>*>(list)->push_back(std::move(t));
    return TRUE;
}

// The template of module whose every named control the dialog has among its
// own children; the richest such one. 0 when none fits.
int TemplateOf(HWND dialog)
{
    auto module = reinterpret_cast<HMODULE>(GetWindowLongPtrW(dialog, GWLP_HINSTANCE));
    std::vector<TemplateIds> templates;
    EnumResourceNamesW(module, MAKEINTRESOURCEW(5), CollectTemplate, reinterpret_cast<LONG_PTR>(&templates));
    int best = 0;
    std::size_t bestCount = 0;
    for (const TemplateIds& t : templates) {
        bool all = std::all_of(t.controls.begin(), t.controls.end(), [&](int id) {
            HWND control = GetDlgItem(dialog, id);
            return control && GetParent(control) == dialog;
        });
        if (all && (best == 0 || t.controls.size() > bestCount)) {
            best = t.id;
            bestCount = t.controls.size();
        }
    }
    return best;
}

// ---- Descriptions ----

std::string KindOf(HWND window)
{
    std::wstring name = ClassOf(window);
    auto style = DWORD(GetWindowLongPtrW(window, GWL_STYLE));
    if (lstrcmpiW(name.c_str(), L"Button") == 0) {
        switch (style & BS_TYPEMASK) {
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case BS_3STATE:
        case BS_AUTO3STATE:
            return "CheckBox";
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON:
            return "Radio";
        case BS_GROUPBOX:
            return "GroupBox";
        case BS_DEFPUSHBUTTON:
            return "DefButton";
        default:
            return "Button";
        }
    }
    static const std::pair<const wchar_t*, const char*> kNames[] = {
        {L"Static", "Static"}, {L"Edit", "Edit"}, {L"ComboBox", "Combo"}, {L"ComboBoxEx32", "ComboEx"},
        {L"SysListView32", "ListView"}, {L"SysTabControl32", "Tab"}, {L"ToolbarWindow32", "Toolbar"},
        {L"#32770", "Dialog"}};
    for (const auto& [cls, kind] : kNames)
        if (lstrcmpiW(name.c_str(), cls) == 0)
            return kind;
    return Narrow(name);
}

std::string Shown(HWND window)
{
    std::wstring text = TextOf(window);
    if (IsClass(window, L"Edit") && (GetWindowLongPtrW(window, GWL_STYLE) & ES_PASSWORD))
        return std::string(text.size(), '*');
    return Narrow(text);
}

std::string Line(HWND window)
{
    RECT r{};
    GetWindowRect(window, &r);
    auto style = DWORD(GetWindowLongPtrW(window, GWL_STYLE));
    std::string line = KindOf(window);
    if (line == "Dialog" && !(style & WS_CHILD))
        line += " #" + std::to_string(TemplateOf(window));
    if (GetParent(window) && (style & WS_CHILD))
        line += " " + std::to_string(GetDlgCtrlID(window) == 0xFFFF ? -1 : GetDlgCtrlID(window));
    line += " \"" + Shown(window) + "\" [" + std::to_string(r.left) + "," + std::to_string(r.top) + " " +
            std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) + "]";
    if (!(style & WS_VISIBLE))
        line += " hidden";
    if (style & WS_DISABLED)
        line += " disabled";
    if (IsClass(window, L"Edit") && (style & ES_READONLY))
        line += " read-only";
    if (IsClass(window, L"Edit") && (style & ES_PASSWORD))
        line += " password";
    if (IsClass(window, L"Button") && SendMessageW(window, BM_GETCHECK, 0, 0) == BST_CHECKED)
        line += " checked";
    if (GetFocus() == window)
        line += " focused";
    return line;
}

void DescribeInto(std::string& out, HWND window, int depth)
{
    out += std::string(std::size_t(depth) * 2, ' ') + Line(window) + "\n";
    // A control's own parts (a combo box's edit, an extended combo box's
    // owner-drawn combo box, a list's header) are the control.
    if (KindOf(window) != "Dialog")
        return;
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        DescribeInto(out, child, depth + 1);
}

// ---- The driver ----

struct Expectation {
    bool messageBox = false;
    int templateId = 0;
    int answer = 0;
    std::string textPart;
    std::vector<Action> actions;

    std::string Name() const
    {
        return messageBox ? "a message box" + (textPart.empty() ? std::string() : " saying \"" + textPart + "\"")
                          : "dialog " + std::to_string(templateId);
    }
};

// A dialog or message box being played, or being waited for to go.
struct Playing {
    HWND window;
    std::string name;
    Expectation expectation;
    std::size_t next = 0;
    bool done = false;  // its actions ran, or it was cancelled: it should go
    DWORD deadline = 0;
    bool ended = false;  // ended by the driver after the bound
};

class User32Driver;
User32Driver* gDriver = nullptr;

class User32Driver : public Driver {
public:
    explicit User32Driver(std::string folder) : folder(std::move(folder))
    {
        gDriver = this;
        CreateDirectoryW(Wide(this->folder).c_str(), nullptr);
        WNDCLASSW type{};
        type.lpfnWndProc = WindowProc;
        type.hInstance = GetModuleHandleW(nullptr);
        type.lpszClassName = L"TarnlinkWalkDriver";
        RegisterClassW(&type);
        // A message-only window: the modal loops of the thread dispatch its messages.
        window = CreateWindowExW(0, type.lpszClassName, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, type.hInstance,
                                 nullptr);
        hook = SetWindowsHookExW(WH_CBT, CbtProc, nullptr, GetCurrentThreadId());
        watchdog = std::thread([this] { Watch(); });
    }

    ~User32Driver() override
    {
        stopping = true;
        watchdog.join();
        UnhookWindowsHookEx(hook);
        DestroyWindow(window);
        gDriver = nullptr;
    }

    void ExpectDialog(int templateId, std::vector<Action> actions) override
    {
        Expectation e;
        e.templateId = templateId;
        e.actions = std::move(actions);
        queue.push_back(std::move(e));
    }

    void ExpectMessageBox(int answer, std::string textPart) override
    {
        Expectation e;
        e.messageBox = true;
        e.answer = answer;
        e.textPart = std::move(textPart);
        queue.push_back(std::move(e));
    }

    bool ChooseMenuItem(HWND host, UINT id) override
    {
        Kick();
        HWND owner = PluginWindow(host);
        HMENU bar = owner ? GetMenu(owner) : nullptr;
        for (int i = 0; bar && i < GetMenuItemCount(bar); ++i) {
            HMENU popup = GetSubMenu(bar, i);
            if (!popup || GetMenuState(popup, id, MF_BYCOMMAND) == UINT(-1))
                continue;
            // Opening the menu, then choosing the item when it is enabled.
            SendMessageW(owner, WM_INITMENU, WPARAM(bar), 0);
            SendMessageW(owner, WM_INITMENUPOPUP, WPARAM(popup), MAKELPARAM(i, FALSE));
            if (GetMenuState(popup, id, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED))
                return false;
            SendMessageW(owner, WM_COMMAND, MAKEWPARAM(id, 0), 0);
            return true;
        }
        return false;
    }

    std::vector<std::string> Settle() override
    {
        Kick();
        // The host's own message loop, until nothing the step expects is still
        // to come or to go, or the bound passed.
        DWORD start = GetTickCount();
        while ((!queue.empty() || !playing.empty()) && GetTickCount() - start < kArrivalBound + kCloseBound) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
            Pump();
        }
        Pump();
        for (const Expectation& e : queue)
            failures.push_back(e.Name() + " was expected and never shown");
        queue.clear();
        for (const Playing& p : playing)
            failures.push_back(p.name + " is still open");
        std::vector<std::string> out;
        out.swap(failures);
        return out;
    }

    void SetTrace(std::function<void(const std::string&)> sink) override { trace = std::move(sink); }

    std::vector<std::vector<std::string>> ListViewRows(HWND list) override
    {
        auto header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
        int columns = header ? int(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
        std::vector<std::vector<std::string>> rows;
        int count = int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            rows.emplace_back();
            for (int c = 0; c < std::max(columns, 1); ++c) {
                wchar_t text[512] = {};
                LVITEMW item{};
                item.iSubItem = c;
                item.pszText = text;
                item.cchTextMax = 512;
                int n = int(SendMessageW(list, LVM_GETITEMTEXTW, WPARAM(i), LPARAM(&item)));
                rows.back().push_back(Narrow(std::wstring(text, std::size_t(n))));
            }
        }
        return rows;
    }

    std::vector<Picture> Pictures() override { return pictures; }

private:
    static LRESULT CALLBACK CbtProc(int code, WPARAM wParam, LPARAM lParam)
    {
        if (gDriver && code == HCBT_ACTIVATE)
            gDriver->Activated(reinterpret_cast<HWND>(wParam));
        if (gDriver && code == HCBT_DESTROYWND)
            gDriver->Destroyed(reinterpret_cast<HWND>(wParam));
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (gDriver && message == kArrived)
            gDriver->Arrived(reinterpret_cast<HWND>(wParam));
        else if (gDriver && message == kPlay)
            gDriver->PlayNext(reinterpret_cast<HWND>(wParam));
        else if (gDriver && message == WM_TIMER && wParam == kPictureTimer)
            gDriver->PictureDue();
        else if (gDriver && message == WM_TIMER && wParam == kCloseTimer)
            gDriver->CheckDeadlines();
        else
            return DefWindowProcW(window, message, wParam, lParam);
        return 0;
    }

    // A modal dialog or message box: a dialog-class window, not a child, whose
    // owner it disabled (or that has none). The plug-in's modeless floating
    // window leaves the host's window enabled.
    static bool IsModal(HWND window)
    {
        if (!IsClass(window, L"#32770") || (GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD))
            return false;
        HWND owner = GetWindow(window, GW_OWNER);
        return !owner || !IsWindowEnabled(owner);
    }

    void Activated(HWND w)
    {
        if (seen.count(w) || !IsModal(w))
            return;
        seen.insert(w);
        PostMessageW(window, kArrived, WPARAM(w), 0);
    }

    void Destroyed(HWND w)
    {
        seen.erase(w);
        for (auto p = playing.begin(); p != playing.end(); ++p) {
            if (p->window != w)
                continue;
            if (!p->done && p->next < p->expectation.actions.size())
                failures.push_back(p->name + " closed before its action " + std::to_string(p->next + 1) + " of " +
                                   std::to_string(p->expectation.actions.size()));
            playing.erase(p);
            return;
        }
    }

    void Arrived(HWND w)
    {
        if (!IsWindow(w))
            return;
        bool isBox = false;
        int templateId = TemplateOf(w);
        std::string text;
        if (!templateId && GetDlgItem(w, kMessageBoxText)) {
            isBox = true;
            text = Narrow(TextOf(GetDlgItem(w, kMessageBoxText)));
        }
        std::string name = isBox ? "message box \"" + text + "\"" : templateId ? "dialog " + std::to_string(templateId)
                                                                                : "window \"" + Shown(w) + "\"";
        if (trace && isBox)
            trace("MessageBox \"" + Shown(w) + "\": " + text);
        if (queue.empty() || !Matches(queue.front(), isBox, templateId, text)) {
            failures.push_back(name + " was shown" +
                               (queue.empty() ? ", and nothing was expected" : ", not " + queue.front().Name()) +
                               ": cancelled");
            Cancel(w, name);
            return;
        }
        Playing p{w, name, std::move(queue.front())};
        queue.pop_front();
        if (isBox) {
            p.expectation.actions = {Click(p.expectation.answer)};
            playing.push_back(std::move(p));
            PostMessageW(window, kPlay, WPARAM(w), 0);
            return;
        }
        // The description and the picture once the dialog is on the screen
        // (a modal loop shows it when its queue first runs dry), then its actions.
        playing.push_back(std::move(p));
        RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
        pictureDue.push_back({w, templateId});
        SetTimer(window, kPictureTimer, kPaintSettle, nullptr);
    }

    static bool Matches(const Expectation& e, bool isBox, int templateId, const std::string& text)
    {
        if (e.messageBox)
            return isBox && text.find(e.textPart) != std::string::npos;
        return !isBox && templateId == e.templateId;
    }

    void PictureDue()
    {
        KillTimer(window, kPictureTimer);
        std::vector<std::pair<HWND, int>> due;
        due.swap(pictureDue);
        for (auto [w, templateId] : due) {
            if (!IsWindow(w))
                continue;
            RedrawWindow(w, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
            GdiFlush();
            if (trace) {
                std::string description;
                DescribeInto(description, w, 0);
                trace(description);
            }
            char name[32];
            std::snprintf(name, sizeof name, "%03zu-%d.png", pictures.size() + 1, templateId);
            if (pshost::SaveWindowPicture(w, folder + "\\" + name))
                pictures.push_back({name, Narrow(TextOf(w))});
            else
                failures.push_back("no picture of dialog " + std::to_string(templateId));
            PostMessageW(window, kPlay, WPARAM(w), 0);
        }
    }

    Playing* Find(HWND w)
    {
        for (Playing& p : playing)
            if (p.window == w)
                return &p;
        return nullptr;
    }

    void PlayNext(HWND w)
    {
        Playing* p = Find(w);
        if (!p || p->done)
            return;
        if (p->next == p->expectation.actions.size()) {
            ExpectGone(*p);
            return;
        }
        const Action action = p->expectation.actions[p->next++];
        const std::string name = p->name;
        std::string fault = Perform(w, action);  // may close the dialog, and so end its Playing
        if (!fault.empty()) {
            failures.push_back(name + ": " + fault + ": cancelled");
            Cancel(w, name);
            return;
        }
        if (Find(w))
            PostMessageW(window, kPlay, WPARAM(w), 0);
    }

    void ExpectGone(Playing& p)
    {
        p.done = true;
        p.deadline = GetTickCount() + kCloseBound;
        SetTimer(window, kCloseTimer, 100, nullptr);
    }

    // As a person cancels: the Cancel button's command (Escape does the
    // same); ended after the bound when it stays.
    void Cancel(HWND w, const std::string& name)
    {
        if (!IsWindow(w))
            return;
        Playing* p = Find(w);
        if (!p) {
            playing.push_back({w, name, {}});
            p = &playing.back();
        }
        ExpectGone(*p);
        PostMessageW(w, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), LPARAM(GetDlgItem(w, IDCANCEL)));
    }

    void CheckDeadlines()
    {
        bool waiting = false;
        for (Playing& p : playing) {
            if (!p.done || p.ended)
                continue;
            if (LONG(GetTickCount() - p.deadline) < 0) {
                waiting = true;
                continue;
            }
            failures.push_back(p.name + " did not close within " + std::to_string(kCloseBound / 1000) +
                               " s of its last action: ended");
            p.ended = true;
            EndDialog(p.window, IDCANCEL);
        }
        if (!waiting)
            KillTimer(window, kCloseTimer);
    }

    // One action; a sentence when a person could not have done it.
    std::string Perform(HWND dialog, const Action& a)
    {
        if (a.kind == Action::Kind::Inspect) {
            a.inspect(dialog);
            return {};
        }
        HWND control = GetDlgItem(dialog, a.id);
        if (!control)
            return "it has no control " + std::to_string(a.id);
        if (!IsWindowVisible(control) || !IsWindowEnabled(control))
            return "control " + std::to_string(a.id) + " is " + (IsWindowVisible(control) ? "disabled" : "hidden");
        switch (a.kind) {
        case Action::Kind::Click:
            SendMessageW(control, BM_CLICK, 0, 0);
            return {};
        case Action::Kind::Type: {
            SendMessageW(dialog, WM_NEXTDLGCTL, WPARAM(control), TRUE);
            SendMessageW(control, EM_SETSEL, 0, -1);
            for (wchar_t c : Wide(a.text))
                SendMessageW(control, WM_CHAR, WPARAM(c), 1);
            SendMessageW(dialog, WM_NEXTDLGCTL, 0, FALSE);  // on to the next control, as Tab does
            return {};
        }
        case Action::Kind::Select:
            return Select(dialog, control, a.index);
        case Action::Kind::Inspect:
            break;
        }
        return {};
    }

    std::string Select(HWND dialog, HWND control, int index)
    {
        SendMessageW(dialog, WM_NEXTDLGCTL, WPARAM(control), TRUE);
        if (IsClass(control, L"SysListView32")) {
            if (index >= int(SendMessageW(control, LVM_GETITEMCOUNT, 0, 0)))
                return "its list has no item " + std::to_string(index);
            // A click selects the item alone; the list reports the changes itself.
            LVITEMW none{};
            none.stateMask = LVIS_SELECTED;
            SendMessageW(control, LVM_SETITEMSTATE, WPARAM(-1), LPARAM(&none));
            LVITEMW item{};
            item.stateMask = item.state = LVIS_SELECTED | LVIS_FOCUSED;
            SendMessageW(control, LVM_SETITEMSTATE, WPARAM(index), LPARAM(&item));
            SendMessageW(control, LVM_ENSUREVISIBLE, WPARAM(index), FALSE);
            return {};
        }
        if (IsClass(control, L"ComboBox") || IsClass(control, L"ComboBoxEx32")) {
            if (SendMessageW(control, CB_SETCURSEL, WPARAM(index), 0) == CB_ERR)
                return "its combo box has no entry " + std::to_string(index);
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), CBN_SELCHANGE), LPARAM(control));
            return {};
        }
        if (IsClass(control, L"SysTabControl32")) {
            NMHDR header{control, UINT_PTR(GetDlgCtrlID(control)), UINT(TCN_SELCHANGING)};
            if (SendMessageW(dialog, WM_NOTIFY, header.idFrom, LPARAM(&header)))
                return {};  // the dialog keeps the page
            SendMessageW(control, TCM_SETCURSEL, WPARAM(index), 0);
            header.code = UINT(TCN_SELCHANGE);
            SendMessageW(dialog, WM_NOTIFY, header.idFrom, LPARAM(&header));
            return {};
        }
        return "control " + std::to_string(GetDlgCtrlID(control)) + " has no items to select";
    }

    // The plug-in's window: the top one of the thread's windows, other than
    // the host's, with a menu bar.
    static HWND PluginWindow(HWND host)
    {
        struct Search {
            HWND host, found;
        } search{host, nullptr};
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND w, LPARAM data) -> BOOL {
                auto* s = reinterpret_cast<Search*>(data);
                if (w == s->host || !GetMenu(w))
                    return TRUE;
                s->found = w;
                return FALSE;
            },
            LPARAM(&search));
        return search.found;
    }

    static void Pump()
    {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }

    // The plug-in must give control back within the bound; when it does not,
    // nothing else would end the walk.
    void Kick() { lastKick = GetTickCount(); }

    void Watch()
    {
        while (!stopping) {
            Sleep(200);
            if (GetTickCount() - lastKick > kWatchdogBound) {
                std::fprintf(stderr, "walk: the plug-in has not given control back for %lu s: ended\n",
                             static_cast<unsigned long>(kWatchdogBound / 1000));
                std::fflush(stdout);
                TerminateProcess(GetCurrentProcess(), 3);
            }
        }
    }

    std::string folder;
    HWND window = nullptr;
    HHOOK hook = nullptr;
    std::deque<Expectation> queue;
    std::vector<Playing> playing;
    std::vector<std::pair<HWND, int>> pictureDue;
    std::set<HWND> seen;
    std::vector<std::string> failures;
    std::vector<Picture> pictures;
    std::function<void(const std::string&)> trace;
    std::atomic<DWORD> lastKick{GetTickCount()};
    std::atomic<bool> stopping{false};
    std::thread watchdog;
};

}  // namespace

std::unique_ptr<Driver> MakeDriver(const std::string& picturesFolder)
{
    return std::make_unique<User32Driver>(picturesFolder);
}

}  // namespace walk
