// The rule of what cmd.exe reads as commands, apart from the dictionary so
// that the Win32 conformance suite can judge it against the real cmd.exe.
#include <cstring>
#include <string>
#include <string_view>

#include "support/env/servervalues.h"

namespace {

bool EndsWithNoCase(std::string_view text, std::string_view end)
{
    if (text.size() < end.size())
        return false;
    for (size_t i = 0; i < end.size(); ++i) {
        char c = text[text.size() - end.size() + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != end[i])
            return false;
    }
    return true;
}

}  // namespace

std::string ServerValues::ProgramOf(const StrPtr& line)
{
    std::string program;
    bool quoted = false;
    for (const char* p = line.Text(); p < line.End() && (quoted || (*p != ' ' && *p != '\t')); ++p) {
        if (*p == '"')
            quoted = !quoted;
        else
            program += *p;
    }
    return program;
}

bool ServerValues::GoesThroughCmd(const StrPtr& commandLine)
{
    const std::string program = ProgramOf(commandLine);
    const size_t slash = program.find_last_of("\\/:");
    const std::string_view base = slash == std::string::npos ? std::string_view(program)
                                                             : std::string_view(program).substr(slash + 1);
    return EndsWithNoCase(base, ".bat") || EndsWithNoCase(base, ".cmd") ||
           (base.size() == 3 && EndsWithNoCase(base, "cmd")) || (base.size() == 7 && EndsWithNoCase(base, "cmd.exe"));
}

bool ServerValues::SafeForCmd(const StrPtr& value)
{
    for (int i = 0; i < value.Length(); ++i) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        if (c < 0x20 || c == 0x7f || std::strchr("\"&|<>^%!()", c))
            return false;
    }
    return true;
}
