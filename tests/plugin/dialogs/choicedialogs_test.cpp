// The password dialog and the three choice dialogs, run through the modal
// queue over hand-made inputs.
#include "plugin/dialogs/choicedialogs.h"
#include "plugin/dialogs/passworddialog.h"
#include "plugin/host/pluginsettings.h"
#include "plugin/host/resources.h"
#include "plugin/dialogs/picture.h"
#include "plugin/plugintest.h"

using plugintest::Wide;
namespace ui = platform::ui;

namespace {

// Checks what a caller can read back from the password, resolve, add-and-check-in and
// newer-revision dialogs. A test queues a script of user actions with ui::ExpectDialog, then
// builds the dialog and calls Run, which plays the script and returns 1 for a confirming button or
// 0 for Cancel and Escape. The answer is read from the dialog object or the stored settings after
// that. The script has to be queued before Run, because Run does not return until the dialog has
// closed.
class ChoiceTest : public plugintest::UiTest {
protected:
    PluginSettings settings{WIDE("Tarnlink-Photoshop")};
};

std::u16string ItemText(HWND dialog, int id)
{
    return ui::WindowText(GetDlgItem(dialog, id));
}

}  // namespace

TEST_F(ChoiceTest, PasswordPromptReturnsTheTypedTextAndKeepsNoOtherCopy)
{
    // Filled by the second inspector while Run is playing the script and searched after Run has
    // returned, so it has to live outside the lambda.
    std::string picture;
    ui::ExpectDialog(IDD_PASSWORD,
                     {ui::Inspect([&](HWND d) {
                          EXPECT_EQ(ItemText(d, IDC_PASSWORD_PROMPT),
                                    u"A password is required for user 'ann' on server 'ssl:host:1666'.");
                          EXPECT_EQ(GetFocus(), GetDlgItem(d, IDC_PASSWORD));
                          // The style bit makes the edit control draw mask characters; the picture
                          // check further down depends on it.
                          EXPECT_TRUE(GetWindowLongW(GetDlgItem(d, IDC_PASSWORD), GWL_STYLE) & ES_PASSWORD);
                      }),
                      ui::Type(IDC_PASSWORD, u"s3cr\u00e9t"), ui::Inspect([&](HWND d) {
                          picture = plugintest::DrawDialog(d, dir, "password",
                                                           {"Tarnlink - Tarn Password Required",
                                                            "Please enter the password:", "OK", "Cancel"});
                      }),
                      ui::Click(IDOK)});
    PasswordDialog dialog(nullptr, WIDE("ann"), WIDE("ssl:host:1666"));
    EXPECT_EQ(dialog.Run(Instance(), nullptr), 1);
    EXPECT_EQ(Wide(dialog.Password()), u"s3cr\u00e9t");
    // Searching for the plain ASCII start of the password is enough, and it does not depend on how
    // the accented letter is encoded in the picture text.
    EXPECT_EQ(picture.find("s3cr"), std::string::npos);  // the picture masks it
    // Nor does the record of the dialog.
    ASSERT_EQ(ui::Dialogs().size(), 1u);
    EXPECT_EQ(ui::Dialogs()[0].description.find("s3cr"), std::string::npos);
}

TEST_F(ChoiceTest, PasswordEmptyOkAndCancel)
{
    ui::ExpectDialog(IDD_PASSWORD, {ui::Click(IDOK)});
    PasswordDialog empty(nullptr, WIDE("ann"), WIDE("host:1666"));
    EXPECT_EQ(empty.Run(Instance(), nullptr), 1);
    // An empty password confirmed with OK is a non-null empty string, while a cancelled dialog
    // gives null. Callers tell the two apart by the pointer, so they must not be merged.
    ASSERT_NE(empty.Password(), nullptr);
    EXPECT_EQ(Wide(empty.Password()), u"");

    // Text is typed before Escape to show that cancelling drops it instead of handing it back.
    ui::ExpectDialog(IDD_PASSWORD, {ui::Type(IDC_PASSWORD, u"typed"), ui::Key(IDC_PASSWORD, VK_ESCAPE)});
    PasswordDialog cancelled(nullptr, WIDE("ann"), WIDE("host:1666"));
    EXPECT_EQ(cancelled.Run(Instance(), nullptr), 0);
    EXPECT_EQ(cancelled.Password(), nullptr);
}

TEST_F(ChoiceTest, ResolveReturnsTheCheckedChoice)
{
    // Result is what Run returns and choice is what Choice gives afterwards. The last case checks
    // a button first and then cancels: it expects 0 and 0, so a checked button counts only once
    // the dialog is confirmed.
    struct Case {
        std::vector<ui::Action> actions;
        INT_PTR result;
        int choice;
    } cases[] = {
        {{ui::Inspect([](HWND d) {
              // The button that changes nothing is checked at the start, so a plain OK yields
              // IDC_RESOLVE_CANCEL with result 1, which differs from cancelling the dialog.
              EXPECT_EQ(IsDlgButtonChecked(d, IDC_RESOLVE_CANCEL), BST_CHECKED);
              plugintest::DrawDialog(d, testlib::TempDir(), "resolve",
                                     {"Tarnlink - Resolve Conflicts", "Undo check-out and discard your changes."});
          }),
          ui::Click(IDOK)},
         1, IDC_RESOLVE_CANCEL},
        {{ui::Click(IDC_RESOLVE_UNDO), ui::Click(IDOK)}, 1, IDC_RESOLVE_UNDO},
        {{ui::Click(IDC_RESOLVE_SUPERSEDE), ui::Key(0, VK_RETURN)}, 1, IDC_RESOLVE_SUPERSEDE},
        {{ui::Click(IDC_RESOLVE_UNDO), ui::Click(IDCANCEL)}, 0, 0},
    };
    for (Case& c : cases) {
        ui::ExpectDialog(IDD_RESOLVE, c.actions);
        ResolveDialog dialog(nullptr);
        EXPECT_EQ(dialog.Run(Instance(), nullptr), c.result);
        EXPECT_EQ(dialog.Choice(), c.choice);
    }
}

TEST_F(ChoiceTest, AddCheckInDontShowAgainCountsForEitherButton)
{
    ui::ExpectDialog(IDD_ADD_CHECK_IN, {ui::Inspect([&](HWND d) {
                                            plugintest::DrawDialog(d, dir, "addcheckin",
                                                                   {"Tarnlink - Add File to Tarn", "check it in now?"});
                                        }),
                                        ui::Click(IDOK)});
    AddCheckInDialog ok(nullptr, settings);
    EXPECT_EQ(ok.Run(Instance(), nullptr), 1);
    // StoredSetting gives -1 for a value that was never written: OK without the check box leaves
    // the setting alone.
    EXPECT_EQ(StoredSetting(WIDE("CheckInOnAdd")), -1);

    ui::ExpectDialog(IDD_ADD_CHECK_IN, {ui::SetCheck(IDC_DONT_SHOW_AGAIN, true), ui::Click(IDCANCEL)});
    AddCheckInDialog cancelled(nullptr, settings);
    EXPECT_EQ(cancelled.Run(Instance(), nullptr), 0);
    // With the box checked even Cancel writes 0, so the question is not asked again and the file
    // is not checked in on add.
    EXPECT_EQ(StoredSetting(WIDE("CheckInOnAdd")), 0);
}

TEST_F(ChoiceTest, NewerRevisionTextsAndChoices)
{
    ui::ExpectDialog(IDD_NEWER_REVISION,
                     {ui::Inspect([&](HWND d) {
                          // The constructor arguments are file name, own revision and newest
                          // revision; here they are a.psd, 2 and 5, and they land in the two texts
                          // in that order.
                          EXPECT_EQ(ItemText(d, IDC_NEWER_TITLE), u"The file 'a.psd' is in Tarn.");
                          EXPECT_EQ(ItemText(d, IDC_NEWER_TEXT),
                                    u"You have an old version of this file (2) and the newest version in the Tarn "
                                    u"depot is 5.");
                          plugintest::DrawDialog(d, dir, "newer", {"Tarnlink - Get Latest Revision/Checkout"});
                      }),
                      ui::Key(0, VK_RETURN)});
    // Enter without a chosen button gives IDC_GET_LATEST, which makes that the default button.
    NewerRevisionDialog enter(nullptr, WIDE("a.psd"), WIDE("2"), WIDE("5"));
    EXPECT_EQ(enter.Run(Instance(), nullptr), 1);
    EXPECT_EQ(enter.Choice(), IDC_GET_LATEST);

    ui::ExpectDialog(IDD_NEWER_REVISION, {ui::Click(IDC_CHECK_OUT)});
    NewerRevisionDialog checkOut(nullptr, WIDE("a.psd"), WIDE("0"), WIDE("5"));
    EXPECT_EQ(checkOut.Run(Instance(), nullptr), 1);
    EXPECT_EQ(checkOut.Choice(), IDC_CHECK_OUT);

    // Cancel leaves Choice at 0, so 0 must not be the id of a real choice.
    ui::ExpectDialog(IDD_NEWER_REVISION, {ui::Click(IDCANCEL)});
    NewerRevisionDialog cancelled(nullptr, WIDE("a.psd"), WIDE("0"), WIDE("5"));
    EXPECT_EQ(cancelled.Run(Instance(), nullptr), 0);
    EXPECT_EQ(cancelled.Choice(), 0);
}
