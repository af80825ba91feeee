// Windows, the window tree, procedures, properties, text, geometry and state.
#include <algorithm>
#include <cassert>
#include <cstring>

#include "platform/ui/uipaint.h"
#include "platform/ui/uidialog.h"
#include "platform/ui/uistate.h"
#include "platform/win32/unicode.h"

namespace platform::ui::detail {

// The single state shared by all the functions here, built on the first call, so it does not
// depend on the order in which globals are initialised.
State& GetState() {
    static State state;
    return state;
}

// Counts upwards and takes nothing back, so the handle of a destroyed window is not handed to a
// later one and a stale handle simply fails in Find.
std::uintptr_t NewHandle() {
    State& s = GetState();
    s.nextHandle += 4;
    return s.nextHandle;
}

// Null for an unknown or destroyed window. The map owns the Window through a unique_ptr, so the
// pointer survives the creation of other windows but dies when DestroyWindow erases the entry;
// look it up again after sending a message that could destroy it.
Window* Find(HWND window) {
    auto& windows = GetState().windows;
    auto it = windows.find(reinterpret_cast<std::uintptr_t>(window));
    return it == windows.end() ? nullptr : it->second.get();
}

// For callers that already know the window exists. The check is an assert, so it is gone in builds
// with NDEBUG; use Find where the handle may be stale.
Window& Get(HWND window) {
    Window* w = Find(window);
    assert(w && "not a window");
    return *w;
}

// Folds ASCII letters alone; other characters pass through unchanged. Class and property names are
// compared in this form.
std::u16string Upper(std::u16string_view text) {
    std::u16string out(text);
    for (auto& c : out) {
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    }
    return out;
}

std::string Narrow(std::u16string_view text) { return Utf16ToUtf8(text); }
std::u16string Widen(std::string_view text) { return Utf8ToUtf16(text); }

std::u16string TextOf(LPCWSTR text) {
    // A resource ordinal is a small number in pointer form, so it must not be read as a string;
    // like null, it gives empty text.
    if (!text || IS_INTRESOURCE(text)) return {};
    return std::u16string(text, WideLength(text));
}

// The size counts the terminator: "Hello" into a buffer of 4 stores "Hel" plus the zero and
// returns 3. Without a buffer or room nothing is written.
int CopyText(std::u16string_view text, LPWSTR buffer, int size) {
    if (!buffer || size <= 0) return 0;
    int n = std::min(static_cast<int>(text.size()), size - 1);
    std::copy_n(text.data(), n, buffer);
    buffer[n] = 0;
    return n;
}

// A fixed 6 units per character, with the mnemonic mark left out: "&Open" measures 4 * 6 = 24.
int TextWidth(std::u16string_view text) {
    int width = 0;
    for (char16_t c : text) {
        if (c != u'&') width += 6;
    }
    return width;
}

void Fail(std::string message) {
    State& s = GetState();
    // Recorded before the reporter runs, so the failure is kept even if the reporter throws.
    s.failures.push_back(message);
    if (s.failureReporter) s.failureReporter(message);
}

void Trace(const std::string& message) {
    State& s = GetState();
    if (s.traceSink) s.traceSink(message);
}

// Thickness of the frame on each side, the one source for the client area in GetClientRect,
// ClientOrigin and AdjustWindowRectEx, which therefore agree. Children get an edge alone: caption
// and menu do not count for them.
RECT NonClientInsets(const Window& w) {
    RECT r{};
    if (w.style & WS_CHILD) {
        int edge = (w.exStyle & WS_EX_CLIENTEDGE) ? 2 : (w.style & WS_BORDER) ? 1 : 0;
        r = {edge, edge, edge, edge};
        return r;
    }
    int frame = (w.style & WS_THICKFRAME) ? 8 : (w.style & WS_DLGFRAME) ? 3 : (w.style & WS_BORDER) ? 1 : 0;
    r = {frame, frame, frame, frame};
    // WS_CAPTION includes the WS_BORDER bit, so the full mask is compared, or a merely bordered
    // window would gain a caption. A thick-framed window with caption and menu has a top of 8 + 23
    // + 20 = 51 and 8 on the other sides.
    if ((w.style & WS_CAPTION) == WS_CAPTION) r.top += GetSystemMetrics(SM_CYCAPTION);
    if (w.menu) r.top += GetSystemMetrics(SM_CYMENU);
    return r;
}

// Screen position of the client area's corner. A child's rect is relative to its parent's client
// area, so the origins add up through the ancestors: a top-level window at (100, 100) with thick
// frame and caption gives (108, 131), and a child without an edge at (10, 10) in it gives (118,
// 141).
POINT ClientOrigin(HWND window) {
    Window& w = Get(window);
    RECT insets = NonClientInsets(w);
    POINT p{w.rect.left + insets.left, w.rect.top + insets.top};
    if (w.parent) {
        POINT o = ClientOrigin(w.parent);
        p.x += o.x;
        p.y += o.y;
    }
    return p;
}

RECT ScreenRect(HWND window) {
    Window& w = Get(window);
    RECT r = w.rect;
    if (w.parent) {
        // The parent's origin is enough, since the window's own frame lies inside its rect.
        POINT o = ClientOrigin(w.parent);
        r.left += o.x;
        r.right += o.x;
        r.top += o.y;
        r.bottom += o.y;
    }
    return r;
}

// The control's id travels in the low word and the code in the high word. A control without a
// parent notifies nobody.
void NotifyCommand(HWND control, WORD code) {
    Window* w = Find(control);
    if (!w || !w->parent) return;
    SendMessageW(w->parent, WM_COMMAND, MAKEWPARAM(w->id, code), reinterpret_cast<LPARAM>(control));
}

// Fills the header in place, so it may be the first member of a larger notification structure that
// the parent reads through the same pointer. The parent's answer is returned, 0 if there is no
// parent.
LRESULT NotifyParent(HWND control, NMHDR& header, UINT code) {
    Window* w = Find(control);
    if (!w || !w->parent) return 0;
    header.hwndFrom = control;
    header.idFrom = static_cast<UINT_PTR>(w->id);
    header.code = code;
    return SendMessageW(w->parent, WM_NOTIFY, static_cast<WPARAM>(w->id), reinterpret_cast<LPARAM>(&header));
}

namespace {

struct ClassEntry {
    const char16_t* name;  // upper-cased
    const char16_t* registered;  // as GetClassNameW gives it, whatever case created the window
    Kind kind;
    WNDPROC proc;
};

// FindClass compares exactly against the first column, so a new entry must be upper-cased there or
// it is not found.
const ClassEntry kClasses[] = {
    {u"STATIC", u"Static", Kind::Static, StaticProc},
    {u"BUTTON", u"Button", Kind::Button, ButtonProc},
    {u"EDIT", u"Edit", Kind::Edit, EditProc},
    {u"COMBOBOX", u"ComboBox", Kind::Combo, ComboProc},
    {u"COMBOBOXEX32", u"ComboBoxEx32", Kind::ComboEx, ComboExProc},
    {u"SYSLISTVIEW32", u"SysListView32", Kind::ListView, ListViewProc},
    {u"SYSTABCONTROL32", u"SysTabControl32", Kind::Tab, TabProc},
    {u"TOOLBARWINDOW32", u"ToolbarWindow32", Kind::Toolbar, ToolbarProc},
    {u"#32770", u"#32770", Kind::Dialog, DialogClassProc},
};

const ClassEntry* FindClass(std::u16string_view name) {
    std::u16string upper = Upper(name);
    for (const auto& c : kClasses) {
        if (upper == c.name) return &c;
    }
    return nullptr;
}

// Takes the window out of the one list CreateWindowExW put it in: its parent's children or the
// top-level windows.
void Unlink(Window& w) {
    State& s = GetState();
    if (w.parent) {
        if (Window* p = Find(w.parent)) std::erase(p->children, w.handle);
    } else {
        std::erase(s.topLevel, w.handle);
    }
}

}  // namespace

}  // namespace platform::ui::detail

using namespace platform::ui::detail;

// Divides with rounding to the nearest, halves away from zero: MulDiv(-7, 1, 2) takes the
// magnitude 7, adds half of the divisor, 1, divides 8 by 2 and puts the sign back, giving -4. A
// zero denominator gives -1, which can also be a true result.
int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) return -1;
    // Widened first, as the product of two ints can exceed an int.
    long long product = static_cast<long long>(number) * numerator;
    long long half = (denominator < 0 ? -denominator : denominator) / 2;
    bool negative = (product < 0) != (denominator < 0);
    long long magnitude = (product < 0 ? -product : product);
    long long d = denominator < 0 ? -static_cast<long long>(denominator) : denominator;
    long long q = (magnitude + half) / d;
    return static_cast<int>(negative ? -q : q);
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    State& s = GetState();
    std::u16string cls = TextOf(className);
    const ClassEntry* entry = FindClass(cls);
    if ((style & WS_CHILD) && !Find(parent)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto owned = std::make_unique<Window>();
    Window& w = *owned;
    w.handle = reinterpret_cast<HWND>(NewHandle());
    // An unknown class is no error: the window becomes Generic, keeps the name as given and runs
    // on DefWindowProcW.
    w.kind = entry ? entry->kind : Kind::Generic;
    w.className = entry ? std::u16string(entry->registered) : cls;
    w.text = TextOf(windowName);
    w.style = style;
    w.exStyle = exStyle;
    w.instance = instance;
    w.proc = entry ? entry->proc : DefWindowProcW;
    // The style decides what two arguments mean. For a child, menu carries the control id and
    // parent is its container; otherwise parent is merely the owner, dropped if it is not a live
    // window, and menu is a real menu.
    if (style & WS_CHILD) {
        w.parent = parent;
        w.id = static_cast<int>(reinterpret_cast<std::intptr_t>(menu));
    } else {
        w.owner = Find(parent) ? parent : nullptr;
        w.menu = menu;
    }
    height = FittedHeight(w, height);
    w.rect = {x, y, x + std::max(width, 0), y + std::max(height, 0)};
    HWND handle = w.handle;
    // Must come before the creation messages, because SendMessageW finds the procedure through
    // this map. The reference w stays good, as only the owning pointer moves.
    s.windows.emplace(reinterpret_cast<std::uintptr_t>(handle), std::move(owned));
    if (w.parent) {
        Get(w.parent).children.push_back(handle);
    } else {
        s.topLevel.push_back(handle);
    }
    CREATESTRUCTW create{param, instance, menu, parent, height, width, y, x, static_cast<LONG>(style), windowName,
                         className, exStyle};
    // A procedure refuses the window by answering WM_NCCREATE with 0 or WM_CREATE with -1; after
    // the first refusal WM_CREATE is not sent. One that handles WM_NCCREATE itself must therefore
    // return nonzero. The refused window is torn down by DestroyWindow and so still receives its
    // destroy messages.
    if (!SendMessageW(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)) ||
        SendMessageW(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(handle);
        return nullptr;
    }
    // The handlers above may have destroyed the window, so it is checked again before it becomes
    // active.
    if (IsWindow(handle) && (style & WS_VISIBLE) && !(style & WS_CHILD)) s.active = handle;
    return handle;
}

BOOL DestroyWindow(HWND window) {
    State& s = GetState();
    Window* w = Find(window);
    // A handler may call DestroyWindow again on the window being torn down; the flag ends that
    // call at once and keeps the teardown from running twice.
    if (!w || w->destroying) return w ? TRUE : FALSE;
    w->destroying = true;
    // Owned top-level windows go first, as on Windows.
    std::vector<HWND> owned;
    // Collected first, because each destruction removes an entry from the list being walked.
    for (HWND top : s.topLevel) {
        if (Find(top) && Get(top).owner == window) owned.push_back(top);
    }
    for (HWND o : owned) DestroyWindow(o);
    // Sent while the children still exist, so the handler can read them one last time;
    // WM_NCDESTROY follows when they are gone.
    SendMessageW(window, WM_DESTROY, 0, 0);
    // Copied after WM_DESTROY, to see the handler's changes, and as a copy because every child
    // unlinks itself from the original. A child that is already gone is passed over.
    std::vector<HWND> children = Get(window).children;
    for (HWND c : children) DestroyWindow(c);
    SendMessageW(window, WM_NCDESTROY, 0, 0);
    Window& gone = Get(window);
    // A top-level window owns its menu, so the menu must not be shared with a window that lives
    // on.
    if (gone.menu && !(gone.style & WS_CHILD)) DestroyMenu(gone.menu);
    if (s.focus == window) s.focus = nullptr;
    // Activation falls back to the owner, as when a dialog closes. If the owner is being destroyed
    // as well, it is still found here and passes activation on in its own turn.
    if (s.active == window) s.active = (gone.owner && Find(gone.owner)) ? gone.owner : nullptr;
    // Unlink reads the window, so it has to run before the erase that frees it.
    Unlink(gone);
    s.windows.erase(reinterpret_cast<std::uintptr_t>(window));
    return TRUE;
}

// Already false while the window is being destroyed, although Find still returns it and messages
// still reach it.
BOOL IsWindow(HWND window) { return Find(window) && !Find(window)->destroying ? TRUE : FALSE; }

HWND GetParent(HWND window) {
    Window* w = Find(window);
    if (!w) return nullptr;
    // The owner counts as parent for popups alone; GetWindow with GW_OWNER gives it whatever the
    // style.
    return w->parent ? w->parent : (w->style & WS_POPUP) ? w->owner : nullptr;
}

HWND GetWindow(HWND window, UINT relation) {
    Window* w = Find(window);
    if (!w) return nullptr;
    if (relation == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
    if (relation == GW_OWNER) return w->owner;
    // Lists run from the top of the z-order to the bottom, as SetWindowPos keeps them. The window
    // is in its own list, so front and back always have an element.
    const std::vector<HWND>& siblings = w->parent ? Get(w->parent).children : GetState().topLevel;
    auto it = std::find(siblings.begin(), siblings.end(), window);
    switch (relation) {
    case GW_HWNDFIRST:
        return siblings.front();
    case GW_HWNDLAST:
        return siblings.back();
    case GW_HWNDNEXT:
        return (it == siblings.end() || it + 1 == siblings.end()) ? nullptr : *(it + 1);
    case GW_HWNDPREV:
        return (it == siblings.begin() || it == siblings.end()) ? nullptr : *(it - 1);
    default:
        return nullptr;
    }
}

// Null stands for the desktop, which suits MapWindowPoints, where a null window means screen
// coordinates.
HWND GetDesktopWindow() { return nullptr; }

// Climbs the parent links, so descendants at any depth count, while a window is not its own child
// and owned windows do not count.
BOOL IsChild(HWND parent, HWND window) {
    for (Window* w = Find(window); w && w->parent; w = Find(w->parent)) {
        if (w->parent == parent) return TRUE;
    }
    return FALSE;
}

// Visits a child, then its descendants, then the next child. It walks a copy, since the callback
// may destroy or reorder windows; those that have gone are skipped.
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM param) {
    Window* w = Find(parent);
    if (!w) return FALSE;
    std::vector<HWND> children = w->children;
    for (HWND c : children) {
        if (!Find(c)) continue;
        if (!proc(c, param)) return FALSE;
        // The nested call returns FALSE both when the callback stops the walk and when it has
        // destroyed c. Only if c still exists was it a stop.
        if (!EnumChildWindows(c, proc, param) && Find(c)) return FALSE;
    }
    return TRUE;
}

int GetClassNameW(HWND window, LPWSTR name, int size) {
    Window* w = Find(window);
    return w ? CopyText(w->className, name, size) : 0;
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(window);
    if (!w) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // A plain call on the caller's stack. The procedure is read anew for each message, so a
    // subclass takes effect with the next one, and w is not used afterwards because the handler
    // may destroy the window.
    return w->proc(window, message, wParam, lParam);
}

// There is no queue: the message is handled before this returns and its result is dropped, so
// callers must be ready for the handler to run in the middle of their own code.
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!Find(window)) return FALSE;
    SendMessageW(window, message, wParam, lParam);
    return TRUE;
}

LRESULT CallWindowProcW(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(window, message, wParam, lParam) : 0;
}

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(window);
    if (!w) return 0;
    switch (message) {
    case WM_NCCREATE:
        // CreateWindowExW takes 0 as a refusal, so windows with the default procedure depend on
        // this answer.
        return TRUE;
    case WM_SETTEXT:
        w->text = TextOf(reinterpret_cast<LPCWSTR>(lParam));
        return TRUE;
    case WM_GETTEXT:
        return CopyText(w->text, reinterpret_cast<LPWSTR>(lParam), static_cast<int>(wParam));
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(w->text.size());
    case WM_CLOSE:
        // The default for closing is destruction, so a window that wants to stay must handle
        // WM_CLOSE itself. It is gone after this line.
        DestroyWindow(window);
        return 0;
    case WM_QUERYENDSESSION:
        return TRUE;
    // Tests from the outside in: the whole rect, the client area, then the sizing corner; what
    // remains of the frame counts as caption. A thick-framed window ending at (400, 300) has its
    // corner from (392, 292) on.
    case WM_NCHITTEST: {
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        RECT r = ScreenRect(window);
        if (!PtInRect(&r, p)) return HTNOWHERE;
        POINT o = ClientOrigin(window);
        RECT client;
        GetClientRect(window, &client);
        client.left += o.x;
        client.right += o.x;
        client.top += o.y;
        client.bottom += o.y;
        if (PtInRect(&client, p)) return HTCLIENT;
        if ((w->style & WS_THICKFRAME) && p.x >= r.right - 8 && p.y >= r.bottom - 8) return HTBOTTOMRIGHT;
        return HTCAPTION;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORLISTBOX:
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(window, &ps);
        EndPaint(window, &ps);
        return 0;
    }
    default:
        return 0;
    }
}

LONG_PTR GetWindowLongPtrW(HWND window, int index) {
    Window* w = Find(window);
    if (!w) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // Dialog slots have indexes from 0 up and the common ones are negative, so the two switches
    // cannot clash. On another kind of window a dialog index ends in the invalid parameter case.
    if (w->kind == Kind::Dialog && index >= 0) {
        switch (index) {
        case DWLP_MSGRESULT:
            return w->msgResult;
        case DWLP_DLGPROC:
            return reinterpret_cast<LONG_PTR>(w->dialogProc);
        case DWLP_USER:
            return w->dialogUser;
        }
    }
    switch (index) {
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT:
        return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
    case GWLP_ID:
        return w->id;
    case GWL_STYLE:
        // Cast through the signed 32-bit type, so a style with the WS_POPUP bit reads as a
        // negative number.
        return static_cast<LONG>(w->style);
    case GWL_EXSTYLE:
        return static_cast<LONG>(w->exStyle);
    case GWLP_USERDATA:
        return w->userData;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
}

LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value) {
    Window* w = Find(window);
    if (!w) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // Read before the write, since the old value is the result; a subclass needs it to forward
    // messages through CallWindowProcW.
    LONG_PTR old = GetWindowLongPtrW(window, index);
    if (w->kind == Kind::Dialog && index >= 0) {
        switch (index) {
        case DWLP_MSGRESULT:
            w->msgResult = value;
            return old;
        case DWLP_DLGPROC:
            w->dialogProc = reinterpret_cast<DLGPROC>(value);
            return old;
        case DWLP_USER:
            w->dialogUser = value;
            return old;
        }
    }
    switch (index) {
    case GWLP_WNDPROC:
        w->proc = reinterpret_cast<WNDPROC>(value);
        break;
    case GWLP_HINSTANCE:
        w->instance = reinterpret_cast<HINSTANCE>(value);
        break;
    case GWLP_HWNDPARENT:
        // Changes the owner of a top-level window. A child keeps its parent and the value is
        // ignored.
        if (!w->parent) w->owner = reinterpret_cast<HWND>(value);
        break;
    case GWLP_ID:
        w->id = static_cast<int>(value);
        break;
    case GWL_STYLE:
        // Just the bits change: no message is sent and the rect stays. The client area may still
        // differ afterwards, because NonClientInsets reads the style.
        w->style = static_cast<DWORD>(value);
        break;
    case GWL_EXSTYLE:
        w->exStyle = static_cast<DWORD>(value);
        break;
    case GWLP_USERDATA:
        w->userData = value;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return old;
}

// Cuts the value to 32 bits, which suits styles and ids but not pointers in a 64-bit build.
LONG GetWindowLongW(HWND window, int index) { return static_cast<LONG>(GetWindowLongPtrW(window, index)); }
LONG SetWindowLongW(HWND window, int index, LONG value) {
    return static_cast<LONG>(SetWindowLongPtrW(window, index, value));
}

namespace {

// Makes one key form for both kinds of name: ordinal 12 becomes "#12", and strings are upper-cased
// so that lookups ignore ASCII case.
std::u16string PropName(LPCWSTR name) {
    if (IS_INTRESOURCE(name)) return u"#" + Widen(std::to_string(reinterpret_cast<std::uintptr_t>(name)));
    return Upper(TextOf(name));
}

}  // namespace

// Setting a name again replaces its value, so a name occurs once in the list. Just the handle is
// stored; RemovePropW gives it back to whoever has to release it.
BOOL SetPropW(HWND window, LPCWSTR name, HANDLE data) {
    Window* w = Find(window);
    if (!w || !name) return FALSE;
    std::u16string key = PropName(name);
    for (auto& p : w->props) {
        if (p.name == key) {
            p.value = data;
            return TRUE;
        }
    }
    w->props.push_back({key, data});
    return TRUE;
}

HANDLE GetPropW(HWND window, LPCWSTR name) {
    Window* w = Find(window);
    if (!w || !name) return nullptr;
    std::u16string key = PropName(name);
    for (auto& p : w->props) {
        if (p.name == key) return p.value;
    }
    // A missing property looks the same as one stored with a null value.
    return nullptr;
}

HANDLE RemovePropW(HWND window, LPCWSTR name) {
    Window* w = Find(window);
    if (!w || !name) return nullptr;
    std::u16string key = PropName(name);
    for (auto it = w->props.begin(); it != w->props.end(); ++it) {
        if (it->name == key) {
            HANDLE value = it->value;
            w->props.erase(it);
            return value;
        }
    }
    return nullptr;
}

// Goes through WM_SETTEXT, so a control or subclass with its own text handling sees the change.
BOOL SetWindowTextW(HWND window, LPCWSTR text) {
    if (!Find(window)) return FALSE;
    return static_cast<BOOL>(SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)));
}

int GetWindowTextW(HWND window, LPWSTR text, int size) {
    // Cleared first, so the caller has an empty string even if the window is unknown or its
    // procedure writes nothing.
    if (text && size > 0) text[0] = 0;
    if (!Find(window)) return 0;
    return static_cast<int>(SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(text)));
}

// Excludes the terminator; a buffer for GetWindowTextW needs one more.
int GetWindowTextLengthW(HWND window) {
    if (!Find(window)) return 0;
    return static_cast<int>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
}

// Fixed values except for the screen size, which comes from the state. They feed the layout:
// caption and menu heights go into NonClientInsets and the minimum size into SetWindowPos. The
// sizing frame and padded border, 4 + 4, match the 8 written out in NonClientInsets, so change
// them together.
int GetSystemMetrics(int index) {
    State& s = GetState();
    switch (index) {
    case SM_CXSCREEN:
        return s.screenWidth;
    case SM_CYSCREEN:
        return s.screenHeight;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
        return 17;
    case SM_CYCAPTION:
        return 23;
    case SM_CXBORDER:
    case SM_CYBORDER:
        return 1;
    case SM_CXFIXEDFRAME:
    case SM_CYFIXEDFRAME:
        return 3;
    case SM_CXSIZEFRAME:
    case SM_CYSIZEFRAME:
        return 4;
    case SM_CXPADDEDBORDER:
        return 4;
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return 16;
    case SM_CYMENU:
        return 20;
    case SM_CXMIN:
        return 136;
    case SM_CYMIN:
        return 39;
    default:
        return 0;
    }
}

BOOL GetWindowRect(HWND window, LPRECT rect) {
    if (!Find(window) || !rect) return FALSE;
    *rect = ScreenRect(window);
    return TRUE;
}

// The client area starts at (0, 0) and is not negative, even if the frame is larger than the
// window. A 300 by 200 window with thick frame and caption leaves 300 - 16 = 284 by 200 - 31 - 8 =
// 161.
BOOL GetClientRect(HWND window, LPRECT rect) {
    Window* w = Find(window);
    if (!w || !rect) return FALSE;
    RECT insets = NonClientInsets(*w);
    LONG width = w->rect.right - w->rect.left - insets.left - insets.right;
    LONG height = w->rect.bottom - w->rect.top - insets.top - insets.bottom;
    *rect = {0, 0, std::max<LONG>(width, 0), std::max<LONG>(height, 0)};
    return TRUE;
}

// Converts by way of the screen: a null or unknown window has origin (0, 0). From a client origin
// of (118, 141) to one of (108, 131) each point moves by (10, 10).
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
    POINT a = from && Find(from) ? ClientOrigin(from) : POINT{0, 0};
    POINT b = to && Find(to) ? ClientOrigin(to) : POINT{0, 0};
    LONG dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    // Packs dx in the low word and dy in the high one. The cast to WORD keeps a negative dx from
    // spreading its sign bits over dy.
    return static_cast<int>((static_cast<WORD>(static_cast<SHORT>(dx))) | (static_cast<DWORD>(static_cast<WORD>(static_cast<SHORT>(dy))) << 16));
}

BOOL ScreenToClient(HWND window, LPPOINT point) {
    if (!Find(window) || !point) return FALSE;
    POINT o = ClientOrigin(window);
    point->x -= o.x;
    point->y -= o.y;
    return TRUE;
}

BOOL ClientToScreen(HWND window, LPPOINT point) {
    if (!Find(window) || !point) return FALSE;
    POINT o = ClientOrigin(window);
    point->x += o.x;
    point->y += o.y;
    return TRUE;
}

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
    Window* w = Find(window);
    if (!w) return FALSE;
    RECT old = w->rect;
    RECT r = old;
    if (!(flags & SWP_NOMOVE)) {
        // The far edges are computed first, while left and top still hold the old values that give
        // the size.
        r.right = x + (r.right - r.left);
        r.bottom = y + (r.bottom - r.top);
        r.left = x;
        r.top = y;
    }
    if (!(flags & SWP_NOSIZE)) {
        if (!(w->style & WS_CHILD)) {
            // A top-level window never shrinks below its minimum tracking size.
            MINMAXINFO info{};
            info.ptMinTrackSize = {GetSystemMetrics(SM_CXMIN), GetSystemMetrics(SM_CYMIN)};
            info.ptMaxTrackSize = {100000, 100000};
            // The window may change both limits in its handler; the defaults hold if it does not.
            // Asked for a width of 100, a window that leaves them alone gets 136.
            SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
            // The upper bound is raised to the minimum if a handler sets it lower, because
            // std::clamp requires ordered bounds.
            width = std::clamp<int>(width, info.ptMinTrackSize.x, std::max(info.ptMinTrackSize.x, info.ptMaxTrackSize.x));
            height = std::clamp<int>(height, info.ptMinTrackSize.y, std::max(info.ptMinTrackSize.y, info.ptMaxTrackSize.y));
        }
        r.right = r.left + std::max(width, 0);
        r.bottom = r.top + std::max(FittedHeight(*w, height), 0);
    }
    if (!(flags & SWP_NOZORDER) && insertAfter != HWND_TOPMOST && insertAfter != HWND_NOTOPMOST) {
        std::vector<HWND>& siblings = w->parent ? Get(w->parent).children : GetState().topLevel;
        // Removed before the new place is looked up, so its old position cannot shift the result.
        // In A, B, C, placing C after A gives A, C, B; if insertAfter is not a sibling, the window
        // goes to the end.
        std::erase(siblings, window);
        if (insertAfter == HWND_TOP) {
            siblings.insert(siblings.begin(), window);
        } else if (insertAfter == HWND_BOTTOM) {
            siblings.push_back(window);
        } else {
            auto it = std::find(siblings.begin(), siblings.end(), insertAfter);
            siblings.insert(it == siblings.end() ? it : it + 1, window);
        }
    }
    // Stored before any message goes out, so handlers already read the new geometry.
    w->rect = r;
    if (flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
    if (flags & SWP_HIDEWINDOW) w->style &= ~WS_VISIBLE;
    bool moved = r.left != old.left || r.top != old.top;
    bool sized = (r.right - r.left) != (old.right - old.left) || (r.bottom - r.top) != (old.bottom - old.top);
    if (moved) SendMessageW(window, WM_MOVE, 0, 0);
    if (sized) {
        RECT client;
        GetClientRect(window, &client);
        // Carries the client size, not the window's, and is sent only if the outer size changed.
        SendMessageW(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    }
    return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
    // SWP_NOZORDER is needed: the null passed as insertAfter equals HWND_TOP and would otherwise
    // raise the window.
    BOOL ok = SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    if (ok && repaint) InvalidateRect(window, nullptr, TRUE);
    return ok;
}

BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle) {
    if (!rect) return FALSE;
    // A temporary window that is never registered, so NonClientInsets can be reused; its menu is
    // tested for null and nothing more. With thick frame and caption, a client of {0, 0, 284, 161}
    // becomes {-8, -31, 292, 169}, which is 300 by 200, the reverse of GetClientRect.
    Window probe;
    probe.style = style;
    probe.exStyle = exStyle;
    probe.menu = menu ? reinterpret_cast<HMENU>(1) : nullptr;
    RECT insets = NonClientInsets(probe);
    rect->left -= insets.left;
    rect->top -= insets.top;
    rect->right += insets.right;
    rect->bottom += insets.bottom;
    return TRUE;
}

BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom) {
    if (!rect) return FALSE;
    *rect = {left, top, right, bottom};
    return TRUE;
}

// Right and bottom edges lie outside, so adjacent rects do not share a point and an empty one
// contains none.
BOOL PtInRect(const RECT* rect, POINT point) {
    return rect && point.x >= rect->left && point.x < rect->right && point.y >= rect->top && point.y < rect->bottom;
}

// Returns the earlier visibility, not success. WM_SHOWWINDOW is sent on a real change alone, yet
// showing a visible top-level window again still activates it, unless the command asks for no
// activation.
BOOL ShowWindow(HWND window, int command) {
    Window* w = Find(window);
    if (!w) return FALSE;
    BOOL wasVisible = (w->style & WS_VISIBLE) ? TRUE : FALSE;
    bool show = command != SW_HIDE;
    if (show) {
        w->style |= WS_VISIBLE;
    } else {
        w->style &= ~WS_VISIBLE;
    }
    if (static_cast<bool>(wasVisible) != show) SendMessageW(window, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    if (show && !(w->style & WS_CHILD) && command != SW_SHOWNA && command != SW_SHOWNOACTIVATE) {
        GetState().active = window;
    }
    return wasVisible;
}

// Every ancestor must be visible too: a child with WS_VISIBLE in a hidden parent gives FALSE.
BOOL IsWindowVisible(HWND window) {
    for (Window* w = Find(window); w; w = Find(w->parent)) {
        if (!(w->style & WS_VISIBLE)) return FALSE;
        if (!w->parent) return TRUE;
    }
    return FALSE;
}

BOOL EnableWindow(HWND window, BOOL enable) {
    Window* w = Find(window);
    if (!w) return FALSE;
    BOOL wasDisabled = (w->style & WS_DISABLED) ? TRUE : FALSE;
    if (enable) {
        w->style &= ~WS_DISABLED;
    } else {
        w->style |= WS_DISABLED;
        // A disabled window may not keep the focus; it is cleared directly, without WM_KILLFOCUS.
        if (GetState().focus == window) GetState().focus = nullptr;
    }
    // Equal values mean a change, because one says disabled and the other enable: a disabled
    // window being enabled has both true.
    if (static_cast<bool>(wasDisabled) == static_cast<bool>(enable)) SendMessageW(window, WM_ENABLE, enable, 0);
    return wasDisabled;
}

// Looks at the window's own bit; a disabled parent makes no difference.
BOOL IsWindowEnabled(HWND window) {
    Window* w = Find(window);
    return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

HWND GetActiveWindow() {
    State& s = GetState();
    // The stored handle is checked on each read, so a stale one is not handed out.
    return Find(s.active) ? s.active : nullptr;
}

// Returns the previously active window. An unknown handle leaves the active window as it was, and
// no activation message is sent.
HWND SetActiveWindow(HWND window) {
    HWND old = GetActiveWindow();
    if (Find(window)) GetState().active = window;
    return old;
}

BOOL SetForegroundWindow(HWND window) { return SetActiveWindow(window), Find(window) ? TRUE : FALSE; }
HWND GetForegroundWindow() { return GetActiveWindow(); }

HWND GetFocus() {
    State& s = GetState();
    return Find(s.focus) ? s.focus : nullptr;
}

HWND SetFocus(HWND window) {
    State& s = GetState();
    HWND old = GetFocus();
    if (window && !Find(window)) return nullptr;
    if (window == old) return old;
    // Set before the messages, so a handler that calls GetFocus sees the new window.
    s.focus = window;
    if (old) SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
    // The WM_KILLFOCUS handler may have moved the focus or destroyed this window; then the focus
    // no longer matches and WM_SETFOCUS is left out.
    if (window && s.focus == window) SendMessageW(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}
