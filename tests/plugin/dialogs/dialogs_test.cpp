// The result dialogs, Options and About, run directly over hand-made inputs.
#include "plugin/dialogs/aboutdialog.h"
#include "plugin/dialogs/optionsdialog.h"
#include "plugin/host/pluginsettings.h"
#include "plugin/host/resources.h"
#include "plugin/dialogs/resultdialogs.h"
#include "plugin/dialogs/resultlist.h"
#include "plugin/plugintest.h"
#include "support/base/strbufdict.h"

using plugintest::Wide;
namespace ui = platform::ui;

namespace {

// Compares the captions, texts, control states and stored settings of the confirmation, result,
// checked-out-files, options and About dialogs with fixed expectations. Tests fill the shared
// ResultList, queue a script with ui::ExpectDialog, then build the dialog and call Run, which
// plays the script. Checks on live controls happen inside inspector actions, and checks on
// settings or the clipboard follow Run. The fixture's settings object is handed to the dialogs
// that store choices, and StoredSetting reads the outcome back.
class DialogTest : public plugintest::UiTest {
protected:
    PluginSettings settings{WIDE("Tarnlink-Photoshop")};
    ResultList results;

    // Each call appends one tagged record to results. The order of the calls matters, since the
    // file list shows its rows in that order.
    void AddRecord(std::initializer_list<std::pair<const char*, const char*>> tags)
    {
        StrBufDict record;
        for (auto& [name, value] : tags)
            record.SetVar(name, value);
        results.AddStat(record);
    }

    // Runs a check on the dialog's controls, then presses a button.
    static std::vector<ui::Action> CheckThen(std::function<void(HWND)> check, int button)
    {
        // Cancelling is played as the Escape key instead of a click, so the tests that pass
        // IDCANCEL cover the keyboard way out.
        return {ui::Inspect(std::move(check)),
                button == IDCANCEL ? ui::Key(0, VK_ESCAPE) : ui::Click(button)};
    }
};

std::u16string ItemText(HWND dialog, int id)
{
    return ui::WindowText(GetDlgItem(dialog, id));
}

}  // namespace

TEST_F(DialogTest, ConfirmationCaptionsAndTheDontShowAgainBox)
{
    results.AddInfo('0', "//d/a.psd#1 - opened for add");
    // The command picks the caption and decides whether the check box is shown. A command without
    // a caption of its own, like sync here, keeps the text Dialog and still shows the box.
    struct Case {
        const WCHAR* command;
        std::u16string caption;
        bool boxShown;
    } cases[] = {
        {WIDE("add"), u"Tarnlink - Confirmation of Add to Tarn", true},
        {WIDE("edit"), u"Tarnlink - Confirmation of Check Out from Tarn", true},
        {WIDE("lock"), u"Tarnlink - Confirmation of Lock File", false},
        {WIDE("revert"), u"Tarnlink - Confirmation of Undo Add/Check Out", false},
        {WIDE("sync"), u"Dialog", true},
    };
    for (const Case& c : cases) {
        ui::ExpectDialog(IDD_CONFIRMATION, CheckThen(
                                               [&](HWND d) {
                                                   EXPECT_EQ(ui::WindowText(d), c.caption);
                                                   EXPECT_EQ(ItemText(d, IDC_FILENAME), u"C:\\work\\a.psd");
                                                   EXPECT_EQ(ItemText(d, IDC_RESULT),
                                                             u"//d/a.psd#1 - opened for add\r\n");
                                                   // IsWindowVisible returns some non-zero value for
                                                   // true, so it is turned into a bool before the
                                                   // comparison.
                                                   EXPECT_EQ(IsWindowVisible(GetDlgItem(d, IDC_DONT_SHOW_AGAIN)) != 0,
                                                             c.boxShown);
                                               },
                                               IDCANCEL));
        ConfirmationDialog dialog(nullptr, c.command, WIDE("C:\\work\\a.psd"), results, settings);
        EXPECT_EQ(dialog.Run(Instance(), nullptr), 0);
    }
    EXPECT_EQ(StoredSetting(WIDE("ShowConfirmationDialogs")), -1);  // Escape stores nothing

    // The counterpart to the loop above: with the box checked, OK writes 0 and the confirmations
    // are off from then on.
    ui::ExpectDialog(IDD_CONFIRMATION, {ui::SetCheck(IDC_DONT_SHOW_AGAIN, true), ui::Click(IDOK)});
    ConfirmationDialog dialog(nullptr, WIDE("add"), WIDE("C:\\work\\a.psd"), results, settings);
    EXPECT_EQ(dialog.Run(Instance(), nullptr), 1);
    EXPECT_EQ(StoredSetting(WIDE("ShowConfirmationDialogs")), 0);
}

TEST_F(DialogTest, FileStatusViewFromTheFirstRecord)
{
    // The time has twenty digits, more than a 64-bit number can hold, so it cannot be turned into
    // a date. The dialog is expected to show the digits as they came.
    AddRecord({{"depotFile", "//d/a.psd"}, {"headTime", "99999999999999999999"}, {"ourLock", ""}});
    ui::ExpectDialog(IDD_CONFIRMATION, CheckThen(
                                           [](HWND d) {
                                               EXPECT_EQ(ui::WindowText(d), u"Tarnlink - File Status");
                                               EXPECT_EQ(ItemText(d, IDC_RESULT),
                                                         u"Depot file: //d/a.psd\r\n"
                                                         u"Last modified in depot: 99999999999999999999\r\n"
                                                         u"Locked by you\r\n");
                                           },
                                           IDOK));
    ConfirmationDialog dialog(nullptr, WIDE("fstat"), WIDE("C:\\work\\a.psd"), results, settings);
    EXPECT_EQ(dialog.Run(Instance(), nullptr), 1);
}

TEST_F(DialogTest, ResultDialogByCommand)
{
    // The current directory is not part of the record. It comes from the constructor argument and
    // is placed between the user name and the server version.
    AddRecord({{"userName", "ann"}, {"serverVersion", "Tarn/1"}});
    ui::ExpectDialog(IDD_RESULT, CheckThen(
                                     [](HWND d) {
                                         EXPECT_EQ(ui::WindowText(d), u"Tarnlink - Tarn Connection Information");
                                         EXPECT_EQ(ItemText(d, IDC_RESULT),
                                                   u"User name: ann\r\nCurrent directory: C:\\work\r\n"
                                                   u"Server version: Tarn/1\r\n");
                                     },
                                     IDOK));
    ResultDialog info(nullptr, WIDE("info"), results, WIDE("C:\\work"));
    EXPECT_EQ(info.Run(Instance(), nullptr), 1);

    // Plain text lines are shown as they arrive, one to a row. With null for the directory no line
    // is added for it.
    ResultList lines;
    lines.AddInfo('0', "User name: bob");
    lines.AddInfo('0', "Server: old");
    ui::ExpectDialog(IDD_RESULT, CheckThen(
                                     [](HWND d) {
                                         EXPECT_EQ(ItemText(d, IDC_RESULT), u"User name: bob\r\nServer: old\r\n");
                                     },
                                     IDOK));
    ResultDialog untagged(nullptr, WIDE("info"), lines, nullptr);
    untagged.Run(Instance(), nullptr);

    // A command without a caption of its own keeps the text xxxx.
    ui::ExpectDialog(IDD_RESULT, CheckThen([](HWND d) { EXPECT_EQ(ui::WindowText(d), u"xxxx"); }, IDCANCEL));
    ResultDialog other(nullptr, WIDE("print"), lines, nullptr);
    EXPECT_EQ(other.Run(Instance(), nullptr), 0);
}

TEST_F(DialogTest, CheckedOutFilesList)
{
    // The row is put together from the tags as path#rev - action change (type), so revision 3 of
    // a.psd becomes "//d/a.psd#3 - edit default change (binary+l)".
    AddRecord({{"depotFile", "//d/a.psd"}, {"rev", "3"}, {"action", "edit"}, {"change", "default"},
               {"type", "binary+l"}});
    AddRecord({{"depotFile", "//d/b.png"}, {"rev", "1"}, {"action", "add"}, {"change", "default"},
               {"type", "binary"}});
    ui::ExpectDialog(IDD_CHECKED_OUT_FILES,
                     CheckThen(
                         [](HWND d) {
                             auto rows = ui::ListViewRows(GetDlgItem(d, IDC_FILES));
                             ASSERT_EQ(rows.size(), 2u);
                             EXPECT_EQ(rows[0][0], u"//d/a.psd#3 - edit default change (binary+l)");
                             EXPECT_EQ(rows[1][0], u"//d/b.png#1 - add default change (binary)");
                         },
                         IDOK));
    CheckedOutFilesDialog dialog(nullptr, results);
    EXPECT_EQ(dialog.Run(Instance(), nullptr), 1);
}

TEST_F(DialogTest, ResizingMovesAnchoredChildrenFromTheirFirstPlace)
{
    // Shared by the lambdas below through references. The record action must run first, because
    // the later checks measure against these rectangles.
    RECT before{}, okBefore{}, boxBefore{};
    auto record = [&](HWND d) {
        GetClientRect(d, &before);
        okBefore = GetChildRect(d, GetDlgItem(d, IDOK));
        boxBefore = GetChildRect(d, GetDlgItem(d, IDC_RESULT));
    };
    // The OK button moves by half the added width and all of the added height, while the result
    // box keeps its left edge and stretches by the full amount. An odd width of 11 shows the
    // rounding: 11 / 2 is 5.
    auto grown = [&](HWND d) {
        RECT ok = GetChildRect(d, GetDlgItem(d, IDOK));
        RECT box = GetChildRect(d, GetDlgItem(d, IDC_RESULT));
        EXPECT_EQ(ok.left - okBefore.left, 11 / 2);
        EXPECT_EQ(ok.top - okBefore.top, 21);
        EXPECT_EQ(box.right - boxBefore.right, 11);
        EXPECT_EQ(box.bottom - boxBefore.bottom, 21);
        EXPECT_EQ(box.left, boxBefore.left);
    };
    auto back = [&](HWND d) {
        RECT ok = GetChildRect(d, GetDlgItem(d, IDOK));
        EXPECT_EQ(ok.left, okBefore.left);
        EXPECT_EQ(ok.top, okBefore.top);
        RECT client;
        GetClientRect(d, &client);  // not smaller than at first
        EXPECT_GE(client.right, before.right);
        EXPECT_GE(client.bottom, before.bottom);
    };
    ui::ExpectDialog(IDD_RESULT, {ui::Inspect(record), ui::Inspect([&](HWND d) {
                                      // WM_SIZE is sent by hand with a made-up client size, so the
                                      // layout code runs on exactly 11 and 21 extra pixels. The
                                      // second message carries the first size again to move the
                                      // children back.
                                      SendMessageW(d, WM_SIZE, 0, MAKELPARAM(before.right + 11, before.bottom + 21));
                                      grown(d);
                                      SendMessageW(d, WM_SIZE, 0, MAKELPARAM(before.right, before.bottom));
                                  }),
                                  ui::Resize(before.right - 50, before.bottom - 50), ui::Inspect(back),
                                  ui::Click(IDOK)});
    ResultDialog dialog(nullptr, WIDE("last"), results, nullptr);
    dialog.Run(Instance(), nullptr);
}

TEST_F(DialogTest, OptionsShowWriteAndApply)
{
    // The stored values set up different starting points: one out of range, one valid and one for
    // controls that this dialog hides. Settings not stored here show their defaults.
    StoreSetting(WIDE("CheckInOnAdd"), 3);  // out of range: shows as Always
    StoreSetting(WIDE("RevertOnClose"), 1);
    StoreSetting(WIDE("UpdateFileReferencesOnOpen"), 0);
    // The pages are dialogs of their own, so their controls have to be looked up through the page
    // window and not through the Options window.
    auto page = [](int id) { return ui::FindDialog(id); };
    auto shown = [&](HWND d) {
        // Both pages exist from the start; changing the tab only shows one and hides the other.
        HWND checkIn = page(IDD_OPTIONS_CHECKIN_PAGE), open = page(IDD_OPTIONS_OPEN_PAGE);
        ASSERT_TRUE(checkIn && open);
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(d, IDC_OPTIONS_PAGE_MARK))) << "its text would show over the page";
        EXPECT_EQ(IsDlgButtonChecked(checkIn, IDC_ADD_ALWAYS), BST_CHECKED);
        // Nothing is stored for locking or for confirmations, so Prompt and a checked box are the
        // defaults.
        EXPECT_EQ(IsDlgButtonChecked(checkIn, IDC_LOCK_PROMPT), BST_CHECKED);
        EXPECT_EQ(IsDlgButtonChecked(checkIn, IDC_SHOW_CONFIRMATIONS), BST_CHECKED);
        EXPECT_EQ(IsDlgButtonChecked(open, IDC_REVERT_ON_CLOSE), BST_CHECKED);
        EXPECT_EQ(IsDlgButtonChecked(open, IDC_CLOSE_PROMPT), BST_CHECKED);  // 47084 on this page
        // In this dialog, built with false as the last argument, the file reference controls are
        // hidden, and their setting must come through Apply unchanged.
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(open, IDC_REFS_LABEL)));
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(open, IDC_REFS_ALWAYS)));
        EXPECT_TRUE(IsWindowVisible(checkIn));
        EXPECT_FALSE(IsWindowVisible(open));
    };
    // The click is sent straight to the control inside its page. The page is looked up when the
    // action runs, as it does not exist yet when the script is written, and the ids are captured
    // by value for the same reason.
    auto clickOnPage = [&](int pageId, int id) {
        return ui::Inspect([=](HWND) { SendMessageW(GetDlgItem(ui::FindDialog(pageId), id), BM_CLICK, 0, 0); });
    };
    auto applyEnabled = [](bool enabled) {
        return ui::Inspect([=](HWND d) { EXPECT_EQ(IsWindowEnabled(GetDlgItem(d, IDC_APPLY)) != 0, enabled); });
    };
    // Apply starts disabled, is enabled by the first change and is disabled again once the change
    // is written. The dialog stays open, so a further change can be made on the other page and
    // then cancelled.
    ui::ExpectDialog(IDD_OPTIONS,
                     {ui::Inspect(shown), applyEnabled(false), clickOnPage(IDD_OPTIONS_CHECKIN_PAGE, IDC_LOCK_NEVER),
                      applyEnabled(true), ui::Click(IDC_APPLY), applyEnabled(false),
                      ui::Select(IDC_OPTIONS_TAB, 1), ui::Inspect([&](HWND) {
                          EXPECT_TRUE(IsWindowVisible(page(IDD_OPTIONS_OPEN_PAGE)));
                          EXPECT_FALSE(IsWindowVisible(page(IDD_OPTIONS_CHECKIN_PAGE)));
                      }),
                      clickOnPage(IDD_OPTIONS_OPEN_PAGE, IDC_OPEN_NEVER), ui::Click(IDCANCEL)});
    OptionsDialog dialog(nullptr, settings, false);
    EXPECT_EQ(dialog.Run(Instance(), nullptr), 0);

    // Apply wrote every shown choice; Cancel dropped the later one.
    EXPECT_EQ(StoredSetting(WIDE("CheckInOnAdd")), 1);
    // Never is stored as 0, the choice clicked before Apply.
    EXPECT_EQ(StoredSetting(WIDE("LockOnCheckOut")), 0);
    EXPECT_EQ(StoredSetting(WIDE("OtherChangelistDocuments")), 1);
    EXPECT_EQ(StoredSetting(WIDE("ShowConfirmationDialogs")), 1);
    // Still 2, the value for Prompt. Never was clicked on this page after Apply and would have
    // given 0 if Cancel had kept it.
    EXPECT_EQ(StoredSetting(WIDE("CheckOutOnOpen")), 2);
    EXPECT_EQ(StoredSetting(WIDE("CheckOutOnReopen")), 2);
    EXPECT_EQ(StoredSetting(WIDE("CheckInOnClose")), 2);
    EXPECT_EQ(StoredSetting(WIDE("RevertOnClose")), 1);
    EXPECT_EQ(StoredSetting(WIDE("UpdateFileReferencesOnOpen")), 0);  // untouched

    // OK writes the changes without Apply being pressed. The click on the check box toggles it
    // from the stored 1 to 0.
    ui::ExpectDialog(IDD_OPTIONS, {clickOnPage(IDD_OPTIONS_OPEN_PAGE, IDC_OPEN_ALWAYS),
                                   clickOnPage(IDD_OPTIONS_OPEN_PAGE, IDC_REVERT_ON_CLOSE), ui::Click(IDOK)});
    OptionsDialog again(nullptr, settings, false);
    EXPECT_EQ(again.Run(Instance(), nullptr), 1);
    EXPECT_EQ(StoredSetting(WIDE("CheckOutOnOpen")), 1);
    EXPECT_EQ(StoredSetting(WIDE("RevertOnClose")), 0);
}

TEST_F(DialogTest, AboutClipboardTextStaysInsideItsBuffer)
{
    // Any one of these texts nearly fills the space by itself, and the three different letters
    // show which text a copied character came from.
    std::u16string title(2400, u't'), version(2400, u'v'), host(2400, u'h');
    // Copying leaves the dialog open, so OK is still needed to end it.
    ui::ExpectDialog(IDD_ABOUT, {ui::Click(IDC_COPY_TO_CLIPBOARD), ui::Click(IDOK)});
    AboutDialog dialog(nullptr, reinterpret_cast<const WCHAR*>(title.c_str()),
                       reinterpret_cast<const WCHAR*>(version.c_str()), reinterpret_cast<const WCHAR*>(host.c_str()));
    EXPECT_EQ(dialog.Run(Instance(), nullptr), 1);
    std::u16string copied = ui::ClipboardText();
    // The text is cut at 2499 characters: 2400 of the title, 10 for the line break and the Version
    // label, and the first 89 of the version. Nothing of the host text fits.
    EXPECT_EQ(copied.size(), 2499u);
    EXPECT_EQ(copied.substr(0, 2400), title);
    EXPECT_EQ(copied.substr(2400), u"\nVersion: " + version.substr(0, 2499 - 2410));
}
