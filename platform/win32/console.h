// The console: its input modes (GetConsoleMode, SetConsoleMode) and the
// console interrupt as the C run time delivers it through signal(SIGINT).
//
// Here the modes are the terminal's: echo is ECHO, line input ICANON and
// processed input ISIG; a handle that is no terminal is no console and both
// calls fail with ERROR_INVALID_HANDLE. The interrupt is taken as on Windows,
// on a thread of its own rather than inside a signal handler: SIGINT is
// blocked in every thread from load on and one thread waits for it and
// starts a new thread for each, as the console does for each control event,
// which runs the action signal() installed, one-shot as the run time's
// signal() is (the action goes back to the default before the handler runs).
// The default action ends the process; an ignored interrupt is dropped.
#pragma once

#include "platform/win32/win32.h"

#ifndef _WIN32

inline constexpr DWORD ENABLE_PROCESSED_INPUT = 0x0001;
inline constexpr DWORD ENABLE_LINE_INPUT = 0x0002;
inline constexpr DWORD ENABLE_ECHO_INPUT = 0x0004;

BOOL GetConsoleMode(HANDLE console, DWORD* mode);
BOOL SetConsoleMode(HANDLE console, DWORD mode);

#endif
