// ReceiveLane: the file-system work of received files done on a thread of
// its own while the client reads the next calls, so that parsing and the
// kernel's work go side by side. What each piece of work means for the
// command (the error to report, the time and reply of an acknowledgement)
// is a step run on the client's thread, and steps run strictly in the order
// they were added: a step with work runs once its work is done, one without
// runs once every step before it has run.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "client/connection/threadstart.h"

class ReceiveLane {
public:
    // What the lane does after a piece of work: go on with the next, or
    // hold until the work's step has run (the step finishes on the client's
    // thread what the lane could not, and nothing after it may overtake).
    enum class WorkEnd { GoOn, HoldLane };
    using Work = std::function<WorkEnd()>;
    using Step = std::function<void()>;

    // At most this many pieces of work wait for the lane; Queue waits beyond.
    static constexpr int64_t kMaxWaiting = 256;
    // A lane that caught up sleeps until this many wait for it (or the
    // client waits for it): waking a thread costs more than a small file.
    static constexpr size_t kWakeBatch = 32;

    // When the lane's thread cannot be started, work is done in line, in
    // Queue.
    explicit ReceiveLane(ThreadStarter start = StartThread) : start(std::move(start)) {}
    // Waits for the work under way only: work not started is dropped unrun
    // (its files are discarded, not kept), and steps not run with it.
    ~ReceiveLane();
    ReceiveLane(const ReceiveLane&) = delete;
    ReceiveLane& operator=(const ReceiveLane&) = delete;

    // Steps wait to run. The client's thread only, as every call below.
    bool Busy() const { return !steps.empty(); }
    // Runs `step` now when nothing waits, else after what waits.
    void Then(Step step);
    // Hands `work` to the lane; `after` runs when it is done.
    void Queue(Work work, Step after);
    // Runs the steps at the front that are ready, waiting for nothing.
    void Retire();
    // Waits for all work and runs every step. Inside a step it does nothing:
    // the steps before it have run, and those after it run when it returns.
    void Settle();
    // The lane is going away: work under way may end early. Any thread.
    bool Stopping() const { return stopping; }

private:
    struct Entry {
        Step after;
        int64_t work = -1;  // the number of its work, -1: none
    };

    void Run();
    bool Ready(const Entry& entry);
    // Waits until `target` pieces of work are done, or the lane holds.
    void WaitUntil(int64_t target);
    void RunFront();

    const ThreadStarter start;
    bool inLine = false;

    // The client's thread only.
    std::deque<Entry> steps;
    int64_t queued = 0;  // pieces of work queued so far
    bool running = false;

    std::mutex lock;
    std::condition_variable toLane;
    std::condition_variable toClient;
    std::deque<Work> waiting;  // work the lane has not started
    std::atomic<int64_t> done{0};  // pieces of work finished
    int64_t holdingFor = -1;       // the work whose step the lane waits for
    bool laneIdle = false;
    static constexpr int64_t kNothingWanted = INT64_MAX;
    std::atomic<int64_t> wanted{kNothingWanted};  // the count the client waits for
    std::atomic<bool> stopping{false};
    std::thread thread;
};
