// ClientFileWriter: writes a large received file on a thread of its own,
// so that the link is read while the disk takes the previous blocks; the
// file's digest, when it has one, is fed on a second thread beside the
// writes, so that neither waits for the other (BlockLanes).
#pragma once

#include <cstdint>
#include <memory>

#include "client/transfer/blocklanes.h"

class Error;
class FileSys;
class MD5;

class ClientFileWriter {
public:
    // Files announced at least this large are written behind.
    static constexpr int64_t kFromSize = int64_t(4) << 20;
    // At most this many bytes wait for the disk or the digest; the reader
    // waits beyond.
    static constexpr int64_t kMaxWaiting = int64_t(8) << 20;

    // `file` is open for writing and is touched by nobody else until Finish.
    // Its digest is taken off it and fed here until the writer goes.
    explicit ClientFileWriter(FileSys* file);
    // Drops what still waits, stops the threads and gives the file its
    // digest back.
    ~ClientFileWriter();
    ClientFileWriter(const ClientFileWriter&) = delete;
    ClientFileWriter& operator=(const ClientFileWriter&) = delete;

    // Queues a copy of the bytes. When an earlier write failed, sets its
    // error instead (once) and queues nothing more.
    void Write(const char* data, int length, Error* e) { lanes->Add(data, length, e); }
    // Waits until everything queued is written and digested; sets the error
    // of a failed write not yet reported. The file is the caller's again
    // afterwards.
    void Finish(Error* e) { lanes->Finish(e); }

private:
    FileSys* const file;
    MD5* const digest;  // null: the file has none
    std::unique_ptr<BlockLanes> lanes;
};
