/*
 * Covers small system services that keep process-wide settings: the event log's sink, the detached
 * state of the standard streams, system message texts and the reported OS version. Events go from
 * a registered source through ReportEventA to the sink, which the test installs and later removes.
 * The first version check expects major version 10 before it sets anything, so each test that
 * changes the version must end by setting it back to 10.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/win32/eventlog.h"
#include "platform/win32/errortext.h"
#include "platform/win32/osversion.h"

namespace {

TEST(EventLog, ReportedEventsReachTheSink)
{
    std::vector<platform::EventRecord> events;
    // The sink holds a reference to the local vector, so it has to be removed before this test
    // returns.
    platform::SetEventSink([&](const platform::EventRecord& r) { events.push_back(r); });
    HANDLE h = RegisterEventSourceA(nullptr, "trust");
    ASSERT_NE(h, nullptr);
    LPCSTR strings[2] = {"first", "second"};
    EXPECT_TRUE(ReportEventA(h, EVENTLOG_WARNING_TYPE, 3, 7, nullptr, 2, 0, strings, nullptr));
    EXPECT_TRUE(DeregisterEventSource(h));
    platform::SetEventSink(nullptr);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].source, "trust");
    EXPECT_EQ(events[0].type, EVENTLOG_WARNING_TYPE);
    EXPECT_EQ(events[0].category, 3);
    EXPECT_EQ(events[0].eventId, 7u);
    EXPECT_EQ(events[0].strings, (std::vector<std::string>{"first", "second"}));

    // Naming another machine is refused with a null handle, and the calls below that are given a
    // null handle fail as well.
    EXPECT_EQ(RegisterEventSourceA("remote", "x"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(ReportEventA(nullptr, EVENTLOG_ERROR_TYPE, 0, 0, nullptr, 0, 0, nullptr, nullptr));
    EXPECT_FALSE(DeregisterEventSource(nullptr));
}

TEST(EventLog, DetachedStreamsReadAsAbsent)
{
    EXPECT_TRUE(platform::HasStdStream(true));
    // One switch hides both streams. It is turned off again at the end because later tests share
    // it.
    platform::SetStdStreamsDetached(true);
    EXPECT_FALSE(platform::HasStdStream(true));
    EXPECT_FALSE(platform::HasStdStream(false));
    platform::SetStdStreamsDetached(false);
}

TEST(SystemText, FormatMessageNarrowAndWide)
{
    constexpr DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | 0xFF;
    char narrow[256];
    DWORD n = FormatMessageA(flags, nullptr, 5, LANG_USER_DEFAULT, narrow, sizeof(narrow), nullptr);
    // The count leaves out the terminator: "Access is denied." has 17 characters and no line break
    // after it.
    EXPECT_EQ(n, 17u);
    EXPECT_STREQ(narrow, "Access is denied.");
    WCHAR wide[257];
    n = FormatMessageW(flags, nullptr, 5, LANG_USER_DEFAULT, wide, 257, nullptr);
    EXPECT_EQ(std::u16string(wide, n), u"Access is denied.");
    EXPECT_EQ(FormatMessageA(flags, nullptr, 999999, LANG_USER_DEFAULT, narrow, sizeof(narrow), nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
    // Four bytes cannot hold the 17 characters and the terminator. The call fails with 0 and does
    // not hand back a shortened text.
    EXPECT_EQ(FormatMessageA(flags, nullptr, 5, LANG_USER_DEFAULT, narrow, 4, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(OsVersion, ReportsTheSetVersion)
{
    OSVERSIONINFOEXA v{};
    v.dwOSVersionInfoSize = sizeof(v);
    // The extended record begins with the same fields as the short one, so the call takes a
    // pointer to the short type and learns from the size field which of the two it was given.
    auto* asShort = reinterpret_cast<OSVERSIONINFOA*>(&v);
    ASSERT_TRUE(GetVersionExA(asShort));
    EXPECT_EQ(v.dwMajorVersion, 10u);
    platform::SetOsVersion(6, 1, 7601, VER_NT_SERVER);
    ASSERT_TRUE(GetVersionExA(asShort));
    EXPECT_EQ(v.dwMajorVersion, 6u);
    EXPECT_EQ(v.dwBuildNumber, 7601u);
    EXPECT_EQ(v.wProductType, VER_NT_SERVER);
    // The last argument makes the version query itself fail, whatever numbers are set.
    platform::SetOsVersion(10, 0, 19045, VER_NT_WORKSTATION, true);
    EXPECT_FALSE(GetVersionExA(asShort));
    // A size of 3 fits neither record. The failure switch is turned off on the next line, so the
    // size alone causes the refusal.
    v.dwOSVersionInfoSize = 3;
    platform::SetOsVersion(10, 0, 19045, VER_NT_WORKSTATION);
    EXPECT_FALSE(GetVersionExA(asShort));
}

TEST(OsVersion, ShortRecordIsFilledAndNothingBeyondIt)
{
    // The short record in a larger buffer: nothing past it may be written.
    struct {
        OSVERSIONINFOA info;
        unsigned char guard[16];
    } buffer;
    // The filler makes any stray write into the guard visible. It also overwrites the size field,
    // so the size must be set after it.
    std::memset(&buffer, 0xAB, sizeof(buffer));
    buffer.info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
    platform::SetOsVersion(6, 3, 9600, VER_NT_SERVER);
    ASSERT_TRUE(GetVersionExA(&buffer.info));
    // The version is put back at once; the checks below read only what the buffer already holds.
    platform::SetOsVersion(10, 0, 19045, VER_NT_WORKSTATION);
    EXPECT_EQ(buffer.info.dwOSVersionInfoSize, sizeof(OSVERSIONINFOA));
    EXPECT_EQ(buffer.info.dwMajorVersion, 6u);
    EXPECT_EQ(buffer.info.dwMinorVersion, 3u);
    EXPECT_EQ(buffer.info.dwBuildNumber, 9600u);
    // An empty string here shows that the field was written, since the filler would otherwise
    // still be in it.
    EXPECT_STREQ(buffer.info.szCSDVersion, "");
    for (unsigned char b : buffer.guard)
        EXPECT_EQ(b, 0xAB);
}

}  // namespace
