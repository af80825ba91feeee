/*
 * Drives simulated common controls with the Windows messages a program would send and checks
 * replies, notifications and contents. The list view tests build a bare list in a popup frame with
 * MakeList and AddItem and read it back by parameter or text. The toolbar and dialog action tests
 * queue scripted actions with ExpectDialog, let RunDialog run the dialog with a local handler, and
 * compare what the handler recorded. TakeFailures then yields the actions that could not be
 * carried out, so the order is script, run, check.
 */
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "tests/platform/ui/ui_fixture.h"

namespace {

using namespace uitest;
namespace ui = platform::ui;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Templates and bitmaps: tests/platform/fixtures/ui.rc.

HWND MakeList(DWORD style = LVS_REPORT, HWND* parentOut = nullptr) {
    // The column test relies on the list's width of 300, and the parent is the window that
    // receives the list's notifications. A caller's style replaces LVS_REPORT rather than adding
    // to it, so a report list with extra flags has to name both.
    HWND parent = CreateWindowExW(0, u"Frame", u"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    if (parentOut) *parentOut = parent;
    return CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | style, 0, 0, 300, 200, parent,
                           reinterpret_cast<HMENU>(30), nullptr, nullptr);
}

// Appends by inserting at the current item count. The returned index is then used for the second
// column's text, which needs its own message because an insert sets only the first column.
void AddItem(HWND list, const char16_t* text, LPARAM param, const char16_t* second = nullptr) {
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    item.pszText = const_cast<LPWSTR>(text);
    item.lParam = param;
    int at = static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    if (second) {
        LVITEMW sub{};
        sub.iSubItem = 1;
        sub.pszText = const_cast<LPWSTR>(second);
        SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&sub));
    }
}

// Reads the parameters in display order; a sort moves items without changing their parameters, so
// this shows where each one went.
std::vector<LPARAM> Params(HWND list) {
    std::vector<LPARAM> out;
    int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        item.iItem = i;
        SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        out.push_back(item.lParam);
    }
    return out;
}

// Parameters are key * 10 + original position, so stability is visible.
int CALLBACK ByKey(LPARAM a, LPARAM b, LPARAM direction) {
    // Integer division drops the position digit, so 30 and 34 both give key 3 and compare as 0. A
    // direction of -1 turns the result for 11 against 22 from -1 into 1 but leaves ties at 0.
    return static_cast<int>(direction) * static_cast<int>(a / 10 - b / 10);
}
// Answers "after" for both orders of any pair with a folder (key 0): an
// inconsistent comparator, as a folders-first rule written carelessly is.
int CALLBACK Asymmetric(LPARAM a, LPARAM b, LPARAM) {
    if (a / 10 == 0 || b / 10 == 0) return 1;
    return static_cast<int>(a / 10 - b / 10);
}

TEST_F(UiTest, ListViewSortIsStableAndToleratesAnAsymmetricComparator) {
    HWND list = MakeList();
    for (LPARAM p : {30, 11, 22, 13, 34, 15}) AddItem(list, u"x", p);
    SendMessageW(list, LVM_SORTITEMS, 1, reinterpret_cast<LPARAM>(ByKey));
    EXPECT_THAT(Params(list), ElementsAre(11, 13, 15, 22, 30, 34));
    // The sort message hands its WPARAM to the comparator as the third argument, so -1 arrives
    // there as the direction.
    SendMessageW(list, LVM_SORTITEMS, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(ByKey));
    EXPECT_THAT(Params(list), ElementsAre(30, 34, 22, 11, 13, 15)) << "equal keys keep their order when reversed";

    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    std::vector<LPARAM> input;
    // Every third item gets key 0 and the rest keys 1 to 5: i = 4 gives (28 % 5 + 1) * 10 + 4 =
    // 44. The comparator defines no consistent order, so only the set of items is compared;
    // handing such a comparator to std::sort would be undefined behaviour.
    for (int i = 0; i < 41; ++i) input.push_back((i % 3 == 0 ? 0 : (i * 7) % 5 + 1) * 10 + i % 10);
    for (LPARAM p : input) AddItem(list, u"x", p);
    SendMessageW(list, LVM_SORTITEMS, 0, reinterpret_cast<LPARAM>(Asymmetric));
    std::vector<LPARAM> sorted = Params(list);
    std::sort(sorted.begin(), sorted.end());
    std::sort(input.begin(), input.end());
    EXPECT_EQ(sorted, input) << "every item survives, none duplicated";
}

TEST_F(UiTest, ListViewSelectionNotifiesAndSingleSelectionClearsTheOthers) {
    HWND parent;
    HWND list = MakeList(LVS_REPORT | LVS_SINGLESEL, &parent);
    // The window procedure has to be a plain function pointer, so the lambda cannot capture and
    // records into static storage instead. Clearing it keeps a repeated run from seeing old
    // entries.
    static std::vector<std::string> changes;
    changes.clear();
    SetWindowLongPtrW(parent, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_NOTIFY && reinterpret_cast<NMHDR*>(lp)->code == LVN_ITEMCHANGED) {
            auto* nm = reinterpret_cast<NMLISTVIEW*>(lp);
            changes.push_back(std::to_string(nm->iItem) + ((nm->uNewState & LVIS_SELECTED) ? "+" : "-"));
        }
        return DefWindowProcW(w, m, wp, lp);
    }));
    for (auto* t : {u"a", u"b", u"c"}) AddItem(list, t, 0);
    LVITEMW state{};
    state.stateMask = state.state = LVIS_SELECTED;
    SendMessageW(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));
    SendMessageW(list, LVM_SETITEMSTATE, 2, reinterpret_cast<LPARAM>(&state));
    // The old item loses its selection before the new one gains it. Exactly three entries also
    // mean that adding the items, with the procedure already in place, sent no such notification.
    EXPECT_THAT(changes, ElementsAre("0+", "0-", "2+"));
    EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 2);
    EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, 2, LVNI_SELECTED), -1);
    EXPECT_EQ(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0), 1);
}

TEST_F(UiTest, ListViewCheckBoxesColumnsAndTexts) {
    HWND list = MakeList();
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = const_cast<LPWSTR>(u"Name");
    column.cx = 200;
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    column.pszText = const_cast<LPWSTR>(u"Description");
    column.cx = 10;
    SendMessageW(list, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&column));
    AddItem(list, u"a-long-name.psd", 1, u"first");
    AddItem(list, u"b.psd", 2, u"second");
    EXPECT_FALSE(ListView_GetCheckState(list, 0)) << "items start unchecked";
    ListView_SetCheckState(list, 1, TRUE);
    EXPECT_TRUE(ListView_GetCheckState(list, 1));

    SendMessageW(list, LVM_SETCOLUMNWIDTH, 0, MAKELPARAM(LVSCW_AUTOSIZE, 0));
    // The name has 15 characters at 6 pixels, so the column is 90 + 12 + 16 = 118 wide, and
    // filling the client width of 300 leaves 182 for the second column.
    EXPECT_EQ(SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0), 15 * 6 + 12 + 16) << "text, margin and check box";
    SendMessageW(list, LVM_SETCOLUMNWIDTH, 1, MAKELPARAM(LVSCW_AUTOSIZE_USEHEADER, 0));
    EXPECT_EQ(SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0) + SendMessageW(list, LVM_GETCOLUMNWIDTH, 1, 0), 300)
        << "the last column fills the client width";

    EXPECT_THAT(ui::ListViewRows(list), ElementsAre(ElementsAre(u"a-long-name.psd", u"first"), ElementsAre(u"b.psd", u"second")));
    WCHAR buffer[4];
    LVITEMW text{};
    text.iSubItem = 1;
    text.pszText = buffer;
    text.cchTextMax = 4;
    // The limit of 4 includes the terminator, so "second" comes back as "sec" and the reply counts
    // 3 characters. The row goes in WPARAM, the column in iSubItem.
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMTEXTW, 1, reinterpret_cast<LPARAM>(&text)), 3);
    EXPECT_EQ(std::u16string(buffer), u"sec");
}

TEST_F(UiTest, ComboBoxExKeepsImagesIndentsAndSelection) {
    HWND parent = CreateWindowExW(0, u"Frame", u"", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    HWND combo = CreateWindowExW(0, WC_COMBOBOXEXW, u"", WS_CHILD | CBS_DROPDOWNLIST, 0, 0, 100, 100, parent,
                                 reinterpret_cast<HMENU>(31), nullptr, nullptr);
    for (int i = 0; i < 3; ++i) {
        COMBOBOXEXITEMW item{};
        item.mask = CBEIF_TEXT | CBEIF_INDENT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE | CBEIF_LPARAM;
        item.iItem = i == 2 ? 0 : -1;  // the last goes first
        // The string dies at the end of each pass, so the entries checked after the loop are right
        // only if the control keeps its own copy.
        std::u16string text = u"depot" + std::u16string(1, static_cast<char16_t>(u'0' + i));
        item.pszText = text.data();
        item.iIndent = i;
        item.iImage = 0;
        item.iSelectedImage = 1;
        item.lParam = 100 + i;
        SendMessageW(combo, CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    EXPECT_THAT(ui::ComboEntries(combo), ElementsAre(u"depot2", u"depot0", u"depot1"));
    // Index 1 is depot0, because depot2 was put in front. Deleting entry 0 later moves depot0 to
    // index 0, which is why the selection then reads 0.
    SendMessageW(combo, CB_SETCURSEL, 1, 0);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(ui::WindowText(combo), u"") << "its own text is not the selection";
    WCHAR buffer[16];
    COMBOBOXEXITEMW out{};
    out.mask = CBEIF_TEXT | CBEIF_INDENT | CBEIF_LPARAM;
    out.iItem = 2;
    out.pszText = buffer;
    out.cchTextMax = 16;
    ASSERT_TRUE(SendMessageW(combo, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&out)));
    EXPECT_EQ(std::u16string(buffer), u"depot1");
    EXPECT_EQ(out.iIndent, 1);
    EXPECT_EQ(out.lParam, 101);
    SendMessageW(combo, CBEM_DELETEITEM, 0, 0);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 0) << "the selection follows its entry";
    EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 2);
}

TEST_F(UiTest, ToolbarCheckGroupsTooltipsAndDisabledButtons) {
    std::vector<int> commands;
    Handler h = [&](HWND d, UINT m, WPARAM wp, LPARAM lp) -> INT_PTR {
        if (m == WM_INITDIALOG) {
            HWND bar = CreateWindowExW(0, TOOLBARCLASSNAMEW, nullptr,
                                       WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT | TBSTYLE_TOOLTIPS | CCS_NODIVIDER |
                                           CCS_NOPARENTALIGN | CCS_NORESIZE,
                                       200, 5, 96, 22, d, reinterpret_cast<HMENU>(48011), nullptr, nullptr);
            // The structure size has to reach the toolbar before buttons are added, since it tells
            // the control which layout of TBBUTTON to read.
            SendMessageW(bar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
            SendMessageW(bar, TB_LOADIMAGES, IDB_VIEW_SMALL_COLOR, reinterpret_cast<LPARAM>(HINST_COMMCTRL));
            // Only one button of an adjacent check group can be checked at a time. The third
            // starts with state 0, which leaves it disabled for the failing click below.
            TBBUTTON buttons[3] = {
                {VIEW_LARGEICONS, 48000, TBSTATE_ENABLED | TBSTATE_CHECKED, BTNS_CHECKGROUP, {}, 0, 0},
                {VIEW_SMALLICONS, 48001, TBSTATE_ENABLED, BTNS_CHECKGROUP, {}, 0, 0},
                {VIEW_LIST, 48002, 0, BTNS_CHECKGROUP, {}, 0, 0},
            };
            SendMessageW(bar, TB_ADDBUTTONSW, 3, reinterpret_cast<LPARAM>(buttons));
        }
        if (m == WM_COMMAND && LOWORD(wp) >= 48000) commands.push_back(LOWORD(wp));
        if (m == WM_NOTIFY && reinterpret_cast<NMHDR*>(lp)->code == TTN_GETDISPINFOW) {
            auto* info = reinterpret_cast<NMTTDISPINFOW*>(lp);
            info->lpszText = const_cast<LPWSTR>(info->hdr.idFrom == 48000 ? u"Large Icons" : u"Small Icons");
            return TRUE;
        }
        return EndOnCommand(d, m, wp, lp);
    };
    // The script clicks 48001, which unchecks 48000 and sends a command, then tries 48002 while it
    // is disabled, which is recorded as a failure and sends nothing. The last inspection enables
    // and checks 48002 by message; that unchecks 48001 but sends no command.
    ui::ExpectDialog(600, {ui::Inspect([](HWND d) {
                               HWND bar = GetDlgItem(d, 48011);
                               EXPECT_NE(ui::DescribeWindow(bar).find("button 48000 image 0 checked"), std::string::npos);
                               EXPECT_EQ(ui::ToolbarTooltip(bar, 48000), u"Large Icons");
                           }),
                           ui::Toolbar(48011, 48001), ui::Toolbar(48011, 48002),
                           ui::Inspect([](HWND d) {
                               HWND bar = GetDlgItem(d, 48011);
                               EXPECT_FALSE(SendMessageW(bar, TB_ISBUTTONCHECKED, 48000, 0));
                               EXPECT_TRUE(SendMessageW(bar, TB_ISBUTTONCHECKED, 48001, 0));
                               SendMessageW(bar, TB_ENABLEBUTTON, 48002, MAKELPARAM(TRUE, 0));
                               SendMessageW(bar, TB_CHECKBUTTON, 48002, MAKELPARAM(TRUE, 0));
                               EXPECT_FALSE(SendMessageW(bar, TB_ISBUTTONCHECKED, 48001, 0));
                           }),
                           ui::Click(IDOK)});
    EXPECT_EQ(RunDialog(600, h), IDOK);
    EXPECT_THAT(ui::TakeFailures(), ElementsAre(testing::HasSubstr("no enabled button 48002")));
    EXPECT_THAT(commands, ElementsAre(48001));
}

TEST_F(UiTest, ImageListsCountTheImagesOfBitmapResources) {
    HIMAGELIST list = ImageList_Create(21, 13, ILC_COLOR24 | ILC_MASK, 3, 0);
    HBITMAP strip = LoadBitmapW(TestInstance(), MAKEINTRESOURCEW(2013));
    HBITMAP single = LoadBitmapW(TestInstance(), MAKEINTRESOURCEW(2014));
    ASSERT_TRUE(strip && single);
    EXPECT_EQ(LoadBitmapW(TestInstance(), MAKEINTRESOURCEW(2099)), nullptr);
    // Adding returns the index of the first new image. The strip is divided by the list's image
    // width of 21 and gives three, so the single bitmap lands at index 3 and the count ends at 4.
    EXPECT_EQ(ImageList_AddMasked(list, strip, RGB(0, 255, 255)), 0);
    EXPECT_EQ(ImageList_AddMasked(list, single, RGB(0, 255, 255)), 3);
    EXPECT_EQ(ImageList_GetImageCount(list), 4);
    EXPECT_TRUE(DeleteObject(strip));
    EXPECT_FALSE(DeleteObject(strip));
    EXPECT_EQ(ImageList_AddMasked(list, strip, 0), -1) << "a deleted bitmap";
    EXPECT_TRUE(ImageList_Destroy(list));
    EXPECT_FALSE(ImageList_Destroy(list));
}

TEST_F(UiTest, DialogActionsReachListsTabsAndComboBoxes) {
    std::vector<std::string> seen;
    Handler h = [&](HWND d, UINT m, WPARAM wp, LPARAM lp) -> INT_PTR {
        if (m == WM_INITDIALOG) {
            HWND list = GetDlgItem(d, 30);
            for (auto* t : {u"one", u"two"}) AddItem(list, t, 0);
            HWND tab = GetDlgItem(d, 32);
            for (auto* t : {u"General", u"Check In"}) {
                TCITEMW item{};
                item.mask = TCIF_TEXT;
                item.pszText = const_cast<LPWSTR>(t);
                // Using the current count as the index appends, so Check In becomes tab 1.
                SendMessageW(tab, TCM_INSERTITEMW, SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0), reinterpret_cast<LPARAM>(&item));
            }
            COMBOBOXEXITEMW item{};
            item.mask = CBEIF_TEXT;
            item.iItem = -1;
            item.pszText = const_cast<LPWSTR>(u"All Files (*.*)");
            SendDlgItemMessageW(d, 31, CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        }
        if (m == WM_NOTIFY) {
            auto* hdr = reinterpret_cast<NMHDR*>(lp);
            if (hdr->code == NM_DBLCLK) seen.push_back("dblclk " + std::to_string(reinterpret_cast<NMITEMACTIVATE*>(lp)->iItem));
            if (hdr->code == LVN_COLUMNCLICK) seen.push_back("column " + std::to_string(reinterpret_cast<NMLISTVIEW*>(lp)->iSubItem));
            // This notification carries only the common header, so the new tab is asked from the
            // control, which has already changed its selection.
            if (hdr->code == TCN_SELCHANGE) seen.push_back("tab " + std::to_string(SendMessageW(hdr->hwndFrom, TCM_GETCURSEL, 0, 0)));
        }
        if (m == WM_COMMAND && HIWORD(wp) == CBN_SELCHANGE) seen.push_back("combo");
        return EndOnCommand(d, m, wp, lp);
    };
    // Each action but the resize and the closing click leaves one entry, so the four strings also
    // check the order of the script. SelectText finds the tab by its label, which gives index 1.
    ui::ExpectDialog(600, {ui::DoubleClick(30, 1), ui::ColumnClick(30, 2), ui::SelectText(32, u"Check In"),
                           ui::Select(31, 0), ui::Resize(500, 400), ui::Click(IDOK)});
    EXPECT_EQ(RunDialog(600, h), IDOK);
    EXPECT_THAT(ui::TakeFailures(), IsEmpty());
    EXPECT_THAT(seen, ElementsAre("dblclk 1", "column 2", "tab 1", "combo"));
}

}  // namespace
