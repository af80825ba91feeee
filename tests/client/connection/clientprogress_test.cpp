// Progress reports: only what changed is passed on, at most twice a second
// while the operation runs, and at once when it ends.
#include <gtest/gtest.h>

#include "client/clienttestutil.h"

namespace {

uint32_t now = 0;
uint32_t FakeTicks()
{
    return now;
}

struct Reporter {
    std::vector<std::string> log;
    ClientProgressReport report{new clienttest::RecordingProgress(log), FakeTicks};
};

TEST(ProgressReport, PassesOnlyChangesAtMostTwiceASecond)
{
    now = 1000;
    Reporter r;
    r.report.Description(StrView("copy"));
    r.report.Units(2);
    r.report.Total(10);
    EXPECT_TRUE(r.log.empty());  // setters alone never report
    r.report.Position(1, ProgressReport::kRunning);
    EXPECT_TRUE(r.log.empty());  // within 500 ms of the start
    now += 500;
    r.report.Position(1, ProgressReport::kRunning);
    EXPECT_EQ(r.log, (std::vector<std::string>{"desc copy 2", "total 10", "update 1"}));
    r.log.clear();
    now += 600;
    r.report.Position(1, ProgressReport::kRunning);  // nothing changed: nothing sent, the timer restarts
    EXPECT_TRUE(r.log.empty());
    now += 100;
    r.report.Increment(3, ProgressReport::kRunning);
    EXPECT_TRUE(r.log.empty());
    now += 450;
    r.report.Report(ProgressReport::kRunning);
    EXPECT_EQ(r.log, std::vector<std::string>{"update 4"});
}

TEST(ProgressReport, EndStatesReportAtOnceAndFinish)
{
    now = 0;
    {
        Reporter r;
        r.report.Total(7);
        r.report.Increment(0, ProgressReport::kCancelled);
        EXPECT_EQ(r.log, (std::vector<std::string>{"total 7", "done 0"}));
        r.log.clear();
        r.report.Position(7, ProgressReport::kFinished);
        EXPECT_EQ(r.log, (std::vector<std::string>{"update 7", "done 1"}));
    }
    std::vector<std::string> log;
    {
        ClientProgressReport report(new clienttest::RecordingProgress(log), FakeTicks);
        report.Position(3, ProgressReport::kRunning);
    }
    EXPECT_EQ(log, std::vector<std::string>{"progress deleted"});  // never Done without an end state
    ClientProgressReport none(nullptr, FakeTicks);
    none.Position(1, ProgressReport::kFinished);  // no progress object: nothing to do
}

}  // namespace
