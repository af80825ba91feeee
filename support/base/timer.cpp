/*
 * Measures intervals by splitting each tick into whole seconds and leftover microseconds and
 * subtracting the start pair from the last pair. Start must run before Time, and Restart reuses
 * the tick the latest Time stored instead of reading the clock, so consecutive laps leave no gap.
 */
#include "support/base/timer.h"

#include "platform/win32/systime.h"
#include "support/base/strbuf.h"

uint32_t Timer::SystemTicks()
{
    return static_cast<uint32_t>(GetTickCount());
}

void Timer::Start()
{
    uint32_t t = ticks();
    startSeconds = static_cast<int32_t>(t / 1000);
    startMicros = static_cast<int32_t>(t % 1000) * 1000;
}

int Timer::Time()
{
    uint32_t t = ticks();
    lastSeconds = static_cast<int32_t>(t / 1000);
    lastMicros = static_cast<int32_t>(t % 1000) * 1000;
    if (lastSeconds < startSeconds) {
        // The counter wrapped: add 2^32 ms.
        lastSeconds += 4294967;
        lastMicros += 296000;
    }
    return (lastSeconds - startSeconds) * 1000 + (lastMicros - startMicros) / 1000;
}

void Timer::Restart()
{
    startSeconds = lastSeconds;
    startMicros = lastMicros;
}

void Timer::FormatSeconds(StrBuf& out, int milliseconds)
{
    if (milliseconds < 0)
        milliseconds = 0;
    int64_t s = milliseconds / 1000;
    int64_t r = milliseconds % 1000;
    // The digit 1 stands where the point goes.
    int64_t v = s * 10000 + 1000 + r;
    int point;
    // Longer times drop low digits: 1234 builds 11234, is cut to 1123, and the marker at index 1
    // becomes the point.
    if (s == 0) {
        point = 0;
    } else if (s < 10) {
        v /= 10;
        point = 1;
    } else if (s < 100) {
        v /= 100;
        point = 2;
    } else {
        v /= 10000;
        point = -1;
    }
    StrDecimal digits(v);
    out.Set(digits);
    if (point >= 0)
        out.Text()[point] = '.';
}
