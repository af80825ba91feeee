/*
 * Checks the layout and destination of error reports, the exit on a fatal error, and the
 * translation of system and socket codes into names and text. Reports are read back from captured
 * stderr or, with the standard streams detached, from an event sink. The tag, the sink, the
 * detached flag and the last error belong to the whole process, so the fixture's TearDown resets
 * them. Tests of code translation set the code just before the call that reads it.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/win32/eventlog.h"
#include "platform/win32/win32.h"
#include "support/charset/charsetapi.h"
#include "support/env/errorlog.h"
#include "support/base/msgs_os.h"
#include "testlib/errortext.h"

namespace {

using testlib::ErrorText;

// The operand streamed in after Set fills %file%, giving "rename failed: C:\a".
constexpr ErrorId Renamed = {TARN_MSG(3, 1, 1, 0, 999), "rename failed: %file%"};

class ErrorLogTest : public testing::Test {
protected:
    void TearDown() override
    {
        platform::SetStdStreamsDetached(false);
        // The sink installed by a test refers to a local vector, so it must be gone before another
        // test can raise an event.
        platform::SetEventSink(nullptr);
        ErrorLogger::SetTag("Error");
        SetLastError(0);
    }
};

TEST_F(ErrorLogTest, ReportWritesAHeaderAndIndentedMessages)
{
    Error e;
    e.Set(Renamed) << "C:\\a";
    // Set adds to the error instead of replacing it, and the newest message is printed first, so
    // "open" comes before "rename failed".
    e.Set(MsgOs::Sys) << "open" << "C:\\b" << "denied";
    testing::internal::CaptureStderr();
    ErrorLogger::Report(e, 3);
    // The empty error prints nothing, not even a header, so the captured text holds two reports,
    // not three.
    ErrorLogger::Report(Error(), 3);
    // At level 2 the same messages come without the header and the tab indents of level 3.
    ErrorLogger::Report(e, 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error error:\n\topen: C:\\b: denied\n\trename failed: C:\\a\n"
              "open: C:\\b: denied\nrename failed: C:\\a\n");

    Error info;
    info.Set({TARN_MSG(1, 0, 0, 0, 998), "just information"});
    // The tag replaces the first word of the header, while the second follows the severity: "Error
    // error:" becomes "trust info:".
    ErrorLogger::SetTag("trust");
    testing::internal::CaptureStderr();
    ErrorLogger::ReportFull(info);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "trust info:\n\tjust information\n");
}

TEST_F(ErrorLogTest, WithoutAConsoleTheReportIsOneInformationEvent)
{
    std::vector<platform::EventRecord> events;
    // The sink is in place before the streams are detached, so the report cannot reach a real
    // event log.
    platform::SetEventSink([&](const platform::EventRecord& r) { events.push_back(r); });
    platform::SetStdStreamsDetached(true);
    Error e;
    e.Set(Renamed) << "C:\\a";
    testing::internal::CaptureStderr();
    ErrorLogger::Report(e, 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].source, "Error");
    // The event is of the information type even though the report in it is headed as an error.
    EXPECT_EQ(events[0].type, EVENTLOG_INFORMATION_TYPE);
    EXPECT_EQ(events[0].category, 0);
    EXPECT_EQ(events[0].eventId, 0u);
    // The whole report, line breaks included, travels as one string, not as one for each line.
    ASSERT_EQ(events[0].strings.size(), 1u);
    EXPECT_EQ(events[0].strings[0], "Error error:\n\trename failed: C:\\a\n");
}

TEST_F(ErrorLogTest, AbortReturnsForAnEmptyError)
{
    testing::internal::CaptureStderr();
    // If Abort exited here, the test program would end with it; getting past the call is part of
    // the check.
    ErrorLogger::Abort(Error());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(ErrorLogTest, AbortReportsAndExits)
{
    // This style starts the test program afresh for the child, which runs this test again up to
    // the exit check. AbortError must therefore be filled before that check.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    AbortError.Set({TARN_MSG(4, 0, 0, 1, 997), "SpecData::Get called!"});
    EXPECT_EXIT(ErrorLogger::Abort(AbortError), testing::ExitedWithCode(255),
                "^Error error:\n\tSpecData::Get called!\n$");
    // The exit happens in the child, so this process goes on with the global error still set;
    // TearDown does not clear it.
    AbortError.Clear();
}

TEST_F(ErrorLogTest, SystemErrorCarriesTheOperationArgumentAndText)
{
    SetLastError(ERROR_ACCESS_DENIED);
    Error e;
    e.SetSystemError("rename", "C:\\x");
    EXPECT_TRUE(e.CheckId(MsgOs::Sys));
    EXPECT_EQ(e.GetGeneric(), 33);
    EXPECT_EQ(ErrorText(e), "rename: C:\\x: Access is denied.");

    SetLastNetError(WSAECONNRESET);
    // The error is not cleared in between: the network failure is added to the rename failure, and
    // both are printed, newest first.
    e.SetNetErrorSecond("close", "sock");
    EXPECT_EQ(ErrorText(e), "close: sock: An existing connection was forcibly closed by the remote host.\n"
                       "rename: C:\\x: Access is denied.");
}

TEST_F(ErrorLogTest, NetErrorByRange)
{
    // The cases cover three outcomes. Codes with a socket name give the name and the system text
    // (26), unnamed ones from 10000 up give the code less 10000, as 10200 gives 200 (4), and the
    // others give the system text alone (1), which is empty for 11034.
    struct Case {
        int code;
        const char* expected;
        int unique;
    } cases[] = {
        {10061, "connect: h:1: WSAECONNREFUSED, No connection could be made because the target machine actively "
                "refused it.",
         26},
        {10010, "connect: h:1: NO_ERROR, ", 26},
        {11001, "connect: h:1: WSAHOST_NOT_FOUND, No such host is known.", 26},
        {10200, "connect: h:1: unknown network error 200", 4},
        {11000, "connect: h:1: unknown network error 1000", 4},
        {2, "connect: h:1: The system cannot find the file specified.", 1},
        {11034, "connect: h:1: ", 1},
    };
    for (const Case& c : cases) {
        SetLastNetError(c.code);
        EXPECT_TRUE(HasNetError());
        Error e;
        e.SetNetError("connect", "h:1");
        EXPECT_EQ(ErrorText(e), c.expected) << c.code;
        EXPECT_EQ(e.GetId(0)->UniqueCode(), c.unique) << c.code;
        EXPECT_EQ(e.GetSeverity(), E_FAILED);
    }
    // Code 10000 counts as no failure here: the error stays empty, where 10010 still yields a
    // message.
    SetLastNetError(10000);
    Error untouched;
    untouched.SetNetError("connect", "h:1");
    EXPECT_EQ(untouched.GetSeverity(), E_EMPTY);
    SetLastNetError(0);
    EXPECT_FALSE(HasNetError());
}

TEST_F(ErrorLogTest, SocketNamesMatchTheConstants)
{
// Pairs a constant's value with its own spelling. The # operator takes the argument before macro
// expansion, so the name survives even if the constant is a macro.
#define NAMED(c) {static_cast<int>(c), #c}
    struct Case {
        int code;
        const char* name;
    } cases[] = {
        NAMED(WSAEINTR), NAMED(WSAEBADF), NAMED(WSAEACCES), NAMED(WSAEFAULT), NAMED(WSAEINVAL),
        NAMED(WSAEMFILE), NAMED(WSAEWOULDBLOCK), NAMED(WSAEINPROGRESS), NAMED(WSAEALREADY),
        NAMED(WSAENOTSOCK), NAMED(WSAEDESTADDRREQ), NAMED(WSAEMSGSIZE), NAMED(WSAEPROTOTYPE),
        NAMED(WSAENOPROTOOPT), NAMED(WSAEPROTONOSUPPORT), NAMED(WSAESOCKTNOSUPPORT), NAMED(WSAEOPNOTSUPP),
        NAMED(WSAEPFNOSUPPORT), NAMED(WSAEAFNOSUPPORT), NAMED(WSAEADDRINUSE), NAMED(WSAEADDRNOTAVAIL),
        NAMED(WSAENETDOWN), NAMED(WSAENETUNREACH), NAMED(WSAENETRESET), NAMED(WSAECONNABORTED),
        NAMED(WSAECONNRESET), NAMED(WSAENOBUFS), NAMED(WSAEISCONN), NAMED(WSAENOTCONN), NAMED(WSAESHUTDOWN),
        NAMED(WSAETIMEDOUT), NAMED(WSAECONNREFUSED), NAMED(WSAELOOP), NAMED(WSAENAMETOOLONG),
        NAMED(WSAEHOSTDOWN), NAMED(WSAEHOSTUNREACH), NAMED(WSAEPROCLIM), NAMED(WSASYSNOTREADY),
        NAMED(WSAVERNOTSUPPORTED), NAMED(WSANOTINITIALISED), NAMED(WSATYPE_NOT_FOUND),
        NAMED(WSAHOST_NOT_FOUND), NAMED(WSATRY_AGAIN), NAMED(WSANO_RECOVERY), NAMED(WSANO_DATA),
        {10059, "WSAETOOMANYREFS"}, {10071, "WSAEREMOTE"}, {10101, "WSAEDISCON"}, {10112, "WSAEREFUSED"},
        {11024, "WSA_QOS_EUNKOWNPSOBJ"}, {11033, "WSA_IPSEC_NAME_POLICY_ERROR"},
        {10001, "NO_ERROR"}, {10034, "NO_ERROR"}, {10072, "NO_ERROR"}, {10094, "NO_ERROR"},
    };
#undef NAMED
    // Codes without a name inside a covered range, such as 10034, give "NO_ERROR" and not null.
    for (const Case& c : cases)
        EXPECT_STREQ(NetErrorName(c.code), c.name) << c.code;
    // These lie outside the ranges, some right at an edge: 10112 and 11033 have names, 10113 and
    // 11034 give null.
    for (int code : {0, 10000, 10113, 11000, 11034})
        EXPECT_EQ(NetErrorName(code), nullptr) << code;
}

TEST_F(ErrorLogTest, ErrorText)
{
    StrBuf text;
    StrUtil::ErrorText(text, ERROR_FILE_NOT_FOUND);
    EXPECT_STREQ(text.Text(), "The system cannot find the file specified.");
    // An unknown code must empty the buffer, which still holds the previous message.
    StrUtil::ErrorText(text, 123456);
    EXPECT_EQ(text.Length(), 0);
    // With code 0 the text is taken from errno, translated to the matching Windows message; with
    // errno 0 as well it is the success text.
    errno = EMFILE;
    StrUtil::ErrorText(text, 0);
    EXPECT_STREQ(text.Text(), "The system cannot open the file.");
    errno = 0;
    StrUtil::ErrorText(text, 0);
    EXPECT_STREQ(text.Text(), "The operation completed successfully.");
    SetLastError(ERROR_SHARING_VIOLATION);
    StrUtil::LastErrorText(text);
    EXPECT_STREQ(text.Text(), "The process cannot access the file because it is being used by another process.");

    // Under UTF-8 the wide text is fetched and converted.
    int saved = ProcessCharSet::Get();
    ProcessCharSet::Set(CharSetApi::UTF8);
    StrUtil::ErrorText(text, WSAECONNREFUSED);
    EXPECT_STREQ(text.Text(), "No connection could be made because the target machine actively refused it.");
    StrUtil::ErrorText(text, 123456);
    EXPECT_EQ(text.Length(), 0);
    // TearDown does not reset the process character set, so the test puts it back itself.
    ProcessCharSet::Set(saved);
}

}  // namespace
