/*
 * Checks window behaviour that callers can observe: tree order, ownership, subclassing,
 * properties, geometry, sizing and focus. The tests replace a window's procedure with a recording
 * or answering one, then compare what it saw or returned. Procedures are plain functions without a
 * context argument, so they share the previous procedure and the log through statics. A test must
 * therefore set gOriginal before messages reach a forwarding procedure, and clear the log before
 * the part it measures.
 */
#include <string>
#include <vector>

#include "tests/platform/ui/ui_fixture.h"

namespace {

using namespace uitest;
namespace ui = platform::ui;

// The geometry tests reuse this position and size, 400 × 300 at (100, 50), in their own windows,
// so a Child lands at predictable screen coordinates.
HWND Top(const char16_t* text = u"top", DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE) {
    return CreateWindowExW(0, u"TestFrame", text, style, 100, 50, 400, 300, nullptr, nullptr, nullptr, nullptr);
}

// For a WS_CHILD window the menu argument carries the control id, hence the cast through an
// integer of pointer size. Position and size are relative to the parent's client area.
HWND Child(HWND parent, int id, const char16_t* cls = WC_STATICW) {
    return CreateWindowExW(0, cls, u"", WS_CHILD | WS_VISIBLE, 10, 20, 50, 30, parent,
                           reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)), nullptr, nullptr);
}

// Lives for the whole run, so entries from one test stay until another clears them.
std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}

// A single slot for the replaced procedure: windows subclassed at the same time must have had the
// same one.
WNDPROC gOriginal = nullptr;

// Notes the control id and then forwards the message, so the real procedure still does its
// cleanup.
LRESULT CALLBACK Recording(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY || message == WM_NCDESTROY) {
        Log().push_back((message == WM_DESTROY ? "destroy " : "ncdestroy ") + std::to_string(GetDlgCtrlID(window)));
    }
    return CallWindowProcW(gOriginal, window, message, wParam, lParam);
}

TEST_F(UiTest, WindowTreeKeepsCreationOrderAndDestroysChildrenWithTheParent) {
    HWND top = Top();
    HWND a = Child(top, 1), b = Child(top, 2), inner = Child(a, 3);
    EXPECT_EQ(GetWindow(top, GW_CHILD), a);
    EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
    EXPECT_EQ(GetWindow(b, GW_HWNDNEXT), nullptr);
    EXPECT_EQ(GetParent(inner), a);
    EXPECT_TRUE(IsChild(top, inner));
    EXPECT_EQ(GetDlgItem(top, 2), b);
    EXPECT_EQ(GetDlgItem(top, 3), nullptr) << "GetDlgItem looks at direct children only";

    Log().clear();
    // The second pass overwrites gOriginal, which works because both windows are static controls
    // with the same class procedure. Window b is not subclassed and so leaves no entry in the log.
    for (HWND w : {a, inner}) gOriginal = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Recording)));
    EXPECT_TRUE(DestroyWindow(top));
    EXPECT_FALSE(IsWindow(top));
    EXPECT_FALSE(IsWindow(inner));
    // Windows' order: WM_DESTROY parent first, WM_NCDESTROY child first.
    EXPECT_EQ(Log(), (std::vector<std::string>{"destroy 1", "destroy 3", "ncdestroy 3", "ncdestroy 1"}));
}

TEST_F(UiTest, OwnedWindowsGoWithTheirOwnerAndActivationReturnsToIt) {
    HWND owner = Top(u"owner");
    HWND owned = CreateWindowExW(0, u"TestFrame", u"owned", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 100, 100, owner,
                                 nullptr, nullptr, nullptr);
    EXPECT_EQ(GetActiveWindow(), owned);
    // GetParent answers with the owner for a popup, although the popup is not in the owner's child
    // list.
    EXPECT_EQ(GetParent(owned), owner) << "a popup's parent is its owner";
    DestroyWindow(owned);
    EXPECT_EQ(GetActiveWindow(), owner);
    // This one is created without WS_VISIBLE: destroying the owner takes hidden owned windows too.
    HWND again = CreateWindowExW(0, u"TestFrame", u"owned", WS_POPUP, 0, 0, 100, 100, owner, nullptr, nullptr, nullptr);
    DestroyWindow(owner);
    EXPECT_FALSE(IsWindow(again));
}

// Doubles the answer of the procedure below it, so the result shows whether the chain was
// followed: 20 gives 21 from Answering and 42 through both.
LRESULT CALLBACK Doubling(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER + 1) return 2 * CallWindowProcW(gOriginal, window, message, wParam, lParam);
    return CallWindowProcW(gOriginal, window, message, wParam, lParam);
}

LRESULT CALLBACK Answering(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER + 1) return static_cast<LRESULT>(wParam) + 1;
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(UiTest, SubclassingChainsProceduresAndRestoringEndsTheChain) {
    HWND top = Top();
    SetWindowLongPtrW(top, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Answering));
    EXPECT_EQ(SendMessageW(top, WM_USER + 1, 20, 0), 21);
    // The call returns the procedure it replaces, which must be kept for forwarding and for the
    // later restore.
    gOriginal = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(top, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Doubling)));
    EXPECT_EQ(gOriginal, Answering);
    EXPECT_EQ(SendMessageW(top, WM_USER + 1, 20, 0), 42);
    SetWindowLongPtrW(top, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(gOriginal));
    EXPECT_EQ(SendMessageW(top, WM_USER + 1, 20, 0), 21);
    EXPECT_EQ(SendMessageW(reinterpret_cast<HWND>(0x1234), WM_USER + 1, 20, 0), 0) << "no such window";
}

TEST_F(UiTest, PropertiesAreCaseInsensitiveAndRemovable) {
    HWND top = Top();
    EXPECT_TRUE(SetPropW(top, u"left", reinterpret_cast<HANDLE>(7)));
    // Replaces the value stored under "left" instead of adding a second entry, so one removal
    // below leaves nothing behind.
    EXPECT_TRUE(SetPropW(top, u"LEFT", reinterpret_cast<HANDLE>(9)));
    EXPECT_EQ(GetPropW(top, u"Left"), reinterpret_cast<HANDLE>(9));
    EXPECT_EQ(RemovePropW(top, u"left"), reinterpret_cast<HANDLE>(9));
    EXPECT_EQ(GetPropW(top, u"left"), nullptr);
    EXPECT_EQ(RemovePropW(top, u"left"), nullptr);
    SetWindowLongPtrW(top, GWLP_USERDATA, 1234);
    EXPECT_EQ(GetWindowLongPtrW(top, GWLP_USERDATA), 1234);
}

TEST_F(UiTest, GeometryFollowsFrameCaptionAndMenu) {
    HWND top = CreateWindowExW(0, u"TestFrame", u"t", WS_POPUP | WS_CAPTION | WS_THICKFRAME | WS_VISIBLE, 100, 50, 400,
                               300, nullptr, nullptr, nullptr, nullptr);
    RECT client;
    GetClientRect(top, &client);
    // The sizing frame takes 8 pixels on each side, leaving 384 of 400. The height also loses the
    // 23-pixel caption: 300 - 16 - 23 = 261.
    EXPECT_EQ(client.right, 400 - 16);
    EXPECT_EQ(client.bottom, 300 - 16 - 23);
    // Even an empty menu takes a 20-pixel bar, reducing the client height to 241.
    SetMenu(top, CreateMenu());
    GetClientRect(top, &client);
    EXPECT_EQ(client.bottom, 300 - 16 - 23 - 20);

    HWND child = Child(top, 5);
    RECT r;
    GetWindowRect(child, &r);
    EXPECT_EQ(r.left, 100 + 8 + 10);
    // Window top, frame, caption, menu bar and the child's own y add up to 121; the last two just
    // happen to be equal.
    EXPECT_EQ(r.top, 50 + 8 + 23 + 20 + 20);
    POINT p{r.left, r.top};
    ScreenToClient(top, &p);
    EXPECT_EQ(p.x, 10);
    EXPECT_EQ(p.y, 20);
    // The child has no border, so its client origin is its window corner and maps to its position
    // in the parent.
    POINT q{0, 0};
    MapWindowPoints(child, top, &q, 1);
    EXPECT_EQ(q.x, 10);
    EXPECT_EQ(q.y, 20);
}

// Raises the smallest allowed size, and logs the client size that WM_SIZE carries in its low word
// (width) and high word (height).
LRESULT CALLBACK MinimumSize(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_GETMINMAXINFO) {
        reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = {300, 200};
        return 0;
    }
    if (message == WM_SIZE) Log().push_back(std::to_string(LOWORD(lParam)) + "x" + std::to_string(HIWORD(lParam)));
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(UiTest, SizingSendsWmSizeWithinTheMinimumTrackingSize) {
    // A popup without caption or border has no frame, so the client size in the log equals the
    // window size.
    HWND top = CreateWindowExW(0, u"TestFrame", u"t", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                               nullptr, nullptr);
    SetWindowLongPtrW(top, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(MinimumSize));
    Log().clear();
    // 100 × 100 is below the minimum and becomes 300 × 200; the 500 × 320 that follows is above it
    // and passes unchanged.
    SetWindowPos(top, nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER);
    MoveWindow(top, 5, 5, 500, 320, TRUE);
    EXPECT_EQ(Log(), (std::vector<std::string>{"300x200", "500x320"}));
}

TEST_F(UiTest, FocusMovesWithKillAndSetNotificationsAndTextIsSynchronous) {
    HWND top = Top();
    HWND a = Child(top, 1, WC_EDITW), b = Child(top, 2, WC_EDITW);
    std::vector<std::string> seen;
    // The lambda below must convert to a plain function pointer, so it cannot capture; a static
    // pointer lets it reach the local vector.
    static std::vector<std::string>* sink;
    sink = &seen;
    gOriginal = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(top, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(
        +[](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
            // The low word is the control's id and the high word the notification code, so "2:768"
            // is control 2 reporting EN_CHANGE (0x300).
            if (m == WM_COMMAND) sink->push_back(std::to_string(LOWORD(wp)) + ":" + std::to_string(HIWORD(wp)));
            return CallWindowProcW(gOriginal, w, m, wp, lp);
        })));
    SetFocus(a);
    SetFocus(b);
    SetWindowTextW(b, u"typed");
    EXPECT_EQ(GetFocus(), b);
    EXPECT_EQ(seen, (std::vector<std::string>{"1:256", "1:512", "2:256", "2:768"}));  // EN_SETFOCUS, EN_KILLFOCUS, EN_CHANGE
    // Room for two characters and the terminator; the length query below still reports all five.
    WCHAR text[3];
    EXPECT_EQ(GetWindowTextW(b, text, 3), 2) << "truncated to the buffer with its terminator";
    EXPECT_EQ(std::u16string(text), u"ty");
    EXPECT_EQ(GetWindowTextLengthW(b), 5);
}

}  // namespace
