// Opening named pipes ("\\.\pipe\<name>") and existing files by name:
// CreateFileW and WaitNamedPipeW.
//
// Here a named pipe is a Unix stream socket called <name> in the pipe folder
// (TARNLINK_PIPES, else "tarnlink-pipes" in TMPDIR or /tmp), whose server
// listens there; its handle reads, writes and peeks like a pipe handle of
// platform/process.h. Other names open existing files through the drive map;
// only OPEN_EXISTING is served.
#pragma once

#include "platform/process.h"
#include "platform/win32.h"

#ifndef _WIN32

#include <string>
#include <string_view>

inline constexpr DWORD GENERIC_READ = 0x80000000;
inline constexpr DWORD GENERIC_WRITE = 0x40000000;
inline constexpr DWORD FILE_SHARE_READ = 0x00000001;
inline constexpr DWORD FILE_SHARE_WRITE = 0x00000002;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
inline constexpr DWORD NMPWAIT_USE_DEFAULT_WAIT = 0x00000000;
inline constexpr DWORD ERROR_SEM_TIMEOUT = 121;

// A pipe whose server is not listening fails with ERROR_FILE_NOT_FOUND; one
// whose server accepts no more connections with ERROR_PIPE_BUSY.
HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD shareMode, SECURITY_ATTRIBUTES* attributes, DWORD disposition,
                   DWORD flags, HANDLE templateFile);
// Waits until the pipe exists (at most timeout milliseconds; the default
// wait is 50 ms); false with ERROR_SEM_TIMEOUT otherwise.
BOOL WaitNamedPipeW(LPCWSTR name, DWORD timeout);

namespace platform {

// The socket path that stands for a pipe name ("\\.\pipe\agent" or
// "//./pipe/agent"), or empty when the name is not a pipe's.
std::string NamedPipeHostPath(std::string_view name);

}  // namespace platform

#endif  // !_WIN32
