/*
 * Builds a child's command line in this buffer through the quoting helpers of ChildProcess.
 */
#include "support/env/commandline.h"

#include "support/env/childprocess.h"

void CommandLine::SetCommand(const char* setting)
{
    ChildProcess::SetQuotedCommand(*this, setting);
}

void CommandLine::AddArg(const char* word)
{
    ChildProcess::AddQuotedArg(*this, word);
}
