// Parallel transfer: a sync whose files the stateful server hands to
// "transmit" workers, each on a connection and thread of its own.
#include <gtest/gtest.h>

#include <string>

#include "client/statefuldepot.h"

namespace {

using Depot = clienttest::StatefulDepot;
using clienttest::AnsweringUser;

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

// A worker that cannot connect fails the transfer: the error reaches the
// caller once per worker and the server hears of it.
TEST(Parallel, WorkerThatCannotConnectFailsTheTransfer)
{
    Depot depot;
    depot.Seed({{"settings", {{"parallelThreads", 2}}},
                {"files", {{"//depot/a.txt", {{{"content", "a\n"}}}}, {"//depot/b.txt", {{{"content", "b\n"}}}}}}});
    depot.Control({{"op", "fault"}, {"command", "transmit"}, {"kind", "disconnect-at-start"}, {"times", 1}});
    AnsweringUser user;
    EXPECT_EQ(depot.Run(user, "sync"), 1);
    EXPECT_NE(user.Text().find("Parallel transfer: some workers failed."), std::string::npos) << user.Text();
}

}  // namespace
