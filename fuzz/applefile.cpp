// AppleSingle/AppleDouble reading: the first byte sizes the writes, the
// rest is the stream. The data fork goes to one handler, every other entry
// to the combiner, whose stream must split again into the same entries.
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzzutil.h"
#include "support/applefork.h"
#include "support/error.h"

namespace {

class Collect : public AppleFork {
public:
    explicit Collect(bool dataOnly) : dataOnly(dataOnly) {}
    bool WantsFork(uint32_t id) override { return !dataOnly || id == 1; }
    void BeginFork(uint32_t id, Error*) override { entries.emplace_back(id, std::string()); }
    void WriteFork(const char* data, int length, Error*) override { entries.back().second.append(data, length); }
    void EndFork(Error*) override {}
    std::vector<std::pair<uint32_t, std::string>> entries;

private:
    bool dataOnly;
};

void Feed(AppleForkSplit& split, const std::string& s, size_t step, Error* e)
{
    for (size_t i = 0; i < s.size() && !e->Test(); i += step)
        split.Write(s.data() + i, static_cast<int>(std::min(step, s.size() - i)), e);
    if (!e->Test())
        split.Done(e);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t step = 1 + fuzz::Take(data, size);
    std::string stream(reinterpret_cast<const char*>(data), size);
    Collect dataFork(true), others(false);
    AppleForkCombine combine;
    {
        AppleForkSplit split;
        split.AddHandler(&dataFork);
        split.AddHandler(&others);
        Error e;
        Feed(split, stream, step, &e);
        if (e.Test())
            return 0;
    }
    {
        AppleForkSplit split;
        split.AddHandler(&dataFork);
        split.AddHandler(&combine);
        Error e;
        Feed(split, stream, step, &e);
        if (e.Test())
            __builtin_trap();  // the same stream, read twice
    }
    std::string combined;
    char buffer[333];
    Error e;
    for (int n; (n = combine.Read(buffer, sizeof buffer, &e)) > 0;)
        combined.append(buffer, n);
    if (e.Test())
        return 0;
    Collect again(false);
    AppleForkSplit split;
    split.AddHandler(&again);
    Feed(split, combined, step, &e);
    if (e.Test() || again.entries != others.entries)
        __builtin_trap();
    return 0;
}
