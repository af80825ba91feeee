// The command object's information, browsing and document commands against
// the stateful test server.
#include <gmock/gmock.h>

#include <filesystem>
#include <stdexcept>

#include "plugin/commands/commandtest.h"
#include "plugin/host/resources.h"
#include "plugin/text/unistrdict.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

using plugintest::CommandTest;
namespace ui = platform::ui;

using plugintest::ExpectResultText;
using plugintest::Utf8;

// Runs the command object against a stateful test server and checks both sides: what the user is
// shown or asked, and which commands reached the server. The fixture seeds a depot, writes
// matching workspace files and names the fake host's document; a test then changes server, host or
// settings, queues the expected boxes and calls one command. CommandsSeen() counts show that a
// command was sent, reused or held back. Tag() reads one named text of a result entry and gives
// "(missing)" for an absent entry or name, so a failed lookup shows up in the comparison.
std::string Tag(ResultList& results, int entry, const char* name)
{
    StrBuf* value = entry < results.Count() ? results.Entry(entry)->GetWide(name) : nullptr;
    return value ? plugintest::FakeDialogs::Utf8(WideText(*value)) : "(missing)";
}

// A file of the depot with two revisions, the workspace holding the first.
class DepotCommands : public CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        // The workspace has revision 1 of both files. That is behind for a.psd, whose head is 2,
        // and current for b.psd, so the tests pick a file by the state they need. The type
        // binary+l allows only one user at a time to open a.psd.
        Seed(R"({"files": {"//depot/art/a.psd": [{"content": "one", "type": "binary+l", "desc": "first"},
                                                   {"content": "two", "desc": "second"}],
                           "//depot/art/b.psd": [{"content": "b"}]},
                 "clients": {"ws1": {"have": {"//depot/art/a.psd": 1, "//depot/art/b.psd": 1}}}})");
        std::filesystem::create_directory(server->Workspace().HostPath("art"));
        // The file on disk holds the text of revision 1, in step with the "have" record above.
        testlib::WriteHostFile(server->Workspace().HostPath("art/a.psd"), "one");
        testlib::WriteHostFile(server->Workspace().HostPath("art/b.psd"), "b");
        host.document = server->Workspace().Win("art\\a.psd");
    }
};

TEST_F(DepotCommands, ConnectionInformationShowsTheServersRecordAndTheDirectory)
{
    std::string shown;
    // Must come before the command: it queues the dialog's answer and fills the string while the
    // dialog is open.
    ExpectResultText(IDD_RESULT, shown);
    commands->ShowConnectionInfo();
    EXPECT_THAT(shown, HasSubstr("alice"));
    EXPECT_THAT(shown, HasSubstr("ws1"));
    EXPECT_EQ(Tag(commands->Results(), 0, "userName"), "alice");
    EXPECT_TRUE(commands->LoginMode());
    EXPECT_TRUE(commands->SubmitFMode());
}

TEST_F(DepotCommands, InfoRunsOncePerCommandObjectFromLevelEighteen)
{
    ResultList scratch;
    ASSERT_TRUE(commands->RefreshFileStatus(WIDE("//depot/art/a.psd"), commands->Status(), &scratch));
    ASSERT_TRUE(commands->RefreshFileStatus(WIDE("//depot/art/b.psd"), commands->Status(), &scratch));
    // Two status requests but one info: the command object keeps the first answer and does not ask
    // again.
    EXPECT_EQ(CommandsSeen("info"), 1);
    EXPECT_EQ(CommandsSeen("fstat"), 2);
}

TEST_F(DepotCommands, BelowLevelEighteenInfoPrecedesEveryCommand)
{
    // Lowered before the first command, so the command object never sees the higher level. Two
    // refreshes then cost two info commands, and both modes, true at the server's normal level,
    // are false.
    server->Control(R"({"op": "set-level", "level": 17})");
    ResultList scratch;
    ASSERT_TRUE(commands->RefreshFileStatus(WIDE("//depot/art/a.psd"), commands->Status(), &scratch));
    ASSERT_TRUE(commands->RefreshFileStatus(WIDE("//depot/art/a.psd"), commands->Status(), &scratch));
    EXPECT_EQ(CommandsSeen("info"), 2);
    EXPECT_FALSE(commands->LoginMode());
    EXPECT_FALSE(commands->SubmitFMode());
}

TEST_F(DepotCommands, FileStatusRefreshKeepsTheRecordOfOneKnownFile)
{
    ResultList scratch;
    EXPECT_TRUE(commands->RefreshFileStatus(WIDE("//depot/art/a.psd"), commands->Status(), &scratch));
    FileStatus& status = commands->Status();
    EXPECT_FALSE(status.IsAtHead());  // have 1, head 2
    // Several files, or none, leave the status as it was.
    EXPECT_FALSE(commands->RefreshFileStatus(WIDE("//depot/art/..."), status, &scratch));
    EXPECT_FALSE(commands->RefreshFileStatus(WIDE("//depot/none.psd"), status, &scratch));
    ASSERT_NE(status.DepotFile(), nullptr);
    EXPECT_EQ(plugintest::Wide(*status.DepotFile()), u"//depot/art/a.psd");

    std::string shown;
    // The file status comes up in the confirmation dialog, not in the result dialog that the
    // connection information uses.
    ExpectResultText(IDD_CONFIRMATION, shown);
    commands->ShowFileStatus();
    EXPECT_THAT(shown, HasSubstr("//depot/art/a.psd"));
}

TEST_F(DepotCommands, MenuStateAsksTheServerOnlyOnLineWithADocument)
{
    // The caller owns the returned state and must delete it. Its indexes follow the menu order: 0
    // is Add, 1 is Check Out.
    std::unique_ptr<MenuState> state(commands->GetMenuState());
    EXPECT_TRUE(state->enabled[1]);  // Check Out: known to the server
    EXPECT_FALSE(state->enabled[0]);  // Add
    commands->ToggleServerOnline();
    // Taken after the switch to off-line, so an unchanged count shows that the second state was
    // built without asking the server.
    int before = CommandsSeen("fstat");
    state.reset(commands->GetMenuState());
    EXPECT_EQ(CommandsSeen("fstat"), before);
    EXPECT_FALSE(state->enabled[1]);
}

TEST_F(DepotCommands, CheckedOutFilesListsTheDefaultChange)
{
    Seed(R"({"opened": [{"client": "ws1", "user": "alice", "depotFile": "//depot/art/b.psd", "action": "edit"}]})");
    std::vector<std::vector<std::u16string>> rows;
    ui::ExpectDialog(IDD_CHECKED_OUT_FILES, {ui::Inspect([&](HWND dialog) {
                         HWND list = GetDlgItem(dialog, IDC_FILES);
                         // The rows are copied out while the dialog is open; the OK click that
                         // follows closes it and its list goes with it.
                         rows = ui::ListViewRows(list);
                     }),
                                             ui::Click(IDOK)});
    commands->ShowCheckedOutFiles();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_THAT(Utf8(rows[0][0]), HasSubstr("b.psd"));
    EXPECT_EQ(Tag(commands->Results(), 0, "action"), "edit");
}

TEST_F(DepotCommands, FileHistoryHandsTheRevisionsToItsDialog)
{
    std::string revisions;
    // The callback stands in for the dialog and copies what it needs as text during the call.
    // Revisions come newest first: rev0 is 2, rev1 is 1, and desc1 is "first".
    dialogs.history = [&](ResultList& history) {
        revisions = Tag(history, 0, "rev0") + "," + Tag(history, 0, "rev1") + " " + Tag(history, 0, "desc1");
    };
    commands->ShowFileHistory();
    EXPECT_THAT(dialogs.asked, ElementsAre("history"));
    EXPECT_EQ(revisions, "2,1 first");
    // Looking at the history must not reload or open a document in the host.
    EXPECT_EQ(host.reloads, 0);
    EXPECT_THAT(host.opened, IsEmpty());
}

TEST_F(DepotCommands, CheckInFormArrivesDecodedForTheDialog)
{
    Seed(R"({"opened": [{"client": "ws1", "user": "alice", "depotFile": "//depot/art/b.psd", "action": "edit"}]})");
    host.document = server->Workspace().Win("art\\b.psd");
    std::string files, description, data;
    dialogs.checkIn = [&](ResultList& form) {
        files = Tag(form, 0, "Files0");
        description = Tag(form, 0, "Description");
        data = Tag(form, 0, "data");
    };
    commands->CheckIn();
    EXPECT_THAT(dialogs.asked, ElementsAre("check-in //depot/art/b.psd"));
    EXPECT_THAT(files, HasSubstr("//depot/art/b.psd"));
    // Only the field's presence matters here, so an empty description passes too.
    EXPECT_NE(description, "(missing)");
    EXPECT_THAT(data, HasSubstr("Change:"));
    EXPECT_EQ(CommandsSeen("submit"), 0);  // cancelled
}

TEST_F(DepotCommands, CheckInOfAnOldRevisionEndsWhenTheUserKeepsItCheckedOut)
{
    // The file is opened at revision 1 while the head is 2, so check-in has to ask about resolving
    // first. The user's choice ends it there, before a change form is requested or a submit is
    // sent.
    Seed(R"({"opened": [{"client": "ws1", "user": "alice", "depotFile": "//depot/art/a.psd", "action": "edit",
                         "rev": 1}]})");
    dialogs.resolveChoice = ChoiceCancelCheckIn;
    commands->CheckIn();
    EXPECT_THAT(dialogs.asked, ElementsAre("resolve"));
    EXPECT_EQ(CommandsSeen("change"), 0);
    EXPECT_EQ(CommandsSeen("submit"), 0);
}

TEST_F(DepotCommands, ClosingACheckedOutDocumentAsksAboutThatDocumentOnly)
{
    Seed(R"({"opened": [{"client": "ws1", "user": "alice", "depotFile": "//depot/art/b.psd", "action": "edit"}]})");
    host.document = server->Workspace().Win("art\\b.psd");  // recorded before the close
    // The flag describes whichever document is active after the close, not b.psd. Asking about it
    // or saving would act on the wrong document, so both counts below must stay 0.
    host.dirty = true;  // the host's active document, another one now
    ui::ExpectMessageBox(IDYES, u"Do want to check-in this file?");
    commands->OnDocumentClosed();
    EXPECT_THAT(dialogs.asked, ElementsAre("check-in //depot/art/b.psd"));
    EXPECT_EQ(host.dirtyQuestions, 0);
    EXPECT_EQ(host.saves, 0);
}

TEST_F(DepotCommands, ClosingWithoutCheckInOnCloseAsksOnlyToRevert)
{
    Seed(R"({"opened": [{"client": "ws1", "user": "alice", "depotFile": "//depot/art/b.psd", "action": "edit"}]})");
    host.document = server->Workspace().Win("art\\b.psd");
    // With check-in on close off and revert on close on, the only question left is the one about
    // reverting.
    StoreSetting(WIDE("CheckInOnClose"), 0);
    StoreSetting(WIDE("RevertOnClose"), 1);
    ui::ExpectMessageBox(IDNO, u"Do you want to revert this file?");
    commands->OnDocumentClosed();
    EXPECT_EQ(ui::MessageBoxes().size(), 1u);
    EXPECT_THAT(dialogs.asked, IsEmpty());
    // The answer was No, so no revert may be sent.
    EXPECT_EQ(CommandsSeen("revert"), 0);
}

TEST_F(DepotCommands, OpeningAnOldRevisionOffersTheNewerOne)
{
    commands->OnDocumentOpened();
    // The numbers are the revision in the workspace and the head revision. The newer one is only
    // offered: no sync is sent without the user's consent.
    EXPECT_THAT(dialogs.asked, ElementsAre("newer a.psd 1 2"));
    EXPECT_EQ(CommandsSeen("sync"), 0);
}

TEST_F(DepotCommands, CheckOutRefusedWhileAnotherUserHoldsTheExclusiveFile)
{
    server->Control(R"({"op": "open", "depotFile": "//depot/art/a.psd", "user": "bob", "client": "ws2"})");
    ResultList scratch;
    // Refreshed after the other user's open, so the status record knows of it before the
    // check-out.
    ASSERT_TRUE(commands->RefreshFileStatus(WIDE("//depot/art/a.psd"), commands->Status(), &scratch));
    ui::ExpectMessageBox(IDOK, u"exclusively locked by someone else: bob@ws2 (edit)");
    commands->CheckOut();
    // The refusal comes from the status record; no edit is sent to the server.
    EXPECT_EQ(CommandsSeen("edit"), 0);
}

TEST_F(DepotCommands, AddOutsideTheRootShowsTheRootFromTheServersText)
{
    host.document = "C:\\elsewhere\\c.psd";
    ui::ExpectMessageBox(IDOK, u"outside the client root ");
    commands->Add();
    ASSERT_EQ(ui::MessageBoxes().size(), 1u);
    // The whole message is compared, because the client root inside it comes from the server and
    // must arrive undamaged.
    EXPECT_EQ(Last(ui::MessageBoxes()),
              "This file cannot be added to Tarn as it is outside the client root '" + server->Workspace().Win() +
                  "'.\n");
    EXPECT_THAT(dialogs.asked, IsEmpty());
}

TEST_F(DepotCommands, AnUnsavedDocumentCannotBeAdded)
{
    // An empty path stands for a document that was never saved: with no file on disk there is
    // nothing to add.
    host.document.clear();
    ui::ExpectMessageBox(IDOK, u"You need to save the file");
    commands->Add();
    EXPECT_EQ(CommandsSeen("add"), 0);
}

TEST_F(DepotCommands, LastResultShowsWhatTheLastCommandLeft)
{
    ResultList scratch;
    // No result list is passed, so the answer goes to the command object's own results, which
    // ShowLastResult() displays. The other tests pass a scratch list to keep them apart.
    commands->RefreshFileStatus(WIDE("//depot/art/b.psd"), commands->Status());
    std::string shown;
    ExpectResultText(IDD_RESULT, shown);
    commands->ShowLastResult();
    EXPECT_THAT(shown, HasSubstr("depotFile: //depot/art/b.psd"));
}

// The document's folder is the connection's working directory, while the
// process keeps its own.
TEST_F(DepotCommands, ConnectionStartsInTheDocumentsFolder)
{
    std::string directory;
    host.document = server->Workspace().Win("art\\a.psd");
    ResultList scratch;
    commands->RefreshFileStatus(WIDE("a.psd"), commands->Status(), &scratch);  // relative: no folder
    StrBuf path;
    Utf8ToWide(host.document.c_str(), path);
    // A full path this time: its folder, art, becomes the connection's directory, which the
    // information text below shows.
    ASSERT_TRUE(commands->RefreshFileStatus(WideText(path), commands->Status(), &scratch));
    ExpectResultText(IDD_RESULT, directory);
    commands->ShowConnectionInfo();
    EXPECT_THAT(directory, HasSubstr("Current directory: w:\\art"));  // the drive letter as the client writes it
    WCHAR current[260];
    GetCurrentDirectoryW(260, current);
    // The process is still in the workspace root and not in art, so the folder was given to the
    // connection alone. Moving the whole process would also move it for the host's own code.
    EXPECT_EQ(plugintest::FakeDialogs::Utf8(current), server->Workspace().Win());
}

}  // namespace
