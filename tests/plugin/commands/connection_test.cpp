// The per-command connection: trust of the server's key, failures as
// exceptions, forms, and the folder a connection starts in.
#include <gmock/gmock.h>

#include <stdexcept>

#include "plugin/commands/commandtest.h"
#include "plugin/text/commandargs.h"
#include "plugin/commands/pluginconnection.h"
#include "plugin/text/unistrdict.h"

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

using plugintest::CommandTest;
namespace ui = platform::ui;

using plugintest::Utf8;

// Text of the box at that index in the order shown, or "(none)" when fewer appeared, so a missing
// box fails a text match instead of reading past the end.
std::string Box(std::size_t index)
{
    const auto& boxes = ui::MessageBoxes();
    return index < boxes.size() ? Utf8(boxes[index].text) : "(none)";
}

// The server's key is self-signed, so whether a connection goes through depends on what the trust
// file holds and on how the message box is answered.
class TrustTest : public CommandTest {
protected:
    testlib::TestServerOptions Options() override { return {.tls = "self-signed", .args = {"--depot"}}; }

    // Runs "info" on a fresh connection; the failure text, or "" on success.
    std::string RunInfo()
    {
        // The connection is built inside the try as well, so a failure while it is made and one
        // from the command both come back as text. A new connection for each call means the key is
        // checked again each time.
        try {
            TarnwickConnection connection(commands.get());
            CommandArgs args(WIDE("info"));
            ResultList results;
            connection.RunCommand(args, results);
            return "";
        } catch (const std::exception& failure) {
            return failure.what();
        }
    }

    // Reads the file again on each call, so a check sees what the last connection left on disk.
    std::string Trusted() const { return testlib::ReadHostFile(server->TrustFile()); }
};

TEST_F(TrustTest, AnUnknownKeyIsShownAndTrustedOnlyWhenTheUserSaysSo)
{
    // The answer is queued before the command runs, because the question comes up while RunInfo is
    // still working. A "no" has to do two things: fail the command and leave the fingerprint out
    // of the trust file.
    ui::ExpectMessageBox(IDNO, u"Do you want to trust this server and connect?");
    EXPECT_THAT(RunInfo(), HasSubstr("The authenticity of"));
    EXPECT_THAT(Box(0), HasSubstr(server->Fingerprint()));
    EXPECT_THAT(Box(0), HasSubstr("is not known"));
    EXPECT_THAT(Trusted(), Not(HasSubstr(server->Fingerprint())));

    ui::ExpectMessageBox(IDYES, u"Do you want to trust this server and connect?");
    EXPECT_EQ(RunInfo(), "");
    EXPECT_THAT(Trusted(), HasSubstr(server->Fingerprint()));

    EXPECT_EQ(RunInfo(), "");  // known now: nothing asked
    // Two boxes in all, the refused one and the accepted one. A third would mean the stored key
    // was not used.
    EXPECT_EQ(ui::MessageBoxes().size(), 2u);
}

TEST_F(TrustTest, AChangedKeyIsReplacedOnlyWhenTheUserSaysSo)
{
    // The first key has to be accepted first: a changed key can only be told from an unknown one
    // when an older one is on file.
    ui::ExpectMessageBox(IDYES, u"trust this server");
    ASSERT_EQ(RunInfo(), "");
    std::string first = server->Fingerprint();
    std::string rotated = server->RotateKey();
    // An assertion that stops the test, since nothing below means much if the key stayed the same.
    ASSERT_NE(rotated, first);

    ui::ExpectMessageBox(IDNO, u"IDENTIFICATION HAS CHANGED");
    EXPECT_THAT(RunInfo(), HasSubstr("IDENTIFICATION HAS CHANGED"));
    // Box 0 was the first question about trust, so the warning about the change is box 1. It must
    // show the new fingerprint, the one the user is asked to accept.
    EXPECT_THAT(Box(1), HasSubstr(rotated));
    // The type also carries the button flags; the mask leaves just the icon bits to compare.
    EXPECT_EQ(ui::MessageBoxes()[1].type & MB_ICONMASK, MB_ICONWARNING);
    EXPECT_THAT(Trusted(), Not(HasSubstr(rotated)));

    ui::ExpectMessageBox(IDYES, u"IDENTIFICATION HAS CHANGED");
    EXPECT_EQ(RunInfo(), "");
    EXPECT_THAT(Trusted(), HasSubstr(rotated));
}

TEST_F(CommandTest, AnUnreachableServerIsShownOnceAndStaysOffLine)
{
    // Nothing listens on the port of a server that has stopped.
    server->Stop();
    ui::ExpectMessageBox(IDOK, u"check $TARNPORT");
    commands->ShowConnectionInfo();
    EXPECT_EQ(ui::Dialogs().size(), 0u);  // no information dialog
    EXPECT_EQ(commands->ServerOnline(), 0);
    // The switch lives in the command object and in the stored settings, and both must be off, or
    // the next start would not agree with this session.
    EXPECT_EQ(StoredSetting(WIDE("ServerOnline")), 0);

    // A second failure in the same action does not switch it back on.
    ui::ExpectMessageBox(IDOK, u"check $TARNPORT");
    commands->ShowError(std::runtime_error("Connect to server failed; check $TARNPORT."));
    EXPECT_EQ(commands->ServerOnline(), 0);
    EXPECT_EQ(StoredSetting(WIDE("ServerOnline")), 0);
}

TEST_F(CommandTest, ServerErrorsBecomeTheExceptionsTextAndHarmlessOnesDoNot)
{
    // One connection serves both commands, so the failure of the first must not leave it unusable
    // for the second.
    TarnwickConnection connection(commands.get());
    ResultList results;
    CommandArgs unknown(WIDE("no-such-command"));
    try {
        connection.RunCommand(unknown, results);
        // ADD_FAILURE records the error and carries on, so the second half of the test still runs.
        ADD_FAILURE() << "an unknown command succeeded";
    } catch (const std::exception& failure) {
        EXPECT_THAT(failure.what(), HasSubstr("Unknown command."));
    }
    // The same connection runs a second command without starting again.
    CommandArgs missing(WIDE("fstat"), WIDE("//depot/none.psd"));
    connection.RunCommand(missing, results);  // "no such file(s)" is harmless
    EXPECT_FALSE(results.Failed());
    // A connection asks for "info" when it starts, before its first command. One "info" after two
    // commands therefore shows that it started once.
    EXPECT_EQ(CommandsSeen("info"), 1);
}

TEST_F(CommandTest, FormFieldsGoOutInTheirOrder)
{
    TarnwickConnection connection(commands.get());
    CommandArgs submit(WIDE("submit"), WIDE("-i"));
    submit.SetField("Change", WIDE("new"));
    submit.SetField("Description", WIDE("two\n\tlines"));
    submit.SetField("Files", WIDE("\n\t//depot/a.psd"));
    ResultList results;
    // InputData reads the arguments of the command being run.
    try {
        // Whether the server takes this change does not matter, so a refusal is swallowed. The run
        // is needed to make submit the command whose fields InputData writes out.
        connection.RunCommand(submit, results);
    } catch (const std::exception&) {
    }
    StrBuf form;
    Error e;
    connection.InputData(&form, &e);
    // Each field is its name, ":", a tab, the value as given and a newline. The value of Files
    // begins with a newline of its own, which is why its first line ends right after the tab.
    EXPECT_EQ(std::string(form.Text()), "Change:\tnew\nDescription:\ttwo\n\tlines\nFiles:\t\n\t//depot/a.psd\n");
}

TEST_F(CommandTest, AFormThatDoesNotParseIsAnError)
{
    TarnwickConnection connection(commands.get());
    CommandArgs args(WIDE("info"));
    ResultList results;
    // Running "info" first makes results the list that the connection fills; the OutputStat call
    // below then adds to it as if the server had sent the form.
    connection.RunCommand(args, results);
    StrBufDict answer;
    answer.SetVar("specdef", "Change;code:201;rq;;Description;code:205;type:text;rq;;");
    answer.SetVar("data", "Change:\tnew\n\nBogus:\tx\n");  // a field the form has not got
    connection.OutputStat(&answer);
    EXPECT_TRUE(results.Failed());

    // A new list, so the failure recorded above cannot carry over into the good case.
    ResultList fresh;
    connection.RunCommand(args, fresh);
    StrBufDict good;
    good.SetVar("specdef", "Change;code:201;rq;;Description;code:205;type:text;rq;;");
    good.SetVar("data", "Change:\tnew\n\nDescription:\n\tone\n");
    connection.OutputStat(&good);
    // Entry 0 is the answer to "info" and entry 1 the parsed form.
    ASSERT_EQ(fresh.Count(), 2);
    StrBuf record;
    fresh.Entry(1)->AppendAsText(record);
    // The parsed fields come first, then the raw text under "data". Description is a text field
    // and keeps its closing newline, so "one" is followed by an empty line, while the one-line
    // Change is not.
    EXPECT_EQ(plugintest::Wide(record),
              u"Change: new\nDescription: one\n\ndata: Change:\tnew\n\nDescription:\n\tone\n\n");
}

// The folder of a document at a drive's root is that root; a folder too
// long for the buffers is refused, and nothing runs anywhere else.
TEST_F(CommandTest, DocumentFoldersAtTheRootAndTooLong)
{
    ResultList results;
    StrBuf root;
    Utf8ToWide(server->Workspace().Win("a.psd").c_str(), root);
    // The refresh tells the command object which document it is working on; EnterDocumentDirectory
    // takes no path and relies on that. The result is not checked, since a.psd need not be in the
    // depot.
    commands->RefreshFileStatus(WideText(root), commands->Status(), &results);
    ASSERT_TRUE(commands->EnterDocumentDirectory());
    WCHAR current[260];
    GetCurrentDirectoryW(260, current);
    EXPECT_EQ(plugintest::FakeDialogs::Utf8(current), server->Workspace().Win());
    // Undoes EnterDocumentDirectory, so the second half starts from the directory that was current
    // before.
    commands->RestoreDirectory();

    // A folder name of 270 characters is by itself longer than the 260 of a Windows path buffer.
    std::string longPath = server->Workspace().Win(std::string(270, 'x') + "\\a.psd");
    StrBuf tooLong;
    Utf8ToWide(longPath.c_str(), tooLong);
    // The first refresh may have sent an fstat already, so the count is compared with this value
    // and not with zero.
    int before = CommandsSeen("fstat");
    ui::ExpectMessageBox(IDOK, u"cannot be used for a Tarn command");
    EXPECT_FALSE(commands->RefreshFileStatus(WideText(tooLong), commands->Status(), &results));
    EXPECT_EQ(CommandsSeen("fstat"), before);
    GetCurrentDirectoryW(260, current);
    EXPECT_EQ(plugintest::FakeDialogs::Utf8(current), server->Workspace().Win());
}

}  // namespace

namespace {

// A server whose "add" answer ends right after "is not under client's root":
// the plug-in's message then names no root and reads nothing past the text.
class ShortAnswer : public CommandTest {
protected:
    // The script covers one connection: its own "discover" and "info" come first, then the add.
    // The JSON text W:\\c.psd stands for a single backslash.
    testlib::TestServerOptions Options() override
    {
        return {.scriptJson = R"([[{"expect": "user-discover"}, {"release": {}},
                                   {"expect": "user-info"}, {"release": {}},
                                   {"expect": "user-add"},
                                   {"send": "client-OutputError", "vars": {"data": "W:\\c.psd is not under client's root"}},
                                   {"release": {}}]])"};
    }
    void SeedWorkspace() override {}  // a scripted server has no depot
};

TEST_F(ShortAnswer, AddOutsideTheRootWithNoRootInTheAnswer)
{
    host.document = "W:\\c.psd";
    ui::ExpectMessageBox(IDOK, u"outside the client root");
    commands->Add();
    // The whole text is compared. It ends in the space after which the root would follow, so stray
    // characters read past the answer would show up here.
    EXPECT_EQ(Box(0), "This file cannot be added to Tarn as it is outside the client root ");
    EXPECT_THAT(dialogs.asked, IsEmpty());
    EXPECT_TRUE(server->Verify());
}

}  // namespace

namespace {

// A server that refuses the user once: the password dialog, then "login" on
// servers that know it, or the password kept for every later command.
class PasswordRefused : public CommandTest {
protected:
    // These two switches choose the script. They are read from SetUp, after construction, so the
    // overrides in the derived fixtures take effect; a call from a constructor would miss them.
    virtual bool OldServer() const { return false; }
    virtual bool Cancelled() const { return false; }

    testlib::TestServerOptions Options() override
    {
        return {.scriptJson = Script(), .args = {"--protocol", OldServer() ? "server2=17" : "server2=54"}};
    }
    void SeedWorkspace() override {}

    // Builds the talk for one connection: an fstat that is refused, then what should follow.
    // Cancelled, it ends there. On a new server "login" comes before the second fstat; on an old
    // one the second fstat follows at once.
    std::string Script() const
    {
        std::string refusal = OldServer() ? "Tarn password (TARNPASSWD) invalid or unset."
                                          : "Your session has expired, please login again.";
        std::string steps = R"({"expect": "user-discover"}, {"release": {}}, {"expect": "user-info"}, {"release": {}},
                               {"expect": "user-fstat"},
                               {"send": "client-OutputError", "vars": {"data": ")" + refusal + R"("}}, {"release": {}})";
        if (Cancelled())
            return "[[" + steps + "]]";
        if (!OldServer())
            steps += R"(, {"expect": "user-login"}, {"release": {}})";
        return "[[" + steps + R"(, {"expect": "user-fstat"},
                                  {"send": "client-FstatInfo", "vars": {"depotFile": "//depot/a.psd"}}, {"release": {}}]])";
    }

    // True when the status was obtained, which here means that the fstat sent after the password
    // succeeded.
    bool Refresh()
    {
        ResultList scratch;
        return commands->RefreshFileStatus(WIDE("//depot/a.psd"), commands->Status(), &scratch);
    }
};

class OldServerRefused : public PasswordRefused {
    bool OldServer() const override { return true; }
};

class PasswordCancelled : public PasswordRefused {
    bool Cancelled() const override { return true; }
};

TEST_F(OldServerRefused, TypedPasswordIsKeptForLaterCommands)
{
    // Just one password is on hand. FakeDialogs removes it when asked and would answer a second
    // question with Cancel, so a password that was not kept could not go unnoticed.
    dialogs.passwords = {"pw-1"};
    EXPECT_TRUE(Refresh());
    EXPECT_THAT(dialogs.asked, ::testing::ElementsAre(HasSubstr("password alice")));
    EXPECT_EQ(plugintest::Wide(commands->Password()), u"pw-1");
    EXPECT_FALSE(commands->LoginMode());
    EXPECT_TRUE(server->Verify());
}

TEST_F(PasswordRefused, ExpiredSessionLogsInAndRunsTheCommandAgain)
{
    dialogs.passwords = {"pw-1"};
    EXPECT_TRUE(Refresh());
    EXPECT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(commands->Password().Length(), 0);  // the ticket is the login's business
    EXPECT_TRUE(server->Verify());
}

TEST_F(PasswordCancelled, TheRefusalIsShown)
{
    // No password is set, so FakeDialogs answers Cancel and the server's own refusal is what the
    // user gets to see.
    ui::ExpectMessageBox(IDOK, u"please login again");
    EXPECT_FALSE(Refresh());
    EXPECT_EQ(dialogs.asked.size(), 1u);
    EXPECT_TRUE(server->Verify());
}

}  // namespace
