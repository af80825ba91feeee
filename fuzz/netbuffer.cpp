// The compressed link: raw deflate from the peer read through the
// inflater in reads of varied sizes. Our own deflated output read back by a
// second link must give the same bytes.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool small = (Tunables::SetList("net.bufsize=4096,net.rcvbufsize=4096"), true);
    (void)small;
    size_t chunk = 1 + fuzz::Take(data, size) * 4;
    int read = 1 + fuzz::Take(data, size) * 64;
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
