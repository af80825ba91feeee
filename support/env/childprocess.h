// Starting child programs: with the parent's console and waited for, wired
// to pipes, or a document opened with the shell.
#pragma once

#include <memory>

#include "platform/win32/process.h"
#include "support/base/strbuf.h"

class Error;
class ProcessArgs;

class ChildProcess {
public:
    // Start kinds of CreateChild.
    enum : int { kShown = 0, kHidden = 1, kDetached = 3 };
    // Flags of StartWithPipes.
    enum : int { kHideWindow = 2, kNoOutputPipe = 4, kParentStderr = 8 };

    ChildProcess() = default;
    virtual ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Appends word so that the child reads it back as one argument: a word
    // that begins with a double quote is taken as already quoted.
    static void AddQuotedArg(StrBuf& cmd, const char* word);
    // As AddQuotedArg, but every word is quoted, one that begins with a
    // double quote too: for words that are not the user's own.
    static void AddQuotedWord(StrBuf& cmd, const char* word);
    static void SetQuotedCommand(StrBuf& cmd, const char* setting);

    PROCESS_INFORMATION* CreateChild(const StrPtr& cmd, int kind, HANDLE in, HANDLE out, HANDLE err,
                                               Error* e);
    int Run(const StrPtr& cmd, Error* e);
    // fds gets {read end, write end}; -1 where absent.
    void StartWithPipes(const StrPtr& cmd, int flags, int fds[2], Error* e);
    void StartWithPipes(const ProcessArgs& args, int flags, int fds[2], Error* e);
    bool HasExited(int milliseconds);
    int WaitForExit();
    void Terminate();
    int Launch(const char* target, Error* e);

protected:
    std::unique_ptr<PROCESS_INFORMATION> process;
    bool detached = false;
};

// Opens a document or web address with the shell's default action.
bool ShellOpen(const char* target);
