// Elapsed time in milliseconds from the system's 32-bit millisecond tick
// counter, and the seconds text of a duration.
#pragma once

#include <cstdint>

class StrBuf;

class Timer {
public:
    using TickSource = uint32_t (*)();
    // The system's millisecond tick counter (wraps every 2^32 ms).
    static uint32_t SystemTicks();

    explicit Timer(TickSource ticks = SystemTicks) : ticks(ticks) {}

    void Start();
    // Milliseconds since Start; also records now as the last time.
    int Time();
    // The stopwatch reading at the end of a measurement: Time under the client's name.
    int Stop() { return Time(); }
    // The last time becomes the start.
    void Restart();

    // Three significant digits, truncated: 5 -> ".005", 1234 -> "1.23",
    // 12345 -> "12.3", 123456 -> "123".
    static void FormatSeconds(StrBuf& out, int milliseconds);

private:
    TickSource ticks;
    int32_t startSeconds = 0;
    int32_t startMicros = 0;
    int32_t lastSeconds = 0;
    int32_t lastMicros = 0;
};
