// The File History dialog over a hand-made "filelog -l" answer and a fake
// server whose "print" writes the file as the client would.
#include <cstdlib>
#include <ctime>

#include "platform/win32/drives.h"
#include "plugin/dialogs/historydialog.h"
#include "plugin/host/resources.h"
#include "plugin/dialogs/resulttexts.h"
#include "plugin/dialogs/fakeserver.h"
#include "plugin/dialogs/picture.h"
#include "plugin/plugintest.h"

using plugintest::Wide;
namespace ui = platform::ui;

namespace {

// Fixture with one hand-made three-revision history, a fake server and a private temporary folder.
// A test fills the server's answer table first, then queues the dialog's steps and message boxes,
// and only then calls Run, which plays them. What the dialog did is read afterwards from Pressed,
// ViewedPath and the server's calls and syncs.
class HistoryTest : public plugintest::UiTest {
protected:
    ResultList results;
    plugintest::FakeServer server;
    testlib::TempDir temp;
    // Empty stands both for a variable that was not set and for one set to nothing; TearDown
    // unsets it in either case.
    std::string savedTmp;

    void SetUp() override
    {
        UiTest::SetUp();
        const char* tmp = std::getenv("TMPDIR");
        savedTmp = tmp ? tmp : "";
        // Has to happen before a dialog views a file, so that the copy lands in this test's
        // folder, the same one TempWin builds its expected paths from.
        setenv("TMPDIR", temp.Host().c_str(), 1);
        // One record carries the whole history, its tags numbered from 0 with the newest revision
        // first. So list row 0 is revision 3, row 1 is revision 2 and row 2 is revision 1, which
        // the Select steps rely on. The line break in desc0 shows how the list and the description
        // box treat it differently.
        plugintest::AddRecord(results, {{"depotFile", "//depot/art/a.psd"},
                                        {"rev0", "3"}, {"change0", "12"}, {"time0", "1700000300"},
                                        {"user0", "bob"}, {"client0", "ws2"}, {"action0", "edit"},
                                        {"desc0", "Darker sky\nand a new moon"},
                                        {"rev1", "2"}, {"change1", "7"}, {"time1", "1700000200"},
                                        {"user1", "Ann"}, {"client1", "ws"}, {"action1", "edit"},
                                        {"desc1", "crop"},
                                        {"rev2", "1"}, {"change2", "5"}, {"time2", "1700000100"},
                                        {"user2", "carl"}, {"client2", "ws3"}, {"action2", "add"},
                                        {"desc2", "first"}});
    }
    void TearDown() override
    {
        // The environment belongs to the whole process, so a value left behind would send later
        // tests to a folder that is gone.
        if (savedTmp.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", savedTmp.c_str(), 1);
        UiTest::TearDown();
    }

    // Gives the Windows form of a file in the temporary folder, as the dialog sees it. The
    // separator is added only where the converted folder does not already end in one.
    std::u16string TempWin(const std::string& name) const
    {
        std::string win = platform::WindowsPath(temp.Host());
        if (win.back() != '\\')
            win += '\\';
        StrBuf wide;
        Utf8ToWide((win + name).c_str(), wide);
        return Wide(wide);
    }

    // "print -q -o PATH FILE#REV" as the client carries it out: it writes
    // the file and refuses a read-only one.
    void AnswerPrint(const std::string& revision, const std::string& content)
    {
        // FakeServer looks up the whole joined command line, so the key must match to the letter.
        // For revision 2 it is "print -q -o", the path ending in Ver-2-a.psd, then
        // //depot/art/a.psd#2.
        StrBuf path;
        WideToUtf8(reinterpret_cast<const WCHAR*>(TempWin("Ver-" + revision + "-a.psd").c_str()), path);
        std::string target = path.Text();
        // Captures by value, because the answer runs long after this method has returned.
        server.On("print -q -o " + target + " //depot/art/a.psd#" + revision, [target, content](ResultList&) {
            StrBuf wide;
            Utf8ToWide(target.c_str(), wide);
            // INVALID_FILE_ATTRIBUTES has all its bits set, the read-only one too, so a file that
            // does not exist yet must be ruled out before the bit is tested.
            DWORD attributes = GetFileAttributesW(WideText(wide));
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
                throw std::runtime_error("Can't overwrite read-only file " + target);
            std::string host;
            // A failed assertion returns from this lambda only: the file is not written, and the
            // test goes on.
            ASSERT_TRUE(platform::HostPath(target, host));
            testlib::WriteHostFile(host, content);
        });
    }

    // Computes the expected time cell with AppendLocalTime instead of a literal, so the test holds
    // in whatever time zone the machine uses.
    static std::u16string LocalTime(const char* seconds)
    {
        StrBuf in, out;
        Utf8ToWide(seconds, in);
        AppendLocalTime(in, out);
        return Wide(out);
    }
};

}  // namespace

TEST_F(HistoryTest, ListsRevisionsAndShowsTheSelectedDescription)
{
    ui::ExpectDialog(
        IDD_FILE_HISTORY,
        {ui::Inspect([&](HWND d) {
             EXPECT_EQ(ui::WindowText(d), u"File History for //depot/art/a.psd");
             auto rows = ui::ListViewRows(GetDlgItem(d, IDC_HISTORY_LIST));
             ASSERT_EQ(rows.size(), 3u);
             // In the list the description's line break turns into a space, while the description
             // box gets it as a CR LF pair.
             EXPECT_EQ(rows[0], (std::vector<std::u16string>{u"3", u"12", LocalTime("1700000300"), u"bob@ws2", u"edit",
                                                             u"Darker sky and a new moon"}));
             EXPECT_EQ(rows[2][0], u"1");
             // The first revision starts selected.
             EXPECT_EQ(ui::WindowText(GetDlgItem(d, IDC_HISTORY_DESCRIPTION)), u"Darker sky\r\nand a new moon");
             EXPECT_EQ(ui::WindowText(GetDlgItem(d, IDC_HISTORY_LABEL)), u"Description for changelist 12");
             plugintest::DrawDialog(d, dir, "history",
                                    {"File History for //depot/art/a.psd", "Revision", "Changelist", "bob@ws2",
                                     "View", "Sync", "Close"});
         }),
         ui::Select(IDC_HISTORY_LIST, 1), ui::Inspect([](HWND d) {
             EXPECT_EQ(ui::WindowText(GetDlgItem(d, IDC_HISTORY_DESCRIPTION)), u"crop");
             EXPECT_EQ(ui::WindowText(GetDlgItem(d, IDC_HISTORY_LABEL)), u"Description for changelist 7");
         }),
         ui::ColumnClick(IDC_HISTORY_LIST, 0), ui::Inspect([](HWND d) {
             // The first click on a column sorts it ascending, so revision 1 moves to the top; the
             // second click on the same column reverses it.
             auto rows = ui::ListViewRows(GetDlgItem(d, IDC_HISTORY_LIST));
             EXPECT_EQ(rows[0][0], u"1");
             EXPECT_EQ(rows[2][0], u"3");
         }),
         ui::ColumnClick(IDC_HISTORY_LIST, 0), ui::Inspect([](HWND d) {
             EXPECT_EQ(ui::ListViewRows(GetDlgItem(d, IDC_HISTORY_LIST))[0][0], u"3");
         }),
         ui::ColumnClick(IDC_HISTORY_LIST, 3), ui::Inspect([](HWND d) {  // user, ignoring case: Ann, bob, carl
             auto rows = ui::ListViewRows(GetDlgItem(d, IDC_HISTORY_LIST));
             EXPECT_EQ(rows[0][3], u"Ann@ws");
             EXPECT_EQ(rows[2][3], u"carl@ws3");
         }),
         ui::Key(0, VK_ESCAPE)});
    FileHistoryDialog dialog(nullptr, results, server);
    // Closing with Escape gives 0 from Run and leaves Pressed at 0, unlike View and Sync, which
    // give 1 and their button's id.
    EXPECT_EQ(dialog.Run(Instance(), nullptr), 0);
    EXPECT_EQ(dialog.Pressed(), 0);
    // The rows, the descriptions and the sorting all come from the record passed in, without a
    // single command.
    EXPECT_TRUE(server.calls.empty());
}

// View prints the revision into a read-only temporary file; viewing it
// again prints over the copy the first view left.
TEST_F(HistoryTest, ViewPrintsReadOnlyAndAgain)
{
    AnswerPrint("2", "two");
    // The second pass starts with the read-only Ver-2-a.psd of the first, which the print answer
    // refuses to overwrite. It passes only if the dialog clears that obstacle before it runs the
    // command.
    for (int time = 0; time < 2; ++time) {
        ui::ExpectDialog(IDD_FILE_HISTORY, {ui::Select(IDC_HISTORY_LIST, 1), ui::Click(IDC_VIEW)});
        FileHistoryDialog dialog(nullptr, results, server);
        EXPECT_EQ(dialog.Run(Instance(), nullptr), 1);
        EXPECT_EQ(dialog.Pressed(), IDC_VIEW);
        EXPECT_EQ(Wide(dialog.ViewedPath()), TempWin("Ver-2-a.psd"));
        DWORD attributes = GetFileAttributesW(dialog.ViewedPath());
        ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
        EXPECT_TRUE(attributes & FILE_ATTRIBUTE_READONLY);
        EXPECT_EQ(testlib::ReadHostFile(temp.HostPath("Ver-2-a.psd")), "two");
        EXPECT_TRUE(ui::MessageBoxes().empty());
    }
    // Two calls show that the second view printed afresh and did not just reuse the file on disk.
    EXPECT_EQ(server.calls.size(), 2u);
    // Windows refuses to delete a file that carries the read-only attribute, so it is taken off
    // the last copy.
    SetFileAttributesW(reinterpret_cast<const WCHAR*>(TempWin("Ver-2-a.psd").c_str()), FILE_ATTRIBUTE_NORMAL);
}

// A failed print is shown inside the dialog, which stays open.
TEST_F(HistoryTest, PrintFailureIsShownAndTheDialogStays)
{
    StrBuf path;
    WideToUtf8(reinterpret_cast<const WCHAR*>(TempWin("Ver-3-a.psd").c_str()), path);
    // No row is selected by the steps, so View acts on the row selected at the start, which is
    // revision 3.
    server.Fail(std::string("print -q -o ") + path.Text() + " //depot/art/a.psd#3",
                "//depot/art/a.psd#3 - no permission to read.");
    ui::ExpectDialog(IDD_FILE_HISTORY, {ui::Click(IDC_VIEW), ui::Inspect([](HWND d) { EXPECT_TRUE(IsWindow(d)); }),
                                        ui::Click(IDCANCEL)});
    // Queued before Run, since the box comes up in the middle of it, while the View click is being
    // handled.
    ui::ExpectMessageBox(IDOK, u"no permission to read");
    FileHistoryDialog dialog(nullptr, results, server);
    EXPECT_EQ(dialog.Run(Instance(), nullptr), 0);
    EXPECT_EQ(dialog.Pressed(), 0);
    ASSERT_EQ(ui::MessageBoxes().size(), 1u);
    EXPECT_EQ(ui::MessageBoxes()[0].caption, u"Tarnlink - Tarn Error");
}

TEST_F(HistoryTest, SyncAsksTheRunnerForTheRevision)
{
    // Row 2 is revision 1, so the path handed to SyncFile ends in "#1".
    ui::ExpectDialog(IDD_FILE_HISTORY, {ui::Select(IDC_HISTORY_LIST, 2), ui::Click(IDC_SYNC)});
    FileHistoryDialog dialog(nullptr, results, server);
    EXPECT_EQ(dialog.Run(Instance(), nullptr), 1);
    EXPECT_EQ(dialog.Pressed(), IDC_SYNC);
    EXPECT_EQ(server.syncs, (std::vector<std::string>{"//depot/art/a.psd#1"}));
}

TEST_F(HistoryTest, WithoutASelectionViewAndSyncDoNothing)
{
    // A record without rev0 gives a dialog with an empty list. Neither button may close it, as the
    // Cancel step after them still needs the window, and Run returns 0.
    ResultList empty;
    plugintest::AddRecord(empty, {{"depotFile", "//depot/art/a.psd"}});
    ui::ExpectDialog(IDD_FILE_HISTORY, {ui::Click(IDC_VIEW), ui::Click(IDC_SYNC), ui::Click(IDCANCEL)});
    FileHistoryDialog dialog(nullptr, empty, server);
    EXPECT_EQ(dialog.Run(Instance(), nullptr), 0);
    EXPECT_TRUE(server.calls.empty() && server.syncs.empty());
}

// The name is what follows the last slash, with "Ver-", the revision and a dash in front.
// Backslashes and colons become underscores, and so does a dot that is followed by another. In
// "..\..\evil.psd" each ".." gives "_." and each backslash "_", which makes "_.__._evil.psd".
TEST(ViewedFileName, IsOneSafeFileName)
{
    struct Case {
        const WCHAR* depotFile;
        std::u16string name;
    } cases[] = {
        {WIDE("//depot/art/a.psd"), u"Ver-4-a.psd"},
        {WIDE("//depot/art/..\\..\\evil.psd"), u"Ver-4-_.__._evil.psd"},
        {WIDE("//depot/C:stream.psd"), u"Ver-4-C_stream.psd"},
        {WIDE("//depot/a..psd"), u"Ver-4-a_.psd"},
        {WIDE("//depot/.."), u"Ver-4-_."},
    };
    for (const Case& c : cases) {
        StrBuf name;
        ViewedFileName(c.depotFile, 4, name);
        EXPECT_EQ(Wide(name), c.name);
    }
}
