// Regular expressions: flags, then pattern "\n--\n" text. Matching
// backtracks without limit by design (patterns are ours, never outside
// input), so the text is kept short and the pattern's repetitions few:
// (x+.)* over 22 characters already runs for minutes.
#include <algorithm>

#include "fuzz/fuzzutil.h"
#include "support/base/error.h"
#include "support/base/regex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int flags = fuzz::Take(data, size) & (RegexBase::Literal | RegexBase::Invert | RegexBase::IgnoreCase);
    auto parts = fuzz::Split(data, size, 2);
    if (parts.size() < 2 || parts[0].size() > 48 || parts[1].size() > 16)
        return 0;
    if (std::count_if(parts[0].begin(), parts[0].end(), [](char c) { return c == '*' || c == '+'; }) > 3)
        return 0;
    RegexMatcher re(flags);
    Error e;
    re.Compile(parts[0].c_str(), &e);
    if (e.Test())
        return 0;
    if (re.Match(parts[1].c_str(), &e) && !(flags & RegexBase::Invert)) {
        int64_t begin = re.MatchBegin(), end = re.MatchEnd();
        if (begin < 0 || begin > end || end > static_cast<int64_t>(parts[1].size()))
            __builtin_trap();
    }
    return 0;
}
