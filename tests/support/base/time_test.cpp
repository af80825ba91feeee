/*
 * Checks time formatting, the clock, the process and thread ids, the tick timer, random numbers in
 * a range and the Windows version answers. Expected values come from outside the code under test:
 * the system's date tool, a second clock reading, tick counts set by hand and tables of fixed
 * cases. Several tests work through process-wide state, namely the TZ variable, the fake tick
 * counter and the simulated OS version, so each sets that state before the call that reads it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>

#include "platform/win32/osversion.h"
#include "support/base/datetime.h"
#include "support/files/osversion.h"
#include "support/base/random.h"
#include "support/base/strbuf.h"
#include "support/base/timer.h"
#include "testlib/testlib.h"

namespace {

// Sets TZ for the process while it lives.
class ScopedTz {
public:
    // The old value is copied into a string before TZ changes, since the pointer from getenv need
    // not survive a change of the environment. tzset then makes the C library read the new zone.
    explicit ScopedTz(const char* tz)
    {
        const char* old = std::getenv("TZ");
        had = old != nullptr;
        if (had)
            saved = old;
        testlib::SetEnv("TZ", tz);
        tzset();
    }
    // An unset TZ and an empty one mean different zones, so a variable that was absent is removed
    // again, not set to empty text.
    ~ScopedTz()
    {
        if (had)
            testlib::SetEnv("TZ", saved);
        else
            testlib::UnsetEnv("TZ");
        tzset();
    }

private:
    bool had;
    std::string saved;
};

TEST(PreciseTime, FormatMatchesDateInSeveralZones)
{
    // Half-hour offsets (Kolkata), a half-hour summer shift (Lord Howe) and UTC+14 (Kiritimati)
    // would expose whole-hour assumptions.
    const char* zones[] = {"UTC", "America/New_York", "Asia/Kolkata", "Australia/Lord_Howe", "Pacific/Kiritimati"};
    // The last value is one second before 2100 in UTC and does not fit a signed 32-bit time.
    const long long seconds[] = {0, 951782400 /* 2000-02-29 */, 1700000000, 1711846800 /* DST change */,
                                 4102444799LL};
    for (const char* zone : zones) {
        for (long long s : seconds) {
            // The TZ prefix reaches the child command alone; this process changes its own zone
            // afterwards, through ScopedTz.
            testlib::ToolResult r = testlib::RunTool("TZ=" + std::string(zone) + " date -d @" + std::to_string(s) +
                                                     " '+%Y/%m/%d %H:%M:%S'");
            ASSERT_EQ(r.status, 0);
            ScopedTz tz(zone);
            StrBuf out;
            PreciseTime(s, 5000000).Format(out);
            // date ends its output with a newline, which substr drops. The 5000000 nanoseconds are
            // printed padded to nine digits.
            EXPECT_EQ(std::string(out.Text()), r.out.substr(0, r.out.size() - 1) + " 005000000")
                << zone << " " << s;
        }
    }
}

TEST(PreciseTime, FormatWithoutALocalTime)
{
    StrBuf out("old");
    // The year for this many seconds overflows the int in struct tm, so there is no local time to
    // print. The fallback is a bare date, and it replaces the earlier text.
    PreciseTime(INT64_MAX, 0).Format(out);
    EXPECT_STREQ(out.Text(), "1970/01/01");
}

TEST(PreciseTime, NowIsWholeMillisecondsOfTheClock)
{
    int64_t before = CurrentTime();
    PreciseTime now = PreciseTime::Now();
    int64_t after = CurrentTime();
    // The seconds clock may come from a coarse source a tick behind the
    // precise one: at a second's edge it catches up within milliseconds.
    for (int i = 0; i < 100 && after < now.Seconds(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        after = CurrentTime();
    }
    EXPECT_GE(now.Seconds(), before);
    EXPECT_LE(now.Seconds(), after);
    // A remainder of zero by 1000000 means that nothing finer than a millisecond is kept.
    EXPECT_EQ(now.Nanoseconds() % 1000000, 0);
    EXPECT_LT(now.Nanoseconds(), 1000000000);

    // Seconds decide first: c is later than b although its nanoseconds are smaller. Equal times
    // are not after each other.
    PreciseTime a(10, 5), b(10, 6), c(11, 0);
    EXPECT_TRUE(b.IsAfter(a));
    EXPECT_TRUE(c.IsAfter(b));
    EXPECT_FALSE(a.IsAfter(a));
    EXPECT_FALSE(a.IsAfter(c));
}

TEST(ProcessIds, ProcessAndThread)
{
    EXPECT_EQ(CurrentProcessId(), static_cast<int>(getpid()));
    int other = 0;
    // The join comes before other is read, so the write in the thread is finished and visible.
    std::thread([&] { other = CurrentThreadId(); }).join();
    EXPECT_NE(other, CurrentThreadId());
    EXPECT_GT(other, 0);
}

uint32_t fakeTicks = 0;
uint32_t FakeTicks() { return fakeTicks; }

TEST(Timer, ElapsedAcrossTheTickWrap)
{
    Timer t(FakeTicks);
    // The start is 4294965795. Unsigned 32-bit subtraction carries over the wrap: 2499 -
    // 4294965795 gives 4000.
    fakeTicks = 4294967295u - 1500;  // 1.5 s before the wrap
    t.Start();
    fakeTicks = 4294967295u;
    EXPECT_EQ(t.Time(), 1500);
    fakeTicks = 2499;  // the counter wrapped: 1501 + 2499 ms after the start
    EXPECT_EQ(t.Time(), 4000);
    // Restart takes tick 2499 as the new start, hence 101 at 2600 and 201 at 2700; reading Time in
    // between does not move the start.
    t.Restart();
    fakeTicks = 2600;
    EXPECT_EQ(t.Time(), 101);
    fakeTicks = 2700;
    EXPECT_EQ(t.Stop(), 201);

    Timer real;
    real.Start();
    EXPECT_GE(real.Time(), 0);
}

TEST(Timer, FormatSeconds)
{
    // Digits are cut, not rounded: 1234 gives 1.23 and 99999 gives 99.9. From 100 seconds on no
    // decimals remain, and a negative time prints as zero.
    struct Case {
        int ms;
        const char* text;
    } cases[] = {
        {0, ".000"},     {5, ".005"},     {999, ".999"},     {1000, "1.00"},       {1234, "1.23"},
        {9999, "9.99"},  {10000, "10.0"}, {12345, "12.3"},   {99999, "99.9"},      {100000, "100"},
        {123456, "123"}, {-3, ".000"},    {2147483647, "2147483"},
    };
    for (const Case& c : cases) {
        StrBuf out("old");
        Timer::FormatSeconds(out, c.ms);
        EXPECT_STREQ(out.Text(), c.text) << c.ms;
    }
}

TEST(RandomNumber, StaysInItsRange)
{
    EXPECT_EQ(RandomNumber(7, 7), 7u);
    std::set<uint32_t> seen;
    // With seven possible values, 2000 draws make a missing one practically impossible, so the
    // count also proves both ends are reachable.
    for (int i = 0; i < 2000; ++i) {
        uint32_t v = RandomNumber(3, 9);
        EXPECT_GE(v, 3u);
        EXPECT_LE(v, 9u);
        seen.insert(v);
    }
    EXPECT_EQ(seen.size(), 7u);
    // The full 32-bit range has no span to divide by.
    std::set<uint32_t> wide;
    for (int i = 0; i < 100; ++i)
        wide.insert(RandomNumber(0, 0xFFFFFFFFu));
    EXPECT_GT(wide.size(), 90u);
    // A range ending at the largest 32-bit value shows that low plus offset does not wrap to a
    // small number.
    uint32_t top = RandomNumber(0xFFFFFFF0u, 0xFFFFFFFFu);
    EXPECT_GE(top, 0xFFFFFFF0u);
}

TEST(OsVersion, AtomicRenameAndWindows10)
{
    // Workstations pass from build 10240 and servers from 14393, while a domain controller at
    // 10240 does not get the workstation limit. Version 11 passes even with build 1, and a failed
    // query answers 0 to both questions.
    struct Case {
        DWORD major, minor, build;
        BYTE product;
        bool fail;
        int atomic, win10;
    } cases[] = {
        {10, 0, 19045, VER_NT_WORKSTATION, false, 1, 1},
        {10, 0, 10240, VER_NT_WORKSTATION, false, 1, 1},
        {10, 0, 10239, VER_NT_WORKSTATION, false, 0, 1},
        {10, 0, 14393, VER_NT_SERVER, false, 1, 1},
        {10, 0, 14392, VER_NT_SERVER, false, 0, 1},
        {10, 0, 10240, VER_NT_DOMAIN_CONTROLLER, false, 0, 1},
        {6, 3, 9600, VER_NT_WORKSTATION, false, 0, 0},
        {11, 0, 1, VER_NT_WORKSTATION, false, 1, 1},
        {10, 0, 19045, VER_NT_WORKSTATION, true, 0, 0},
    };
    for (const Case& c : cases) {
        platform::SetOsVersion(c.major, c.minor, c.build, c.product, c.fail);
        EXPECT_EQ(osversion_detail::ComputeAtomicRename(), c.atomic) << c.major << "." << c.build;
        EXPECT_EQ(osversion_detail::ComputeWindows10(), c.win10) << c.major << "." << c.build;
    }
    // The cached answers are computed once.
    platform::SetOsVersion(10, 0, 19045, VER_NT_WORKSTATION);
    int first = AtomicRenameSupported();
    int firstWin10 = IsWindows10OrLater();
    // Computed afresh, version 6.1 would give 0 for both, so equal answers come from the cache.
    platform::SetOsVersion(6, 1, 7601, VER_NT_WORKSTATION);
    EXPECT_EQ(AtomicRenameSupported(), first);
    EXPECT_EQ(IsWindows10OrLater(), firstWin10);
    platform::SetOsVersion(10, 0, 19045, VER_NT_WORKSTATION);
}

}  // namespace
