// Client extensions: scripts found through TARNEXTENSIONS, their hooks
// around real commands against the stateful test server, the server's
// switch, the Orvel.Core.Client functions, sign-on, and the limits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "client/connection/clientapi.h"
#include "script/extensions/clientextensions.h"
#include "script/extensions/extension.h"
#include "support/base/error.h"
#include "script/engine/msgs_script.h"
#include "testlib/testlib.h"
#include "testlib/testserver.h"
#include "testlib/errortext.h"

namespace {

using testlib::ErrorText;

// Records what reaches the caller, one line per callback.
class Recorder : public ClientUser {
public:
    // Entries stand in callback order, so a test can compare the whole vector and catch an extra
    // or missing callback, not just a wrong one.
    std::vector<std::string> log;
    // Prompt gives this text as the response; set it before the command runs.
    std::string answer = "typed";

    void HandleError(Error* err) override { log.push_back("error: " + ErrorText(*err)); }
    // Both kinds of message arrive here. A non-info one gets the same "error: " prefix as
    // HandleError, so the log does not show which of the two callbacks delivered an error.
    void Message(Error* err) override { log.push_back((err->IsInfo() ? "message: " : "error: ") + ErrorText(*err)); }
    void OutputInfo(char, const char* text) override { log.push_back(std::string("info: ") + text); }
    void OutputStat(StrDict*) override { log.push_back("stat"); }
    // The length is passed on because the data may hold NUL bytes, where a plain C string would
    // end.
    void OutputBinary(const char* data, int length) override { log.push_back("binary: " + std::string(data, length)); }
    void Prompt(Error* msg, StrBuf& response, int noEcho, Error*) override
    {
        log.push_back("prompt" + std::string(noEcho ? " (no echo): " : ": ") + ErrorText(*msg));
        response.Set(answer.c_str());
    }
    // Compares whole entries, prefix included; part of a line is not a match.
    bool Saw(const std::string& line) const
    {
        for (const auto& l : log)
            if (l == line)
                return true;
        return false;
    }
    std::string All() const
    {
        std::string out;
        for (const auto& l : log)
            out += l + "\n";
        return out;
    }
};

// Extension scripts in a folder of their own, named by an absolute entry.
struct Scripts {
    testlib::TempDir dir{'X'};

    // name.53.lua; a name with a dot in it is taken as the whole file name.
    std::string Add(const std::string& name, const std::string& code)
    {
        const std::string file = name.find('.') == std::string::npos ? name + ".53.lua" : name;
        testlib::WriteHostFile(dir.HostPath(file), code);
        // This is the form in which messages quote a script, so tests build their expected text
        // from it.
        return dir.Win(file);
    }
    // One prefix can take in several scripts: "audit" covers audit-a.53.lua and audit-b.53.lua.
    // With a full file name it gives the same string as Add.
    std::string Entry(const std::string& prefix) const { return dir.Win(prefix); }
};

// A connection with the extension runner installed and the given entries.
// TARNEXTENSIONS is read when the client is made.
struct Extensions {
    // The variable belongs to the whole process, so the destructor removes it before the next test
    // makes a client.
    explicit Extensions(const std::string& entries) { testlib::SetEnv("TARNEXTENSIONS", entries); }
    ~Extensions() { testlib::UnsetEnv("TARNEXTENSIONS"); }
};

struct Connection {
    // Must stay declared before api: members are built in this order, and the variable has to be
    // set by the time the client is made.
    Extensions env;
    ClientApi api;
    Error e;
    // Borrowed from the client object inside api; it is not deleted here and must not be used
    // after this Connection is gone.
    ClientScriptLua* script = nullptr;

    explicit Connection(const std::string& entries) : env(entries)
    {
        // Has to come before the cast below, which is unchecked and relies on the installed runner
        // being a ClientScriptLua. A failure is left in e for the test to look at.
        EnableClientExtensions(api, &e);
        script = static_cast<ClientScriptLua*>(api.GetClientObject()->GetScript());
    }
    // Kept out of the constructor so that tests of the runner alone can call LoadScripts or
    // LoginSSO without any server.
    void Init() { api.Init(&e); }
    void Run(const char* command, ClientUser& user, std::vector<const char*> args = {})
    {
        // The argument vector is a by-value parameter, so the pointers handed over here stay valid
        // until Run returns.
        api.SetArgv(static_cast<int>(args.size()), args.data());
        api.Run(command, &user);
    }
};

// Tests search this record for quoted names such as "user-fstat" to learn whether a command got to
// the server, and read it after Final.
std::string Transcript(const testlib::TestServer& server)
{
    return testlib::ReadHostFile(server.Dir().HostPath("transcript.jsonl"));
}

// One script for all three outcomes: fstat is rejected, depots is answered by the script itself,
// and other commands pass. postCommand reports in a message, so its absence from a log shows that
// it did not run.
const char* const kAudit = R"lua(
local C = Orvel.Core.Client
function preCommand()
  local f = C.GetVar("func")
  if f == "fstat" then return C.Action.FAIL end
  if f == "depots" then
    C.ClientMsg("did " .. f .. " myself: " .. table.concat(C.GetVar("argv"), ",") .. " (" .. C.GetVar("argc") .. ")")
    return C.Action.REPLACE
  end
  return C.Action.PASS
end
function postCommand()
  C.ClientMsg("after " .. C.GetVar("func"))
  return C.Action.PASS
end
)lua";

}  // namespace

// Three commands share one connection but have a recorder each, so the output of one cannot be
// mistaken for that of another.
TEST(ClientExtension, HooksPassFailAndReplaceRealCommands)
{
    testlib::TestServer server({.args = {"--depot"}});
    Scripts scripts;
    const std::string path = scripts.Add("audit", kAudit);
    Connection c(scripts.Entry("audit"));
    c.Init();
    ASSERT_FALSE(c.e.Test()) << ErrorText(c.e);
    ASSERT_EQ(c.script->LoadedCount(), 1);

    Recorder pass, fail, replace;
    c.Run("info", pass);
    EXPECT_TRUE(pass.Saw("stat")) << pass.All();
    // This line comes from postCommand, so the "stat" above and this one show that both the
    // command and the hook after it ran.
    EXPECT_TRUE(pass.Saw("message: Client Extension message (" + path + "): after info")) << pass.All();

    c.Run("fstat", fail, {"//depot/a.psd"});
    // Comparing the full log also shows that a rejected command gets no "after fstat" from
    // postCommand.
    EXPECT_EQ(fail.log, std::vector<std::string>{"error: Command rejected in 'preCommand' by client Extension (" +
                                                 path + ")."});

    c.Run("depots", replace, {"-a", "b"});
    // The two arguments give argv "-a,b" and argc 2. As this is the only entry, a replaced command
    // skips postCommand too.
    EXPECT_EQ(replace.log,
              std::vector<std::string>{"message: Client Extension message (" + path + "): did depots myself: -a,b (2)"});

    EXPECT_EQ(c.api.Final(&c.e), 1);  // the rejected command counts
    const std::string sent = Transcript(server);
    EXPECT_NE(sent.find("\"user-info\""), std::string::npos);
    // Neither name may appear: preCommand decides before the command is sent, for FAIL as well as
    // REPLACE.
    EXPECT_EQ(sent.find("\"user-fstat\""), std::string::npos);
    EXPECT_EQ(sent.find("\"user-depots\""), std::string::npos);
}

// The server's "extensionsEnabled" decides whether the scripts load at all.
TEST(ClientExtension, TheServerSwitchesExtensionsOff)
{
    testlib::TestServer server({.args = {"--depot", "--protocol", "extensionsEnabled=0"}});
    Scripts scripts;
    scripts.Add("audit", kAudit);
    Connection c(scripts.Entry("audit"));
    c.Init();
    ASSERT_FALSE(c.e.Test()) << ErrorText(c.e);
    // Init succeeds all the same; the switch leaves the script unloaded without an error.
    EXPECT_EQ(c.script->LoadedCount(), 0);
    Recorder user;
    // The audit script would reject fstat, so finding it in the transcript proves that the hook
    // did not run.
    c.Run("fstat", user, {"//depot/a.psd"});  // reaches the server
    c.api.Final(&c.e);
    EXPECT_NE(Transcript(server).find("\"user-fstat\""), std::string::npos);
    for (const auto& line : user.log)
        EXPECT_EQ(line.find("Client Extension"), std::string::npos) << line;
}

// What a hook's script sees of the running client: its values, its
// identity in new connections, prompts, and no way to switch extensions.
TEST(ClientExtension, ScriptsReachTheRunningClient)
{
    testlib::TestServer server({.args = {"--depot"}});
    Scripts scripts;
    // The values are joined with "|". Those that may be nil go through tostring, because
    // table.concat raises an error on nil. Any answer but "yes" makes the hook fail the command.
    scripts.Add("look", R"lua(
local C = Orvel.Core.Client
local API = Orvel.Core.TARNAPI
function preCommand()
  local api = API.ClientApi.new()
  C.ClientMsg(table.concat({C.GetVar("func"), C.GetVar("user"), C.GetVar("client"),
                            tostring(C.GetVar("port") == api:GetPort()), api:GetUser(), C.GetVar("ticket"),
                            tostring(C.GetVar("zerosync")), tostring(C.GetVar("anything")),
                            tostring(API.ClientApi.EnableExtensions)}, "|"))
  local answer = C.ClientPrompt("Proceed?", true)
  if answer ~= "yes" then C.ClientError("declined: " .. answer) return C.Action.FAIL end
  return C.Action.PASS
end
)lua");
    Connection c(scripts.Entry("look"));
    // Set before Init; the script gets this value back from GetVar("ticket").
    c.api.SetPassword("s3cret");
    c.Init();
    ASSERT_FALSE(c.e.Test()) << ErrorText(c.e);

    Recorder user;
    user.answer = "no";
    c.Run("info", user);
    const std::string ext = "Client Extension message (" + scripts.Entry("look.53.lua") + "): ";
    // An assertion rather than an expectation, since the next lines index the first three entries.
    ASSERT_GE(user.log.size(), 3u) << user.All();
    // In order: func, user, client, port equal to that of a new ClientApi, that object's user, and
    // the password. The three nils are zerosync (unset for this command), an unknown variable
    // name, and EnableExtensions, which scripts do not have.
    EXPECT_EQ(user.log[0], "message: " + ext + "info|alice|ws1|true|alice|s3cret|nil|nil|nil");
    EXPECT_EQ(user.log[1], "prompt (no echo): Client Extension prompt (" + scripts.Entry("look.53.lua") + "): Proceed?");
    EXPECT_EQ(user.log[2], "error: " + ext + "declined: no");
    // The hook failed the command after the declined prompt, so no result of info arrives.
    EXPECT_FALSE(user.Saw("stat"));

    Recorder agreed;
    agreed.answer = "yes";
    // The same connection asks again: an earlier refusal does not carry over to the next command.
    c.Run("info", agreed);
    EXPECT_TRUE(agreed.Saw("stat")) << agreed.All();
    c.api.Final(&c.e);
}

// ClientMsg, ClientError and ClientPrompt need the user of a running hook:
// elsewhere they raise a Lua error and never reach a missing user.
TEST(ClientExtension, UserFunctionsOutsideAHookRaise)
{
    for (const char* call : {"ClientMsg('x')", "ClientError('x')", "ClientPrompt('x', false)"}) {
        Scripts scripts;
        // The call stands at the top level of the script, so it runs during loading, when there is
        // no command and no user.
        scripts.Add("top", std::string("Orvel.Core.Client.") + call + "\n");
        Connection c(scripts.Entry("top"));
        Error e;
        c.script->LoadScripts(ClientScript::LOAD_NO_ASCENT, &e);
        EXPECT_TRUE(e.CheckId(MsgScript::ScriptRuntimeError)) << call;
        EXPECT_NE(ErrorText(e).find("no command is running"), std::string::npos) << ErrorText(e);
        // A script whose top level raises is not kept as a loaded extension.
        EXPECT_EQ(c.script->LoadedCount(), 0);
    }
}

// What each hook result comes to, with no server: the hooks alone.
TEST(ClientExtension, HookResults)
{
    // The rows show that 1 is FAIL, 2 is PASS and 3 is REPLACE, which postCommand may not return.
    // Other integers are no error: 5 and 0 come out as 0, -4 as itself. A string or table is bad
    // data, while the float 2.0 is treated like a missing return.
    struct Case {
        const char* body;
        const char* hook;
        int action;
        const char* message;  // a part of the message, "" for none
    } cases[] = {
        {"return 2", "preCommand", ClientScript::PASS, ""},
        {"return 3", "preCommand", ClientScript::REPLACE, ""},
        {"return 3", "postCommand", ClientScript::FAIL, "can't return REPLACE for the postCommand hook"},
        {"return 1", "preCommand", ClientScript::FAIL, "Command rejected in 'preCommand'"},
        {"return 5", "preCommand", 0, ""},
        {"return 0", "preCommand", 0, ""},
        {"return -4", "preCommand", -4, ""},
        {"return 'yes'", "preCommand", ClientScript::FAIL, "has a coding error:  Callback returned bad data"},
        {"return {a = 'b', c = 'd'}", "preCommand", ClientScript::FAIL, "Callback returned bad data"},
        {"return", "preCommand", ClientScript::FAIL, "failed:  no return from callback"},
        {"return 2.0", "preCommand", ClientScript::FAIL, "failed:  no return from callback"},
        {"error('boom')", "preCommand", ClientScript::FAIL, "boom"},
    };
    for (const Case& c : cases) {
        Scripts scripts;
        scripts.Add("hook", std::string("function ") + c.hook + "() " + c.body + " end\n");
        Connection conn(scripts.Entry("hook"));
        Error e;
        conn.script->LoadScripts(ClientScript::LOAD_ASCENDING, &e);
        ASSERT_FALSE(e.Test()) << ErrorText(e);
        Recorder user;
        // "info" is only a name here: the hook is called directly and no command is sent.
        ClientScript::Result r = conn.script->Run(c.hook, "info", &user, std::string(c.hook) == "postCommand", &e);
        // The count is of hooks that ran, so it is 1 even when the hook raised an error or
        // returned bad data.
        EXPECT_EQ(r.count, 1) << c.body;
        EXPECT_EQ(r.action, c.action) << c.hook << ": " << c.body;
        if (*c.message)
            EXPECT_NE(ErrorText(e).find(c.message), std::string::npos) << c.body << ": " << ErrorText(e);
        else
            EXPECT_FALSE(e.Test()) << c.body << ": " << ErrorText(e);
        // A count of 0 lets a caller tell a hook that no script defines from one that ran and
        // failed.
        EXPECT_EQ(conn.script->Run("zeroSync", nullptr, &user, true, &e).count, 0);  // not defined
    }
}

// Scripts are loaded in name order; the first one that does not pass ends
// the run, and the message names it.
TEST(ClientExtension, SeveralExtensionsInNameOrder)
{
    Scripts scripts;
    scripts.Add("audit-a", "function preCommand() return 2 end\n");
    const std::string second = scripts.Add("audit-b", "function preCommand() return 1 end\n");
    scripts.Add("audit.lua", "function preCommand() return 1 end\n");     // not an extension script
    scripts.Add("other.53.lua", "function preCommand() return 1 end\n");  // not named by the entry
    // The list has blanks around a comma, an entry that matches nothing and an empty last entry;
    // none of them adds to the two scripts expected below.
    Connection c(scripts.Entry("audit") + " , " + scripts.Entry("nothing\\") + ",");
    Error e;
    c.script->LoadScripts(ClientScript::LOAD_ASCENDING, &e);
    ASSERT_EQ(c.script->LoadedCount(), 2);
    Recorder user;
    ClientScript::Result r = c.script->Run("preCommand", "info", &user, false, &e);
    // Both ran: audit-a returned 2 and passed, then audit-b returned 1 and ended the run.
    EXPECT_EQ(r.count, 2);
    EXPECT_EQ(r.action, ClientScript::FAIL);
    // The parentheses tie the match to the full path, so a message naming audit-a would not do.
    EXPECT_NE(ErrorText(e).find("(" + second + ")"), std::string::npos) << ErrorText(e);
}

// A script that fails to load stops the loading, and extensions loaded
// before it stay.
TEST(ClientExtension, ALoadFailureStopsTheLoading)
{
    Scripts scripts;
    scripts.Add("a1", "function preCommand() return 2 end\n");
    // A syntax error in the middle: a1 is already loaded, a3 is not reached, hence the count of 1.
    scripts.Add("a2", "this is not Lua\n");
    scripts.Add("a3", "function preCommand() return 2 end\n");
    Connection c(scripts.Entry("a"));
    Error e;
    c.script->LoadScripts(ClientScript::LOAD_ASCENDING, &e);
    // Text that does not even compile is reported under the same id as an error at run time.
    EXPECT_TRUE(e.CheckId(MsgScript::ScriptRuntimeError)) << ErrorText(e);
    EXPECT_EQ(c.script->LoadedCount(), 1);
}

// The limits still stop a runaway hook, also one that catches the first
// stop with pcall; the command is not sent.
TEST(ClientExtension, LimitsStopARunawayHook)
{
    // A 0 leaves that limit out of play, so each row tests one limit. Times are in nanoseconds:
    // 1'000'000'000 is the 00:00:01 of the message. Memory is in bytes: 8 << 20 is 8388608.
    struct Case {
        const char* body;
        uint32_t memory;
        int64_t time;
        const char* message;
    } cases[] = {
        {"while true do end", 0, 1'000'000'000, "Script ran over time limit of 00:00:01."},
        {"pcall(function() while true do end end) while true do end", 0, 1'000'000'000,
         "Script ran over time limit of 00:00:01."},
        {"local t = {} while true do t[#t + 1] = string.rep('x', 4096) .. #t end", 8 << 20, 0,
         "Script ran over memory limit of 8388608 bytes."},
        {"local t = {} pcall(function() while true do t[#t + 1] = string.rep('x', 4096) .. #t end end) "
         "while true do t[#t + 1] = {} end",
         8 << 20, 0, "Script ran over memory limit of 8388608 bytes."},
    };
    testlib::TestServer server({.args = {"--depot"}});
    for (const Case& k : cases) {
        Scripts scripts;
        scripts.Add("runaway", std::string("function preCommand() ") + k.body + " end\n");
        Connection c(scripts.Entry("runaway"));
        c.Init();
        // Guards the index 0 below; without a loaded script there would be no element to refer to.
        ASSERT_EQ(c.script->LoadedCount(), 1) << ErrorText(c.e);
        ExtensionClient& ext = *c.script->Loaded()[0];
        // The limits are set after Init has loaded the script, so they act on the hook.
        ext.SetMemoryLimit(k.memory);
        ext.SetTimeLimit(k.time);
        Recorder user;
        c.Run("info", user);
        EXPECT_TRUE(ext.Cancelled());
        // The single entry is the limit message. Had info been sent, its "stat" would be in the
        // log as well.
        ASSERT_EQ(user.log.size(), 1u) << user.All();
        EXPECT_NE(user.log[0].find(k.message), std::string::npos) << user.log[0];
        EXPECT_NE(user.log[0].find("Client Extension ("), std::string::npos) << user.log[0];
        c.api.Final(&c.e);
    }
}

// Single sign-on through the extension that TARNLOGINSSO names.
TEST(ClientExtension, LoginSSO)
{
    Scripts scripts;
    // The returned text joins all four parameters, so one comparison checks that each arrived. The
    // data value selects the outcome: a refusal, a wrong return type, or a call that needs a user.
    scripts.Add("sso", R"lua(
function loginSSO(count, words, vars, data)
  if data == "refuse" then return false end
  if data == "bad" then return "not a boolean" end
  if data == "msg" then Orvel.Core.Client.ClientMsg("x") end
  return true, table.concat({count, table.concat(words, "+"), vars.user, data}, "|")
end
)lua");
    // A decoy that also defines loginSSO; "wrong one" would show up in the result if it were
    // picked.
    scripts.Add("sso-not-named", "function loginSSO() return true, 'wrong one' end\n");
    Connection c(scripts.Entry("sso-not"));  // not taken for sign-on
    const std::vector<std::string> words = {"-a", "b c"};
    const std::map<std::string, std::string> vars = {{"user", "alice"}};

    // For "token" the words "-a" and "b c" become "-a+b c". The leading 3 is the count as passed
    // to LoginSSO, which is not derived from the two words. A plain refusal fails without an
    // error, unlike the last two rows.
    struct Case {
        const char* data;
        ClientScript::SignOn outcome;
        const char* result;
        const char* message;
    } cases[] = {
        {"token", ClientScript::SSO_PASS, "3|-a+b c|alice|token", ""},
        {"refuse", ClientScript::SSO_FAIL, "", ""},
        {"bad", ClientScript::SSO_FAIL, "", "Lua runtime error:  loginSSO: loginSSO must return a boolean"},
        {"msg", ClientScript::SSO_FAIL, "", "no command is running"},
    };
    for (const Case& k : cases) {
        Error e;
        StrBuf result;
        // The dot at the end of "sso." matters: this prefix matches sso.53.lua but not
        // sso-not-named.53.lua.
        EXPECT_EQ(c.script->LoginSSO(StrView(scripts.Entry("sso.").c_str()), StrView(k.data), result, 3, words, vars,
                                     &e),
                  k.outcome)
            << k.data;
        // On failure the result stays empty, so no partial text is left for the caller.
        EXPECT_STREQ(result.Text(), k.result);
        if (*k.message)
            EXPECT_NE(ErrorText(e).find(k.message), std::string::npos) << ErrorText(e);
        else
            EXPECT_FALSE(e.Test()) << ErrorText(e);
    }

    Error e;
    StrBuf result;
    // No matching script is an outcome of its own, not a failure, and sets no error.
    EXPECT_EQ(c.script->LoginSSO(StrView(scripts.Entry("none").c_str()), StrView("x"), result, 1, words, vars, &e),
              ClientScript::SSO_NO_EXTENSION);
    EXPECT_FALSE(e.Test());
}

// TARNEXTENSIONS set in a configuration file is not taken: only the
// environment, the environment file and the registry name extensions.
TEST(ClientExtension, NotFromAConfigurationFile)
{
    testlib::TestServer server({.args = {"--depot"}});
    const std::string config = server.Workspace().HostPath(".tarnconfig");
    // The old content is read back and kept, so the new line is added to the configuration rather
    // than replacing it.
    testlib::WriteHostFile(config, testlib::ReadHostFile(config) + "TARNEXTENSIONS=audit\n");
    // The named script does exist, so a missing file cannot be the reason for the empty search
    // paths.
    testlib::WriteHostFile(server.Workspace().HostPath("audit.53.lua"), "function preCommand() return 1 end\n");
    // A value inherited from the environment would supply paths and hide what is tested.
    testlib::UnsetEnv("TARNEXTENSIONS");
    // Made only now, because the client reads its settings on construction.
    ClientApi api;
    EXPECT_FALSE(api.GetClientObject()->GetScript()->HasSearchPaths());
}

// A "saved" message with "zerosync" runs the extensions' "zeroSync" hook;
// once an extension handled it, TARNZEROSYNC does not run.
TEST(ClientExtension, ZeroSyncHook)
{
    // The exchange is fixed: after user-client the server sends one message that carries both the
    // saved text and the zerosync value.
    testlib::TestServer server({.scriptJson = R"json({"connections": [[
        {"expect": "user-discover"}, {"release": {}},
        {"expect": "user-client"},
        {"send": "client-Message", "vars": {"zerosync": "token-1"},
         "error": {"messages": [{"id": "MsgServer::DomainSaved"}], "args": {"domainType": "Client", "domainName": "ws1"}}},
        {"release": {}}
    ]]})json"});
    Scripts scripts;
    const std::string path = scripts.Add("zero", R"lua(
local C = Orvel.Core.Client
function zeroSync() C.ClientMsg("zero " .. C.GetVar("zerosync")) return C.Action.PASS end
)lua");
    const std::string ran = scripts.dir.HostPath("ran.txt");
    // The command leaves a file behind if it runs, which makes its absence checkable below.
    testlib::SetEnv("TARNZEROSYNC", "touch " + ran);
    Connection c(scripts.Entry("zero"));
    c.Init();
    ASSERT_FALSE(c.e.Test()) << ErrorText(c.e);
    Recorder user;
    c.Run("client", user);
    testlib::UnsetEnv("TARNZEROSYNC");
    // The order counts: the user sees the saved message first, then the hook's, which reads
    // "token-1" through GetVar.
    EXPECT_EQ(user.log, (std::vector<std::string>{"message: Client ws1 saved.",
                                                  "message: Client Extension message (" + path + "): zero token-1"}));
    EXPECT_FALSE(std::filesystem::exists(ran));
    // Zero errors: running the hook in place of the command does not count against the client.
    EXPECT_EQ(c.api.Final(&c.e), 0);
    EXPECT_TRUE(server.Verify());
}
