// A Lua chunk under the engine's time and memory limits: every run ends
// within a second of its time limit, whatever the chunk does.
#include <string>

#include "fuzz/scriptrun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    // LoadString takes NUL-terminated text, and binary chunks are trusted.
    if (text.find('\0') != std::string::npos || (!text.empty() && text[0] == '\x1b'))
        return 0;
    fuzz::LimitedScript script;
    script.Run(text);
    return 0;
}
