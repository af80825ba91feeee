// Ignore rules: the input is an ignore file in a workspace folder, with a
// path to judge after "\n--\n". Matching cost still grows fast with
// wildcards, so the sizes are kept small.
#include <string>

#include "client/mapping/ignore.h"
#include "fuzz/fuzzutil.h"
#include "support/base/strarray.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 300)
        return 0;
    auto parts = fuzz::Split(data, size, 2);
    if (parts.size() < 2 || parts[1].size() > 40 || parts[1].find('\0') != std::string::npos)
        return 0;
    fuzz::WriteTemp("ws/.tarnignore", parts[0]);
    std::string path = fuzz::WinPath("ws/" + parts[1]);
    Ignore ignore;
    ignore.IsIgnored(StrView(path.c_str()), StrView(".tarnignore"), nullptr);
    ignore.IsIgnoredDir(StrView(path.c_str()), StrView(".tarnignore"), nullptr);

    StrArray rules;
    Ignore::TranslateRule(StrView(parts[0].c_str()), 1, StrView("F:\\ws"), &rules);
    return 0;
}
