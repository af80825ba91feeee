// The argument list of a child program, and the splitting of a user's
// command setting into words that command lines share.
#pragma once

#include "support/base/strarray.h"
#include "support/base/strbuf.h"

// The argument list of a child program.
class ProcessArgs {
public:
    void AddArg(const char* arg);
    void SetCommand(const char* setting);
    // The arguments joined by blanks, each quoted only where it needs it.
    const char* ToText(StrBuf& out) const;

    // The words of a user's command setting: a program path may hold blanks
    // up to the first blank followed by '-', '+' or '/'.
    static void SplitSetting(const char* setting, StrArray& words);

    int Count() const { return args.Count(); }
    const StrBuf* Get(int i) const { return args.Get(i); }

private:
    StrArray args;
};
