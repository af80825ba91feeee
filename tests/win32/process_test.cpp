// Processes and pipes: command lines as the child's run time splits them,
// exit codes, waits and termination, and the codes of pipe ends.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32/namedpipe.h"
#include "platform/win32/process.h"
#include "tests/win32/conformance.h"

using conformance::SelfPath;
using conformance::TempFolder;
using conformance::Wide;
using conformance::WString;

namespace {

// Runs the test program again as a child with pipes on its standard input and output, then checks
// what it echoes, how it exits and what each pipe end reports. Start fills a Child, ReadAll takes
// its output until the pipe ends, and the destructor closes the handles still held. A failed
// assertion inside Start leaves only Start, so a test must check started before it uses the
// process handle. The pipe tests need no child.
struct Child {
    PROCESS_INFORMATION info = {};
    HANDLE input = nullptr;   // our end of the child's standard input
    HANDLE output = nullptr;  // our end of the child's standard output
    BOOL started = FALSE;
    DWORD error = 0;

    // Closing input also lets a child that is still draining finish when a test stops early. A
    // handle closed before this point must be set to null, or it would be closed twice.
    ~Child()
    {
        for (HANDLE h : {input, output, info.hProcess, info.hThread})
            if (h)
                CloseHandle(h);
    }
};

// Starts the test program as a child with its standard handles on pipes.
void Start(Child& child, const std::string& arguments)
{
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE childIn = nullptr, childOut = nullptr;
    ASSERT_TRUE(CreatePipe(&childIn, &child.input, &inherit, 0));
    ASSERT_TRUE(CreatePipe(&child.output, &childOut, &inherit, 0));
    // If the child inherited this write end of its own input, closing ours would bring it no end
    // of file, and drain would read forever.
    ASSERT_TRUE(SetHandleInformation(child.input, HANDLE_FLAG_INHERIT, 0));
    ASSERT_TRUE(SetHandleInformation(child.output, HANDLE_FLAG_INHERIT, 0));
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childIn;
    startup.hStdOutput = childOut;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    // The path is quoted because it may hold spaces; the arguments go in raw, so each test decides
    // their quoting. "drain 3" arrives as argv[2] "drain" and argv[3] "3".
    WString line = Wide("\"" + SelfPath() + "\" --child " + arguments);
    child.started = CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                   &child.info);
    // Read before the CloseHandle calls, which may change it.
    child.error = GetLastError();
    // A copy of childOut left open here would keep the pipe from breaking, and ReadAll would wait
    // forever.
    CloseHandle(childIn);
    CloseHandle(childOut);
}

std::string ReadAll(HANDLE pipe, DWORD* endCode)
{
    std::string text;
    char buffer[256];
    DWORD n = 0;
    // A failed read is the normal end: it comes once the last write end is closed and the buffered
    // bytes are taken.
    while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n)
        text.append(buffer, n);
    *endCode = GetLastError();
    return text;
}

// Backslashes are escapes only before a quote: c\\d keeps both of its own, while in "ends\\" the
// pair becomes one backslash and the quote closes the argument.
TEST(Processes, QuotedCommandLinesReachTheChildAsWindowsSplitsThem)
{
    struct Case {
        const char* line;
        const char* args;
    } cases[] = {
        {"plain words", "[plain][words]"},
        {"\"two words\" x", "[two words][x]"},
        {"a\\b c\\\\d", "[a\\b][c\\\\d]"},
        {"\"q\\\"uote\"", "[q\"uote]"},
        {"\"ends\\\\\" next", "[ends\\][next]"},
        {"\"\" empty", "[][empty]"},
        {"mid\"dle quo\"ted", "[middle quoted]"},
        {"  spaced   out  ", "[spaced][out]"},
    };
    for (const auto& c : cases) {
        Child child;
        Start(child, std::string("echo ") + c.line);
        ASSERT_TRUE(child.started) << child.error;
        DWORD end = 0;
        // Read to the end before the wait; a child blocked on a full pipe would never exit.
        EXPECT_EQ(ReadAll(child.output, &end), c.args) << c.line;
        EXPECT_EQ(end, ERROR_BROKEN_PIPE);
        EXPECT_EQ(WaitForSingleObject(child.info.hProcess, 20000), WAIT_OBJECT_0);
    }
}

TEST(Processes, ExitCodesAndWaits)
{
    Child child;
    Start(child, "drain 3");
    ASSERT_TRUE(child.started) << child.error;
    // Still reading its input: running.
    EXPECT_EQ(WaitForSingleObject(child.info.hProcess, 0), WAIT_TIMEOUT);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(child.info.hProcess, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    // With the last write end gone, the child's fread returns 0 and it exits with 3.
    CloseHandle(child.input);
    child.input = nullptr;
    EXPECT_EQ(WaitForSingleObject(child.info.hProcess, 20000), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeProcess(child.info.hProcess, &code));
    EXPECT_EQ(code, 3u);
    // A finished process stays signalled.
    EXPECT_EQ(WaitForSingleObject(child.info.hProcess, 0), WAIT_OBJECT_0);
}

TEST(Processes, ExitCodesPast255)
{
    DWORD code = 0;
    Child big;
    Start(big, "exit 300");
    ASSERT_TRUE(big.started) << big.error;
    EXPECT_EQ(WaitForSingleObject(big.info.hProcess, 20000), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeProcess(big.info.hProcess, &code));
    // A status cut to its low eight bits would give 300 - 256 = 44.
    EXPECT_EQ(code, 300u);
}

TEST(Processes, TerminateGivesItsExitCode)
{
    Child child;
    Start(child, "drain 0");
    ASSERT_TRUE(child.started) << child.error;
    // The child's input stays open, so it cannot finish by itself, and its own exit code would be
    // 0, not 9.
    ASSERT_TRUE(TerminateProcess(child.info.hProcess, 9));
    // Termination may still be under way when the call returns; asking for the code at once could
    // give STILL_ACTIVE.
    EXPECT_EQ(WaitForSingleObject(child.info.hProcess, 20000), WAIT_OBJECT_0);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(child.info.hProcess, &code));
    EXPECT_EQ(code, 9u);
}

TEST(Processes, AMissingProgramIsNotFound)
{
    TempFolder dir;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    WString line = WIDE("\"") + dir.Path("missing.exe") + WIDE("\" x");
    EXPECT_FALSE(CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Pipes, EndsAndTheirCodes)
{
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    DWORD n = 0, available = 0;
    // Without a buffer the peek only counts the waiting bytes; a ReadFile on the empty pipe would
    // block.
    ASSERT_TRUE(PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr));
    EXPECT_EQ(available, 0u);
    ASSERT_TRUE(WriteFile(writeEnd, "abcdef", 6, &n, nullptr));
    ASSERT_TRUE(PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr));
    EXPECT_EQ(available, 6u);
    CloseHandle(writeEnd);
    // What was written before the close is still read; then the pipe is broken.
    char buffer[16];
    ASSERT_TRUE(ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr));
    EXPECT_EQ(std::string(buffer, n), "abcdef");
    EXPECT_FALSE(ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
    EXPECT_FALSE(PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
    CloseHandle(readEnd);

    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    CloseHandle(readEnd);
    // A write with the reader gone has a code of its own, not the ERROR_BROKEN_PIPE that a reader
    // gets.
    EXPECT_FALSE(WriteFile(writeEnd, "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NO_DATA);
    CloseHandle(writeEnd);
}

TEST(Pipes, PeekCopiesWithoutTaking)
{
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    DWORD n = 0, available = 0;
    ASSERT_TRUE(WriteFile(writeEnd, "abcdef", 6, &n, nullptr));
    char peeked[4] = {};
    // n counts the bytes copied, available those waiting in the pipe: 3 of 6.
    EXPECT_TRUE(PeekNamedPipe(readEnd, peeked, 3, &n, &available, nullptr));
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(available, 6u);
    EXPECT_EQ(std::string(peeked, 3), "abc");
    CloseHandle(readEnd);
    CloseHandle(writeEnd);
}

TEST(Pipes, ANamedPipeWithoutAServerIsNotFound)
{
    const WString name = Wide("\\\\.\\pipe\\tarnconf-none-" + std::to_string(GetCurrentProcessId()));
    HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // With no instance at all there is nothing to wait for.
    EXPECT_FALSE(WaitNamedPipeW(name.c_str(), 100));
    // Had instances existed but all been busy, the wait would have timed out instead.
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

}  // namespace
