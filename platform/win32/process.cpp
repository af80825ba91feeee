#include "platform/win32/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <ctime>
#include <unordered_map>

#include "platform/win32/drives.h"
#include "platform/win32/archive.h"
#include "platform/win32/eventlog.h"
#include "platform/win32/sharing.h"
#include "platform/win32/unicode.h"

extern char** environ;

using platform::HostPath;
using platform::SetLastErrorFromErrno;
using platform::Win32FromErrno;

namespace {

// What a HANDLE of this stand-in points at.
struct Object {
    enum Kind { Pipe, Process, Thread, Std, File } kind;
    int fd = -1;       // Pipe, Std
    pid_t pid = -1;    // Process
    int pidfd = -1;    // Process, -1 when the kernel has none
    bool reaped = false;
    DWORD exitCode = STILL_ACTIVE;
    bool terminated = false;
    DWORD terminateCode = 0;
    std::string exitCodeFile;  // Process: where a child of this stand-in reports its whole exit code
    platform::FileHandleState file;  // File

    explicit Object(Kind k) : kind(k) {}
};

Object* Get(HANDLE h, Object::Kind kind)
{
    auto* o = static_cast<Object*>(h);
    if (!o || h == INVALID_HANDLE_VALUE || o->kind != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return o;
}

}  // namespace

// The descriptor behind a pipe or standard handle, or -1.
int platform::DescriptorOf(HANDLE h)
{
    auto* o = static_cast<Object*>(h);
    if (!o || h == INVALID_HANDLE_VALUE || (o->kind != Object::Pipe && o->kind != Object::Std && o->kind != Object::File))
        return -1;
    return o->fd;
}

HANDLE platform::PipeHandleOf(int fd)
{
    auto* o = new Object(Object::Pipe);
    o->fd = fd;
    return o;
}

HANDLE platform::NewFileHandle(int fd, FileHandleState state)
{
    auto* o = new Object(Object::File);
    o->fd = fd;
    o->file = std::move(state);
    return o;
}

platform::FileHandleState* platform::FileStateOf(HANDLE h)
{
    auto* o = static_cast<Object*>(h);
    if (!o || h == INVALID_HANDLE_VALUE || o->kind != Object::File)
        return nullptr;
    return &o->file;
}

namespace {

using platform::DescriptorOf;

Object stdObjects[3] = {Object(Object::Std), Object(Object::Std), Object(Object::Std)};

bool EqualNoCase(const std::string& a, const char* b)
{
    return strcasecmp(a.c_str(), b) == 0;
}

// The file name of a program as Win32 opens it: the last component, up to
// a stream suffix (":name" or "::$DATA"), trailing dots and blanks dropped.
std::string FileNameOf(const std::string& program)
{
    const size_t slash = program.find_last_of("\\/");
    std::string name = slash == std::string::npos ? program : program.substr(slash + 1);
    if (name.size() >= 2 && name[1] == ':' && slash == std::string::npos)
        name.erase(0, 2);  // "C:cmd.exe"
    name.erase(std::min(name.find(':'), name.size()));
    while (!name.empty() && (name.back() == '.' || name.back() == ' '))
        name.pop_back();
    return name;
}

// "cmd" or "cmd.exe", with or without a directory; a trailing dot on "cmd"
// says it has no extension, so none is added.
bool IsCommandShell(const std::string& program)
{
    const std::string name = FileNameOf(program);
    return (EqualNoCase(name, "cmd") && !program.empty() && program.back() != '.') || EqualNoCase(name, "cmd.exe");
}

// "x.bat" or "x.cmd": a program Windows runs through cmd.exe.
bool IsBatchFile(const std::string& program)
{
    const std::string name = FileNameOf(program);
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos)
        return false;
    const std::string extension = name.substr(dot);
    return EqualNoCase(extension, ".bat") || EqualNoCase(extension, ".cmd");
}

// The text after the first `words` words of a command line.
const char* TextAfterWords(const char* commandLine, int words)
{
    const char* p = commandLine;
    for (int word = 0; word < words; ++word) {
        while (*p == ' ' || *p == '\t')
            ++p;
        bool quoted = false;
        for (; *p && (quoted || (*p != ' ' && *p != '\t')); ++p)
            if (*p == '"')
                quoted = !quoted;
    }
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

// The text after the "/C" word of a command line.
const char* ShellText(const char* commandLine)
{
    return TextAfterWords(commandLine, 2);
}

// A word the POSIX shell reads back unchanged.
std::string ShellQuoted(const std::string& word)
{
    std::string out = "'";
    for (char c : word) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// A program named in Windows form runs from its host path.
std::string HostProgram(const std::string& program)
{
    if (program.find_first_of("\\:") == std::string::npos)
        return program;
    std::string host;
    return HostPath(program, host) ? host : program;
}

// The host path of a file a program name means, or empty when there is
// none: Win32 drops trailing dots and blanks.
std::string HostFileOf(const std::string& program)
{
    std::string name = program;
    while (!name.empty() && (name.back() == '.' || name.back() == ' '))
        name.pop_back();
    std::string host;
    struct stat st;
    return HostPath(name, host) && ::stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? host : std::string();
}

// The program and arguments of a command line, and where the text after
// the program starts. An unquoted program with a blank is found as
// CreateProcess finds it: the first text before a blank, or the whole
// line, that is a file (no file name holds a quote); else the first word.
std::vector<std::string> ProgramAndArgs(const char* commandLine, const char** afterProgram)
{
    std::vector<std::string> args = platform::CommandLineToArgs(commandLine);
    *afterProgram = TextAfterWords(commandLine, 1);
    const char* start = commandLine;
    while (*start == ' ' || *start == '\t')
        ++start;
    if (*start == '"' || !HostFileOf(args[0]).empty() || args[0].find_first_of("\\/:") == std::string::npos)
        return args;
    const char* names = start + std::strcspn(start, "\"");
    for (const char* end = start; end <= names; ++end) {
        if (end < names && *end != ' ' && *end != '\t')
            continue;
        if (end == start || end[-1] == ' ' || end[-1] == '\t')
            continue;
        const std::string program(start, end);
        if (HostFileOf(program).empty())
            continue;
        const std::string rest = end;
        std::vector<std::string> found = {program};
        for (std::string& a : platform::CommandLineToArgs(("x " + rest).c_str()))
            found.push_back(std::move(a));
        found.erase(found.begin() + 1);  // the "x" that stood for the program
        *afterProgram = TextAfterWords(end, 0);
        return found;
    }
    return args;
}

// The host keeps 8 bits of an exit status, Windows 32. A child built on this
// stand-in writes its whole code into the (private, empty) file its parent
// names in kExitCodeVariable; what it wrote counts when it agrees with the
// host's 8 bits (a program of another kind leaves the file empty).
constexpr const char* kExitCodeVariable = "TARNLINK_EXIT_CODE_FILE";

DWORD WholeExitCode(const std::string& file, int hostStatus)
{
    std::uint32_t whole = 0;
    const int fd = file.empty() ? -1 : ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    const bool reported = fd >= 0 && ::read(fd, &whole, sizeof whole) == static_cast<ssize_t>(sizeof whole);
    if (fd >= 0)
        ::close(fd);
    return reported && (whole & 0xFF) == static_cast<std::uint32_t>(hostStatus) ? whole
                                                                                 : static_cast<DWORD>(hostStatus);
}

void ForgetExitCodeFile(Object& p)
{
    if (!p.exitCodeFile.empty())
        ::unlink(p.exitCodeFile.c_str());
    p.exitCodeFile.clear();
}

// An empty file of this user's for a child's exit code; empty when none can be made.
std::string NewExitCodeFile()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarnlink-exit-XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return {};
    ::close(fd);
    return name;
}

std::string& ExitCodeFileOfThisProcess()
{
    static std::string file;
    return file;
}

void ReportExitCode(int status, void*)
{
    const std::uint32_t whole = static_cast<std::uint32_t>(status);
    const int fd = ::open(ExitCodeFileOfThisProcess().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return;
    [[maybe_unused]] const ssize_t written = ::write(fd, &whole, sizeof whole);
    ::close(fd);
}

// In a child started by CreateProcess: report the exit code at exit; the
// name goes no further than this process.
bool ListenForExit()
{
    const char* value = std::getenv(kExitCodeVariable);
    if (!value || !*value)
        return false;
    ExitCodeFileOfThisProcess() = value;
    ::unsetenv(kExitCodeVariable);
    return ::on_exit(ReportExitCode, nullptr) == 0;
}

[[maybe_unused]] const bool listeningForExit = ListenForExit();

void Reap(Object* p, int status)
{
    p->reaped = true;
    if (p->terminated)
        p->exitCode = p->terminateCode;
    else if (WIFEXITED(status))
        p->exitCode = WholeExitCode(p->exitCodeFile, WEXITSTATUS(status));
    else
        p->exitCode = static_cast<DWORD>(128 + WTERMSIG(status));
    if (p->pidfd >= 0) {
        close(p->pidfd);
        p->pidfd = -1;
    }
    ForgetExitCodeFile(*p);
}

// Collects the child's status when it has ended: 1 ended, 0 still
// running, -1 when the status cannot be had.
int TryReap(Object* p)
{
    if (p->reaped)
        return 1;
    int status = 0;
    pid_t r;
    do
        r = waitpid(p->pid, &status, WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r == p->pid) {
        Reap(p, status);
        return 1;
    }
    return r == 0 ? 0 : -1;
}

int64_t NowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Writes all of count bytes to fd; returns 0 or the errno value. Only for
// a plain file, which raises no SIGPIPE.
int WritePlain(int fd, const void* buffer, size_t count, size_t* written)
{
    const char* p = static_cast<const char*>(buffer);
    size_t done = 0;
    int err = 0;
    while (done < count) {
        const ssize_t n = write(fd, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            break;
        }
        done += static_cast<size_t>(n);
    }
    *written = done;
    return err;
}

// Writes all of count bytes to fd without raising SIGPIPE: SIGPIPE is
// blocked for this thread and a SIGPIPE this write raised is taken back, so
// that a closed reader is an EPIPE failure and nothing more. Returns 0 or
// the errno value.
int WriteAll(int fd, const void* buffer, size_t count, size_t* written)
{
    sigset_t pipeSet;
    sigset_t old;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    sigset_t pendingBefore;
    sigpending(&pendingBefore);
    const bool wasPending = sigismember(&pendingBefore, SIGPIPE);

    const int err = WritePlain(fd, buffer, count, written);

    // A reader that goes away mid-write raises SIGPIPE even when part of
    // the bytes went through: take back whatever this call raised.
    sigset_t pendingAfter;
    sigpending(&pendingAfter);
    if (sigismember(&pendingAfter, SIGPIPE) && !wasPending) {
        const timespec zero = {0, 0};
        while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return err;
}

}  // namespace

namespace platform {

std::vector<std::string> CommandLineToArgs(const char* commandLine)
{
    std::vector<std::string> args;
    const char* p = commandLine ? commandLine : "";

    // The program name: quotes group, backslashes are plain characters.
    std::string program;
    bool quoted = false;
    for (; *p && (quoted || (*p != ' ' && *p != '\t')); ++p) {
        if (*p == '"')
            quoted = !quoted;
        else
            program += *p;
    }
    args.push_back(program);

    for (;;) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (!*p)
            break;
        std::string arg;
        quoted = false;
        while (*p && (quoted || (*p != ' ' && *p != '\t'))) {
            size_t slashes = 0;
            while (*p == '\\') {
                ++slashes;
                ++p;
            }
            if (*p == '"') {
                // 2n backslashes and a quote: n backslashes and a quote
                // that toggles; 2n+1: n backslashes and a literal quote.
                arg.append(slashes / 2, '\\');
                if (slashes % 2) {
                    arg += '"';
                    ++p;
                } else if (quoted && p[1] == '"') {
                    arg += '"';
                    p += 2;
                } else {
                    quoted = !quoted;
                    ++p;
                }
            } else {
                arg.append(slashes, '\\');
                if (*p && (quoted || (*p != ' ' && *p != '\t')))
                    arg += *p++;
            }
        }
        args.push_back(arg);
    }
    return args;
}

}  // namespace platform

BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, SECURITY_ATTRIBUTES*, SECURITY_ATTRIBUTES*, BOOL,
                    DWORD creationFlags, LPVOID environment, LPCSTR currentDirectory, STARTUPINFOA* startupInfo,
                    PROCESS_INFORMATION* info)
{
    if (applicationName || !commandLine || !info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const char* afterProgram = nullptr;
    std::vector<std::string> args = ProgramAndArgs(commandLine, &afterProgram);
    if (args[0].empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    // The POSIX shell stands in for cmd.exe: it reads "cmd /c" lines, and
    // the line of a batch file, whose content it runs, as Windows has
    // cmd.exe do.
    if (args.size() >= 2 && IsCommandShell(args[0]) && EqualNoCase(args[1], "/C")) {
        args = {"/bin/sh", "-c", ShellText(commandLine)};
    } else if (IsBatchFile(args[0])) {
        const std::string batch = HostFileOf(args[0]);
        if (batch.empty()) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return FALSE;
        }
        args = {"/bin/sh", "-c", "/bin/sh " + ShellQuoted(batch) + " " + afterProgram};
    } else {
        args[0] = HostProgram(args[0]);
    }

    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);

    if (startupInfo && (startupInfo->dwFlags & STARTF_USESTDHANDLES)) {
        const HANDLE std[3] = {startupInfo->hStdInput, startupInfo->hStdOutput, startupInfo->hStdError};
        for (int target = 0; target < 3; ++target) {
            const int fd = DescriptorOf(std[target]);
            if (fd >= 0)
                posix_spawn_file_actions_adddup2(&actions, fd, target);
        }
    }
    // Nothing but the standard handles: descriptors this process inherited
    // without close-on-exec stay here too.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::string dir;
    if (currentDirectory) {
        if (!HostPath(currentDirectory, dir))
            dir = currentDirectory;
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    }

    // The child starts with default SIGINT and SIGPIPE and nothing blocked,
    // whatever this process does with them.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGPIPE);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (creationFlags & DETACHED_PROCESS)
        flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attr, flags);

    // A given environment is a Windows block: "name=value" texts, each
    // ended by a NUL, the block by one more.
    std::vector<char*> block;
    if (environment) {
        for (char* v = static_cast<char*>(environment); *v; v += std::strlen(v) + 1)
            block.push_back(v);
    } else {
        for (char** v = environ; *v; ++v)
            if (std::strncmp(*v, kExitCodeVariable, std::strlen(kExitCodeVariable)) != 0)
                block.push_back(*v);
    }
    const std::string exitCodeFile = NewExitCodeFile();
    std::string exitCodeVariable = std::string(kExitCodeVariable) + "=" + exitCodeFile;
    if (!exitCodeFile.empty())
        block.push_back(exitCodeVariable.data());
    block.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), block.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        if (!exitCodeFile.empty())
            ::unlink(exitCodeFile.c_str());
        SetLastError(rc == ENOENT ? ERROR_FILE_NOT_FOUND : Win32FromErrno(rc));
        return FALSE;
    }

    auto* process = new Object(Object::Process);
    process->pid = pid;
    process->exitCodeFile = exitCodeFile;
    process->pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (process->pidfd >= 0)
        fcntl(process->pidfd, F_SETFD, FD_CLOEXEC);
    info->hProcess = process;
    info->hThread = new Object(Object::Thread);
    info->dwProcessId = static_cast<DWORD>(pid);
    info->dwThreadId = static_cast<DWORD>(pid);
    return TRUE;
}

BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, SECURITY_ATTRIBUTES* processAttributes,
                    SECURITY_ATTRIBUTES* threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCWSTR currentDirectory, STARTUPINFOW* startupInfo,
                    PROCESS_INFORMATION* info)
{
    if (applicationName || !commandLine) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    bool ok = true;
    std::string line = platform::Utf16ToUtf8(std::u16string_view(commandLine, platform::WideLength(commandLine)), &ok);
    std::string dir;
    if (ok && currentDirectory)
        dir = platform::Utf16ToUtf8(
            std::u16string_view(currentDirectory, platform::WideLength(currentDirectory)), &ok);
    if (!ok) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return FALSE;
    }
    // The narrow record differs only in its text fields, none of which is read.
    STARTUPINFOA narrow = {};
    if (startupInfo) {
        narrow.cb = sizeof(narrow);
        narrow.dwFlags = startupInfo->dwFlags;
        narrow.wShowWindow = startupInfo->wShowWindow;
        narrow.hStdInput = startupInfo->hStdInput;
        narrow.hStdOutput = startupInfo->hStdOutput;
        narrow.hStdError = startupInfo->hStdError;
    }
    return CreateProcessA(nullptr, line.data(), processAttributes, threadAttributes, inheritHandles, creationFlags,
                          environment, currentDirectory ? dir.c_str() : nullptr, startupInfo ? &narrow : nullptr,
                          info);
}

BOOL CreatePipe(HANDLE* readPipe, HANDLE* writePipe, SECURITY_ATTRIBUTES*, DWORD size)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        SetLastErrorFromErrno(errno);
        return FALSE;
    }
    if (size > 0)
        fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(size));
    auto* r = new Object(Object::Pipe);
    auto* w = new Object(Object::Pipe);
    r->fd = fds[0];
    w->fd = fds[1];
    *readPipe = r;
    *writePipe = w;
    return TRUE;
}

BOOL SetHandleInformation(HANDLE handle, DWORD, DWORD)
{
    // Inheritance is decided at start-up: only the standard handles pass.
    return DescriptorOf(handle) >= 0 ? TRUE : (SetLastError(ERROR_INVALID_HANDLE), FALSE);
}

HANDLE GetStdHandle(DWORD which)
{
    const int fd = which == STD_INPUT_HANDLE ? 0 : which == STD_OUTPUT_HANDLE ? 1 : which == STD_ERROR_HANDLE ? 2 : -1;
    if (fd < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // A process without the stream (a GUI host, or a test that detached
    // them) has no handle: null, as on Windows.
    const bool present = fd == 0 ? fcntl(0, F_GETFD) != -1 : platform::HasStdStream(fd == 2);
    if (!present)
        return nullptr;
    stdObjects[fd].fd = fd;
    return &stdObjects[fd];
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    Object* p = Get(handle, Object::Process);
    if (!p)
        return WAIT_FAILED;
    const int64_t deadline = milliseconds == INFINITE ? -1 : NowMs() + milliseconds;
    int pause = 1;
    for (;;) {
        const int state = TryReap(p);
        if (state > 0)
            return WAIT_OBJECT_0;
        if (state < 0) {
            SetLastErrorFromErrno(errno);
            return WAIT_FAILED;
        }
        const int64_t left = deadline < 0 ? -1 : deadline - NowMs();
        if (deadline >= 0 && left <= 0)
            return WAIT_TIMEOUT;
        if (p->pidfd >= 0) {
            pollfd pfd = {p->pidfd, POLLIN, 0};
            const int rc = poll(&pfd, 1, left < 0 ? -1 : static_cast<int>(left));
            if (rc < 0 && errno != EINTR) {
                SetLastErrorFromErrno(errno);
                return WAIT_FAILED;
            }
        } else {
            // No pidfd: poll the status with a growing pause (at most 20 ms).
            const int64_t nap = left < 0 ? pause : std::min<int64_t>(pause, left);
            timespec ts = {0, static_cast<long>(nap) * 1000000};
            nanosleep(&ts, nullptr);
            pause = std::min(pause * 2, 20);
        }
    }
}

BOOL GetExitCodeProcess(HANDLE handle, DWORD* exitCode)
{
    Object* p = Get(handle, Object::Process);
    if (!p)
        return FALSE;
    if (TryReap(p) < 0) {
        SetLastErrorFromErrno(errno);
        return FALSE;
    }
    *exitCode = p->exitCode;
    return TRUE;
}

BOOL TerminateProcess(HANDLE handle, UINT exitCode)
{
    Object* p = Get(handle, Object::Process);
    if (!p)
        return FALSE;
    if (TryReap(p) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);  // as Windows answers for an ended process
        return FALSE;
    }
    if (kill(p->pid, SIGKILL) != 0) {
        SetLastErrorFromErrno(errno);
        return FALSE;
    }
    p->terminated = true;
    p->terminateCode = exitCode;
    return TRUE;
}

BOOL CloseHandle(HANDLE handle)
{
    auto* o = static_cast<Object*>(handle);
    if (!o || handle == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    switch (o->kind) {
    case Object::Std:
        return TRUE;
    case Object::Pipe:
        close(o->fd);
        break;
    case Object::File:
        platform::ShareClose(o->file.shareTicket);  // the table may look through the descriptor until then
        if (o->fd >= 0)
            close(o->fd);
        if (o->file.deleteOnClose)
            unlink(o->file.hostPath.c_str());
        break;
    case Object::Process:
        TryReap(o);
        if (o->pidfd >= 0)
            close(o->pidfd);
        ForgetExitCodeFile(*o);
        break;
    case Object::Thread:
        break;
    }
    delete o;
    return TRUE;
}

namespace {

// The descriptor of a synchronous read or write, with its count cleared;
// -1 with the last error set when the call cannot be served.
int SyncDescriptor(HANDLE file, DWORD* count, const OVERLAPPED* overlapped)
{
    const int fd = DescriptorOf(file);
    if (count)
        *count = 0;
    if (fd < 0 || overlapped) {
        SetLastError(fd < 0 ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return -1;
    }
    return fd;
}

}  // namespace

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, DWORD* read, OVERLAPPED* overlapped)
{
    const int fd = SyncDescriptor(file, read, overlapped);
    if (fd < 0)
        return FALSE;
    ssize_t n;
    do
        n = ::read(fd, buffer, toRead);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        // The descriptor is good: it was not opened for reading.
        SetLastError(errno == EBADF ? ERROR_ACCESS_DENIED : Win32FromErrno(errno));
        return FALSE;
    }
    struct stat st;
    if (n == 0 && toRead > 0 && fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
        SetLastError(ERROR_BROKEN_PIPE);  // every writer has closed its end (a socket: a named pipe's peer)
        return FALSE;
    }
    if (read)
        *read = static_cast<DWORD>(n);
    return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, DWORD* written, OVERLAPPED* overlapped)
{
    const int fd = SyncDescriptor(file, written, overlapped);
    if (fd < 0)
        return FALSE;
    size_t done = 0;
    const platform::FileHandleState* state = platform::FileStateOf(file);
    const int err = state && state->regular ? WritePlain(fd, buffer, toWrite, &done) : WriteAll(fd, buffer, toWrite, &done);
    if (state && done)
        platform::MarkWritten(fd);
    if (written)
        *written = static_cast<DWORD>(done);
    if (err) {
        SetLastError(err == EPIPE ? ERROR_NO_DATA : err == EBADF ? ERROR_ACCESS_DENIED : Win32FromErrno(err));
        return FALSE;
    }
    return TRUE;
}

namespace {

// A socket (a named pipe's stand-in) peeks itself; a pipe's bytes are
// duplicated into a scratch pipe and read from there, leaving the original.
bool CopyWithoutTaking(int fd, LPVOID buffer, DWORD size, DWORD& copied)
{
    const ssize_t peeked = ::recv(fd, buffer, size, MSG_PEEK | MSG_DONTWAIT);
    if (peeked >= 0) {
        copied = static_cast<DWORD>(peeked);
        return true;
    }
    if (errno != ENOTSOCK) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    int scratch[2];
    if (::pipe2(scratch, O_CLOEXEC) != 0) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    const ssize_t teed = ::tee(fd, scratch[1], size, SPLICE_F_NONBLOCK);
    const int err = errno;
    const ssize_t got = teed > 0 ? ::read(scratch[0], buffer, static_cast<size_t>(teed)) : teed;
    ::close(scratch[0]);
    ::close(scratch[1]);
    if (got < 0) {
        SetLastErrorFromErrno(err);
        return false;
    }
    copied = static_cast<DWORD>(got);
    return true;
}

}  // namespace

BOOL PeekNamedPipe(HANDLE pipe, LPVOID buffer, DWORD size, DWORD* read, DWORD* available, DWORD* leftThisMessage)
{
    const int fd = DescriptorOf(pipe);
    if (fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    int waiting = 0;
    if (ioctl(fd, FIONREAD, &waiting) != 0) {
        SetLastErrorFromErrno(errno);
        return FALSE;
    }
    if (waiting == 0) {
        // Drained: broken when every writer has closed. A pipe reports the
        // hang-up; a socket standing in for one is readable with no bytes.
        pollfd pfd = {fd, POLLIN, 0};
        if (poll(&pfd, 1, 0) > 0) {
            bool hangUp = (pfd.revents & POLLHUP) && !(pfd.revents & POLLIN);
            bool endOfStream = (pfd.revents & POLLIN) && ioctl(fd, FIONREAD, &waiting) == 0 && waiting == 0;
            if (hangUp || endOfStream) {
                SetLastError(ERROR_BROKEN_PIPE);
                return FALSE;
            }
        }
    }
    DWORD copied = 0;
    if (buffer && size > 0 && waiting > 0 && !CopyWithoutTaking(fd, buffer, std::min<DWORD>(size, waiting), copied))
        return FALSE;
    if (read)
        *read = copied;
    if (available)
        *available = static_cast<DWORD>(waiting);
    if (leftThisMessage)
        *leftThisMessage = 0;
    return TRUE;
}

int _open_osfhandle(intptr_t handle, int)
{
    auto* o = reinterpret_cast<Object*>(handle);
    if (!o || o->kind != Object::Pipe) {
        errno = EBADF;
        return -1;
    }
    const int fd = o->fd;
    delete o;
    return fd;
}

intptr_t _get_osfhandle(int fd)
{
    if (fd < 0 || fcntl(fd, F_GETFD) == -1) {
        errno = EBADF;
        return reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);
    }
    if (fd < 3)
        return reinterpret_cast<intptr_t>(GetStdHandle(fd == 0 ? STD_INPUT_HANDLE : fd == 1 ? STD_OUTPUT_HANDLE
                                                                                             : STD_ERROR_HANDLE));
    // One handle per descriptor number, owned by the descriptor as on
    // Windows: CloseHandle leaves it alone and _close ends both.
    static std::mutex lock;
    static std::unordered_map<int, std::unique_ptr<Object>> handles;
    std::lock_guard<std::mutex> hold(lock);
    std::unique_ptr<Object>& o = handles[fd];
    if (!o)
        o = std::make_unique<Object>(Object::Std);
    o->fd = fd;
    return reinterpret_cast<intptr_t>(o.get());
}

int _read(int fd, void* buffer, unsigned count)
{
    ssize_t n;
    do
        n = read(fd, buffer, count);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        SetLastErrorFromErrno(errno);
    return static_cast<int>(n);
}

int _write(int fd, const void* buffer, unsigned count)
{
    size_t done = 0;
    const int err = WriteAll(fd, buffer, count, &done);
    if (err) {
        SetLastError(err == EPIPE ? ERROR_BROKEN_PIPE : Win32FromErrno(err));
        errno = err;
        return -1;
    }
    return static_cast<int>(done);
}

int _close(int fd)
{
    return close(fd);
}
