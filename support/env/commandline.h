// Command lines for child programs, built with the library's quoting.
#pragma once

#include "support/base/strbuf.h"
#include "support/env/processargs.h"

// A command line built word by word (ChildProcess::SetQuotedCommand and
// ChildProcess::AddQuotedArg) and handed to ChildProcess::Run.
class CommandLine : public StrBuf {
public:
    void SetCommand(const char* setting);
    void AddArg(const char* word);
};
