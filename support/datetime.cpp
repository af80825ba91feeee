/*
 * Wraps the system's process id, thread id and clock calls, and turns a PreciseTime into local
 * date and time text.
 */
#include "support/datetime.h"

#include <cstdio>
#include <ctime>
#include <sys/syscall.h>
#include <unistd.h>

#include "support/strbuf.h"

int CurrentProcessId() { return static_cast<int>(getpid()); }

int CurrentThreadId() { return static_cast<int>(gettid()); }

int64_t CurrentTime() { return static_cast<int64_t>(std::time(nullptr)); }

PreciseTime PreciseTime::Now()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // Cuts the fraction to whole milliseconds but keeps it in nanoseconds: 123456789 becomes 123,
    // stored as 123000000.
    int32_t millis = static_cast<int32_t>(ts.tv_nsec / 1000000);
    return PreciseTime(static_cast<int64_t>(ts.tv_sec), millis * 1000000);
}

void PreciseTime::Format(StrBuf& out) const
{
    time_t t = static_cast<time_t>(seconds);
    tm local{};
    // A time that cannot be broken down gives a fixed date with no clock part.
    if (!localtime_r(&t, &local)) {
        out.Set("1970/01/01");
        return;
    }
    char text[64];
    int n = std::snprintf(text, sizeof(text), "%04d/%02d/%02d %02d:%02d:%02d %09d", local.tm_year + 1900,
                          local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                          static_cast<int>(nanoseconds));
    out.Set(text, n);
}
