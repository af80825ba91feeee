// The clock, the tick counter and the ids of the running process and
// thread, under their Win32 names, and the C run time's localtime_s.
#pragma once

#include <ctime>

#include "platform/win32/win32.h"

#ifndef _WIN32

struct SYSTEMTIME {
    WORD wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};

// 100-nanosecond intervals since 1601-01-01 UTC.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

void GetSystemTimeAsFileTime(FILETIME* time);
// Milliseconds since an arbitrary start, wrapping every 2^32 ms.
DWORD GetTickCount();
DWORD GetCurrentProcessId();
DWORD GetCurrentThreadId();

// 0, or EINVAL for a null argument or a time the calendar cannot hold.
int localtime_s(struct tm* out, const time_t* time);

#endif  // !_WIN32
