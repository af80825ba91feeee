// "client-AltSync" against the scripted server and the fake agent: no agent,
// results copied back (plain and numbered), calls passed back to a handler
// or refused, and a failing agent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "client/connection/clientapi.h"
#include "client/clienttestutil.h"

namespace {

using clienttest::RecordingUser;

// Built from the source directory, so the agent is found whatever folder the tests are started in.
std::string Agent()
{
    return testlib::SourceDir() + "/tests/client/handlers/fake_altsync_agent.py";
}

// Matches a complete log entry at any position; it says nothing about order or about other
// entries.
bool Logged(const RecordingUser& user, const std::string& line)
{
    return std::find(user.log.begin(), user.log.end(), line) != user.log.end();
}

// The first call names a "decline" function and is answered there; the second has none, so the
// answer goes to "confirm". The status is "unset" both times.
TEST(AltSyncCall, WithoutAnAgentTheCallIsDeclined)
{
    clienttest::Scripted s(R"({"connections": [[{"expect": "user-altsync"},
        {"send": "client-AltSync", "vars": {"altSync": "sync", "confirm": "ts-ok", "decline": "ts-no"}},
        {"expect": "ts-no", "vars": {"status": "unset", "altSync": "sync"}},
        {"send": "client-AltSync", "vars": {"altSync": "sync", "confirm": "ts-ok"}},
        {"expect": "ts-ok", "vars": {"status": "unset"}},
        {"release": {}}]]})");
    // Must come before the run, as the environment of the test process may already name an agent.
    testlib::UnsetEnv("TARNALTSYNC");
    RecordingUser user;
    clienttest::RunOnce("altsync", user);
    EXPECT_TRUE(s.server.Verify());
}

TEST(AltSyncCall, AgentResultsPassBackAndRefusals)
{
    testlib::TempDir dir;
    // One reply per line, used up in the order of the calls, so these four lines must stay in step
    // with the four calls of the first connection.
    testlib::WriteHostFile(dir.HostPath("replies"),
                           R"({"result": 0, "name": "v", "list0": "a", "list1": "b", "list3": "d"})"
                           "\n"
                           R"({"result": "pass"})"
                           "\n"
                           R"({"result": "pass"})"
                           "\n"
                           R"({"result": 1, "error": "busy"})"
                           "\n");
    // In the first call "list*" is read as list0, list1 and so on up to the first gap: list2 is
    // missing, so list3 is not sent although the agent gave it. The second reply passes the call
    // on to client-OutputInfo. The third also says "pass", but that call names no passFunc and
    // ends with "fail". Each further connection serves one later run of the client.
    clienttest::Scripted s(R"({"connections": [[{"expect": "user-altsync"},
        {"send": "client-AltSync", "vars": {"altSync": "sync", "confirm": "ts-ok", "altSyncResults": "name,list*,none"}},
        {"expect": "ts-ok", "vars": {"status": "pass", "name": "v", "list0": "a", "list1": "b",
                                     "list2": {"absent": true}, "list3": {"absent": true}, "none": {"absent": true}}},
        {"send": "client-AltSync", "vars": {"altSync": "sync", "passFunc": "client-OutputInfo", "data": "handled here"}},
        {"send": "client-AltSync", "vars": {"altSync": "edit", "confirm": "ts-ok"}},
        {"expect": "ts-ok", "vars": {"status": "fail"}},
        {"send": "client-AltSync", "vars": {"altSync": "sync", "confirm": "ts-ok", "decline": "ts-no"}},
        {"barrier": {}},
        {"release": {}}
    ], [{"expect": "user-altsync"},
        {"send": "client-AltSync", "vars": {"altSync": "sync", "passFunc": "client-AltSync"}},
        {"release": {}}
    ], [{"expect": "user-altsync"},
        {"send": "client-AltSync", "vars": {"altSync": "sync", "passFunc": "client-Nothing"}},
        {"release": {}}]]})");
    testlib::SetEnv("TARNALTSYNC",
           ("python3 " + Agent() + " --log " + dir.HostPath("log") + " --replies " + dir.HostPath("replies"))
               );
    RecordingUser user;
    clienttest::RunOnce("altsync", user);
    EXPECT_TRUE(Logged(user, "info 0: handled here")) << ::testing::PrintToString(user.log);
    EXPECT_TRUE(Logged(user, "error: AltSync Error: Cannot passthrough AltSync command: edit"));
    // The agent's own failure reaches the user as a message, unlike the refusal above, which
    // arrives as an error.
    EXPECT_TRUE(Logged(user, "message 3: AltSync Error: busy"));

    // Refused before the agent is asked: a loop, and a name that is no handler.
    RecordingUser loop, unknown;
    // The order is fixed by the script: this run takes the second connection, the next one the
    // third. The variable stays set for both, so the refusal cannot come from a missing agent.
    clienttest::RunOnce("altsync", loop);
    clienttest::RunOnce("altsync", unknown);
    testlib::UnsetEnv("TARNALTSYNC");
    EXPECT_TRUE(Logged(loop, "error: Fatal client error; disconnecting!\nOperation 'client-AltSync' failed.\n"
                             "AltSync Error: 'client-AltSync' cannot take a call the AltSync agent passed back."))
        << ::testing::PrintToString(loop.log);
    EXPECT_TRUE(Logged(unknown, "error: Fatal client error; disconnecting!\nOperation 'client-AltSync' failed.\n"
                                "Internal function 'client-Nothing' unregistered!"))
        << ::testing::PrintToString(unknown.log);
    EXPECT_TRUE(s.server.Verify());
    // The agent saw the four calls of the first connection and nothing of the others.
    const std::string log = testlib::ReadHostFile(dir.HostPath("log"));
    // Six lines in total also means a single arguments line, so the two refused runs did not even
    // start an agent.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1 + 4 + 1) << log;  // arguments, calls, stop line
}

}  // namespace
