// The alternate-sync step of "client-CheckFile" and "client-ReconcileEdit":
// the fake agent (fake_altsync_agent.py) answers for the file, or the local
// check does when it has no word or is not there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "client/reconcilescript.h"

namespace {

using clienttest::Joined;
using clienttest::RecordingUser;

// TARNALTSYNC set to the fake agent with the given replies while it lives;
// empty replies leave it unset.
class AgentScope {
public:
    explicit AgentScope(const std::string& replies)
    {
        if (replies.empty()) {
            testlib::UnsetEnv("TARNALTSYNC");
            return;
        }
        testlib::WriteHostFile(dir.HostPath("replies"), replies);
        const std::string agent = testlib::SourceDir() + "/tests/client/handlers/fake_altsync_agent.py";
        testlib::SetEnv("TARNALTSYNC",
               ("python3 -S " + agent + " --log " + dir.HostPath("log") + " --replies " + dir.HostPath("replies"))
                   );
    }
    ~AgentScope() { testlib::UnsetEnv("TARNALTSYNC"); }
    AgentScope(const AgentScope&) = delete;
    AgentScope& operator=(const AgentScope&) = delete;

private:
    testlib::TempDir dir;
};

// Runs "reconcile" against the given server steps with W:\ws\here.txt on disk.
int RunReconcile(const std::string& steps, RecordingUser& user)
{
    clienttest::ReconcileScript script({steps});
    script.Write("ws/here.txt", "here\n");
    return script.Run(user);
}

// One "client-CheckFile" of the missing W:\ws\gone.txt and the answer
// expected.
std::string Check(const std::string& typeVar, const std::string& type, const std::string& status)
{
    return R"({"send": "client-CheckFile", "vars": {"path": "W:\\ws\\gone.txt", "confirm": "ts-check",
               "altSync": "checkFile")" +
           typeVar + R"(}}, {"expect": "ts-check", "vars": {"type": ")" + type + R"(", "status": ")" + status +
           R"("}})";
}

// The agent's answer decides unless it is "exists", absent or a failure;
// then the local check finds the file missing. Without a "type" the reply
// names text.
TEST(AltSyncCheck, CheckFileTakesTheAgentsWordOrChecksLocally)
{
    struct Case {
        const char* reply;
        const char* typeVar;
        const char* type;
        const char* status;
    };
    const Case cases[] = {
        {R"({"result":"success","checkFile":"same"})", "", "text", "same"},
        {R"({"result":0,"checkFile":"virtual"})", R"(, "type": "binary")", "binary", "virtual"},
        {R"({"result":0,"checkFile":"odd"})", R"(, "type": "binary")", "binary", "exists"},
        {R"({"result":0,"checkFile":"exists"})", R"(, "type": "text")", "text", "missing"},
        {R"({"result":0})", R"(, "type": "text")", "text", "missing"},
        {R"({"result":1,"error":"busy"})", R"(, "type": "text")", "text", "missing"},
    };
    std::string replies, steps;
    for (const Case& c : cases) {
        replies += std::string(c.reply) + "\n";
        steps += (steps.empty() ? "" : ", ") + Check(c.typeVar, c.type, c.status);
    }
    AgentScope agent(replies);
    RecordingUser user;
    EXPECT_EQ(RunReconcile(steps, user), 0) << Joined(user.log);
    EXPECT_NE(Joined(user.log).find("AltSync Error: busy"), std::string::npos) << Joined(user.log);
}

TEST(AltSyncCheck, WithoutAnAgentTheCheckIsLocal)
{
    AgentScope none("");
    RecordingUser user;
    EXPECT_EQ(RunReconcile(Check(R"(, "type": "text")", "text", "missing"), user), 0) << Joined(user.log);
}

// ReconcileEdit answers with the agent's status, and the path it asked about
// is known from then on: the add listing that follows leaves it out.
TEST(AltSyncCheck, ReconcileEditAsksTheAgentAndKnowsThePath)
{
    AgentScope agent(R"({"result":0,"checkFile":"missing"})"
                     "\n");
    RecordingUser user;
    EXPECT_EQ(RunReconcile(R"({"send": "client-ReconcileEdit", "vars": {"path": "W:\\ws\\here.txt", "confirm": "ts-edit",
                          "altSync": "checkFile"}},
                      {"expect": "ts-edit", "vars": {"type": "text", "status": "missing"}},
                      {"send": "client-ReconcileAdd", "vars": {"dir": "W:\\ws", "confirm": "ts-add", "traverse": "",
                          "mapTable0": "W:\\ws\\..."}},
                      {"expect": "ts-add", "vars": {"file0": {"absent": true}}})",
                  user),
              0)
        << Joined(user.log);
}

}  // namespace
