/*
 * Reads the host's clocks and ids and reshapes them to Win32 units and widths.
 */
#include "platform/win32/systime.h"

#include <cerrno>
#include <cstdint>
#include <unistd.h>

namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr uint64_t kEpochDelta = 11644473600ULL;

}  // namespace

void GetSystemTimeAsFileTime(FILETIME* time)
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // Both parts are brought to 100 ns ticks; the Unix epoch itself gives 116444736000000000. The
    // sum needs 64 bits and is split into halves below.
    const uint64_t ticks = (static_cast<uint64_t>(ts.tv_sec) + kEpochDelta) * 10000000ULL +
                           static_cast<uint64_t>(ts.tv_nsec) / 100;
    time->dwLowDateTime = static_cast<DWORD>(ticks);
    time->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
}

DWORD GetTickCount()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
    // Dropping the high bits makes the count wrap after about 49.7 days, so compare ticks by
    // unsigned subtraction.
    return static_cast<DWORD>(ms);
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

DWORD GetCurrentThreadId() { return static_cast<DWORD>(gettid()); }

int localtime_s(struct tm* out, const time_t* time)
{
    // The run time converts from 1970 to the end of the year 3000 only.
    constexpr time_t kLastConvertible = 32535215999;
    // The null tests must come first, as the range tests read through the pointer.
    if (!out || !time || *time < 0 || *time > kLastConvertible)
        return EINVAL;
    return localtime_r(time, out) ? 0 : EINVAL;
}
