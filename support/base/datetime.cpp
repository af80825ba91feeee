/*
 * Reads process and thread ids and the clock from the system and turns a PreciseTime into
 * local-time text. Now yields UTC, and the shift to local time happens only in Format.
 */
#include "support/base/datetime.h"

#include <cstdio>
#include <ctime>

#include "platform/win32/systime.h"
#include "support/base/strbuf.h"

int CurrentProcessId() { return static_cast<int>(GetCurrentProcessId()); }

int CurrentThreadId() { return static_cast<int>(GetCurrentThreadId()); }

int64_t CurrentTime() { return static_cast<int64_t>(std::time(nullptr)); }

PreciseTime PreciseTime::Now()
{
    // 100-nanosecond intervals since 1601; the Unix epoch is 11644473600 s later.
    FILETIME ft{};
    GetSystemTimeAsFileTime(&ft);
    const uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    const int64_t seconds = static_cast<int64_t>(ticks / 10000000) - 11644473600LL;
    // The remainder is the part of a second in ticks, cut to whole milliseconds: 1234567 ticks
    // give 123, stored as 123000000 nanoseconds.
    const int32_t millis = static_cast<int32_t>(ticks % 10000000 / 10000);
    return PreciseTime(seconds, millis * 1000000);
}

void PreciseTime::Format(StrBuf& out) const
{
    time_t t = static_cast<time_t>(seconds);
    tm local{};
    if (localtime_s(&local, &t) != 0) {
        out.Set("1970/01/01");
        return;
    }
    char text[64];
    // tm counts years from 1900 and months from 0.
    int n = std::snprintf(text, sizeof(text), "%04d/%02d/%02d %02d:%02d:%02d %09d", local.tm_year + 1900,
                          local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                          static_cast<int>(nanoseconds));
    out.Set(text, n);
}
