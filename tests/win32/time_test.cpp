// Time: the system clock as a FILETIME, the tick counter, and the C run
// time's local time (the runs set TZ to UTC).
#include <gtest/gtest.h>

#include <ctime>

#include "platform/win32/systime.h"
#include "tests/win32/conformance.h"

namespace {

// Checks the system clock against std::time, the tick counter against its own start, and
// localtime_s against fixed results. Ticks joins the halves of a FILETIME into one count of
// 100-nanosecond steps. It widens the high half before the shift, which would otherwise lose it.
ULONGLONG Ticks(const FILETIME& t) { return (ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

TEST(Time, SystemTimeCountsFrom1601)
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const std::time_t unix = std::time(nullptr);
    const ULONGLONG epochDifference = 11644473600ULL;  // seconds from 1601 to 1970
    const long long seconds = static_cast<long long>(Ticks(now) / 10000000ULL - epochDifference);
    // The clocks are read one after the other and std::time has whole seconds, so a small gap is
    // allowed.
    EXPECT_LE(std::abs(seconds - static_cast<long long>(unix)), 2);
}

TEST(Time, TheTickCountAdvances)
{
    const DWORD start = GetTickCount();
    DWORD now = start;
    // Bounded: the counter moves within a few seconds of spinning.
    for (int i = 0; i < 200000000 && now - start < 20; ++i)
        now = GetTickCount();
    // Unsigned subtraction holds across a wrap of the counter: from 0xFFFFFFF0 to 0x10 is 32.
    EXPECT_GE(now - start, 20u);
}

TEST(Time, LocalTimeOfKnownInstants)
{
    // Fields count as in struct tm: years from 1900, months and days of the year from 0, weekdays
    // from Sunday. 981173106 is 2001-02-03 04:05:06, so year 101, month 1 and day of the year 31 +
    // 2 = 33.
    const struct {
        std::time_t at;
        int year, month, day, hour, minute, second, weekday, yearDay;
    } cases[] = {
        {0, 70, 0, 1, 0, 0, 0, 4, 0},
        {981173106, 101, 1, 3, 4, 5, 6, 6, 33},
        {951782400, 100, 1, 29, 0, 0, 0, 2, 59},
        {2147483647, 138, 0, 19, 3, 14, 7, 2, 18},
    };
    for (const auto& c : cases) {
        struct tm t = {};
        ASSERT_EQ(localtime_s(&t, &c.at), 0) << c.at;
        EXPECT_EQ(t.tm_year, c.year) << c.at;
        EXPECT_EQ(t.tm_mon, c.month) << c.at;
        EXPECT_EQ(t.tm_mday, c.day) << c.at;
        EXPECT_EQ(t.tm_hour, c.hour) << c.at;
        EXPECT_EQ(t.tm_min, c.minute) << c.at;
        EXPECT_EQ(t.tm_sec, c.second) << c.at;
        EXPECT_EQ(t.tm_wday, c.weekday) << c.at;
        EXPECT_EQ(t.tm_yday, c.yearDay) << c.at;
        EXPECT_EQ(t.tm_isdst, 0) << c.at;
    }
}

TEST(Time, LocalTimeRefusals)
{
    struct tm t = {};
    const std::time_t zero = 0;
    EXPECT_EQ(localtime_s(nullptr, &zero), EINVAL);
    EXPECT_EQ(localtime_s(&t, nullptr), EINVAL);
}

TEST(Time, LocalTimeConvertsFrom1970ToTheYear3000)
{
    // One second before 1970 is refused already, while the first instant of 3000 still converts.
    struct {
        std::time_t at;
        int result;
    } cases[] = {{-1, EINVAL}, {0, 0}, {32503680000 /* 3000-01-01 */, 0}, {32600000000 /* 3003 */, EINVAL}};
    for (const auto& c : cases) {
        struct tm t = {};
        EXPECT_EQ(localtime_s(&t, &c.at), c.result) << c.at;
    }
}

}  // namespace
