// A resumable gzip writer and reader over raw deflate and inflate. The caller
// owns both windows: it points inNext/inEnd at its input and outNext/outEnd at
// free room, calls Compress or Uncompress, and reads the advanced pointers.
#pragma once

#include <cstdint>
#include <memory>

class Error;
struct z_stream_s;

class GzipStream {
public:
    GzipStream();
    ~GzipStream();
    GzipStream(const GzipStream&) = delete;
    GzipStream& operator=(const GzipStream&) = delete;

    // Both return 1 when the caller should refill the input or drain the
    // output and call again, 0 when the run has finished or failed (a failure
    // has been added to `e`). A null inNext tells Compress the input ended.
    int Compress(Error* e);
    int Uncompress(Error* e);
    // True once the run has reached its end (the trailer emitted, or the
    // end of the deflate data read).
    bool Finished() const { return finished; }

    char* inNext = nullptr;
    char* inEnd = nullptr;
    char* outNext = nullptr;
    char* outEnd = nullptr;

private:
    void Emit(const unsigned char* bytes, int n);
    void Collect(int n);
    bool MovePendingOut();
    bool CollectPendingIn();

    std::unique_ptr<z_stream_s> stream;
    int inflateStarted = 0;
    int deflateStarted = 0;
    int state = 0;
    unsigned char* pendingNext = nullptr;
    unsigned char* pendingEnd = nullptr;
    uint32_t crc = 0;
    unsigned char scratch[10] = {};
    int flags = 0;
    int skipCount = 0;
    bool finished = false;
};
