// The Open From and Check In dialogs against the stateful test server: the
// answers the dialogs parse ("depots", "dirs -C", "fstat" of a folder and of
// a protected one, "change -o", "jobspec -o") come from the server itself,
// through a bare connection of the client library.
#include <stdexcept>

#include "client/connection/clientapi.h"
#include "client/connection/clientuser.h"
#include "plugin/dialogs/checkindialog.h"
#include "plugin/dialogs/depotbrowser.h"
#include "plugin/host/pluginsettings.h"
#include "plugin/dialogs/filetypefilters.h"
#include "plugin/host/resources.h"
#include "plugin/dialogs/fakeserver.h"
#include "plugin/plugintest.h"
#include "testlib/testserver.h"

using plugintest::Wide;
namespace ui = platform::ui;

namespace {

// One connection, its answers collected as the plug-in's connection does.
class ServerConnection final : public DialogConnection, public ClientUser {
public:
    // Final is called only after an Init that succeeded; a connection that ran no command, or
    // failed to connect, has nothing to close.
    ~ServerConnection() override
    {
        if (initialised) {
            Error e;
            api.Final(&e);
        }
    }

    // Connects on the first command and reuses the connection afterwards. The library calls the
    // Output methods while Run is under way, and they fill the caller's list, so receiver must be
    // set first. An answer that counts as failed is thrown as an exception carrying the joined
    // text.
    void RunCommand(CommandArgs& args, ResultList& results) override
    {
        receiver = &results;
        results.Clear();
        if (!initialised) {
            // Set once, ahead of Init. The "tag" setting asks for tagged answers, which are the
            // ones that arrive in OutputStat.
            api.SetProtocol("tag");
            api.SetProtocol("api", "57");
            api.SetCharset("none");
            Error e;
            api.Init(&e);
            if (e.Test())
                throw std::runtime_error("Init failed");
            initialised = true;
        }
        api.SetArgv(args.Argc(), args.Argv());
        api.Run(args.CommandName(), this);
        // The list decides what a failure is: errors it takes as harmless, such as "no such
        // file(s)", stay in the results and nothing is thrown.
        if (results.Failed()) {
            StrBuf text;
            WideToUtf8(results.Text(), text);
            throw std::runtime_error(text.Text());
        }
    }

    // Reads the level the server reported, or 0 if there is none. Run a command first, as the
    // connection is not made before that.
    int Level()
    {
        const char* level = api.GetProtocol("server2");
        return level ? std::atoi(level) : 0;
    }

    void OutputInfo(char level, const char* text) override { receiver->AddInfo(level, text); }
    void OutputError(const char* text) override { receiver->AddError(text); }
    void OutputStat(StrDict* dict) override { receiver->AddStat(*dict); }

private:
    ClientApi api;
    bool initialised = false;
    // Borrowed from the caller of RunCommand and replaced by each new command; it is null until
    // the first one.
    ResultList* receiver = nullptr;
};

// Gives a fresh connection for each request and keeps no pointer to it, so whoever asked has to
// delete it. Syncing is refused, since the dialogs tested here do not need it.
class Connections final : public ConnectionSource {
public:
    DialogConnection* NewConnection() override { return new ServerConnection; }
    bool SyncFile(const WCHAR*, bool) override { return false; }
};

class ServerDialogTest : public plugintest::UiTest {
protected:
    // Fills the server with the state both tests build on: a protected folder with files at two
    // depths, two depots, two files opened by alice, and one open and one closed job.
    void Seed(testlib::TestServer& server)
    {
        std::string seed = R"({"op": "seed", "state": {
            "files": {
                "//depot/a.psd": [{"content": "one", "type": "binary+l", "user": "bob", "desc": "first"}],
                "//depot/b.psd": [{"content": "two", "type": "binary", "user": "bob", "desc": "second"}],
                "//depot/images/sky.psd": [{"content": "sky", "type": "binary", "user": "bob", "desc": "sky"}],
                "//depot/secret/plan.psd": [{"content": "p", "type": "binary", "user": "bob", "desc": "plan"}],
                "//depot/secret/sub/x.psd": [{"content": "x", "type": "binary", "user": "bob", "desc": "x"}]},
            "protected": ["//depot/secret/..."],
            "depots": [{"name": "depot", "type": "local", "map": "depot/...", "desc": "Default depot"},
                       {"name": "spare", "type": "local", "map": "spare/...", "desc": "Spare"}],
            "opened": [{"client": "ws1", "depotFile": "//depot/a.psd", "user": "alice", "action": "edit"},
                       {"client": "ws1", "depotFile": "//depot/b.psd", "user": "alice", "action": "edit"}],
            "jobs": {"job1": {"status": "open", "description": "Fix the sky", "user": "alice"},
                     "job2": {"status": "closed", "description": "Old", "user": "alice"}}}})";
        // The line breaks all lie between JSON tokens, so a space in their place changes nothing.
        for (char& c : seed)
            c = c == '\n' ? ' ' : c;  // one control command per line
        std::string reply = server.Control(seed);
        // On failure this leaves Seed only; the calling test carries on with an unseeded server.
        ASSERT_EQ(reply.find("error"), std::string::npos) << reply;
    }

    // Returns the first column in display order, which lets a test check the sorting along with
    // the names.
    static std::vector<std::u16string> Names(HWND d)
    {
        std::vector<std::u16string> names;
        for (auto& row : ui::ListViewRows(GetDlgItem(d, IDC_BROWSER_LIST)))
            names.push_back(row[0]);
        return names;
    }
};

}  // namespace

TEST_F(ServerDialogTest, OpenFromBrowsesTheDepotAndAProtectedFolder)
{
    testlib::TestServer server({.args = {"--depot"}});
    Seed(server);
    PluginSettings settings(WIDE("Tarnlink-Photoshop"));
    FileTypeFilterList types;
    types.Add(WIDE("All Files (*.*)"));
    Connections connections;
    ui::ExpectDialog(IDD_DEPOT_BROWSER,
                     {ui::Inspect([](HWND d) {
                          EXPECT_EQ(ui::ComboEntries(GetDlgItem(d, IDC_LOOK_IN)),
                                    (std::vector<std::u16string>{u"depot", u"spare"}));
                          // Folders come before files, each group by name, so a.psd is row 2, and
                          // the double-clicks on rows 1 and 0 open "secret" and "images".
                          EXPECT_EQ(Names(d), (std::vector<std::u16string>{u"images", u"secret", u"a.psd", u"b.psd"}));
                          auto rows = ui::ListViewRows(GetDlgItem(d, IDC_BROWSER_LIST));
                          EXPECT_EQ(rows[2], (std::vector<std::u16string>{u"a.psd", u"0", u"*", u"1", u"binary+l",
                                                                          u"you"}));  // opened here, exclusive
                      }),
                      ui::DoubleClick(IDC_BROWSER_LIST, 1), ui::Inspect([](HWND d) {
                          // Its files are protected: the folders still show.
                          EXPECT_EQ(Names(d), (std::vector<std::u16string>{u"sub"}));
                          EXPECT_TRUE(IsWindow(d));
                      }),
                      ui::Toolbar(IDC_UP_TOOLBAR, IDM_UP_ONE_LEVEL), ui::DoubleClick(IDC_BROWSER_LIST, 0),
                      ui::Inspect([](HWND d) { EXPECT_EQ(Names(d), (std::vector<std::u16string>{u"sky.psd"})); }),
                      ui::Click(IDCANCEL)});
    DepotBrowserDialog dialog(nullptr, settings, &types, connections);
    // Cancel ends the dialog with 0, as no file was chosen.
    EXPECT_EQ(dialog.Run(Instance(), nullptr), 0);
}

// The new-change form and the jobspec as the server gives them, at a level
// below 22 (no on-submit choice) and at 22.
TEST_F(ServerDialogTest, CheckInFormAndJobStatusesByServerLevel)
{
    testlib::TestServer server({.args = {"--depot"}});
    Seed(server);
    // The level is set before the connection is made, and each pass has a connection of its own,
    // so that it meets the server at the new level.
    for (int level : {21, 22}) {
        server.Control(R"({"op": "set-level", "level": )" + std::to_string(level) + "}");
        ServerConnection connection;
        ResultList info, form;
        // The "info" answer itself is not used: the command makes the connection, so that Level
        // has a value to return.
        CommandArgs infoArgs(WIDE("info"));
        connection.RunCommand(infoArgs, info);
        ASSERT_EQ(connection.Level(), level);
        CommandArgs change(WIDE("change"), WIDE("-o"));
        connection.RunCommand(change, form);
        bool onSubmit = connection.Level() >= 22;
        ui::ExpectDialog(
            IDD_CHECK_IN,
            {ui::Inspect([&](HWND d) {
                 auto jobs = ui::ListViewRows(GetDlgItem(d, IDC_JOBS));
                 // The seed holds two jobs, but job2 is closed and must not be offered.
                 ASSERT_EQ(jobs.size(), 1u);  // open jobs only
                 EXPECT_EQ(jobs[0][0], u"job1 - Fix the sky");
                 // The dialog puts "(default)" ahead of the statuses from the jobspec, so index 3,
                 // selected below, is "closed".
                 EXPECT_EQ(ui::ComboEntries(GetDlgItem(d, IDC_JOB_STATUS)),
                           (std::vector<std::u16string>{u"(default)", u"open", u"suspended", u"closed"}));
                 auto files = ui::ListViewRows(GetDlgItem(d, IDC_FILES));
                 ASSERT_EQ(files.size(), 2u);
                 // All files of the form are listed, not just the one the dialog was opened for.
                 EXPECT_EQ(files[1][0], u"//depot/b.psd");
                 EXPECT_EQ(IsWindowVisible(GetDlgItem(d, IDC_ON_SUBMIT)) != 0, onSubmit);
             }),
             ui::CheckItem(IDC_JOBS, 0, true), ui::Select(IDC_JOB_STATUS, 3), ui::SetCheck(IDC_KEEP_CHECKED_OUT, true),
             ui::Type(IDC_DESCRIPTION, u"Sky"), ui::Click(IDOK)});
        CheckInDialog dialog(nullptr, connection, form, WIDE("//depot/a.psd"), 1, onSubmit);
        EXPECT_EQ(dialog.Run(Instance(), nullptr), 1);
        // The steps tick no file, so a.psd alone is chosen because its path was passed to the
        // dialog. Each entry stands on its own line behind a tab, as a multi-line form field
        // expects.
        EXPECT_EQ(Wide(dialog.Files()), u"\n\t//depot/a.psd");
        // Only the ticked job is returned, followed by the status chosen for it.
        EXPECT_EQ(Wide(dialog.Jobs()), u"\n\tjob1 closed");
        // Keeping the files checked out adds "+reopen" to the option. Below level 22 the choice is
        // hidden and the option is null, so a caller must test it before use.
        if (onSubmit)
            EXPECT_EQ(Wide(dialog.SubmitOption()), u"submitunchanged+reopen");
        else
            EXPECT_EQ(dialog.SubmitOption(), nullptr);
    }
}
