#include "support/env/servervalues.h"

#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "support/base/error.h"
#include "support/base/msgs_support.h"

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

// The program of a command line as CreateProcess takes it: up to the first
// blank outside quotes, the quotes dropped.
std::string ProgramOf(const StrPtr& line)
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

}  // namespace

ServerValues::ServerValues(StrDict* values, std::vector<const char*> ownNames)
    : values(values), ownNames(std::move(ownNames))
{
}

StrPtr* ServerValues::DoGetVar(const StrPtr& name)
{
    StrPtr* value = values ? values->DoGetVar(name) : nullptr;
    if (value && !IsOwnName(name))
        handedOut.emplace_back(name);
    return value;
}

int ServerValues::DoGetVarCount()
{
    return values ? values->DoGetVarCount() : 0;
}

bool ServerValues::IsOwnName(const StrPtr& name) const
{
    for (const char* n : ownNames)
        if (name == n)
            return true;
    return false;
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

bool ServerValues::Check(const StrPtr& commandLine, Error* e) const
{
    if (!GoesThroughCmd(commandLine))
        return true;
    for (const StrBuf& name : handedOut) {
        const StrPtr* value = values->DoGetVar(name);
        if (value && !SafeForCmd(*value)) {
            e->Set(MsgSupport::CmdValueRefused) << name << ProgramOf(commandLine).c_str();
            return false;
        }
    }
    return true;
}
