// The lane that writes received files beside the calls: steps keep their
// order whatever the lane's pace, a piece of work that holds the lane keeps
// everything after it waiting until its step ran, and the client is held
// back once the bound of waiting work is reached.
#include "client/connection/receivelane.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

using WorkEnd = ReceiveLane::WorkEnd;

// Pieces of work with steps and plain steps, mixed, well past the bound and
// the wake batch: every step runs once, in the order added, and each step
// with work sees its work done.
TEST(ReceiveLane, StepsRunInTheOrderTheyWereAdded)
{
    constexpr int kCount = 3 * ReceiveLane::kMaxWaiting + 7;
    std::vector<int> steps;
    std::vector<std::atomic<bool>> worked(kCount);
    {
        ReceiveLane lane;
        for (int i = 0; i < kCount; ++i) {
            if (i % 5 == 3) {
                lane.Then([&steps, i] { steps.push_back(i); });
                continue;
            }
            lane.Queue(
                [&worked, i] {
                    worked[i] = true;
                    return WorkEnd::GoOn;
                },
                [&, i] {
                    EXPECT_TRUE(worked[i]) << i;
                    steps.push_back(i);
                });
            if (i % 97 == 0)
                lane.Retire();
        }
        lane.Settle();
        EXPECT_FALSE(lane.Busy());
    }
    ASSERT_EQ(steps.size(), size_t(kCount));
    for (int i = 0; i < kCount; ++i)
        EXPECT_EQ(steps[i], i);
}

// Nothing waits: a plain step runs at once.
TEST(ReceiveLane, StepWithNothingBeforeItRunsAtOnce)
{
    ReceiveLane lane;
    bool ran = false;
    lane.Then([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_FALSE(lane.Busy());
}

// The work after one that holds the lane starts only once the held work's
// step ran; what that step does on the client's thread comes first.
TEST(ReceiveLane, HeldLaneWaitsForTheStepOfTheWorkThatHeldIt)
{
    std::atomic<bool> heldStepRan{false};
    std::atomic<int> startedTooEarly{0};
    std::vector<std::string> order;
    {
        ReceiveLane lane;
        lane.Queue([] { return WorkEnd::GoOn; }, [&] { order.push_back("first"); });
        lane.Queue([] { return WorkEnd::HoldLane; },
                   [&] {
                       order.push_back("held");
                       heldStepRan = true;
                   });
        for (int i = 0; i < 40; ++i)
            lane.Queue(
                [&] {
                    if (!heldStepRan)
                        ++startedTooEarly;
                    return WorkEnd::GoOn;
                },
                [&order] { order.push_back("after"); });
        lane.Settle();
    }
    EXPECT_EQ(startedTooEarly, 0);
    ASSERT_EQ(order.size(), 42u);
    EXPECT_EQ(order[0], "first");
    EXPECT_EQ(order[1], "held");
    EXPECT_EQ(order[41], "after");
}

// A step that settles (as reporting an error does) does not run the steps
// after it ahead of itself: they run when it returns.
TEST(ReceiveLane, SettleInsideAStepLeavesTheRestInOrder)
{
    std::vector<int> order;
    {
        ReceiveLane lane;
        lane.Queue([] { return WorkEnd::GoOn; },
                   [&] {
                       lane.Settle();
                       order.push_back(0);
                   });
        lane.Queue([] { return WorkEnd::GoOn; }, [&] { order.push_back(1); });
        lane.Then([&] { order.push_back(2); });
        lane.Settle();
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

// A lane that goes with steps not run drops them unrun: they would answer
// for a command that is gone.
TEST(ReceiveLane, StepsNotSettledAreDroppedWithTheLane)
{
    std::atomic<int> worked{0};
    int stepsRun = 0;
    {
        ReceiveLane lane;
        for (int i = 0; i < 5; ++i)
            lane.Queue(
                [&] {
                    ++worked;
                    return WorkEnd::GoOn;
                },
                [&] { ++stepsRun; });
    }
    EXPECT_EQ(stepsRun, 0);
}

}  // namespace
