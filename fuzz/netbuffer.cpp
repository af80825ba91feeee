// The compressed link: raw deflate from the peer read through the
// inflater in reads of varied sizes. Our own deflated output read back by a
// second link must give the same bytes, and plain output sent as a gather
// list must leave in order.
#include <algorithm>
#include <string>

#include "fuzz/fuzzutil.h"
#include "fuzz/memorylink.h"
#include "rpc/netbuffer.h"
#include "support/base/error.h"
#include "support/base/tunables.h"

namespace {

class Capture : public fuzz::MemoryLink {
public:
    Capture() : MemoryLink(std::string(), 1) {}
    int SendOrReceive(NetIoPtrs& io, Error*, Error*) override
    {
        out.append(io.sendBegin, io.sendEnd);
        io.sendBegin = io.sendEnd;
        return 1;
    }
    std::string out;
};

// Takes at most chunk bytes a call; when it gathers, across the pieces.
class ChunkedCapture : public fuzz::MemoryLink {
public:
    ChunkedCapture(size_t chunk, bool gathers) : MemoryLink(std::string(), 1), chunk(chunk), gathers(gathers) {}
    int SendOrReceive(NetIoPtrs& io, Error*, Error*) override
    {
        size_t taken = 0;
        do {
            io.NextSendPiece();
            size_t n = std::min(chunk - taken, static_cast<size_t>(io.sendEnd - io.sendBegin));
            out.append(io.sendBegin, n);
            io.sendBegin += n;
            taken += n;
        } while (gathers && taken < chunk && io.sendRestCount);
        return taken > 0;
    }
    std::string out;

private:
    size_t chunk;
    bool gathers;
};

// The bytes after a pending head, as a gather list cut at two points: what
// leaves must be the bytes in order, whatever cuts the transport makes.
void SendAsPieces(const std::string& bytes, size_t chunk, uint8_t cuts)
{
    auto* capture = new ChunkedCapture(chunk, cuts & 1);
    NetBuffer writer(capture);
    Error re, se;
    const size_t n = bytes.size();
    const size_t head = std::min(n, size_t(cuts >> 5));
    const size_t a = head + (n - head) * ((cuts >> 1) & 3) / 4;
    const size_t b = a + (n - a) * ((cuts >> 3) & 3) / 4;
    writer.SendBytes(bytes.data(), static_cast<int>(head), &re, &se);
    const NetIoPiece pieces[] = {{bytes.data() + head, bytes.data() + a},
                                 {bytes.data() + a, bytes.data() + b},
                                 {bytes.data() + b, bytes.data() + n}};
    writer.SendPieces(pieces, 3, &re, &se);
    writer.Flush(&re, &se);
    if (capture->out != bytes || re.Test() || se.Test())
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool small = (Tunables::SetList("net.bufsize=4096,net.rcvbufsize=4096,net.sendlimit=64"), true);
    (void)small;
    size_t chunk = 1 + fuzz::Take(data, size) * 4;
    int read = 1 + fuzz::Take(data, size) * 64;
    // The last byte, left in place, so that the seeds keep their meaning.
    const uint8_t cuts = size ? data[size - 1] : 0;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    {
        NetBuffer link(new fuzz::MemoryLink(bytes, chunk));
        Error re, se;
        link.RecvCompressing(&re);
        std::string buffer(static_cast<size_t>(read), '\0');
        bool ended = false;
        for (int i = 0; i < 4096 && !ended; ++i)
            ended = link.ReceiveBytes(buffer.data(), read, &re, &se) == 0;
        // An ended link holds no input that a reader could retry for ever.
        if (ended && link.UnreadBytes())
            __builtin_trap();
    }
    SendAsPieces(std::string(reinterpret_cast<const char*>(data), size), chunk, cuts);
    auto* capture = new Capture;
    NetBuffer writer(capture);
    Error re, se;
    writer.SendCompressing(&se);
    writer.SendBytes(bytes.data(), static_cast<int>(bytes.size()), &re, &se);
    writer.Flush(&re, &se);
    NetBuffer reader(new fuzz::MemoryLink(capture->out, chunk));
    reader.RecvCompressing(&re);
    std::string back(bytes.size(), '\0');
    if (!bytes.empty() && reader.ReceiveBytes(back.data(), static_cast<int>(back.size()), &re, &se) == 0)
        __builtin_trap();
    if (back != bytes || re.Test() || se.Test())
        __builtin_trap();
    return 0;
}
