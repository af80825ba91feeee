// gzip reading: the first two bytes size the input and output windows, the
// rest is the stream. Compressing the same bytes and reading them back must
// give them again.
#include <string>

#include "fuzz/fuzzutil.h"
#include "support/base/error.h"
#include "support/files/gzipstream.h"

namespace {

// Runs the reader over in with the given windows; what it produced.
std::string Read(std::string in, size_t inStep, size_t outStep, Error* e)
{
    GzipStream gz;
    std::string out, room(outStep, '\0');
    char* base = in.data();
    gz.inNext = gz.inEnd = base;
    for (int guard = 0; guard < 1000000; ++guard) {
        if (gz.inNext == gz.inEnd) {
            size_t pos = static_cast<size_t>(gz.inEnd - base);
            if (pos == in.size())
                break;
            gz.inEnd = base + std::min(in.size(), pos + inStep);
        }
        gz.outNext = room.data();
        gz.outEnd = room.data() + room.size();
        int r = gz.Uncompress(e);
        out.append(room.data(), static_cast<size_t>(gz.outNext - room.data()));
        if (!r)
            return out;
    }
    return out;
}

std::string Write(const std::string& in, Error* e)
{
    GzipStream gz;
    std::string copy = in, out, room(1024, '\0');
    gz.inNext = copy.data();
    gz.inEnd = copy.data() + copy.size();
    for (int guard = 0; guard < 1000000; ++guard) {
        if (gz.inNext == gz.inEnd)
            gz.inNext = gz.inEnd = nullptr;  // the input ended
        gz.outNext = room.data();
        gz.outEnd = room.data() + room.size();
        int r = gz.Compress(e);
        out.append(room.data(), static_cast<size_t>(gz.outNext - room.data()));
        if (!r)
            break;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t inStep = 1 + fuzz::Take(data, size);
    size_t outStep = 1 + fuzz::Take(data, size);
    std::string bytes(reinterpret_cast<const char*>(data), size);
    Error e;
    Read(bytes, inStep, outStep, &e);

    Error we, re;
    std::string packed = Write(bytes, &we);
    if (we.Test() || Read(packed, inStep, outStep, &re) != bytes || re.Test())
        __builtin_trap();
    return 0;
}
