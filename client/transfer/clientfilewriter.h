// ClientFileWriter: writes a large received file on a thread of its own,
// so that the link is read while the disk takes the previous blocks. The
// blocks are copies (the message they came in is reused), in order, and a
// bounded amount waits at any time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "support/base/error.h"
#include "support/base/strbuf.h"

class FileSys;

class ClientFileWriter {
public:
    // Files announced at least this large are written behind.
    static constexpr int64_t kFromSize = int64_t(4) << 20;
    // At most this many bytes wait for the disk; the reader waits beyond.
    static constexpr int64_t kMaxWaiting = int64_t(8) << 20;

    // `file` is open for writing and is touched by nobody else until Finish.
    explicit ClientFileWriter(FileSys* file);
    // Drops what still waits and stops the thread.
    ~ClientFileWriter();
    ClientFileWriter(const ClientFileWriter&) = delete;
    ClientFileWriter& operator=(const ClientFileWriter&) = delete;

    // Queues a copy of the bytes. When an earlier write failed, sets its
    // error instead (once) and queues nothing more.
    void Write(const char* data, int length, Error* e);
    // Waits until everything queued is written; sets the error of a failed
    // write not yet reported. The file is the caller's again afterwards.
    void Finish(Error* e);

private:
    void Run();
    void TakeFailure(Error* e);

    FileSys* const file;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<StrBuf> waiting;
    std::vector<StrBuf> spare;
    int64_t waitingBytes = 0;
    bool writing = false;
    bool stopping = false;
    bool failed = false;
    Error failure;  // the first failed write, until reported
    std::thread worker;
};
