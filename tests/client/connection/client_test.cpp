// The client connection against the scripted test server over TCP: what it
// sends, how it settles the character set, its queue of commands, its end.
#include <gtest/gtest.h>

#include <cstdlib>

#include "client/connection/clientapi.h"
#include "client/clienttestutil.h"
#include "support/base/debug.h"
#include "testlib/tracecapture.h"
#include "support/env/enviro.h"
#include "client/connection/msgs_client.h"
#include "net/msgs_net.h"
#include "net/msgs_server.h"
#include "support/base/msgs_support.h"

namespace {

using clienttest::RecordingUser;
using testlib::TestServer;

using clienttest::Scripted;

using clienttest::InitKnownCharset;

// Both commands run over one connection, and the script expects the protocol message once, ahead
// of the first of them. The second step wants extra to be absent, although the test never clears
// it: a variable given with SetVar serves the next Run and is then gone.
TEST(ClientConnection, SendsProtocolThenCommandWithIdentityInOrder)
{
    // The host, cwd and locale entries stand in the order lists without an expected value, because
    // what they hold depends on the machine that runs the test. Only their place among the other
    // variables is checked.
    Scripted s(R"({"connections": [[
        {"expect": "protocol", "vars": {"cmpfile": "", "altSync": "", "client": "100", "port": {"present": true}},
         "order": ["cmpfile", "altSync", "client", "host", "port"]},
        {"expect": "user-info", "args": ["-s"],
         "vars": {"user": "alice", "client": "ws1", "os": "NT", "prog": "tester", "version": "1.2",
                  "utf8bom": "1", "clientCase": {"pattern": "[0-2]"}, "unicode": {"absent": true},
                  "progress": {"absent": true}, "extra": "x"},
         "order": ["client", "cwd", "host", "os", "locale", "user", "utf8bom", "clientCase"]},
        {"release": {}},
        {"expect": "user-info", "vars": {"extra": {"absent": true}}},
        {"release": {}}
    ]]})");
    ClientApi api;
    InitKnownCharset(api);
    api.SetProg("tester");
    api.SetVersion("1.2");
    const char* argv[] = {"-s"};
    api.SetArgv(1, argv);
    api.SetVar("extra", "x");
    RecordingUser user;
    api.Run("info", &user);
    api.Run("info", &user);
    Error e;
    EXPECT_EQ(api.Final(&e), 0) << e.GetErrorCount();
    EXPECT_EQ(user.finished, 2);
    EXPECT_TRUE(s.server.Verify());
}

// No character set is given here, so Init has to ask the server. Each pass starts a server of its
// own and points the environment at that server's files, which keeps the result stored by one pass
// out of the next.
TEST(ClientConnection, DiscoverSettlesTheCharsetOnceAndStoresIt)
{
    struct Case {
        std::vector<std::string> args;
        const char* stored;
    } cases[] = {
        {{}, "auto"},
        {{"--protocol=-unicode"}, "none"},
        {{"--discover=unknown"}, "auto"},
    };
    for (const Case& c : cases) {
        TestServer server({.args = c.args});
        clienttest::FilesOnHostDrive(server);
        {
            // The inner scope ends the connection and destroys the ClientApi before the enviro
            // file is read and the server is stopped.
            ClientApi api;
            Error e;
            api.Init(&e);
            EXPECT_FALSE(e.Test()) << c.stored;
            EXPECT_EQ(api.GetErrors(), 0);
            EXPECT_EQ(std::string(api.GetCharset().Text()), c.stored);
            api.Final(&e);
        }
        const std::string enviro = testlib::ReadHostFile(server.EnviroFile());
        // The setting is stored under a name that holds the server's port, so servers on different
        // ports keep separate character sets. For the second case the file must hold TARN_, the
        // port, and then _CHARSET=none.
        EXPECT_NE(enviro.find("TARN_" + server.Port() + "_CHARSET=" + c.stored), std::string::npos) << enviro;
        EXPECT_EQ(server.Stop(), 0);
    }
}

// The first pass only runs Init and Final, which is enough to store the character set. The second
// connection in the script has no user-discover step, so a client that asked again would fail its
// first expect.
TEST(ClientConnection, SecondInitAgainstTheSamePortSkipsDiscover)
{
    Scripted s(R"({"connections": [
        [{"expect": "user-discover"}, {"release": {}}],
        [{"expect": "user-info"}, {"release": {}}]
    ]})");
    for (int i = 0; i < 2; ++i) {
        ClientApi api;
        Error e;
        api.Init(&e);
        ASSERT_FALSE(e.Test());
        if (i == 1) {
            RecordingUser user;
            api.Run("info", &user);
        }
        api.Final(&e);
    }
    EXPECT_TRUE(s.server.Verify());
}

// The script reads b, c and d before it answers any of them. If RunTag waited for b as it does for
// a, the client would wait for an answer that the server holds back until c arrives, and the test
// would hang.
TEST(ClientConnection, ThreeCommandsInFlightReachTheirOwnUsers)
{
    Scripted s(R"({"connections": [[
        {"expect": "user-a"}, {"release": {}},
        {"expect": "user-b"}, {"expect": "user-c"}, {"expect": "user-d"},
        {"send": "client-OutputInfo", "vars": {"data": "for b"}}, {"release": {}},
        {"send": "client-OutputInfo", "vars": {"data": "for c"}}, {"release": {}},
        {"send": "client-OutputInfo", "vars": {"data": "for d"}}, {"release": {}}
    ]]})");
    ClientApi api;
    InitKnownCharset(api);
    Client* client = api.GetClientObject();
    RecordingUser a, b, c, d;
    client->RunTag("a", &a);  // the first command is waited for at once
    EXPECT_EQ(a.finished, 1);
    client->RunTag("b", &b);
    client->RunTag("c", &c);
    client->RunTag("d", &d);
    EXPECT_EQ(b.finished + c.finished + d.finished, 0);  // all three in flight
    // A null tag waits for everything still queued. The answers carry no tag of their own in the
    // script, so they are matched to the users by order: each release ends the oldest command in
    // flight.
    client->WaitTag(nullptr);
    EXPECT_EQ(b.log, std::vector<std::string>{"info 0: for b"});
    EXPECT_EQ(c.log, std::vector<std::string>{"info 0: for c"});
    EXPECT_EQ(d.log, std::vector<std::string>{"info 0: for d"});
    EXPECT_EQ(b.finished + c.finished + d.finished, 3);
    Error e;
    EXPECT_EQ(api.Final(&e), 0);
    EXPECT_TRUE(s.server.Verify());
}

// The server names the statistics function in its protocol message, and the client calls it when a
// release arrives. The script places the ts-stats step between the release of a and the command b,
// and has none after b or c.
TEST(ClientConnection, ReleaseSendsTheStatisticsOnlyWhenCountersMoved)
{
    Scripted s(R"({"protocol": {"clientStatsFunc": "ts-stats"}, "connections": [[
        {"expect": "user-a"}, {"release": {}},
        {"expect": "ts-stats", "vars": {"sendFileCount": "3", "recvFileBytes": "70",
                                        "recvFileCount": {"absent": true}}},
        {"expect": "user-b"}, {"release": {}},
        {"expect": "user-c"}, {"protocol": {"clientStatsFunc": null}}, {"release": {}}
    ]]})");
    ClientApi api;
    InitKnownCharset(api);
    Client* client = api.GetClientObject();
    RecordingUser user;
    // The counters are set by hand, with no file transferred. The 3 and the 70 must arrive as
    // text, while recvFileCount is still 0 and must be left out of the call. Once sent, the
    // counters start again from 0.
    client->sendFileCount = 3;
    client->recvFileBytes = 70;
    api.Run("a", &user);
    EXPECT_EQ(client->sendFileCount, 0);
    api.Run("b", &user);  // every counter 0: no statistics call
    client->recvFileCount = 2;
    api.Run("c", &user);  // a protocol without the name empties it: counters stay
    EXPECT_EQ(client->recvFileCount, 2);
    Error e;
    EXPECT_EQ(api.Final(&e), 0);
    EXPECT_TRUE(s.server.Verify());
}

// GetProtocol hands back the text of a value, or null, while the Client fields hold numbers: the
// scripted "5" for xfiles reads as 5, and unicode, which is null in the script, reads as 0. The
// values are looked at after Run, when the server has answered.
TEST(ClientConnection, ProtocolValuesAreReadFromTheServer)
{
    Scripted s(R"({"protocol": {"server2": "41", "xfiles": "5", "security": "2", "nocase": null,
                                "unicode": null, "extensionsEnabled": null}, "connections": [[
        {"expect": "user-a"}, {"release": {}}
    ]]})");
    ClientApi api;
    InitKnownCharset(api);
    RecordingUser user;
    api.Run("a", &user);
    Client* client = api.GetClientObject();
    EXPECT_STREQ(api.GetProtocol("server2"), "41");
    EXPECT_STREQ(api.GetProtocol("security"), "2");
    EXPECT_EQ(api.GetProtocol("nocase"), nullptr);  // null, not "0"
    EXPECT_STREQ(api.GetProtocol("extensionsEnabled"), "1");
    EXPECT_EQ(client->xfiles, 5);
    EXPECT_EQ(client->unicode, 0);
    Error e;
    api.Final(&e);
    EXPECT_TRUE(s.server.Verify());
}

// The first client-OutputInfo has a level but no data. The failure gathers three messages in one
// Error: the missing parameter, the operation that failed and the fatal client error. They reach
// the user in a single HandleError call, so the log has one line, and Finished is still called
// once.
TEST(ClientConnection, MissingRequiredVariableEndsTheCommandThroughTheErrorHandler)
{
    Scripted s(R"({"connections": [[
        {"expect": "user-a"}, {"send": "client-OutputInfo", "vars": {"level": "1"}},
        {"send": "client-OutputInfo", "vars": {"data": "never shown"}}, {"release": {}}
    ]]})");
    ClientApi api;
    InitKnownCharset(api);
    RecordingUser user;
    api.Run("a", &user);
    ASSERT_EQ(user.log.size(), 1u);
    EXPECT_TRUE(user.lastError.CheckId(MsgSupport::ParamMissing));
    EXPECT_TRUE(user.lastError.CheckIds(MsgNet::RpcOperationFailed));
    EXPECT_TRUE(user.lastError.CheckIds(MsgClient::FatalClientError));
    EXPECT_NE(user.log[0].find("Required parameter 'data' not set!"), std::string::npos);
    EXPECT_NE(user.log[0].find("Operation 'client-OutputInfo' failed."), std::string::npos);
    EXPECT_EQ(user.finished, 1);
    Error e;
    EXPECT_EQ(api.Final(&e), 1);
    s.server.Stop();  // the script's last steps never ran
}

// The two scripted messages differ in their text and in the warning variable, and that variable
// keeps the first out of the count that Final returns. Each command has its own connection in the
// script, so each pass needs a new ClientApi.
TEST(ClientConnection, FinalCountsErrorsButNotWarnings)
{
    Scripted s(R"({"connections": [[
        {"expect": "user-warn"}, {"send": "client-OutputError", "vars": {"data": "careful", "warning": ""}},
        {"release": {}}
    ], [
        {"expect": "user-fail"}, {"send": "client-OutputError", "vars": {"data": "broken"}}, {"release": {}}
    ]]})");
    for (const char* command : {"warn", "fail"}) {
        ClientApi api;
        InitKnownCharset(api);
        RecordingUser user;
        api.Run(command, &user);
        Error e;
        EXPECT_EQ(api.Final(&e), std::string(command) == "fail" ? 1 : 0) << command;
    }
    EXPECT_TRUE(s.server.Verify());
}

TEST(ClientConnection, DisconnectMidCommandReachesTheUserAndBreaksTheConnection)
{
    Scripted s(R"({"connections": [[
        {"expect": "user-a"}, {"send": "client-OutputInfo", "vars": {"data": "half"}}, {"fault": "disconnect"}
    ]]})");
    ClientApi api;
    InitKnownCharset(api);
    RecordingUser user;
    api.Run("a", &user);
    ASSERT_EQ(user.log.size(), 2u);
    EXPECT_EQ(user.log[0], "info 0: half");
    // Looking backwards from position 0 makes this a test of how the line starts. The prefix shows
    // that the broken connection was reported through Message; HandleError would have logged a
    // line starting with "error: ".
    EXPECT_EQ(user.log[1].rfind("message ", 0), 0u) << user.log[1];
    EXPECT_EQ(user.finished, 1);
    EXPECT_EQ(api.IsConnectionBroken(), 1);
    Error e;
    EXPECT_EQ(api.Final(&e), 1);
    EXPECT_TRUE(e.Test());
    EXPECT_TRUE(s.server.Verify());
}

// Calls made too early or too late are reported to the user and counted, and do not crash. The
// count covers calls without a user as well: Final returns 0 after a, then b and c add one error
// each, which makes the 2 at the end.
TEST(ClientConnection, OutOfOrderCallsAreProgrammingErrors)
{
    RecordingUser user;
    {
        Client client;
        client.RunTag("a", &user);
        EXPECT_TRUE(user.lastError.CheckId(MsgClient::ProgrammingError));
        EXPECT_NE(user.log.back().find("RunTag() before Init()"), std::string::npos);
        EXPECT_EQ(client.GetErrors(), 1);
    }
    Scripted s(R"({"connections": [[{"expect": "user-a"}, {"release": {}}]]})");
    ClientApi api;
    InitKnownCharset(api);
    api.Run("a", nullptr);  // a null user is stood in for
    Error e;
    EXPECT_EQ(api.Final(&e), 0);
    api.Run("b", &user);
    EXPECT_NE(user.log.back().find("Run() after Final()"), std::string::npos);
    api.Run("c", nullptr);
    EXPECT_EQ(api.GetErrors(), 2);
    EXPECT_TRUE(s.server.Verify());
}

// Each step before the release would lead to a callback on the user. Verify shows that the client
// got through all of them and went on to the release with no user given.
TEST(ClientConnection, NullUserReceivesEveryRelayWithoutHarm)
{
    Scripted s(R"({"connections": [[
        {"expect": "user-a"},
        {"send": "client-OutputInfo", "vars": {"data": "x"}},
        {"send": "client-FstatInfo", "vars": {"depotFile": "//d/a"}},
        {"send": "client-Progress", "vars": {"handle": "p", "type": "1", "total": "5"}},
        {"send": "client-OpenUrl", "vars": {"url": "ftp://host/x"}},
        {"send": "client-Message", "error": {"messages": [{"severity": 3, "generic": 1, "subsystem": 7,
                                                           "subcode": 9, "fmt": "bad %what%"}],
                                             "args": {"what": "thing"}}},
        {"release": {}}
    ]]})");
    ClientApi api;
    InitKnownCharset(api);
    api.Run("a", nullptr);
    EXPECT_EQ(api.GetErrors(), 2);  // the URL refused, the failed message
    Error e;
    api.Final(&e);
    EXPECT_TRUE(s.server.Verify());
}

TEST(ClientConnection, UnknownCharsetFailsInitWithoutConnecting)
{
    ClientApi api;
    api.SetCharset("klingon");
    api.SetPort("127.0.0.1:1");
    Error e;
    api.Init(&e);
    // Exactly two errors are expected, the unknown character set and the failed connect that wraps
    // it, which leaves no room for one from the network. No server is started for this test.
    ASSERT_EQ(e.GetErrorCount(), 2);
    EXPECT_TRUE(e.CheckId(MsgClient::UnknownCharset));
    EXPECT_TRUE(e.CheckIds(MsgClient::ConnectFailed));
}

// An extension script that cannot be loaded ends Init, even in the Init
// whose discover exchange also settles the character set.
TEST(ClientConnection, ExtensionLoadFailureInTheDiscoverInitIsNotDropped)
{
    TestServer server;
    clienttest::FilesOnHostDrive(server);
    testlib::WriteHostFile(server.Workspace().HostPath("audit.53.lua"), "return 1\n");
    // The variable names the script without its ending: the value ends in audit, while the file is
    // audit.53.lua.
    testlib::SetEnv("TARNEXTENSIONS", server.Workspace().Win("audit"));
    ClientApi api;
    Error e;
    api.EnableExtensions(&e);
    api.Init(&e);
    // The variable belongs to the whole process, so it is removed as soon as Init has used it and
    // later tests do not see it.
    testlib::UnsetEnv("TARNEXTENSIONS");
    EXPECT_TRUE(e.CheckIds(MsgClient::ExtensionsUnavailable));
    EXPECT_EQ(std::string(api.GetCharset().Text()), "auto");  // still settled and stored
    RecordingUser user;
    api.Run("info", &user);  // the connection was given up
    EXPECT_TRUE(user.lastError.CheckId(MsgClient::ProgrammingError));
    EXPECT_EQ(server.Stop(), 0);
}

}  // namespace

namespace {

using testlib::TraceCapture;

// Passwords, tickets and challenge answers never appear in a trace, in
// either direction and at any level.
TEST(ClientConnection, SecretsAreRedactedInEveryTrace)
{
    // The secrets travel both ways: password and token2 go to the server, ticket and token come
    // back from it. The exchange is repeated in the script once for each trace level.
    const std::string command = R"(
        {"expect": "user-login", "vars": {"password": "hunter2", "token2": "answer-2"}},
        {"send": "client-OutputInfo", "vars": {"data": "ok", "ticket": "TICKET-123", "token": "answer-1"}},
        {"release": {}})";
    Scripted s(R"({"connections": [[)" + command + "," + command + "," + command + "]]}");
    ClientApi api;
    InitKnownCharset(api);
    TraceCapture capture;
    for (int level : {3, 5, 9}) {
        DebugOutput::SetThreadLevel(DT_RPC, level);
        DebugOutput::SetThreadLevel(DT_NET, level);
        // The variables are set again in each pass because they last for one command only.
        api.SetVar("password", "hunter2");
        api.SetVar("token2", "answer-2");
        RecordingUser user;
        api.Run("login", &user);
    }
    DebugOutput::SetThreadLevel(DT_RPC, -1);
    DebugOutput::SetThreadLevel(DT_NET, -1);
    // This check gives the next ones their meaning: with an empty trace, no secret would be found
    // either.
    EXPECT_NE(capture.lines.find("password"), std::string::npos);  // traced, by name only
    for (const char* secret : {"hunter2", "answer-2", "TICKET-123", "answer-1"})
        EXPECT_EQ(capture.lines.find(secret), std::string::npos) << secret;
    Error e;
    api.Final(&e);
    EXPECT_TRUE(s.server.Verify());
}

}  // namespace
