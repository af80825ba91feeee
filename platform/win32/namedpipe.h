// Named pipes ("\\.\pipe\<name>"): what CreateFileW does with their names,
// and WaitNamedPipeW.
//
// Here a named pipe is a Unix stream socket called <name> in the pipe folder
// (TARNLINK_PIPES, else "tarnlink-pipes" in TMPDIR or /tmp), whose server
// listens there; its handle reads, writes and peeks like a pipe handle of
// platform/process.h. Only OPEN_EXISTING is served.
#pragma once

#include "platform/win32/fileapi.h"
#include "platform/win32/process.h"
#include "platform/win32/win32.h"

#ifndef _WIN32

#include <string>
#include <string_view>

inline constexpr DWORD NMPWAIT_USE_DEFAULT_WAIT = 0x00000000;
inline constexpr DWORD ERROR_SEM_TIMEOUT = 121;

// True when an instance of the pipe is there to connect to (a listening
// server here always has room, so nothing is waited for); as on Windows,
// with no instance at all it fails at once with ERROR_FILE_NOT_FOUND.
BOOL WaitNamedPipeW(LPCWSTR name, DWORD timeout);

namespace platform {

// The socket path that stands for a pipe name ("\\.\pipe\agent" or
// "//./pipe/agent"), or empty when the name is not a pipe's.
std::string NamedPipeHostPath(std::string_view name);

// CreateFileW's road for a pipe name: the client end of the pipe whose
// socket is hostPath. A pipe whose server is not listening fails with
// ERROR_FILE_NOT_FOUND; one that accepts no more connections with
// ERROR_PIPE_BUSY.
HANDLE OpenNamedPipe(const std::string& hostPath, DWORD disposition);

}  // namespace platform

#endif  // !_WIN32
