// Process and thread identifiers, the current time, and PreciseTime: seconds
// since the epoch (UTC) with nanoseconds, and its local-time text form.
#pragma once

#include <cstdint>

class StrBuf;

int CurrentProcessId();
int CurrentThreadId();
// Seconds since the epoch.
int64_t CurrentTime();

class PreciseTime {
public:
    PreciseTime() = default;
    PreciseTime(int64_t seconds, int32_t nanoseconds) : seconds(seconds), nanoseconds(nanoseconds) {}

    // The system clock (UTC), to the millisecond.
    static PreciseTime Now();

    // "YYYY/MM/DD hh:mm:ss nnnnnnnnn" in local time; "1970/01/01" when the
    // seconds have no local time.
    void Format(StrBuf& out) const;

    bool IsAfter(const PreciseTime& other) const
    {
        return seconds > other.seconds || (seconds == other.seconds && nanoseconds > other.nanoseconds);
    }
    int64_t Seconds() const { return seconds; }
    int32_t Nanoseconds() const { return nanoseconds; }

private:
    int64_t seconds = 0;
    int32_t nanoseconds = 0;
};
