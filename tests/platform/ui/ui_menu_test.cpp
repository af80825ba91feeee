/*
 * Builds menu bars and popups with the Win32 menu calls and checks lookup, state, text and
 * lifetime. Frame and Popup supply the window and a three-item menu; MenuOwner stands in as the
 * window procedure where a test needs to see which messages a choice produces. It reports through
 * the list behind Commands(), which outlives a test and so is cleared before use.
 */
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "tests/platform/ui/ui_fixture.h"

namespace {

using namespace uitest;
namespace ui = platform::ui;
using ::testing::ElementsAre;

HWND Frame() {
    return CreateWindowExW(0, u"Frame", u"Tarnlink - Photoshop", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 200, 60,
                           nullptr, nullptr, nullptr, nullptr);
}

// The tests rely on these positions: 24550 at 0, the separator at 1 and 24567 at 2.
HMENU Popup() {
    HMENU popup = CreatePopupMenu();
    AppendMenuW(popup, MF_STRING, 24550, u"&Add to Tarn");
    AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(popup, MF_STRING, 24567, u"Ser&ver Online");
    return popup;
}

// A window procedure is a plain function and cannot capture a test's locals, so the trace lives in
// a static that both can reach.
std::vector<std::string>& Commands() {
    static std::vector<std::string> commands;
    return commands;
}

// Greys 24550 before its popup opens, as a menu-state update does.
LRESULT CALLBACK MenuOwner(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITMENUPOPUP) {
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_STATE;
        info.fState = MFS_GRAYED | MFS_DISABLED;
        SetMenuItemInfoW(reinterpret_cast<HMENU>(wParam), 24550, FALSE, &info);
        // The mask is replaced, not extended, so the second call changes only the type and text of
        // 24567 and leaves that item enabled.
        info.fMask = MIIM_TYPE;
        info.fType = MFT_STRING;
        info.dwTypeData = const_cast<LPWSTR>(u"Connect to Ser&ver");
        SetMenuItemInfoW(reinterpret_cast<HMENU>(wParam), 24567, FALSE, &info);
        Commands().push_back("init");
    }
    if (message == WM_COMMAND) Commands().push_back(std::to_string(LOWORD(wParam)));
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(UiTest, MenuBarPopupInsertedByPositionAndItsItems) {
    HWND window = Frame();
    HMENU bar = CreateMenu();
    SetMenu(window, bar);
    EXPECT_EQ(GetMenuItemCount(bar), 0);
    HMENU popup = Popup();
    InsertMenuW(bar, 1, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(popup), u"&Tarn");  // appends to an empty bar
    // Inserting at 0 moves the popup from position 0 to 1, where the checks below look for it.
    InsertMenuW(bar, 0, MF_BYPOSITION | MF_STRING, 7, u"&File");
    DrawMenuBar(window);
    ASSERT_EQ(GetMenuItemCount(bar), 2);
    EXPECT_EQ(GetSubMenu(bar, 1), popup);
    EXPECT_EQ(GetMenuItemID(bar, 1), static_cast<UINT>(-1)) << "a popup has no command id";
    auto items = ui::MenuItems(popup);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].caption, u"&Add to Tarn");
    EXPECT_TRUE(items[1].separator);
    WCHAR text[32];
    // The length counts the ampersand but not the terminating null: "Ser&ver" is 7, the space 1
    // and "Online" 6.
    EXPECT_EQ(GetMenuStringW(bar, 24567, text, 32, MF_BYCOMMAND), 14) << "found through the popup";
    EXPECT_EQ(std::u16string(text), u"Ser&ver Online");
}

TEST_F(UiTest, ChoosingAMenuItemOpensItsPopupFirstAndSkipsGreyedItems) {
    HWND window = Frame();
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(MenuOwner));
    HMENU bar = CreateMenu();
    HMENU popup = Popup();
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), u"&Tarn");
    SetMenu(window, bar);
    Commands().clear();
    // Opening the popup sends WM_INITMENUPOPUP, which greys 24550 just before it would be chosen,
    // so only "init" is noted. Choosing 24567 opens the popup again and adds "init" and "24567";
    // the unknown id opens nothing.
    EXPECT_FALSE(ui::ChooseMenuItem(window, 24550));
    EXPECT_TRUE(ui::ChooseMenuItem(window, 24567));
    EXPECT_FALSE(ui::ChooseMenuItem(window, 31337)) << "no such item";
    EXPECT_THAT(Commands(), ElementsAre("init", "init", "24567"));
    auto items = ui::MenuItems(popup);
    EXPECT_TRUE(items[0].greyed);
    EXPECT_EQ(items[2].caption, u"Connect to Ser&ver");
    EXPECT_EQ(GetMenuState(popup, 24550, MF_BYCOMMAND) & MFS_GRAYED, MFS_GRAYED);
}

TEST_F(UiTest, APopupSharedByTwoBarsLivesUntilTheLastBarGoes) {
    HWND first = Frame(), second = Frame();
    HMENU popup = Popup();
    for (HWND w : {first, second}) {
        HMENU bar = CreateMenu();
        SetMenu(w, bar);
        InsertMenuW(bar, 1, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(popup), u"&Tarn");
    }
    // The handle is fetched now because the window can no longer be asked for its menu once it is
    // destroyed.
    HMENU firstBar = GetMenu(first);
    DestroyWindow(first);
    EXPECT_FALSE(IsMenu(firstBar)) << "a window's menu goes with it";
    EXPECT_TRUE(IsMenu(popup));
    EXPECT_EQ(GetSubMenu(GetMenu(second), 0), popup);
    DestroyWindow(second);
    EXPECT_FALSE(IsMenu(popup));
}

TEST_F(UiTest, MenuItemInfoReadsBackWhatWasSet) {
    HMENU popup = Popup();
    // EnableMenuItem returns the previous state, and 0 means the item was enabled.
    EXPECT_EQ(EnableMenuItem(popup, 24567, MF_BYCOMMAND | MF_GRAYED), 0);
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STATE | MIIM_ID | MIIM_STRING;
    WCHAR text[8];
    info.dwTypeData = text;
    // cch includes the terminating null, so 8 leaves room for the seven characters of "Ser&ver".
    info.cch = 8;
    ASSERT_TRUE(GetMenuItemInfoW(popup, 2, TRUE, &info));
    EXPECT_EQ(info.wID, 24567u);
    EXPECT_EQ(info.fState & MFS_GRAYED, MF_GRAYED);
    EXPECT_EQ(std::u16string(text), u"Ser&ver") << "cut to the buffer";
    info.cbSize = 12;
    EXPECT_FALSE(SetMenuItemInfoW(popup, 2, TRUE, &info)) << "a record of the wrong size";
    EXPECT_TRUE(DeleteMenu(popup, 24550, MF_BYCOMMAND));
    EXPECT_EQ(GetMenuItemCount(popup), 2);
}

}  // namespace
