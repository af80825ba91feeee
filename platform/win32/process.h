// Processes and pipes, under their Win32 names, over posix_spawn and pipe(2).
//
// One command line is split by the Windows argument rules and the program
// started without a shell; "cmd /C text" runs text with /bin/sh -c. Process
// waits use a pidfd (or bounded waitpid polling); TerminateProcess is SIGKILL
// and the exit code it was given is what GetExitCodeProcess reports; a child
// built on this stand-in reports its whole 32-bit exit code through a
// private file its parent names (the host keeps 8 bits). Writes
// through _write never raise SIGPIPE. Only the three standard handles reach
// a child: every descriptor here is close-on-exec.
#pragma once

#include "platform/win32/win32.h"

#ifdef _WIN32

#include <fcntl.h>
#include <io.h>

#else

#include <cstdint>
#include <string>
#include <vector>

inline constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001;
inline constexpr DWORD STARTF_USESTDHANDLES = 0x00000100;
inline constexpr WORD SW_HIDE = 0;
inline constexpr WORD SW_SHOWMAXIMIZED = 3;
inline constexpr WORD SW_SHOW = 5;
inline constexpr DWORD DETACHED_PROCESS = 0x00000008;
inline constexpr DWORD NORMAL_PRIORITY_CLASS = 0x00000020;
inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
inline constexpr DWORD STILL_ACTIVE = 259;
inline constexpr DWORD HANDLE_FLAG_INHERIT = 0x00000001;
inline constexpr DWORD STD_INPUT_HANDLE = static_cast<DWORD>(-10);
inline constexpr DWORD STD_OUTPUT_HANDLE = static_cast<DWORD>(-11);
inline constexpr DWORD STD_ERROR_HANDLE = static_cast<DWORD>(-12);
inline constexpr int _O_BINARY = 0x8000;

struct STARTUPINFOA {
    DWORD cb;
    LPSTR lpReserved;
    LPSTR lpDesktop;
    LPSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    BYTE* lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};

struct STARTUPINFOW {
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    BYTE* lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};

// Starts the program named by the first word of commandLine (applicationName
// must be null). Environment and current directory are the parent's unless
// given (the environment as a Windows block of NUL-ended "name=value"
// texts); a DETACHED_PROCESS child runs in a session of its own.
BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, SECURITY_ATTRIBUTES* processAttributes,
                    SECURITY_ATTRIBUTES* threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCSTR currentDirectory, STARTUPINFOA* startupInfo,
                    PROCESS_INFORMATION* processInformation);
// The wide form: the command line is UTF-16 and may be rewritten in place,
// as Windows allows.
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, SECURITY_ATTRIBUTES* processAttributes,
                    SECURITY_ATTRIBUTES* threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCWSTR currentDirectory, STARTUPINFOW* startupInfo,
                    PROCESS_INFORMATION* processInformation);
BOOL CreatePipe(HANDLE* readPipe, HANDLE* writePipe, SECURITY_ATTRIBUTES* attributes, DWORD size);
BOOL SetHandleInformation(HANDLE handle, DWORD mask, DWORD flags);
HANDLE GetStdHandle(DWORD which);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode);
BOOL TerminateProcess(HANDLE process, UINT exitCode);
BOOL CloseHandle(HANDLE handle);

// Synchronous reads and writes on pipe and standard handles. ReadFile of a
// pipe whose writers are all closed fails with ERROR_BROKEN_PIPE; WriteFile
// to a pipe without readers fails with ERROR_NO_DATA and raises no signal.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, DWORD* read, OVERLAPPED* overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, DWORD* written, OVERLAPPED* overlapped);
// The bytes waiting in a pipe, without taking them; buffer may be null.
// Fails with ERROR_BROKEN_PIPE once the pipe is drained and its writers closed.
BOOL PeekNamedPipe(HANDLE pipe, LPVOID buffer, DWORD size, DWORD* read, DWORD* available, DWORD* leftThisMessage);

// The C run time's descriptors over pipe handles: _open_osfhandle hands the
// handle's descriptor over (closing the descriptor closes the handle).
int _open_osfhandle(intptr_t handle, int flags);
// The system handle of a descriptor; it stays the descriptor's (not for CloseHandle).
intptr_t _get_osfhandle(int fd);
int _read(int fd, void* buffer, unsigned count);
int _write(int fd, const void* buffer, unsigned count);
int _close(int fd);

namespace platform {

// The descriptor behind a pipe, standard, run-time or file handle, or -1.
int DescriptorOf(HANDLE handle);

// A pipe handle over a descriptor, which it takes over (CloseHandle closes it).
HANDLE PipeHandleOf(int fd);
// What a file handle of CreateFileW keeps beside its descriptor.
struct FileHandleState {
    std::string hostPath;
    bool deleteOnClose = false;
    unsigned eaIndex = 0;  // the next extended attribute a query returns
    bool regular = false;  // a plain file: no reader can go away under a write
    // The byte ranges the handle holds locked: as on Windows, an unlock must
    // name one of them exactly (the host's locks merge and split freely).
    struct LockedRange {
        std::uint64_t start, length;
        bool exclusive;
    };
    std::vector<LockedRange> locks{};
    std::uint64_t shareTicket = 0;  // the open as the sharing table knows it
};
// A file handle over a descriptor (-1 for a link opened as itself); it owns both.
HANDLE NewFileHandle(int fd, FileHandleState state);
// The state of a file handle, or null for any other handle.
FileHandleState* FileStateOf(HANDLE handle);

// The arguments of a command line as the Windows C run time splits them.
std::vector<std::string> CommandLineToArgs(const char* commandLine);

}  // namespace platform

#endif  // _WIN32
