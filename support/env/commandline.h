// Command lines for child programs, built with the library's quoting.
#pragma once

#include "support/base/strarray.h"
#include "support/base/strbuf.h"

// A command line built word by word (ChildProcess::SetQuotedCommand and
// ChildProcess::AddQuotedArg) and handed to ChildProcess::Run.
class CommandLine : public StrBuf {
public:
    void SetCommand(const char* setting);
    void AddArg(const char* word);

    // The words of a user's command setting: a program path may hold blanks
    // up to the first blank followed by '-', '+' or '/'.
    static void SplitSetting(const char* setting, StrArray& words);
};

// The argument list of a child program.
class ProcessArgs {
public:
    void AddArg(const char* arg);
    void SetCommand(const char* setting);
    // The arguments joined by blanks, each quoted only where it needs it.
    const char* ToText(StrBuf& out) const;

    int Count() const { return args.Count(); }
    const StrBuf* Get(int i) const { return args.Get(i); }

private:
    StrArray args;
};
