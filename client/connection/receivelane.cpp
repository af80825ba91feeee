#include "client/connection/receivelane.h"

#include <cassert>
#include <utility>

#include "support/base/interrupt.h"

ReceiveLane::~ReceiveLane()
{
    {
        std::lock_guard<std::mutex> held(lock);
        stopping = true;
    }
    toLane.notify_all();
    if (thread.joinable())
        thread.join();
}

void ReceiveLane::Then(Step step)
{
    assert(!running && "a step adds no steps");
    if (steps.empty()) {
        step();
        return;
    }
    steps.push_back({std::move(step), -1});
}

void ReceiveLane::Queue(Work work, Step after)
{
    assert(!running && "a step adds no steps");
    // Held back, the client goes on when half the bound is free again, so
    // that the lane is not asked to wake it for every piece of work.
    while (queued - done.load() >= kMaxWaiting) {
        WaitUntil(queued - kMaxWaiting / 2);
        Retire();
    }
    if (!thread.joinable() && !inLine) {
        try {
            thread = start([this] { Run(); });
        } catch (const std::system_error& failure) {
            inLine = true;
            ReportNoThread(failure);
        }
    }
    if (inLine) {
        // Nothing runs beside it, so a lane that would hold needs nothing more.
        work();
        steps.push_back({std::move(after), queued++});
        done.fetch_add(1);
        return;
    }
    bool wake = false;
    {
        std::lock_guard<std::mutex> held(lock);
        waiting.push_back(std::move(work));
        wake = laneIdle && waiting.size() >= kWakeBatch;
    }
    if (wake)
        toLane.notify_one();
    steps.push_back({std::move(after), queued++});
}

void ReceiveLane::Retire()
{
    if (running)
        return;
    while (!steps.empty() && Ready(steps.front()))
        RunFront();
}

void ReceiveLane::Settle()
{
    if (running)
        return;
    while (!steps.empty()) {
        if (!Ready(steps.front()))
            WaitUntil(queued);
        Retire();
    }
}

bool ReceiveLane::Ready(const Entry& entry)
{
    return entry.work < done.load(std::memory_order_acquire);
}

void ReceiveLane::WaitUntil(int64_t target)
{
    std::unique_lock<std::mutex> held(lock);
    if (laneIdle && !waiting.empty())
        toLane.notify_one();
    wanted.store(target);
    toClient.wait(held, [&] { return done.load() >= target || holdingFor >= 0; });
    wanted.store(kNothingWanted);
}

void ReceiveLane::RunFront()
{
    Entry entry = std::move(steps.front());
    steps.pop_front();
    running = true;
    entry.after();
    running = false;
    if (entry.work < 0)
        return;
    bool wake = false;
    {
        std::lock_guard<std::mutex> held(lock);
        if (holdingFor == entry.work) {
            holdingFor = -1;
            wake = true;
        }
    }
    if (wake)
        toLane.notify_one();
}

void ReceiveLane::Run()
{
    std::deque<Work> batch;
    for (;;) {
        {
            std::unique_lock<std::mutex> held(lock);
            laneIdle = true;
            toLane.wait(held, [&] { return stopping || !waiting.empty(); });
            laneIdle = false;
            if (stopping)
                return;
            batch.swap(waiting);
        }
        while (!batch.empty()) {
            // A lane that goes stops at the next file: what is left has no
            // command to answer to.
            if (stopping)
                return;
            WorkEnd end;
            {
                InterruptHandler::WorkScope scope;
                end = batch.front()();
            }
            batch.pop_front();
            if (end == WorkEnd::HoldLane) {
                std::unique_lock<std::mutex> held(lock);
                holdingFor = done.load();
                done.fetch_add(1);
                toClient.notify_one();
                toLane.wait(held, [&] { return stopping || holdingFor < 0; });
                if (stopping)
                    return;
                continue;
            }
            // The count first, then the look: a client that began to wait
            // before the count is seen waiting here.
            if (done.fetch_add(1) + 1 >= wanted.load()) {
                std::lock_guard<std::mutex> held(lock);
                toClient.notify_one();
            }
        }
    }
}
