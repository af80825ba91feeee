// Parallel transfer: a sync whose files the stateful server hands to
// "transmit" workers, each on a connection and thread of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "client/connection/clientapi.h"
#include "client/clienttestutil.h"
#include "client/connection/clienttransfer.h"
#include "client/statefuldepot.h"
#include "client/depottestutil.h"
#include "client/transfer/threadedtransfer.h"
#include "support/base/msgs_support.h"
#include "support/base/strarray.h"

namespace {

using Depot = clienttest::StatefulDepot;
using clienttest::AnsweringUser;
using clienttest::RecordingUser;

std::string Content(int i)
{
    return "file " + std::to_string(i) + "\n" + std::string(static_cast<size_t>(1000 * i), 'a' + i % 26);
}

// threads: what the server asks for; workers: how many the client runs.
struct ParallelCase {
    int threads;
    int workers;
};

class Parallel : public testing::TestWithParam<ParallelCase> {};

TEST_P(Parallel, WorkersFillTheSameWorkspace)
{
    const ParallelCase& c = GetParam();
    Depot depot;
    const int files = 6;
    nlohmann::json seed = {{"settings", {{"parallelThreads", c.threads}, {"parallelMinFiles", 2}}}};
    for (int i = 0; i < files; ++i)
        seed["files"]["//depot/f" + std::to_string(i) + ".txt"] = {{{"content", Content(i)}, {"type", "binary"}}};
    depot.Seed(seed);

    AnsweringUser user;
    EXPECT_EQ(depot.Run(user, "sync"), 0) << user.Text();
    for (int i = 0; i < files; ++i) {
        const std::string name = "f" + std::to_string(i) + ".txt";
        EXPECT_EQ(testlib::ReadHostFile(depot.server.Workspace().HostPath(name)), Content(i)) << name;
        EXPECT_NE(user.Text().find("//depot/" + name + "#1 - added as"), std::string::npos) << user.Text();
    }
    auto dump = depot.Control({{"op", "dump"}});
    EXPECT_EQ(dump["transfers"]["transmitWorkers"], c.workers);
    EXPECT_EQ(dump["state"]["clients"]["ws1"]["have"].size(), static_cast<size_t>(files));
}

INSTANTIATE_TEST_SUITE_P(Workers, Parallel,
                         testing::Values(ParallelCase{1, 1}, ParallelCase{4, 4},
                                         // However many a server asks for, at most 32.
                                         ParallelCase{40, 32}));

// An engine the caller installed outlives the workers, and their running
// points no setting of its own at a worker's connection or environment,
// which are gone when the worker ends.
TEST(Parallel, AnInstalledEngineKeepsNothingOfTheWorkers)
{
    Depot depot;
    depot.Seed({{"settings", {{"parallelThreads", 2}, {"parallelMinFiles", 2}}},
                {"files", {{"//depot/a.txt", {{{"content", std::string(5000, 'a')}}}},
                           {"//depot/b.txt", {{{"content", std::string(5000, 'b')}}}}}}});
    AnsweringUser user;
    auto* engine = new ThreadedTransfer;
    user.SetTransfer(engine);
    EXPECT_EQ(depot.Run(user, "sync"), 0) << user.Text();
    EXPECT_EQ(depot.Control({{"op", "dump"}})["transfers"]["transmitWorkers"], 2);
    EXPECT_EQ(engine->GetVarList(), nullptr);
    EXPECT_EQ(engine->GetEnviro(), nullptr);
}

// A worker that cannot connect fails the transfer: the error reaches the
// caller once per worker and the server hears of it.
TEST(Parallel, WorkerThatCannotConnectFailsTheTransfer)
{
    Depot depot;
    depot.Seed({{"settings", {{"parallelThreads", 2}}},
                {"files", {{"//depot/a.txt", {{{"content", std::string(5000, 'a')}}}},
                               {"//depot/b.txt", {{{"content", std::string(5000, 'b')}}}}}}});
    depot.Control({{"op", "fault"}, {"command", "transmit"}, {"kind", "disconnect-at-start"}, {"times", 1}});
    AnsweringUser user;
    EXPECT_EQ(depot.Run(user, "sync"), 1);
    EXPECT_NE(user.Text().find("Parallel transfer: some workers failed."), std::string::npos) << user.Text();
}

// An engine that records what the handler asks of it and fails as told.
class RecordingTransfer : public ClientTransfer {
public:
    std::vector<std::string> calls;  // one line per Transfer
    int failures = 0;
    bool setError = false;

    int Transfer(ClientApi*, ClientUser*, const char* command, StrArray& args, StrDict& vars, int threads,
                 Error* e) override
    {
        std::string line = std::string(command) + " x" + std::to_string(threads) + ":";
        for (int i = 0; i < args.Count(); ++i)
            line += " " + std::string(args.Get(i)->Text());
        line += " |" + RecordingUser::Fields(&vars);
        calls.push_back(line);
        if (setError)
            e->Set(MsgSupport::ParamMissing) << "worker";
        return failures;
    }
};

// Runs "sync" on a connection of its own; the errors it counted.
int SyncErrors(ClientUser& user)
{
    ClientApi api;
    clienttest::InitKnownCharset(api);
    Error e;
    api.Run("sync", &user);
    const int errors = api.GetErrors();
    api.Final(&e);
    return errors;
}

struct ReceiveCase {
    const char* name;
    std::string vars;   // of "client-ReceiveFiles"
    int failures;       // what the engine answers
    bool setError;      // and whether it sets the Error
    std::string call;   // what it was asked ("" for not at all)
    std::string after;  // the step that follows the call
    int errors;         // the connection's error count at the end
};

// The handler's own part: the "transmit" arguments, the workers' variables,
// the thread count, and the answer of a failed transfer.
TEST(Parallel, ReceiveFilesAsksTheEngineAndAnswersFailures)
{
    const std::string confirm = R"({"expect": "ts-fail", "vars": {"token": "tok"}})";
    const std::string nothing = R"({"barrier": {}})";
    const ReceiveCase cases[] = {
        {"block count and client send, no scan size",
         R"("token": "tok", "peer": "3", "blockCount": "7", "clientSend": "", "app": "tool", "proxyload": "x",
            "confirm": "ts-fail")",
         0, false, "transmit x3: -ttok -b7 -r | proxyload= app=tool", nothing, 0},
        {"scan size, publish and verbose proxy", R"("token": "t2", "peer": "1", "scanSize": "100", "doPublish": "",
            "proxyverbose": "")",
         0, false, "transmit x1: -tt2 -s100 -p | proxyverbose=", nothing, 0},
        {"a failed worker raises the count once and answers confirm",
         R"("token": "tok", "peer": "2", "confirm": "ts-fail")", 2, false, "transmit x2: -ttok |", confirm, 1},
        {"an engine's error is one more failure", R"("token": "tok", "peer": "2", "confirm": "ts-fail")", 0, true,
         "transmit x2: -ttok |", confirm, 1},
        {"a failure without confirm answers nothing", R"("token": "tok", "peer": "2")", 1, false,
         "transmit x2: -ttok |", nothing, 1},
        {"however many the server asks for, at most 32", R"("token": "tok", "peer": "100")", 0, false,
         "transmit x32: -ttok |", nothing, 0},
        {"a missing peer is reported and nothing runs", R"("token": "tok", "confirm": "ts-fail")", 0, false, "",
         nothing, 1},
    };
    std::string script = R"({"connections": [)";
    for (const ReceiveCase& c : cases)
        script += std::string(&c == cases ? "" : ", ") + R"([{"expect": "user-sync"},
            {"send": "client-ReceiveFiles", "vars": {)" + c.vars + "}}, " + c.after + R"(, {"release": {}}])";
    clienttest::Scripted s(script + "]}");
    for (const ReceiveCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingUser user;
        auto* engine = new RecordingTransfer;
        engine->failures = c.failures;
        engine->setError = c.setError;
        user.SetTransfer(engine);
        EXPECT_EQ(SyncErrors(user), c.errors);
        EXPECT_EQ(engine->calls, c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call});
        if (c.call.empty()) {
            EXPECT_EQ(clienttest::Joined(user.log), "error: Required parameter 'peer' not set!\n");
        }
    }
    EXPECT_TRUE(s.server.Verify()) << s.server.Log();
}

// Without an engine of the caller's, "peer" 0 starts no worker: the
// transfer succeeds and nothing is sent.
TEST(Parallel, NoPeersNoWorkers)
{
    clienttest::Scripted s(R"({"connections": [[{"expect": "user-sync"},
        {"send": "client-ReceiveFiles", "vars": {"token": "tok", "peer": "0", "confirm": "ts-fail"}},
        {"barrier": {}}, {"release": {}}]]})");
    RecordingUser user;
    EXPECT_EQ(SyncErrors(user), 0);
    EXPECT_TRUE(user.log.empty()) << clienttest::Joined(user.log);
    EXPECT_TRUE(s.server.Verify()) << s.server.Log();
}

// Workers make progress objects of the caller's (for files large enough to
// show one) only when it says it can take them from several threads.
TEST(Parallel, WorkersAskForProgressOnlyWhenTheCallerTakesIt)
{
    class ProgressUser : public AnsweringUser {
    public:
        int parallel = 0;
        std::atomic<int> created{0};
        int CanParallelProgress() override { return parallel; }
        // Asked from several workers at once: counted, no progress made.
        ClientProgress* CreateProgress(int) override
        {
            ++created;
            return nullptr;
        }
    };
    for (const int parallel : {0, 1}) {
        SCOPED_TRACE(parallel);
        Depot depot;
        depot.Seed({{"settings", {{"parallelThreads", 2}, {"parallelMinFiles", 2}}},
                    {"files", {{"//depot/a.txt", {{{"content", std::string(5000, 'a')}}}},
                               {"//depot/b.txt", {{{"content", std::string(5000, 'b')}}}}}}});
        ProgressUser user;
        user.parallel = parallel;
        EXPECT_EQ(depot.Run(user, "sync"), 0) << user.Text();
        EXPECT_EQ(depot.Control({{"op", "dump"}})["transfers"]["transmitWorkers"], 2);
        EXPECT_EQ(user.created > 0, parallel != 0) << user.Text();
    }
}

}  // namespace
