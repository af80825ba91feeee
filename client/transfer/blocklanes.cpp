/*
 * Runs several pieces of work over the same sequence of blocks, one thread for each piece. Add
 * puts a copy at the back of a shared queue, Run finds a lane's next block from its own count of
 * finished ones, and ReleasePassed frees the front once the slowest lane is past it. One mutex
 * guards queue, counters and flags, while copying and work run outside it. Finish has to be called
 * to get a remainder smaller than a batch worked on, since destruction drops what still waits.
 */
#include "client/transfer/blocklanes.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "support/base/interrupt.h"

// The thresholds follow from max: with 800, a sleeping lane wakes at 100 bytes and a held-back
// feeder at 400. A max below 8 still gives a batch of 1.
BlockLanes::BlockLanes(int64_t max, std::vector<Work> laneWork, const ThreadStarter& start)
    : maxWaiting(max),
      batch(std::max<int64_t>(1, max / 8)),
      freeAgain(max / 2),
      work(std::move(laneWork)),
      lanes(work.size())
{
    assert(!work.empty() && "BlockLanes without a lane");
    assert(max > 0);
    try {
        for (size_t lane = 0; lane < lanes.size(); ++lane)
            threads.push_back(start([this, lane] { Run(lane); }));
    } catch (const std::system_error& failure) {
        // The threads that did start go again; nothing waits for them yet.
        Stop();
        inLine = true;
        ReportNoThread(failure);
    }
}

BlockLanes::~BlockLanes() { Stop(); }

void BlockLanes::Stop()
{
    {
        std::lock_guard<std::mutex> held(lock);
        // Set under the lock, so that a lane about to wait cannot miss it.
        stopping = true;
    }
    toLanes.notify_all();
    for (std::thread& t : threads)
        t.join();
    threads.clear();
}

void BlockLanes::AddInLine(const char* data, int length, Error* e)
{
    if (failed) {
        TakeFailure(e);
        return;
    }
    StrBuf block;
    block.Set(data, length);
    for (const Work& w : work) {
        Error failedHere;
        w(block, &failedHere);
        if (failedHere.Test()) {
            failed = true;
            *e = failedHere;
            return;
        }
    }
}

void BlockLanes::Add(const char* data, int length, Error* e)
{
    if (inLine) {
        AddInLine(data, length, e);
        return;
    }
    std::unique_lock<std::mutex> held(lock);
    feederWaiting = true;
    // The bound is tested before the block is added, so a block of any length gets in and may
    // overshoot it: with 799 of 800 waiting, 500 more make 1299.
    toFeeder.wait(held, [&] { return failed || waitingBytes < maxWaiting; });
    feederWaiting = false;
    if (failed) {
        TakeFailure(e);
        return;
    }
    StrBuf block;
    if (!spare.empty()) {
        block = std::move(spare.back());
        spare.pop_back();
    }
    held.unlock();
    // The copy is made outside the lock, while the lanes work.
    block.Set(data, length);
    held.lock();
    waitingBytes += length;
    queuedBytes += length;
    waiting.push_back(std::move(block));
    ++queued;
    const bool wake = std::any_of(lanes.begin(), lanes.end(), [&](const Lane& l) { return l.idle && HasBatch(l); });
    held.unlock();
    if (wake)
        toLanes.notify_all();
}

bool BlockLanes::HasBatch(const Lane& lane) const
{
    return lane.done < queued && (finishing || queuedBytes - lane.doneBytes >= batch);
}

bool BlockLanes::AllThrough() const
{
    return std::all_of(lanes.begin(), lanes.end(), [&](const Lane& l) { return l.done == queued; });
}

void BlockLanes::Finish(Error* e)
{
    if (inLine)
        return;  // an in-line failure was set by its Add
    std::unique_lock<std::mutex> held(lock);
    finishing = true;
    toLanes.notify_all();
    feederWaiting = true;
    // Lanes count skipped blocks as done too, so this wait also ends after a failure.
    toFeeder.wait(held, [&] { return AllThrough(); });
    feederWaiting = false;
    finishing = false;
    TakeFailure(e);
}

void BlockLanes::TakeFailure(Error* e)
{
    // failed stays set after the error is handed over, so later Adds queue nothing and set no
    // error.
    if (!failure.Test())
        return;
    *e = failure;
    failure.Clear();
}

void BlockLanes::Run(size_t index)
{
    Lane& lane = lanes[index];
    std::unique_lock<std::mutex> held(lock);
    for (;;) {
        // A lane sleeps only when it has caught up; one still behind goes on without waiting for a
        // full batch.
        if (lane.done == queued) {
            lane.idle = true;
            toLanes.wait(held, [&] { return stopping || HasBatch(lane); });
        }
        lane.idle = false;
        if (stopping)
            return;
        // A deque keeps its elements in place while others join at the
        // back, and this one leaves the front only when every lane is done.
        const StrBuf& block = waiting[static_cast<size_t>(lane.done - first)];
        const bool skip = failed;
        held.unlock();
        Error e;
        if (!skip) {
            InterruptHandler::WorkScope scope;
            work[index](block, &e);
        }
        held.lock();
        bool wakeFeeder = false;
        if (e.Test() && !failed) {
            // Nothing after a failed block is worked on.
            failed = true;
            failure = e;
            wakeFeeder = true;
        }
        ++lane.done;
        // The length is read before ReleasePassed, which may move the block away.
        lane.doneBytes += block.Length();
        const int64_t before = waitingBytes;
        ReleasePassed();
        // The feeder is woken as the waiting bytes fall past the mark, say from 430 to 390 with a
        // mark of 400, and not again at 350.
        wakeFeeder = wakeFeeder || (before > freeAgain && waitingBytes <= freeAgain) || AllThrough();
        if (wakeFeeder && feederWaiting)
            toFeeder.notify_one();
    }
}

void BlockLanes::ReleasePassed()
{
    const int64_t passed =
        std::min_element(lanes.begin(), lanes.end(), [](const Lane& a, const Lane& b) { return a.done < b.done; })
            ->done;
    while (first < passed) {
        waitingBytes -= waiting.front().Length();
        spare.push_back(std::move(waiting.front()));
        waiting.pop_front();
        ++first;
    }
}
