// The alternate-sync agent against a fake agent in Python (fake_altsync_agent.py),
// as a child program and over a named pipe. A test-only server call asks the
// agent with the server's message, as the workspace handlers do.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "client/handlers/clientaltsync.h"
#include "client/connection/clientapi.h"
#include "client/connection/clientdispatch.h"
#include "client/clienttestutil.h"
#include "support/base/strbufdict.h"

namespace {

using clienttest::RecordingUser;

// What one client-TestAltSync call saw. The status is -2 when there is no handler and otherwise
// what Request returned: in these tests 0 for success or pass, 1 for a bad or refusing reply, -1
// when the agent could not be asked.
struct Outcome {
    int status = 0;
    int pass = 0;
    std::string members;
    std::string root;
    std::string error;
};

// The dispatch table takes a plain function with no room for a context, so results travel through
// this pointer. It is set only while RunCalls runs; testAltSync must not be called outside that
// time.
std::vector<Outcome>* outcomes = nullptr;

void testAltSync(ClientServices& client, Error* e)
{
    Outcome o;
    // Get yields null when TARNALTSYNC is unset, which is no error.
    ClientAltSyncHandler* handler = ClientAltSyncHandler::Get(&client, e);
    if (!handler) {
        o.status = -2;
    } else {
        StrBufDict result;
        o.status = handler->Request(e, &result, &o.pass);
        o.members = RecordingUser::Fields(&result);
        o.root = handler->GetClientRoot().Text();
    }
    // The error is turned into text and cleared, so it is not left set on return and the script's
    // next call still runs. One outcome is recorded for each call, failed or not.
    if (e->Test()) {
        StrBuf text;
        e->Fmt(text);
        o.error = text.Text();
        e->Clear();
    }
    outcomes->push_back(o);
}

// The null pair ends the table.
const RpcServiceEntry kTestTable[] = {{"client-TestAltSync", ForClient<testAltSync>}, {nullptr, nullptr}};

// Sets a variable for a scope and puts the earlier state back. It keeps the name's pointer and not
// a copy, so the name must outlive the object, as a literal does.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name(name)
    {
        // The old value is copied before SetEnv, which may invalidate the pointer getenv gave.
        // "had" tells a variable that was set but empty from one that was not set, so the
        // destructor knows whether to restore or remove it.
        if (const char* old = std::getenv(name))
            saved = old, had = true;
        testlib::SetEnv(name, value);
    }
    ~ScopedEnv()
    {
        if (had)
            testlib::SetEnv(name, saved);
        else
            testlib::UnsetEnv(name);
    }

private:
    const char* name;
    std::string saved;
    bool had = false;
};

std::string Agent()
{
    return testlib::SourceDir() + "/tests/client/handlers/fake_altsync_agent.py";
}

// The agent's command with its log and replies in dir, the replies given.
std::string AgentCommand(const testlib::TempDir& dir, const std::string& replies, const std::string& more = "")
{
    // The replies stand one to a line, used up in order, also across a restart of the agent.
    // "more" is appended as it is and so has to begin with a space.
    testlib::WriteHostFile(dir.HostPath("replies"), replies);
    return "python3 -S " + Agent() + " --log " + dir.HostPath("log") + " --replies " + dir.HostPath("replies") + more;
}

// Text after the last newline is dropped: "a\nb" gives only "a".
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(text.substr(at, nl - at));
    return lines;
}

// One command whose server calls are the given client-TestAltSync variable
// sets, then the further steps.
std::string Script(const std::vector<std::string>& calls, const std::string& more)
{
    // Each entry of "calls" is a whole JSON object. "more" is pasted in behind the last call and
    // must bring its own leading comma.
    std::string steps = R"({"connections": [[{"expect": "user-altsync"})";
    for (const std::string& vars : calls)
        steps += R"(, {"send": "client-TestAltSync", "vars": )" + vars + "}";
    return steps + more + R"(, {"release": {}}]]})";
}

// Runs the command and destroys the client, which stops the agent.
// With workspaceFile, that file is made first and `after` sees the workspace
// folder before it goes.
std::vector<Outcome> RunCalls(const std::vector<std::string>& calls, RecordingUser& user, std::string* port = nullptr,
                              const std::string& more = "", const std::string& workspaceFile = "",
                              const std::function<void(const std::string&)>& after = {})
{
    std::vector<Outcome> got;
    // Must be set before the command runs, since testAltSync writes through it without a check.
    outcomes = &got;
    clienttest::Scripted s(Script(calls, more));
    if (port)
        *port = s.server.Port();
    // The file's folders are made too, so a nested path such as "root/b/f.txt" works on an empty
    // workspace.
    if (!workspaceFile.empty()) {
        const std::string host = s.server.Workspace().HostPath(workspaceFile);
        std::filesystem::create_directories(std::filesystem::path(host).parent_path());
        testlib::WriteHostFile(host, "x");
    }
    {
        // The inner scope ends the client before anything is looked at: its destruction stops the
        // agent, and only then does the agent's log hold the closing "quit" line.
        Client client;
        // The test call has to be known to the client before Run, or the server's
        // client-TestAltSync would find no function.
        client.GetService()->AddTable(kTestTable);
        ClientApi api(&client);
        clienttest::InitKnownCharset(api);
        Error e;
        api.Run("altsync", &user);
        api.Final(&e);
    }
    s.server.Verify();
    // Called while the scripted server still lives, because the workspace folder goes with it when
    // this function returns.
    if (after)
        after(s.server.Workspace().Host());
    outcomes = nullptr;
    return got;
}

// Ten calls meet ten reply lines, one each. The ninth makes the agent exit without answering, so
// the tenth call has to start a second agent, which goes on with the last line.
TEST(AltSyncAgent, ChildAgentRequestsAndReplies)
{
    testlib::TempDir dir;
    // 4294967296 is 2^32: cut to 32 bits it would be 0 and pass for success, but status 1 is
    // expected, and without a message.
    const char* replies =
        "{\"result\":\"success\",\"checkFile\":\"same\",\"n\":3,\"b\":false,\"f\":1.5,\"o\":{}}\n"
        "{\"result\":\"pass\"}\n"
        "{\"result\":true,\"sync\":\"pass\"}\n"
        "{\"result\":1,\"error\":\"busy\"}\n"
        "{\"result\":2.5}\n"
        "not json\n"
        "{\"result\":\"maybe\"}\n"
        "{\"result\":4294967296}\n"
        "<exit 0>\n"
        "{\"result\":0}\n";
    ScopedEnv agent("TARNALTSYNC", AgentCommand(dir, replies, " --client %TARNCLIENT% --tag %path% --quit-code 7"));
    RecordingUser user;
    std::string port;
    std::vector<Outcome> got = RunCalls(
        {
            R"({"altSync": "check", "path": "C:\\ws\\a b;$(x).txt", "clientRoot": "C:\\ws", "zero": "0",
                "lead": "007", "neg": "-5", "frac": "1.5", "plus": "+5", "blank": " 5", "negzero": "-0",
                "big": "99999999999999999999", "max": "9223372036854775807", "t": "true", "handle": "h",
                "confirm": "ts", "fileRec": "x", "text": "caf\u00e9"})",
            R"({"altSync": "sync", "altSyncVars": "path,type", "path": "p", "type": "text", "other": "no"})",
            R"({"altSync": "sync"})",
            R"({"altSync": "sync"})",
            R"({"altSync": "sync"})",
            R"({"altSync": "sync"})",
            R"({"altSync": "sync"})",
            R"({"altSync": "sync"})",
            R"({"altSync": "sync"})",
            R"({"altSync": "check", "clientRoot": "C:\\other"})",
        },
        user, &port);

    ASSERT_EQ(got.size(), 10u);
    EXPECT_EQ(got[0].status, 0);
    // Only strings, whole numbers and booleans are handed on; "f" (1.5) and "o" (an object) are
    // left out.
    EXPECT_EQ(got[0].members, " b=false checkFile=same n=3 result=success");
    EXPECT_EQ(got[0].root, "C:\\ws");
    EXPECT_EQ(got[1].status, 0);
    EXPECT_EQ(got[1].pass, 1);
    EXPECT_EQ(got[2].status, 0);
    EXPECT_EQ(got[2].pass, 1);
    EXPECT_EQ(got[3].status, 1);
    // A failing reply hands on no members, not even its error text, which goes to the user as a
    // message.
    EXPECT_EQ(got[3].members, "");
    for (int i = 4; i < 9; ++i)
        EXPECT_EQ(got[i].status, 1) << i;
    EXPECT_EQ(got[9].status, 0);  // a new agent was started
    EXPECT_EQ(got[9].root, "C:\\other");
    // Bad replies are shown to the user and leave the Error unset, so the command itself goes on.
    for (const Outcome& o : got)
        EXPECT_EQ(o.error, "");

    // Five messages for six failing calls, as the 2^32 result is refused silently. A fraction such
    // as 2.5 is treated as if "result" were not there.
    const std::vector<std::string> expectMessages = {
        "message 3: AltSync Error: busy",
        "message 3: AltSync Error: JSON response missing 'result' key: {\"result\":2.5}",
        "message 3: AltSync Error: Invalid JSON response: not json",
        "message 3: AltSync Error: JSON response contains invalid 'result' value: {\"result\":\"maybe\"}",
        "message 3: AltSync Error: AltSync agent ended without a reply.",
    };
    std::vector<std::string> messages;
    for (const std::string& line : user.log)
        if (line.rfind("message", 0) == 0)
            messages.push_back(line);
    EXPECT_EQ(messages, expectMessages);

    // Read after RunCalls has returned, so both agents have stopped writing.
    std::vector<std::string> log = Lines(testlib::ReadHostFile(dir.HostPath("log")));
    // One line of arguments and nine requests from the first agent, then arguments, one request
    // and "quit" from the second: 1 + 9 + 3 = 13.
    ASSERT_EQ(log.size(), 13u);
    // The server's value stays one argument, whatever it holds.
    EXPECT_NE(log[0].find(R"("--client", "ws1", "--tag", "C:\\ws\\a b;$(x).txt")"), std::string::npos) << log[0];
    // A value becomes a JSON number only if it is a plain whole number that fits 64 bits: "0",
    // "-5" and the largest one do, while "007", "+5", " 5", "-0", "1.5" and the twenty digits stay
    // strings. "handle", "confirm" and "fileRec" are not passed on.
    EXPECT_EQ(log[1], R"({"altSync":"check","big":"99999999999999999999","blank":" 5","client":"ws1",)"
                      R"("clientRoot":"C:\\ws","frac":"1.5","lead":"007","max":9223372036854775807,"neg":-5,)"
                      R"("negzero":"-0","path":"C:\\ws\\a b;$(x).txt","plus":"+5","port":")" +
                          port + R"(","server":54,"t":true,"text":"café","user":"alice","zero":0})");
    // With altSyncVars only the listed variables are sent, so even altSync is missing; client,
    // port, server and user are added regardless.
    EXPECT_EQ(log[2], R"({"client":"ws1","path":"p","port":")" + port + R"(","server":54,"type":"text","user":"alice"})");
    EXPECT_EQ(log[9], R"({"altSync":"sync","client":"ws1","port":")" + port + R"(","server":54,"user":"alice"})");
    // The agent that left without a reply was replaced by a new one, which
    // the end of the command stopped.
    EXPECT_EQ(log[10].substr(0, 2), "[\"");
    EXPECT_EQ(log[12], R"({"altSync":"quit"})");
}

TEST(AltSyncAgent, OverlongReplyStopsTheAgent)
{
    testlib::TempDir dir;
    // 1100000 bytes exceed the limit of 1048576 (2^20). The agent is given up after that, and the
    // second call succeeds with a new one.
    ScopedEnv agent("TARNALTSYNC", AgentCommand(dir, "<long 1100000>\n{\"result\":\"success\"}\n"));
    RecordingUser user;
    std::vector<Outcome> got = RunCalls({R"({"altSync": "sync"})", R"({"altSync": "sync"})"}, user);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].status, 1);
    EXPECT_EQ(got[1].status, 0);
    EXPECT_NE(std::find(user.log.begin(), user.log.end(),
                        "message 3: AltSync Error: AltSync agent reply longer than 1048576 bytes."),
              user.log.end());
}

TEST(AltSyncAgent, UnsetMissingAndUnstartable)
{
    testlib::TempDir dir;
    RecordingUser user;
    {
        testlib::UnsetEnv("TARNALTSYNC");
        std::vector<Outcome> got = RunCalls({R"({"altSync": "sync"})"}, user);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].status, -2);  // no handler: callers go on without an agent
    }
    {
        ScopedEnv pipes("TARNLINK_PIPES", dir.Host());
        // Nothing listens on this pipe, so there is a handler but no agent behind it.
        ScopedEnv agent("TARNALTSYNC", "pipe:\\\\.\\pipe\\nobody");
        std::vector<Outcome> got = RunCalls({R"({"path": "p"})", R"({"altSync": "sync"})"}, user);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].status, -1);
        // The missing parameter is reported instead of the failed start, so it is checked before
        // the agent is contacted.
        EXPECT_EQ(got[0].error, "Required parameter 'altSync' not set!");
        EXPECT_EQ(got[1].status, -1);
        EXPECT_NE(got[1].error.find("AltSync Error: Failed to start AltSync agent."), std::string::npos)
            << got[1].error;
    }
}

TEST(AltSyncAgent, NamedPipeAgent)
{
    testlib::TempDir dir;
    ScopedEnv pipes("TARNLINK_PIPES", dir.Host());
    // TARNLINK_PIPES maps the pipe's name into dir, so this one is the file "agent" there, where
    // the fake listens.
    ScopedEnv agent("TARNALTSYNC", "pipe:\\\\.\\pipe\\agent");
    const std::string ready = dir.HostPath("ready");
    const std::string fakeCommand = AgentCommand(dir, "{\"result\":0,\"checkFile\":\"differs\"}\n<echo>\n",
                                                 " --pipe " + dir.HostPath("agent") + " --ready " + ready);
    // std::system returns only when the fake ends, hence the thread. It uses fakeCommand by
    // reference, so it must be joined before this function returns.
    std::thread fake([&] { std::system(fakeCommand.c_str()); });
    // A loaded machine can take seconds to start python; the fake gives up
    // on its own when no client comes, so the join below always returns.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(testlib::kWaitSeconds);
    while (!std::filesystem::exists(ready) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!std::filesystem::exists(ready)) {
        // FAIL returns from the test, and destroying a thread that is still joinable would end the
        // whole program.
        fake.join();
        FAIL() << "the fake agent never listened";
    }

    RecordingUser user;
    std::vector<Outcome> got =
        RunCalls({R"({"altSync": "check", "clientRoot": "C:\\ws"})", R"({"altSync": "sync", "n": "1"})"}, user);
    // The client's end inside RunCalls sent "quit", so the fake finishes; after the join its log
    // is complete.
    fake.join();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].status, 0);
    EXPECT_EQ(got[0].members, " checkFile=differs result=0");
    EXPECT_EQ(got[0].root, "C:\\ws");
    EXPECT_EQ(got[1].status, 0);
    // The echo reply returns the request as it arrived, which shows "1" sent as the number 1 over
    // the pipe as well.
    EXPECT_NE(got[1].members.find(R"(request={"altSync":"sync","client":"ws1","n":1,)"), std::string::npos)
        << got[1].members;
    std::vector<std::string> log = Lines(testlib::ReadHostFile(dir.HostPath("log")));
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[3], R"({"altSync":"quit"})");
}

TEST(AltSyncAgent, DeleteKeepsTheAgentsClientRoot)
{
    testlib::TempDir dir;
    ScopedEnv agent("TARNALTSYNC", AgentCommand(dir, "{\"result\":\"success\"}\n"));
    RecordingUser user;
    bool rootKept = false, emptiedGone = false;
    // The check call makes W:\root the agent's client root. The delete then empties "b" and with
    // it "root", and the upward removal must stop at that root. Only the check is counted in
    // "got", as the delete does not go through testAltSync.
    std::vector<Outcome> got = RunCalls(
        {R"({"altSync": "check", "clientRoot": "W:\\root"})"}, user, nullptr,
        R"(, {"send": "client-DeleteFile", "vars": {"path": "W:\\root\\b\\f.txt", "rmdir": "",
                                                     "altSync": "delete", "confirm": "ts-1"}},
           {"expect": "ts-1"})",
        "root/b/f.txt", [&](const std::string& workspace) {
            // Looked up here because the workspace no longer exists once RunCalls has returned.
            emptiedGone = !std::filesystem::exists(workspace + "/root/b");
            rootKept = std::filesystem::exists(workspace + "/root");
        });
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].root, "W:\\root");
    EXPECT_TRUE(emptiedGone);
    EXPECT_TRUE(rootKept);  // emptied too, but the agent's root
}

}  // namespace
