/*
 * Passes lookups on to the wrapped dictionary and records the names of the values that are not the
 * client's own. Check judges just those recorded names, so it belongs after the line has been
 * filled through this object. AddWord does the same test for a single word, before appending it.
 */
#include "support/env/servervalues.h"

#include <string>
#include <utility>

#include "support/base/error.h"
#include "support/base/msgs_support.h"
#include "support/env/childprocess.h"

ServerValues::ServerValues(StrDict* values, std::vector<const char*> ownNames, Placement placement)
    : values(values), ownNames(std::move(ownNames)), placement(placement)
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

bool ServerValues::Check(const StrPtr& commandLine, Error* e) const
{
    const std::string program = CmdProgramOf(commandLine);
    if (program.empty())
        return true;
    for (const StrBuf& name : handedOut) {
        // A name is recorded only when values is set, so the pointer is not null here. In
        // InQuotedWords "a&b" passes, while InText refuses it; "%PATH%" is refused in both.
        const StrPtr* value = values->DoGetVar(name);
        const bool safe = !value || (placement == Placement::InQuotedWords ? SafeQuotedForCmd(*value)
                                                                            : SafeForCmd(*value));
        if (!safe) {
            e->Set(MsgSupport::CmdValueRefused) << name << program.c_str();
            return false;
        }
    }
    return true;
}

bool ServerValues::AddWord(StrBuf& line, const char* name, const char* word, Error* e)
{
    // The program is read from the line as it stands before the word is added; a refused word
    // leaves the line unchanged.
    const std::string program = CmdProgramOf(line);
    if (!program.empty() && !SafeQuotedForCmd(StrView(word))) {
        e->Set(MsgSupport::CmdValueRefused) << name << program.c_str();
        return false;
    }
    ChildProcess::AddQuotedWord(line, word);
    return true;
}
