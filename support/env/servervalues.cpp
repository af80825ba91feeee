#include "support/env/servervalues.h"

#include <string>
#include <utility>

#include "support/base/error.h"
#include "support/base/msgs_support.h"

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
