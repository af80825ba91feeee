// Command options: arguments one a line; the first byte picks the option
// string and the argument-count flags. Every long option is allowed.
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzzutil.h"
#include "support/base/error.h"
#include "support/base/msgs_support.h"
#include "support/base/options.h"

namespace {

constexpr ErrorId Usage = {TARN_MSG(E_FAILED, 0, 1, 1, 999), "usage: fuzz [options]"};

const std::vector<int>& AllLongOptions()
{
    static const std::vector<int> codes = [] {
        std::vector<int> c;
        for (const LongOption* row = LongOption::list; row->name; ++row)
            c.push_back(row->code);
        c.push_back(0);
        return c;
    }();
    return codes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const char* const strings[] = {"hyndflri:", "a:b#c$d+e.fm:nqs:vV", "x:Z+zC:c:d:H:I#p:P:u:q", ""};
    uint8_t pick = fuzz::Take(data, size);
    const char* opts = strings[pick & 3];
    int flags = 1 << ((pick >> 2) % 6);

    std::istringstream lines(std::string(reinterpret_cast<const char*>(data), size));
    std::vector<std::string> words;
    for (std::string line; std::getline(lines, line) && words.size() < 64;)
        words.push_back(line);
    std::vector<StrPtr> ptrs;
    for (const std::string& w : words)
        ptrs.push_back(StrView(w.c_str()));
    int argc = static_cast<int>(ptrs.size());
    StrPtr* argv = ptrs.data();
    CommandOptions options;
    Error e;
    options.Parse(argc, argv, opts, AllLongOptions().data(), flags, Usage, &e);
    // What is left is a tail of the arguments, or the one null argument
    // that kNoArgsNull asks for in place of none.
    bool nullArgument = !argv && argc == 1 && (flags & CommandOptions::kNoArgsNull);
    if (!nullArgument && (argc < 0 || argv + argc != ptrs.data() + ptrs.size()))
        __builtin_trap();
    for (int code : {'a', 'c', 'i', 'm', 'x', 'Z'})
        for (int n = 0; options.GetValue(code, 0, n); ++n) {
        }
    return 0;
}
