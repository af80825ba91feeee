// The lane that writes received files beside the calls: steps keep their
// order whatever the lane's pace, a piece of work that holds the lane keeps
// everything after it waiting until its step ran, and the client is held
// back once the bound of waiting work is reached.
#include "client/connection/receivelane.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <string>
#include <system_error>
#include <vector>

#include "client/transfer/blocklanes.h"
#include "support/base/error.h"
#include "support/base/msgs_support.h"
#include "testlib/testlib.h"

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

// A lane that goes while a batch is under way finishes only the piece of
// work in hand: the rest of the batch is dropped, not written.
TEST(ReceiveLane, GoingLaneStopsAtTheNextPiece)
{
    constexpr int kCount = 2 * static_cast<int>(ReceiveLane::kWakeBatch);
    std::atomic<int> worked{0};
    std::atomic<bool> started{false};
    auto* lane = new ReceiveLane;
    lane->Queue(
        [&] {
            started = true;
            // Held until the lane is being destroyed.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(testlib::kWaitSeconds);
            while (!lane->Stopping() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++worked;
            return WorkEnd::GoOn;
        },
        [] {});
    for (int i = 1; i < kCount; ++i)
        lane->Queue(
            [&] {
                ++worked;
                return WorkEnd::GoOn;
            },
            [] {});
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(testlib::kWaitSeconds);
    while (!started && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(started);
    delete lane;
    EXPECT_EQ(worked, 1);
}

// A starter that starts `good` threads, then fails as a system out of
// threads does.
ThreadStarter FailingAfter(int good)
{
    return [good](std::function<void()> body) mutable {
        if (good-- <= 0)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread(std::move(body));
    };
}

// No thread for the lane: the work is done in line, the steps keep their
// order, and the process goes on.
TEST(ReceiveLane, WithoutAThreadWorksInLine)
{
    std::vector<int> order;
    ReceiveLane lane(FailingAfter(0));
    for (int i = 0; i < 3; ++i)
        lane.Queue(
            [&order, i] {
                order.push_back(10 + i);
                return WorkEnd::GoOn;
            },
            [&order, i] { order.push_back(i); });
    lane.Then([&order] { order.push_back(99); });
    lane.Settle();
    EXPECT_EQ(order, (std::vector<int>{10, 11, 12, 0, 1, 2, 99}));
}

// The second lane's thread fails after the first started: the first is
// stopped again (no thread is left joinable) and every lane sees every
// block in line; a failure stops the work after it.
TEST(BlockLanes, WithoutAllThreadsWorksInLine)
{
    std::string first, second;
    std::vector<BlockLanes::Work> work;
    work.emplace_back([&](const StrBuf& b, Error*) { first += b.Text(); });
    work.emplace_back([&](const StrBuf& b, Error* e) {
        second += b.Text();
        if (second.size() >= 4)
            e->Set(MsgSupport::ParamMissing) << "full";
    });
    BlockLanes lanes(64, std::move(work), FailingAfter(1));
    Error e;
    lanes.Add("ab", 2, &e);
    EXPECT_FALSE(e.Test());
    lanes.Add("cd", 2, &e);
    EXPECT_TRUE(e.Test());
    Error after;
    lanes.Add("ef", 2, &after);
    lanes.Finish(&after);
    EXPECT_EQ(first, "abcd");
    EXPECT_EQ(second, "abcd");
}

}  // namespace
