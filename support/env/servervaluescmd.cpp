// The rule of what cmd.exe reads as commands, apart from the dictionary so
// that the Win32 conformance suite can judge it against the real cmd.exe.
#include <cstring>
#include <string>
#include <string_view>

#include "support/env/servervalues.h"

namespace {

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != b[i])
            return false;
    return true;
}

bool EndsWithNoCase(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && EqualNoCase(text.substr(text.size() - end.size()), end);
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// A name as Win32 opens it: trailing dots and blanks dropped.
std::string_view Win32Name(std::string_view name)
{
    while (!name.empty() && (name.back() == '.' || name.back() == ' '))
        name.remove_suffix(1);
    return name;
}

// Whether a program name, as CreateProcess takes it, runs cmd.exe: cmd
// itself (".exe" is added to a name without extension) or a batch file.
// The last component counts, normalised as Win32 does, and each part of it
// around a ':' as well, so that a stream suffix ("::$DATA") hides nothing.
bool RunsCmd(std::string_view program)
{
    const size_t slash = program.find_last_of("\\/");
    std::string_view rest = slash == std::string_view::npos ? program : program.substr(slash + 1);
    for (;;) {
        const size_t colon = rest.find(':');
        const std::string_view part = Win32Name(rest.substr(0, colon));
        if (EndsWithNoCase(part, ".bat") || EndsWithNoCase(part, ".cmd") || EqualNoCase(part, "cmd") ||
            EqualNoCase(part, "cmd.exe"))
            return true;
        if (colon == std::string_view::npos)
            return false;
        rest.remove_prefix(colon + 1);
    }
}

}  // namespace

std::string ServerValues::CmdProgramOf(const StrPtr& line)
{
    std::string_view text(line.Text(), static_cast<size_t>(line.Length()));
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    if (!text.empty() && text.front() == '"') {
        // CreateProcess takes the quoted text; the C run time joins what
        // follows the closing quote to it. Either may name the program.
        const size_t close = text.find('"', 1);
        const std::string_view quoted = text.substr(1, close == std::string_view::npos ? close : close - 1);
        std::string joined(quoted);
        if (close != std::string_view::npos)
            for (size_t i = close + 1; i < text.size() && !IsBlank(text[i]); ++i)
                if (text[i] != '"')
                    joined += text[i];
        if (RunsCmd(quoted))
            return std::string(quoted);
        return RunsCmd(joined) ? joined : std::string();
    }
    // Unquoted, CreateProcess tries each text before a blank in turn, and
    // then the whole, until one is a file. No file name holds a quote.
    const std::string_view names = text.substr(0, text.find('"'));
    for (size_t end = 0; end <= names.size(); ++end) {
        if (end < names.size() && !IsBlank(names[end]))
            continue;
        if (end && !IsBlank(names[end - 1]) && RunsCmd(names.substr(0, end)))
            return std::string(names.substr(0, end));
    }
    return {};
}

bool ServerValues::GoesThroughCmd(const StrPtr& commandLine)
{
    return !CmdProgramOf(commandLine).empty();
}

bool ServerValues::SafeForCmd(const StrPtr& value)
{
    return SafeFor(value, "\"&|<>^%!()");
}

bool ServerValues::SafeQuotedForCmd(const StrPtr& value)
{
    return SafeFor(value, "\"%!");
}

bool ServerValues::HasCmdOperator(const StrPtr& word)
{
    for (int i = 0; i < word.Length(); ++i)
        if (word[i] && std::strchr("&|<>^()", word[i]))
            return true;
    return false;
}

bool ServerValues::SafeFor(const StrPtr& value, const char* specials)
{
    for (int i = 0; i < value.Length(); ++i) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        if (c < 0x20 || c == 0x7f || std::strchr(specials, c))
            return false;
    }
    return true;
}
