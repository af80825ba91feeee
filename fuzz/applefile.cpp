// AppleSingle/AppleDouble reading: the first byte sizes the writes, the
// rest is the stream. The data fork goes to one handler, every other entry
// to the combiner, whose stream must split again into the same entries.
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzzutil.h"
#include "support/files/applefork.h"
#include "support/base/error.h"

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

// Splits the stream in writes of step bytes among the handlers; false
// when the splitter refused it.
bool Split(const std::string& s, size_t step, std::initializer_list<AppleFork*> handlers)
{
    AppleForkSplit split;
    for (AppleFork* h : handlers)
        split.AddHandler(h);
    Error e;
    for (size_t i = 0; i < s.size() && !e.Test(); i += step)
        split.Write(s.data() + i, static_cast<int>(std::min(step, s.size() - i)), &e);
    if (!e.Test())
        split.Done(&e);
    return !e.Test();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t step = 1 + fuzz::Take(data, size);
    std::string stream(reinterpret_cast<const char*>(data), size);
    Collect dataFork(true), others(false);
    if (!Split(stream, step, {&dataFork, &others}))
        return 0;
    AppleForkCombine combine;
    if (!Split(stream, step, {&dataFork, &combine}))
        __builtin_trap();  // the same stream, read twice
    std::string combined;
    char buffer[333];
    Error e;
    for (int n; (n = combine.Read(buffer, sizeof buffer, &e)) > 0;)
        combined.append(buffer, n);
    if (e.Test())
        return 0;
    // The combiner's stream holds the same entries again.
    Collect again(false);
    if (!Split(combined, step, {&again}) || again.entries != others.entries)
        __builtin_trap();
    return 0;
}
