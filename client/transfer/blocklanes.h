// BlockLanes: hands copies of blocks, in order, to threads of their own
// ("lanes"), each of which sees every block: the disk and a digest, say, so
// that the one who reads the link waits for neither. The blocks are copies
// (the message they came in is reused); a bounded amount waits at any time.
// Threads are woken in batches, not once a block: a lane that caught up
// sleeps until a batch waits for it, and a feeder held back by the bound
// sleeps until half of it is free again.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "client/connection/threadstart.h"
#include "support/base/error.h"
#include "support/base/strbuf.h"

class BlockLanes {
public:
    // What a lane does with a block; an error set stops every lane's work
    // on the blocks after it.
    using Work = std::function<void(const StrBuf& block, Error* e)>;

    // At most `maxWaiting` bytes wait for the slowest lane; Add waits beyond.
    // When a lane's thread cannot be started, every lane works in line.
    BlockLanes(int64_t maxWaiting, std::vector<Work> lanes, const ThreadStarter& start = StartThread);
    // Drops what still waits and stops the threads.
    ~BlockLanes();
    BlockLanes(const BlockLanes&) = delete;
    BlockLanes& operator=(const BlockLanes&) = delete;

    // Queues a copy of the bytes. After a failure, sets its error instead
    // (once) and queues nothing more.
    void Add(const char* data, int length, Error* e);
    // Waits until every lane is through with everything queued; sets the
    // error of a failure not yet reported.
    void Finish(Error* e);

private:
    struct Lane {
        int64_t done = 0;       // blocks it is through with
        int64_t doneBytes = 0;  // their bytes
        bool idle = false;      // waiting for a batch
    };

    void Run(size_t lane);
    bool AllThrough() const;
    bool HasBatch(const Lane& lane) const;
    // Recycles the blocks at the front that every lane is through with.
    void ReleasePassed();
    void TakeFailure(Error* e);
    // Each lane's work on the bytes, on the caller's thread.
    void AddInLine(const char* data, int length, Error* e);
    void Stop();

    const int64_t maxWaiting;
    const int64_t batch;      // bytes that wake a lane which caught up
    const int64_t freeAgain;  // waiting bytes at which a held-back feeder goes on
    const std::vector<Work> work;
    std::mutex lock;
    std::condition_variable toLanes;
    std::condition_variable toFeeder;
    std::deque<StrBuf> waiting;  // blocks some lane is not yet through with
    std::vector<StrBuf> spare;
    std::vector<Lane> lanes;
    int64_t first = 0;   // the number of the block at the front of waiting
    int64_t queued = 0;  // blocks queued so far
    int64_t queuedBytes = 0;
    int64_t waitingBytes = 0;
    bool feederWaiting = false;
    bool finishing = false;  // every lane works on whatever waits
    bool stopping = false;
    bool failed = false;
    bool inLine = false;  // no threads: Add does the work
    Error failure;  // the first failure, until reported
    std::vector<std::thread> threads;
};
