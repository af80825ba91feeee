// Dialogs from the plug-in's resource script: where the dialog manager puts
// their controls, the dialog-item calls, button checks, modal results, and
// the messages the plug-in sends to edit, combo, list-view, tab and toolbar
// controls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/uicontrols.h"
#include "platform/ui/uidialog.h"
#include "platform/ui/uiwindow.h"
#include "tests/win32/conformance.h"

using conformance::Narrow;
using conformance::Wide;
using conformance::WString;

namespace {

// Creates dialogs from the resource templates with the system's own dialog manager and checks what
// the windows then report. Each test builds a Dialog by template id, finds a control with
// GetDlgItem, sends it messages and compares the replies and the state read back. Quiet answers
// TRUE to WM_INITDIALOG and FALSE to the rest, so default handling applies and a test sees the
// controls' own behaviour. The fixture registers the common control classes first, because
// templates holding such controls need them at creation. The geometry tests share ClientRectOf and
// Text, which turn rectangles into comparable strings.
INT_PTR CALLBACK Quiet(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// A modeless dialog of a template, destroyed with the fixture.
class Dialog {
public:
    explicit Dialog(int templateId, HWND parent = nullptr)
        : handle(CreateDialogParamW(conformance::ThisModule(), MAKEINTRESOURCEW(templateId), parent, Quiet, 0))
    {
    }
    ~Dialog()
    {
        // A failed creation leaves a null handle, which the tests assert on before they use the
        // dialog. Destroying the dialog also destroys its child controls.
        if (handle)
            DestroyWindow(handle);
    }
    // One object owns one window; a copy would destroy the same handle twice.
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    HWND handle;
};

class UiTest : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. A template naming an unregistered window
    // class normally fails to create its dialog, so this has to come before any Dialog.
    static void SetUpTestSuite()
    {
        // ICC_USEREX_CLASSES adds the extended combo box; the list view, tab and toolbar classes
        // come with ICC_WIN95_CLASSES.
        INITCOMMONCONTROLSEX init = {sizeof init, ICC_WIN95_CLASSES | ICC_USEREX_CLASSES | ICC_STANDARD_CLASSES};
        InitCommonControlsEx(&init);
    }
};

// A control's rectangle in its dialog's client coordinates.
RECT ClientRectOf(HWND dialog, HWND control)
{
    RECT r = {};
    GetWindowRect(control, &r);
    // GetWindowRect answers in screen coordinates, which a null source window stands for here. The
    // count of 2 treats the RECT as two points, so both corners are moved.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// RECT has no equality operator, and a failed comparison of strings prints all four edges of both
// sides.
std::string Text(const RECT& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

TEST_F(UiTest, ControlsSitWhereTheirDialogUnitsMap)
{
    // Position and size map separately: a control's right edge is the mapped
    // x plus the mapped width, not the mapped right edge.
    struct Case {
        int templateId, controlId;
        // The RECT only carries four numbers here: right holds the width and bottom the height,
        // not edges.
        RECT units;  // x, y, cx, cy
    } cases[] = {
        {2031, 47065, {5, 5, 190, 20}},  {2031, 47064, {5, 40, 190, 12}}, {2031, IDOK, {90, 60, 50, 14}},
        {2030, 47049, {5, 35, 262, 10}}, {2000, 47001, {5, 40, 315, 110}}, {2002, 47003, {5, 15, 320, 115}},
        {2033, 47073, {2, 5, 251, 248}}, {2006, 2009, {193, 75, 69, 14}},
    };
    for (const auto& c : cases) {
        Dialog d(c.templateId);
        ASSERT_TRUE(d.handle) << c.templateId << " " << GetLastError();
        // A horizontal dialog unit is a quarter of the base width and a vertical one an eighth of
        // the base height. Mapping 4 by 8 units therefore yields the base width and height
        // themselves, in pixels, for this dialog's font.
        RECT base = {0, 0, 4, 8};
        ASSERT_TRUE(MapDialogRect(d.handle, &base));
        // The rounding makes the difference. With a base width of 7, x 5 maps to 9 and width 190
        // to 333, so the right edge is 342; mapping the edge 195 in one step would give 341.
        const RECT expected = {MulDiv(c.units.left, base.right, 4), MulDiv(c.units.top, base.bottom, 8),
                               MulDiv(c.units.left, base.right, 4) + MulDiv(c.units.right, base.right, 4),
                               MulDiv(c.units.top, base.bottom, 8) + MulDiv(c.units.bottom, base.bottom, 8)};
        HWND control = GetDlgItem(d.handle, c.controlId);
        ASSERT_TRUE(control) << c.templateId << "/" << c.controlId;
        EXPECT_EQ(Text(ClientRectOf(d.handle, control)), Text(expected)) << c.templateId << "/" << c.controlId;
    }
}

TEST_F(UiTest, MapDialogRectMapsEachEdge)
{
    // This is the counterpart of the control placement test: MapDialogRect itself treats right and
    // bottom as coordinates and rounds each one once.
    Dialog d(2031);
    ASSERT_TRUE(d.handle);
    RECT base = {0, 0, 4, 8};
    ASSERT_TRUE(MapDialogRect(d.handle, &base));
    EXPECT_GT(base.right, 0);
    EXPECT_GT(base.bottom, base.right);
    // The same control 47064 as in the placement cases, now given by edges: 5 + 190 = 195 and 40 +
    // 12 = 52.
    RECT r = {5, 40, 195, 52};
    ASSERT_TRUE(MapDialogRect(d.handle, &r));
    EXPECT_EQ(Text(r), Text({MulDiv(5, base.right, 4), MulDiv(40, base.bottom, 8), MulDiv(195, base.right, 4),
                             MulDiv(52, base.bottom, 8)}));
    // The client area is the template's size.
    RECT client;
    ASSERT_TRUE(GetClientRect(d.handle, &client));
    // The template is 200 by 80 units. The frame and caption lie outside the client area, so they
    // don't enter into it.
    EXPECT_EQ(Text(client), Text({0, 0, MulDiv(200, base.right, 4), MulDiv(80, base.bottom, 8)}));
}

TEST_F(UiTest, ADropListIsAsHighAsItsClosedBox)
{
    // The template's height is the dropped list's; the box itself is one line.
    Dialog d(2027);
    ASSERT_TRUE(d.handle);
    RECT base = {0, 0, 4, 8};
    ASSERT_TRUE(MapDialogRect(d.handle, &base));
    const RECT r = ClientRectOf(d.handle, GetDlgItem(d.handle, 47068));
    // The width does follow the template, 105 units, unlike the height.
    EXPECT_EQ(r.right - r.left, MulDiv(105, base.right, 4));
    // Only bounds are checked, since the closed height depends on the font and borders: less than
    // the template's 50 units, but at least one base height, so that a line of text fits.
    EXPECT_LT(r.bottom - r.top, MulDiv(50, base.bottom, 8));
    EXPECT_GE(r.bottom - r.top, base.bottom);
}

TEST_F(UiTest, DialogItemTexts)
{
    Dialog d(2031);
    ASSERT_TRUE(d.handle);
    WCHAR buffer[64];
    // The count returned leaves out the terminator: the sentence has 23 characters.
    EXPECT_EQ(GetDlgItemTextW(d.handle, 47065, buffer, 64), 23u);
    EXPECT_EQ(Narrow(buffer), "A password is required.");
    // An empty control gives 0 but still writes the terminator, replacing the first letter left by
    // the previous call.
    EXPECT_EQ(GetDlgItemTextW(d.handle, 47064, buffer, 64), 0u);
    EXPECT_EQ(buffer[0], 0);

    ASSERT_TRUE(SetDlgItemTextW(d.handle, 47064, WIDE("secret")));
    EXPECT_EQ(GetDlgItemTextW(d.handle, 47064, buffer, 64), 6u);
    EXPECT_EQ(Narrow(buffer), "secret");
    EXPECT_EQ(GetWindowTextLengthW(GetDlgItem(d.handle, 47064)), 6);
    // A short buffer takes what fits before the terminator.
    EXPECT_EQ(GetDlgItemTextW(d.handle, 47064, buffer, 4), 3u);
    EXPECT_EQ(Narrow(buffer), "sec");
    // A non-zero mask character marks this as a password field. The mask affects only what is
    // drawn; the calls above got the real text.
    EXPECT_NE(SendDlgItemMessageW(d.handle, 47064, EM_GETPASSWORDCHAR, 0, 0), 0);

    // With no control of that id in the dialog, setting fails and reading gives a length of 0.
    EXPECT_FALSE(SetDlgItemTextW(d.handle, 12345, WIDE("x")));
    EXPECT_EQ(GetDlgItemTextW(d.handle, 12345, buffer, 64), 0u);
}

TEST_F(UiTest, ButtonChecks)
{
    Dialog d(2030);
    ASSERT_TRUE(d.handle);
    for (int id : {47048, 47049, 47050})
        EXPECT_EQ(IsDlgButtonChecked(d.handle, id), UINT(BST_UNCHECKED)) << id;
    // Clears every button from the first id to the last and checks the one given last. The next
    // call shows this: checking 47050 also clears 47049.
    ASSERT_TRUE(CheckRadioButton(d.handle, 47048, 47050, 47049));
    EXPECT_EQ(IsDlgButtonChecked(d.handle, 47049), UINT(BST_CHECKED));
    ASSERT_TRUE(CheckRadioButton(d.handle, 47048, 47050, 47050));
    EXPECT_EQ(IsDlgButtonChecked(d.handle, 47049), UINT(BST_UNCHECKED));
    EXPECT_EQ(IsDlgButtonChecked(d.handle, 47050), UINT(BST_CHECKED));

    Dialog add(2032);
    ASSERT_TRUE(add.handle);
    ASSERT_TRUE(CheckDlgButton(add.handle, 47044, BST_CHECKED));
    EXPECT_EQ(IsDlgButtonChecked(add.handle, 47044), UINT(BST_CHECKED));
    // The dialog call and the direct button message must agree, as both read the state kept by the
    // button.
    EXPECT_EQ(SendDlgItemMessageW(add.handle, 47044, BM_GETCHECK, 0, 0), BST_CHECKED);
    ASSERT_TRUE(CheckDlgButton(add.handle, 47044, BST_UNCHECKED));
    EXPECT_EQ(IsDlgButtonChecked(add.handle, 47044), UINT(BST_UNCHECKED));
    // A push button has no check.
    EXPECT_EQ(IsDlgButtonChecked(add.handle, IDOK), UINT(BST_UNCHECKED));
}

// Ends the dialog while it is still being initialised, so the modal call returns without any user
// input. The creation parameter arrives as the LPARAM of WM_INITDIALOG and goes back out as the
// result, which lets one procedure serve every result value.
INT_PTR CALLBACK EndsAtOnce(HWND dialog, UINT message, WPARAM, LPARAM param)
{
    if (message != WM_INITDIALOG)
        return FALSE;
    EndDialog(dialog, static_cast<INT_PTR>(param));
    return TRUE;
}

TEST_F(UiTest, EndDialogGivesTheModalResult)
{
    // Zero and a negative number are included because the result is a full INT_PTR, not just a
    // button id.
    for (INT_PTR result : {INT_PTR(IDOK), INT_PTR(IDCANCEL), INT_PTR(0), INT_PTR(47008), INT_PTR(-7)})
        EXPECT_EQ(DialogBoxParamW(conformance::ThisModule(), MAKEINTRESOURCEW(2032), nullptr, EndsAtOnce, result),
                  result);
    // A template that is not there.
    EXPECT_EQ(DialogBoxParamW(conformance::ThisModule(), MAKEINTRESOURCEW(1999), nullptr, EndsAtOnce, 5), -1);
}

TEST_F(UiTest, ComboMessages)
{
    Dialog d(2027);
    ASSERT_TRUE(d.handle);
    HWND combo = GetDlgItem(d.handle, 47068);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    // The temporary string lives until the call returns, which is enough for a synchronous
    // SendMessageW. The texts are already in alphabetical order, so their indexes are the same
    // whether or not the list sorts.
    for (const char* text : {"default", "new", "other"})
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(text).c_str()));
    EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 1, 0), 1);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(SendMessageW(combo, CB_GETLBTEXTLEN, 2, 0), 5);
    WCHAR buffer[16];
    // CB_GETLBTEXT takes no buffer size. The length has to be known beforehand, here 5 characters
    // plus the terminator in a buffer of 16.
    EXPECT_EQ(SendMessageW(combo, CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(buffer)), 5);
    EXPECT_EQ(Narrow(buffer), "other");
    // A drop list shows the selected entry as its text.
    EXPECT_EQ(GetWindowTextLengthW(combo), 3);
    // An index past the end is refused with CB_ERR, and it also clears the current selection.
    EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 7, 0), CB_ERR);
    EXPECT_EQ(SendMessageW(combo, CB_GETLBTEXT, 9, reinterpret_cast<LPARAM>(buffer)), CB_ERR);
}

// An extended combo box shows its selection through the combo box inside it;
// its own window text is not the selection (the Open From dialog's Look In).
TEST_F(UiTest, AnExtendedComboBoxKeepsItsOwnText)
{
    Dialog d(2007);
    ASSERT_TRUE(d.handle);
    HWND combo = GetDlgItem(d.handle, 47021);
    WString text = Wide("depot");
    COMBOBOXEXITEMW item = {};
    item.mask = CBEIF_TEXT;
    // Index -1 appends; the reply is the index given to the item, 0 in an empty list.
    item.iItem = -1;
    item.pszText = text.data();
    EXPECT_EQ(SendMessageW(combo, CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)), 0);
    EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 0, 0), 0);
    WCHAR buffer[16] = {};
    item.mask = CBEIF_TEXT;
    // The same structure now asks instead of tells: the index must name a real item, and pszText
    // points to a buffer that receives at most cchTextMax characters.
    item.iItem = 0;
    item.pszText = buffer;
    item.cchTextMax = 16;
    EXPECT_TRUE(SendMessageW(combo, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    EXPECT_EQ(Narrow(buffer), "depot");
    // The entry is selected, yet the outer window's text is empty. Code that wants the selection
    // has to ask for the item, as above.
    EXPECT_EQ(GetWindowTextLengthW(combo), 0);
}

TEST_F(UiTest, ListViewMessages)
{
    Dialog d(2023);
    ASSERT_TRUE(d.handle);
    HWND list = GetDlgItem(d.handle, 47022);
    WString name = WIDE("Revision"), other = WIDE("Change");
    LVCOLUMNW column = {};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.cx = 60;
    column.pszText = &name[0];
    EXPECT_EQ(SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column)), 0);
    column.pszText = &other[0];
    EXPECT_EQ(SendMessageW(list, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&column)), 1);
    // The rows go in as "#3", "#2", "#1". Each reply equals the index asked for, which shows the
    // list doesn't sort: in an ascending list "#2" would land at 0.
    for (int i = 0; i < 3; ++i) {
        WString text = Wide("#" + std::to_string(3 - i));
        LVITEMW item = {};
        item.mask = LVIF_TEXT;
        item.iItem = i;
        item.pszText = &text[0];
        EXPECT_EQ(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)), i);
        WString change = Wide(std::to_string(100 + i));
        // An insert creates the row and needs sub-item 0, so the second column is filled
        // afterwards with its own message. That message takes the row from WPARAM and the column
        // from the structure.
        item.iSubItem = 1;
        item.pszText = &change[0];
        EXPECT_TRUE(SendMessageW(list, LVM_SETITEMTEXTW, i, reinterpret_cast<LPARAM>(&item)));
    }
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 3);
    WCHAR buffer[16];
    LVITEMW get = {};
    get.iSubItem = 1;
    get.pszText = buffer;
    get.cchTextMax = 16;
    // Row 2 was given 100 + 2 in its second column, so "102" comes back with length 3.
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMTEXTW, 2, reinterpret_cast<LPARAM>(&get)), 3);
    EXPECT_EQ(Narrow(buffer), "102");

    // Starting from -1 includes item 0 in the search, because the search begins after the given
    // index.
    EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED), -1);
    LVITEMW state = {};
    // The mask names the bits to change; focus and other state stay as they are.
    state.stateMask = LVIS_SELECTED;
    state.state = LVIS_SELECTED;
    EXPECT_TRUE(SendMessageW(list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&state)));
    EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED), 1);
    // A single-selection list keeps one selected item.
    EXPECT_TRUE(SendMessageW(list, LVM_SETITEMSTATE, 2, reinterpret_cast<LPARAM>(&state)));
    EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED), 2);
    // Item 2 is itself left out of a search that starts at it, and nothing follows it.
    EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, 2, LVNI_SELECTED), -1);
    EXPECT_TRUE(SendMessageW(list, LVM_DELETEALLITEMS, 0, 0));
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 0);
}

TEST_F(UiTest, TabMessages)
{
    Dialog d(2033);
    ASSERT_TRUE(d.handle);
    HWND tabs = GetDlgItem(d.handle, 47073);
    // Without tabs there is no selection, which reads as -1.
    EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), -1);
    for (int i = 0; i < 2; ++i) {
        WString text = Wide(i ? "Files" : "General");
        TCITEMW item = {};
        item.mask = TCIF_TEXT;
        item.pszText = &text[0];
        EXPECT_EQ(SendMessageW(tabs, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item)), i);
    }
    EXPECT_EQ(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0), 2);
    // The first tab inserted becomes the selected one.
    EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 0);
    // The reply is the index selected before, 0, not the new one.
    EXPECT_EQ(SendMessageW(tabs, TCM_SETCURSEL, 1, 0), 0);
    EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 1);
    // An index without a tab gives -1 and, unlike in a combo box, leaves the selection where it
    // was.
    EXPECT_EQ(SendMessageW(tabs, TCM_SETCURSEL, 5, 0), -1);
    EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 1);
}

TEST_F(UiTest, ToolbarMessages)
{
    Dialog d(2007);
    ASSERT_TRUE(d.handle);
    // CCS_NORESIZE keeps the given 80 by 20 rectangle; otherwise a toolbar fits itself to its
    // parent's width. For a child window the menu argument carries the control id. The bar is
    // destroyed together with the dialog.
    HWND bar = CreateWindowExW(0, TOOLBARCLASSNAMEW, nullptr,
                               WS_CHILD | TBSTYLE_FLAT | TBSTYLE_TOOLTIPS | CCS_NORESIZE | CCS_NODIVIDER, 180, 5, 80, 20,
                               d.handle, reinterpret_cast<HMENU>(INT_PTR(47099)), conformance::ThisModule(), nullptr);
    ASSERT_TRUE(bar);
    // Tells the control which TBBUTTON layout the caller uses, and must come before any button is
    // added.
    SendMessageW(bar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    TBBUTTON buttons[3] = {};
    for (int i = 0; i < 3; ++i) {
        buttons[i].iBitmap = i;
        buttons[i].idCommand = 40001 + i;
        buttons[i].fsState = TBSTATE_ENABLED;
        // 40001 is a plain button; 40002 and 40003 form a group in which checking one releases the
        // other.
        buttons[i].fsStyle = i ? BTNS_CHECKGROUP : BTNS_BUTTON;
    }
    EXPECT_TRUE(SendMessageW(bar, TB_ADDBUTTONSW, 3, reinterpret_cast<LPARAM>(buttons)));
    EXPECT_EQ(SendMessageW(bar, TB_BUTTONCOUNT, 0, 0), 3);
    EXPECT_TRUE(SendMessageW(bar, TB_CHECKBUTTON, 40002, TRUE));
    EXPECT_TRUE(SendMessageW(bar, TB_ISBUTTONCHECKED, 40002, 0));
    EXPECT_FALSE(SendMessageW(bar, TB_ISBUTTONCHECKED, 40003, 0));
    EXPECT_TRUE(SendMessageW(bar, TB_ENABLEBUTTON, 40001, FALSE));
    EXPECT_FALSE(SendMessageW(bar, TB_ISBUTTONENABLED, 40001, 0));
    // Disabling 40001 must not touch its neighbours.
    EXPECT_TRUE(SendMessageW(bar, TB_ISBUTTONENABLED, 40003, 0));
    // A command no button carries.
    EXPECT_EQ(SendMessageW(bar, TB_ISBUTTONCHECKED, 40999, 0), -1);
}

}  // namespace

// Sibling z-order as the Options dialog uses it: a page placed after the
// marker of its place lies below it, and the marker, a visible static of the
// template, keeps its text until the dialog hides it; drawn over the page,
// that text shows.
TEST_F(UiTest, APagePlacedAfterASiblingLiesBelowIt)
{
    Dialog options(2033);
    ASSERT_TRUE(options.handle);
    HWND tab = GetDlgItem(options.handle, 47073), mark = GetDlgItem(options.handle, 47074);
    // Declared after its parent, so it is destroyed first. The other way round, the parent would
    // take the page with it and the page's handle would be stale.
    Dialog page(2034, options.handle);
    ASSERT_TRUE(page.handle);
    EXPECT_EQ(GetWindow(tab, GW_HWNDNEXT), mark) << "template order is z-order, first on top";
    // The second argument is the window that will be directly above the page. The page moves to
    // 20, 30; the two zeros are ignored because of SWP_NOSIZE.
    EXPECT_TRUE(SetWindowPos(page.handle, mark, 20, 30, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE));
    EXPECT_EQ(GetWindow(mark, GW_HWNDNEXT), page.handle);
    EXPECT_EQ(GetWindow(page.handle, GW_HWNDPREV), mark);
    // Reads the control's own style bit. IsWindowVisible would also depend on whether the parent
    // dialog is shown.
    EXPECT_TRUE(GetWindowLongPtrW(mark, GWL_STYLE) & WS_VISIBLE);
    WCHAR text[16] = {};
    GetWindowTextW(mark, text, 16);
    EXPECT_EQ(Narrow(text), "Static");
}
