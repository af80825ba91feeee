/*
 * Exercises dialogs and message boxes without a user: a test queues the answers first, makes the
 * blocking call, then checks the returned button, the recorded failures and the log of finished
 * windows. Queuing comes first because RunDialog returns only when its dialog has ended. Handlers
 * are reached through HandlerProc, which keeps only a pointer to them, so a handler must outlive
 * its dialog. The fixture resets the shared interface state around each test.
 */
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "tests/platform/ui/ui_fixture.h"

namespace {

using namespace uitest;
namespace ui = platform::ui;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Templates and bitmaps: tests/platform/fixtures/ui.rc.

std::u16string Text(HWND dialog, int id) {
    WCHAR buffer[256];
    GetDlgItemTextW(dialog, id, buffer, 256);
    return buffer;
}

// Fills the combo box and reads the answers when OK is pressed.
struct Login {
    std::u16string user, password;
    UINT remember = 0;
    int choice = -1, radio = 0;
    std::vector<std::string> notes;
    // The lambda captures this, so the handler of a copied Login would still write to the
    // original. Keep the object in place until its dialogs have ended.
    Handler handler = [this](HWND d, UINT m, WPARAM wp, LPARAM lp) -> INT_PTR {
        if (m == WM_INITDIALOG) {
            for (auto* s : {u"one", u"two", u"three"}) SendDlgItemMessageW(d, 14, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
            return TRUE;
        }
        // In a control's WM_COMMAND the high word is the notification and the low word the control
        // id, so notes becomes an ordered trace of what the controls reported.
        if (m == WM_COMMAND && HIWORD(wp) == CBN_SELCHANGE) notes.push_back("selchange");
        if (m == WM_COMMAND && HIWORD(wp) == EN_KILLFOCUS) notes.push_back("killfocus " + std::to_string(LOWORD(wp)));
        // The answers are read before EndOnCommand ends the dialog, because the controls are gone
        // once RunDialog returns. Cancel skips this block and leaves the defaults, such as choice
        // -1.
        if (m == WM_COMMAND && LOWORD(wp) == IDOK) {
            user = Text(d, 11);
            password = Text(d, 12);
            remember = IsDlgButtonChecked(d, 13);
            choice = static_cast<int>(SendDlgItemMessageW(d, 14, CB_GETCURSEL, 0, 0));
            radio = IsDlgButtonChecked(d, 15) ? 15 : IsDlgButtonChecked(d, 16) ? 16 : 0;
        }
        return EndOnCommand(d, m, wp, lp);
    };
};

TEST_F(UiTest, QueuedActionsDriveAModalDialog) {
    HWND owner = CreateWindowExW(0, u"Frame", u"owner", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
    Login login;
    bool ownerDisabled = false;
    // The actions run in this order while RunDialog blocks. Select(14, 1) counts from zero and
    // picks "two"; the Inspect step must come before OK, since the owner is enabled again
    // afterwards.
    ui::ExpectDialog(500, {ui::Type(11, u"ann"), ui::Type(12, u"secret"), ui::Click(13), ui::Select(14, 1),
                           ui::Click(16), ui::Inspect([&](HWND) { ownerDisabled = !IsWindowEnabled(owner); }),
                           ui::Click(IDOK)});
    EXPECT_EQ(RunDialog(500, login.handler, owner), IDOK);
    EXPECT_THAT(ui::TakeFailures(), IsEmpty());
    EXPECT_EQ(login.user, u"ann");
    EXPECT_EQ(login.password, u"secret");
    EXPECT_EQ(login.remember, BST_CHECKED);
    EXPECT_EQ(login.choice, 1);
    EXPECT_EQ(login.radio, 16);
    // Typing into 12 takes the focus from 11, and clicking 13 takes it from 12; the selection in
    // 14 follows. The button clicks leave no entry, as only these two notifications are noted.
    EXPECT_THAT(login.notes, ElementsAre("killfocus 11", "killfocus 12", "selchange"));
    EXPECT_TRUE(ownerDisabled) << "the owner is disabled while the dialog runs";
    EXPECT_TRUE(IsWindowEnabled(owner));
    ASSERT_EQ(ui::Dialogs().size(), 1u);
    EXPECT_EQ(ui::Dialogs()[0].templateId, 500);
    EXPECT_THAT(ui::Dialogs()[0].description, HasSubstr("Edit 12 \"******\""));
    EXPECT_EQ(ui::Dialogs()[0].description.find("secret"), std::string::npos) << "passwords never shown";
    EXPECT_EQ(ui::FindDialog(500), nullptr) << "the dialog is destroyed when it ends";
}

TEST_F(UiTest, AModalDialogWithNothingQueuedFailsAndIsCancelled) {
    Login login;
    EXPECT_EQ(RunDialog(500, login.handler), IDCANCEL);
    EXPECT_THAT(ui::TakeFailures(), ElementsAre(HasSubstr("dialog 500 \"Log in\" opened while the test expected nothing")));
}

TEST_F(UiTest, ADialogOtherThanTheExpectedOneFailsAndLeavesTheExpectationQueued) {
    Login login;
    // A mismatch does not use up the expectation: 501 still counts as pending after 500 has been
    // cancelled.
    ui::ExpectDialog(501, {ui::Click(IDOK)});
    EXPECT_EQ(RunDialog(500, login.handler), IDCANCEL);
    EXPECT_THAT(ui::TakeFailures(), ElementsAre(HasSubstr("expected dialog 501")));
    EXPECT_EQ(ui::PendingExpectations(), 1u);
}

TEST_F(UiTest, ADialogStillOpenAfterItsActionsFailsAndIsCancelled) {
    Login login;
    ui::ExpectDialog(500, {ui::Type(11, u"x")});
    EXPECT_EQ(RunDialog(500, login.handler), IDCANCEL);
    EXPECT_THAT(ui::TakeFailures(), ElementsAre(HasSubstr("still open after its actions")));
}

TEST_F(UiTest, ADialogThatIgnoresCancelIsEndedAnyway) {
    // Returning TRUE for WM_COMMAND claims the cancel as handled without calling EndDialog. The
    // run still returns IDCANCEL, and the refusal adds no second failure to the one for the
    // unexpected dialog.
    Handler stubborn = [](HWND, UINT m, WPARAM, LPARAM) -> INT_PTR { return m == WM_INITDIALOG || m == WM_COMMAND; };
    EXPECT_EQ(RunDialog(501, stubborn), IDCANCEL);
    EXPECT_EQ(ui::TakeFailures().size(), 1u);
}

TEST_F(UiTest, ActionsOnMissingOrDisabledControlsAreFailures) {
    Handler disable = [](HWND d, UINT m, WPARAM wp, LPARAM lp) -> INT_PTR {
        if (m == WM_INITDIALOG) EnableWindow(GetDlgItem(d, 13), FALSE);
        return EndOnCommand(d, m, wp, lp);
    };
    // A failed action is recorded and the next one still runs, so OK is reached and the result is
    // IDOK with three failures. Unlike Login, this handler adds no strings to 14, so entry 5 is
    // out of range.
    ui::ExpectDialog(500, {ui::Click(99), ui::Click(13), ui::Select(14, 5), ui::Click(IDOK)});
    EXPECT_EQ(RunDialog(500, disable), IDOK);
    EXPECT_THAT(ui::TakeFailures(), ElementsAre(HasSubstr("no control 99"), HasSubstr("13 is disabled"),
                                                HasSubstr("14 has no entry 5")));
}

TEST_F(UiTest, NestedDialogsTakeTheirExpectationsInOrder) {
    Login login;
    Handler outer = [&](HWND d, UINT m, WPARAM wp, LPARAM lp) -> INT_PTR {
        if (m == WM_COMMAND && LOWORD(wp) == 21) {
            RunDialog(500, login.handler, d);
            return TRUE;
        }
        return EndOnCommand(d, m, wp, lp);
    };
    // Expectations are queued in the order the dialogs open, while Dialogs() lists them in the
    // order they end. Dialog 500 runs inside the WM_COMMAND that 501 gets from button 21, so it
    // ends before 501 does.
    ui::ExpectDialog(501, {ui::Click(21), ui::Click(IDOK)});
    ui::ExpectDialog(500, {ui::Type(11, u"inner"), ui::Click(IDOK)});
    EXPECT_EQ(RunDialog(501, outer), IDOK);
    EXPECT_THAT(ui::TakeFailures(), IsEmpty());
    EXPECT_EQ(login.user, u"inner");
    ASSERT_EQ(ui::Dialogs().size(), 2u);
    EXPECT_EQ(ui::Dialogs()[0].templateId, 500) << "the inner dialog ends first";
}

// Enter and Escape as the dialog manager routes them.
LRESULT CALLBACK WantsEnter(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    // The dialog manager asks the focused control with WM_GETDLGCODE, passing the key in wParam.
    // DLGC_WANTMESSAGE claims Enter before it can press the default button; other keys get the
    // edit's usual answer, so Escape still cancels.
    if (m == WM_GETDLGCODE && wp == VK_RETURN) return DLGC_WANTMESSAGE;
    if (m == WM_KEYDOWN && wp == VK_RETURN) SetWindowTextW(w, u"entered");
    return CallWindowProcW(reinterpret_cast<WNDPROC>(GetPropW(w, u"old")), w, m, wp, lp);
}

TEST_F(UiTest, EnterPressesTheDefaultButtonUnlessTheControlWantsIt) {
    struct Case {
        int control;
        WPARAM key;
        INT_PTR result;
        const char16_t* userText;
    };
    const Case cases[] = {
        {11, VK_RETURN, IDOK, u"entered"},    // the subclassed edit takes Enter itself, then Enter on OK's group
        {13, VK_RETURN, IDOK, u""},           // a check box: the default button
        {IDCANCEL, VK_RETURN, IDCANCEL, u""},  // a focused push button presses itself
        {11, VK_ESCAPE, IDCANCEL, u""},
        {0, VK_ESCAPE, IDCANCEL, u""},
    };
    for (const Case& c : cases) {
        Handler h = [](HWND d, UINT m, WPARAM wp, LPARAM lp) -> INT_PTR {
            if (m == WM_INITDIALOG) {
                HWND edit = GetDlgItem(d, 11);
                // SetWindowLongPtrW returns the procedure it replaces, and the property keeps it
                // for WantsEnter to forward to. Doing this in WM_INITDIALOG puts the subclass in
                // place before the queued key arrives.
                SetPropW(edit, u"old", reinterpret_cast<HANDLE>(SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WantsEnter))));
            }
            return EndOnCommand(d, m, wp, lp);
        };
        std::u16string seen;
        std::vector<ui::Action> actions{ui::Key(c.control, c.key)};
        // Only Enter on the edit is read back; in the other cases seen stays empty, as does their
        // userText. That Enter leaves the dialog open, so a second one, on check box 13, is needed
        // to end it with IDOK.
        if (c.control == 11 && c.key == VK_RETURN) actions.push_back(ui::Inspect([&](HWND d) { seen = Text(d, 11); }));
        if (c.control == 11 && c.key == VK_RETURN) actions.push_back(ui::Key(13, VK_RETURN));
        ui::ExpectDialog(500, actions);
        EXPECT_EQ(RunDialog(500, h), c.result) << c.control << " key " << c.key;
        EXPECT_EQ(seen, c.userText);
        EXPECT_THAT(ui::TakeFailures(), IsEmpty());
    }
}

TEST_F(UiTest, CloseBoxSendsCancelAndEndDialogDuringInitSkipsTheActions) {
    Login login;
    ui::ExpectDialog(500, {ui::Close()});
    EXPECT_EQ(RunDialog(500, login.handler), IDCANCEL);
    Handler early = [](HWND d, UINT m, WPARAM, LPARAM) -> INT_PTR {
        if (m == WM_INITDIALOG) EndDialog(d, 7);
        return m == WM_INITDIALOG;
    };
    EXPECT_EQ(RunDialog(500, early), 7) << "a dialog that ends in WM_INITDIALOG takes no expectation";
    EXPECT_THAT(ui::TakeFailures(), IsEmpty());
}

TEST_F(UiTest, DialogProcedureResultsFollowTheDialogManagerRules) {
    HWND dialog = nullptr;
    Handler h = [&](HWND d, UINT m, WPARAM, LPARAM) -> INT_PTR {
        if (m == WM_INITDIALOG) dialog = d;
        if (m == WM_NCHITTEST) {
            // TRUE from a dialog procedure only says that the message was handled; the value the
            // sender receives is the one stored in DWLP_MSGRESULT.
            SetWindowLongPtrW(d, DWLP_MSGRESULT, HTBOTTOMRIGHT);
            return TRUE;
        }
        // The WM_CTLCOLOR messages are an exception: the return value itself, here the brush, goes
        // to the sender.
        if (m == WM_CTLCOLORSTATIC) return reinterpret_cast<INT_PTR>(GetStockObject(WHITE_BRUSH));
        return FALSE;
    };
    HWND modeless = CreateDialogParamW(TestInstance(), MAKEINTRESOURCEW(500), nullptr, HandlerProc, reinterpret_cast<LPARAM>(&h));
    ASSERT_EQ(modeless, dialog);
    EXPECT_EQ(SendMessageW(dialog, WM_NCHITTEST, 0, 0), HTBOTTOMRIGHT) << "DWLP_MSGRESULT";
    EXPECT_EQ(SendMessageW(dialog, WM_CTLCOLORSTATIC, 0, 0), reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH)));
    EXPECT_FALSE(IsWindowVisible(dialog)) << "a modeless dialog without WS_VISIBLE waits for ShowWindow";
    EXPECT_EQ(DialogBoxParamW(TestInstance(), MAKEINTRESOURCEW(999), nullptr, HandlerProc, 0), -1) << "no such template";
    // Template geometry: 160 × 100 dialog units are 280 × 163 client pixels.
    RECT client;
    GetClientRect(dialog, &client);
    // The sizes fit base units of 7 by 13 pixels. A horizontal dialog unit is a quarter of the
    // first and a vertical one an eighth of the second: 160 × 7 / 4 = 280, and 100 × 13 / 8 =
    // 162.5, rounded to 163.
    EXPECT_EQ(client.right, 280);
    EXPECT_EQ(client.bottom, 163);
    RECT edit;
    GetWindowRect(GetDlgItem(dialog, 11), &edit);
    POINT p{edit.left, edit.top};
    ScreenToClient(dialog, &p);
    EXPECT_EQ(p.x, 88);
    EXPECT_EQ(p.y, 8);
    DestroyWindow(dialog);
}

TEST_F(UiTest, RadioButtonsAndCheckBoxesFollowTheirGroups) {
    Login login;
    // Clicking 16 clears 15, and CheckRadioButton then moves the mark back, so OK reads 15.
    // SetCheck sets a state instead of toggling: two clicks on 13 would leave it unchecked, two
    // SetCheck calls leave it checked.
    ui::ExpectDialog(500, {ui::Click(15), ui::Click(16), ui::Inspect([](HWND d) {
                               EXPECT_FALSE(IsDlgButtonChecked(d, 15));
                               CheckRadioButton(d, 15, 16, 15);
                               EXPECT_TRUE(IsDlgButtonChecked(d, 15));
                               EXPECT_FALSE(IsDlgButtonChecked(d, 16));
                           }),
                           ui::SetCheck(13, true), ui::SetCheck(13, true), ui::Click(IDOK)});
    RunDialog(500, login.handler);
    EXPECT_EQ(login.radio, 15);
    EXPECT_EQ(login.remember, BST_CHECKED) << "SetCheck to the state it has changes nothing";
}

TEST_F(UiTest, ActionsReachTheControlsOfAChildPage) {
    UINT pageCommand = 0;
    Handler page = [&](HWND, UINT m, WPARAM wp, LPARAM) -> INT_PTR {
        if (m == WM_COMMAND) pageCommand = LOWORD(wp);
        return m == WM_INITDIALOG;
    };
    HWND pageWindow = nullptr;
    Handler options = [&](HWND d, UINT m, WPARAM wp, LPARAM lp) -> INT_PTR {
        if (m == WM_INITDIALOG) {
            // Creating the page during WM_INITDIALOG means its controls exist before the first
            // queued action runs.
            pageWindow = CreateDialogParamW(TestInstance(), MAKEINTRESOURCEW(503), d, HandlerProc, reinterpret_cast<LPARAM>(&page));
            ShowWindow(pageWindow, SW_SHOW);
        }
        return EndOnCommand(d, m, wp, lp);
    };
    // Button 41 is on page 503, not directly on dialog 502, so the click has to look through child
    // windows too.
    ui::ExpectDialog(502, {ui::Click(41), ui::Inspect([&](HWND d) {
                               EXPECT_EQ(GetParent(pageWindow), d);
                               EXPECT_TRUE(IsDlgButtonChecked(pageWindow, 41));
                               POINT p{0, 0};
                               MapWindowPoints(pageWindow, d, &p, 1);
                               EXPECT_EQ(p.x, 18) << "a page's position is in its parent's client area";
                               EXPECT_EQ(p.y, 33);
                           }),
                           ui::Click(IDOK)});
    EXPECT_EQ(RunDialog(502, options), IDOK);
    EXPECT_THAT(ui::TakeFailures(), IsEmpty());
    EXPECT_EQ(pageCommand, 41u) << "the page's own procedure hears its buttons";
    EXPECT_FALSE(IsWindow(pageWindow)) << "the page goes with its dialog";
}

TEST_F(UiTest, MessageBoxesTakeTheirAnswersOrFailWithTheCancelAnswer) {
    HWND owner = CreateWindowExW(0, u"Frame", u"owner", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
    ui::ExpectMessageBox(IDYES, u"check it in");
    EXPECT_EQ(MessageBoxW(owner, u"Do you want to check it in?", u"Tarnlink - Check In", MB_YESNO | MB_ICONQUESTION), IDYES);
    struct Case {
        UINT type;
        int answer;
    };
    // An unexpected box is answered with Cancel where it has that button, with No for a yes/no
    // box, and with OK when that is the only button.
    for (Case c : {Case{MB_OK, IDOK}, Case{MB_YESNO, IDNO}, Case{MB_YESNOCANCEL, IDCANCEL}, Case{MB_OKCANCEL, IDCANCEL}}) {
        EXPECT_EQ(MessageBoxW(owner, u"unexpected", nullptr, c.type), c.answer);
    }
    ui::ExpectMessageBox(IDOK, u"other text");
    EXPECT_EQ(MessageBoxW(owner, u"this text", u"c", MB_OKCANCEL), IDCANCEL);
    // The four boxes of the loop and the mismatched one fail; the log also holds the first,
    // answered box, which makes six.
    EXPECT_EQ(ui::TakeFailures().size(), 5u);
    ASSERT_EQ(ui::MessageBoxes().size(), 6u);
    EXPECT_EQ(ui::MessageBoxes()[0].caption, u"Tarnlink - Check In");
    EXPECT_EQ(ui::MessageBoxes()[0].owner, owner);
    EXPECT_EQ(ui::MessageBoxes()[1].caption, u"Error");
    EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(UiTest, TheFailureReporterHearsFailuresAsTheyHappen) {
    std::vector<std::string> heard;
    ui::SetFailureReporter([&](const std::string& f) { heard.push_back(f); });
    MessageBoxW(nullptr, u"surprise", u"c", MB_OK);
    // The reporter refers to the local vector, so it is removed before heard goes out of scope.
    // The comparison below also shows that reporting a failure does not take it off the list.
    ui::SetFailureReporter(nullptr);
    EXPECT_EQ(heard, ui::TakeFailures());
    EXPECT_EQ(heard.size(), 1u);
}

}  // namespace
