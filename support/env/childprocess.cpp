/*
 * Builds Windows command lines and starts children from them, keeping the handles of a started
 * child until WaitForExit collects the exit code and closes them. Run and StartWithPipes both go
 * through CreateChild: Run waits at once, while StartWithPipes returns descriptors for the
 * parent's pipe ends and leaves the waiting to the caller or the destructor. Launch goes through
 * the shell instead and keeps no process to wait for.
 */
#include "support/env/childprocess.h"

#include "platform/win32/shell.h"
#include "support/base/error.h"
#include "support/env/processargs.h"
#include "support/base/msgs_support.h"


ChildProcess::~ChildProcess()
{
    // Can block for as long as the child runs; WaitForExit is also what closes the handles.
    if (process && !detached)
        WaitForExit();
}

void ChildProcess::AddQuotedArg(StrBuf& cmd, const char* word)
{
    if (word[0] != '"') {
        AddQuotedWord(cmd, word);
        return;
    }
    if (cmd.Length())
        cmd.Append(" ", 1);
    cmd.Append(word);
}

void ChildProcess::AddQuotedWord(StrBuf& cmd, const char* word)
{
    if (cmd.Length())
        cmd.Append(" ", 1);
    // Quoted by the Windows rules: backslashes before a quote (and before
    // the closing one) doubled, inner quotes escaped.
    cmd.Append("\"", 1);
    for (const char* p = word;;) {
        int slashes = 0;
        while (*p == '\\') {
            ++slashes;
            ++p;
        }
        const bool beforeQuote = !*p || *p == '"';
        for (int i = 0; i < (beforeQuote ? 2 * slashes : slashes); ++i)
            cmd.Append("\\", 1);
        if (!*p)
            break;
        if (*p == '"')
            cmd.Append("\\", 1);
        cmd.Append(p++, 1);
    }
    cmd.Append("\"", 1);
}

void ChildProcess::SetQuotedCommand(StrBuf& cmd, const char* setting)
{
    StrArray words;
    ProcessArgs::SplitSetting(setting, words);
    // Adds to what cmd already holds; it is not cleared first.
    for (int i = 0; i < words.Count(); ++i)
        AddQuotedArg(cmd, words.Get(i)->Text());
}

PROCESS_INFORMATION* ChildProcess::CreateChild(const StrPtr& cmd, int kind, HANDLE in, HANDLE out, HANDLE err,
                                               Error* e)
{
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    si.wShowWindow = kind == kHidden ? SW_HIDE : SW_SHOW;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
    const DWORD flags = NORMAL_PRIORITY_CLASS | (kind == kDetached ? DETACHED_PROCESS : 0);

    StrBuf line(cmd);  // the call may write into its command line
    auto info = std::make_unique<PROCESS_INFORMATION>();
    // With no program name given, the first word of the line names the program. The child inherits
    // every inheritable handle, which is why StartWithPipes takes that mark off the parent's ends.
    if (!CreateProcessA(nullptr, line.Text(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, &si, info.get())) {
        e->SetSystemError("Execution Failed", line.Text());
        return nullptr;
    }
    process = std::move(info);
    detached = false;
    return process.get();
}

int ChildProcess::Run(const StrPtr& cmd, Error* e)
{
    if (!CreateChild(cmd, kShown, GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                     GetStdHandle(STD_ERROR_HANDLE), e))
        return -1;
    return WaitForExit();
}

void ChildProcess::StartWithPipes(const StrPtr& cmd, int flags, int fds[2], Error* e)
{
    fds[0] = fds[1] = -1;
    if (!cmd.Length()) {
        e->Set(MsgSupport::MissingCommand);
        return;
    }

    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
    HANDLE inRead = nullptr;
    HANDLE inWrite = nullptr;
    if (!CreatePipe(&inRead, &inWrite, &sa, 8192)) {
        e->SetSystemError("pipe", "");
        return;
    }
    // If the child inherited this write end it would hold its own input open and never see the end
    // after the parent closes fds[1].
    SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    // From here the descriptor owns the handle: it is closed with _close, not CloseHandle.
    fds[1] = _open_osfhandle(reinterpret_cast<intptr_t>(inWrite), _O_BINARY);

    HANDLE outWrite = nullptr;
    HANDLE childOut = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE childErr = GetStdHandle(STD_ERROR_HANDLE);
    if (!(flags & kNoOutputPipe)) {
        HANDLE outRead = nullptr;
        if (!CreatePipe(&outRead, &outWrite, &sa, 8192)) {
            e->SetSystemError("pipe", "");
            CloseHandle(inRead);
            _close(fds[1]);
            fds[1] = -1;
            return;
        }
        SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
        fds[0] = _open_osfhandle(reinterpret_cast<intptr_t>(outRead), _O_BINARY);
        // Both outputs share one pipe unless kParentStderr takes the errors back out.
        childOut = childErr = outWrite;
    }
    if (flags & kParentStderr)
        childErr = GetStdHandle(STD_ERROR_HANDLE);

    CreateChild(cmd, (flags & kHideWindow) ? kHidden : kDetached, inRead, childOut, childErr, e);

    // The parent's copies of the child's ends must go, or reading fds[0] would not end when the
    // child exits.
    CloseHandle(inRead);
    if (outWrite)
        CloseHandle(outWrite);

    if (e->Test()) {
        for (int i = 0; i < 2; ++i)
            if (fds[i] >= 0) {
                _close(fds[i]);
                fds[i] = -1;
            }
    }
}

void ChildProcess::StartWithPipes(const ProcessArgs& args, int flags, int fds[2], Error* e)
{
    StrBuf cmd;
    args.ToText(cmd);
    StartWithPipes(cmd, flags, fds, e);
}

bool ChildProcess::HasExited(int milliseconds)
{
    if (!process)
        return true;
    // 0 only polls and -1 becomes INFINITE. The handles stay open, so WaitForExit can still fetch
    // the exit code.
    return WaitForSingleObject(process->hProcess, static_cast<DWORD>(milliseconds)) == WAIT_OBJECT_0;
}

int ChildProcess::WaitForExit()
{
    if (!process)
        return 0;
    DWORD code = 0;
    int result = -1;
    if (WaitForSingleObject(process->hProcess, INFINITE) == WAIT_OBJECT_0 &&
        GetExitCodeProcess(process->hProcess, &code))
        result = static_cast<int>(code);
    CloseHandle(process->hProcess);
    CloseHandle(process->hThread);
    // Makes a second call return 0 and lets HasExited report true.
    process.reset();
    return result;
}

void ChildProcess::Terminate()
{
    // Only asks for the end, with exit code 1; WaitForExit is still needed to close the handles.
    if (process)
        TerminateProcess(process->hProcess, 1);
}

int ChildProcess::Launch(const char* target, Error* e)
{
    detached = true;
    if (!ShellOpen(target)) {
        e->SetSystemError("start", target);
        return 1;
    }
    return 0;
}

bool ShellOpen(const char* target)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof(info);
    info.fMask = 0;
    info.lpVerb = nullptr;
    info.lpFile = target;
    info.nShow = SW_SHOWMAXIMIZED;
    return ShellExecuteExA(&info) != FALSE;
}
