#include "client/transfer/blocklanes.h"

#include <algorithm>
#include <cassert>
#include <utility>

BlockLanes::BlockLanes(int64_t max, std::vector<Work> lanes)
    : maxWaiting(max), work(std::move(lanes)), done(work.size(), 0)
{
    assert(!work.empty() && "BlockLanes without a lane");
    for (size_t lane = 0; lane < work.size(); ++lane)
        threads.emplace_back([this, lane] { Run(lane); });
}

BlockLanes::~BlockLanes()
{
    {
        std::lock_guard<std::mutex> held(lock);
        stopping = true;
    }
    changed.notify_all();
    for (std::thread& t : threads)
        t.join();
}

void BlockLanes::Add(const char* data, int length, Error* e)
{
    std::unique_lock<std::mutex> held(lock);
    changed.wait(held, [&] { return failed || waitingBytes < maxWaiting; });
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
    waiting.push_back(std::move(block));
    ++queued;
    held.unlock();
    changed.notify_all();
}

bool BlockLanes::AllThrough() const
{
    return std::all_of(done.begin(), done.end(), [&](int64_t d) { return d == queued; });
}

void BlockLanes::Finish(Error* e)
{
    std::unique_lock<std::mutex> held(lock);
    changed.wait(held, [&] { return AllThrough(); });
    TakeFailure(e);
}

void BlockLanes::TakeFailure(Error* e)
{
    if (!failure.Test())
        return;
    *e = failure;
    failure.Clear();
}

void BlockLanes::Run(size_t lane)
{
    std::unique_lock<std::mutex> held(lock);
    for (;;) {
        changed.wait(held, [&] { return stopping || done[lane] < queued; });
        if (stopping)
            return;
        // A deque keeps its elements in place while others join at the
        // back, and this one leaves the front only when every lane is done.
        const StrBuf& block = waiting[static_cast<size_t>(done[lane] - first)];
        const bool skip = failed;
        held.unlock();
        Error e;
        if (!skip)
            work[lane](block, &e);
        held.lock();
        if (e.Test() && !failed) {
            // Nothing after a failed block is worked on.
            failed = true;
            failure = e;
        }
        ++done[lane];
        ReleasePassed();
        changed.notify_all();
    }
}

void BlockLanes::ReleasePassed()
{
    const int64_t passed = *std::min_element(done.begin(), done.end());
    while (first < passed) {
        waitingBytes -= waiting.front().Length();
        spare.push_back(std::move(waiting.front()));
        waiting.pop_front();
        ++first;
    }
}
