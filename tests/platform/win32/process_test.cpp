/*
 * Starts real host programs through the Windows process calls and checks command-line splitting,
 * exit codes, inherited handles, environment, waiting and termination, together with the anonymous
 * pipes that carry the output. Most tests go through Child, which ties a process to the read end
 * of a pipe: build it, check ok, drain Output, then ask for Code. Programs named cmd and batch
 * files are handed to a POSIX shell, which is why the commands use its syntax.
 */
#include "platform/win32/process.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testlib/testlib.h"

namespace {

using namespace platform;

// Owns the process and thread handles, if the start succeeded, and the descriptor for reading the
// child's output. A failed start leaves ok false and still gives a valid object, so tests must
// check ok before they use pi.
struct Child {
    PROCESS_INFORMATION pi = {};
    BOOL ok = FALSE;
    int outFd = -1;

    // Starts cmd with its output on a pipe read by outFd.
    explicit Child(std::string cmd, DWORD flags = 0, char* env = nullptr, const char* dir = nullptr)
    {
        HANDLE r, w;
        EXPECT_TRUE(CreatePipe(&r, &w, nullptr, 0));
        STARTUPINFOA si = {};
        si.cb = sizeof(si);
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        si.hStdOutput = w;
        si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        // The call takes a writable command line, which is why the constructor receives the string
        // by value.
        ok = CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, TRUE, flags, env, dir, &si, &pi);
        // The parent's copy of the write end has to go, or Output would never see the end of the
        // stream and would block after the child had ended.
        CloseHandle(w);
        // The descriptor takes over the read handle, so _close in the destructor is the only close
        // it gets.
        outFd = _open_osfhandle(reinterpret_cast<intptr_t>(r), 0);
    }
    ~Child()
    {
        // The wait is bounded to 5 seconds, so a child that is still running delays the test but
        // cannot hang it. The handles are closed either way, and the child is not ended by this.
        if (ok) {
            WaitForSingleObject(pi.hProcess, 5000);
            CloseHandle(pi.hProcess);
            CloseHandle(pi.hThread);
        }
        _close(outFd);
    }
    // Reads until every holder of the write end is gone, which usually means until the child ends.
    // Calling it before Code also keeps a child with much output from standing still on a full
    // pipe.
    std::string Output()
    {
        std::string out;
        char buf[4096];
        int n;
        while ((n = _read(outFd, buf, sizeof(buf))) > 0)
            out.append(buf, n);
        return out;
    }
    DWORD Code()
    {
        EXPECT_EQ(WaitForSingleObject(pi.hProcess, 5000), WAIT_OBJECT_0);
        // None of the tests expects this value, so a code that was never filled in shows up as a
        // mismatch.
        DWORD code = 12345;
        EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
        return code;
    }
};

}  // namespace

TEST(CommandLineToArgs, WindowsRules)
{
    // Backslashes are special only in front of a quote, where each pair gives one. Three and a
    // quote give a backslash and a literal quote, as in a\"b; four and a quote give two
    // backslashes, and the quote opens a quoted part. A doubled quote inside a quoted part gives
    // one quote and the part goes on, so a"b"" c d is the single argument ab" c d. An empty line
    // still gives one empty argument.
    struct Case {
        const char* line;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"\"abc\" d e", {"abc", "d", "e"}},
        {"p a\\\\\\b d\"e f\"g h", {"p", "a\\\\\\b", "de fg", "h"}},
        {"p a\\\\\\\"b c d", {"p", "a\\\"b", "c", "d"}},
        {"p a\\\\\\\\\"b c\" d e", {"p", "a\\\\b c", "d", "e"}},
        {"p a\"b\"\" c d", {"p", "ab\" c d"}},
        {"\"C:\\Program Files\\x.exe\" arg", {"C:\\Program Files\\x.exe", "arg"}},
        {"C:\\dir\\ x", {"C:\\dir\\", "x"}},
        {"p \"\" \t x  ", {"p", "", "x"}},
        {"p \"unterminated arg", {"p", "unterminated arg"}},
        {"", {""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommandLineToArgs(c.line), c.args) << c.line;
}

TEST(CreateProcessA, RunsWithoutAShellAndReportsExitCodes)
{
    // A shell would expand $HOME and the star; here printf gets both as written and repeats its
    // format for each of the three arguments.
    Child echo("printf \"%s|\" \"a b\" $HOME \"*\"");
    ASSERT_TRUE(echo.ok);
    EXPECT_EQ(echo.Output(), "a b|$HOME|*|");
    EXPECT_EQ(echo.Code(), 0u);

    // This line does go to a shell, so the semicolon separates two commands and the exit status is
    // the shell's.
    Child shell("cmd.exe /C echo one; exit 5");
    ASSERT_TRUE(shell.ok);
    EXPECT_EQ(shell.Output(), "one\n");
    EXPECT_EQ(shell.Code(), 5u);

    // The program's path is translated like any other Windows path, here to /bin/sh.
    Child windowsPath("C:\\bin\\sh -c \"exit 6\"");
    ASSERT_TRUE(windowsPath.ok);
    EXPECT_EQ(windowsPath.Code(), 6u);

    // The block is a run of NUL-ended strings closed by an empty one; the literal's own terminator
    // supplies that last NUL. It replaces the parent's environment instead of adding to it, so
    // $HOME comes out empty.
    char env[] = "ONE=1\0TWO=a b\0";
    Child withEnv("sh -c \"echo $ONE-$TWO-$HOME; pwd\"", 0, env, "C:\\tmp");
    ASSERT_TRUE(withEnv.ok);
    EXPECT_EQ(withEnv.Output(), "1-a b-\n/tmp\n");

    Child missing("no-such-program-anywhere");
    EXPECT_FALSE(missing.ok);
    // The constructor goes on to close and wrap handles after the failed start, so those calls
    // must leave the last error alone.
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(CreateProcessA, OnlyStandardHandlesReachTheChild)
{
    HANDLE r, w;
    // This second pipe stays open in the parent while ls runs. Its ends would appear in the
    // listing if the child inherited them.
    ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 0));
    Child list("ls /proc/self/fd");
    ASSERT_TRUE(list.ok);
    const std::string fds = list.Output();
    EXPECT_EQ(fds, "0\n1\n2\n3\n") << fds;  // 3 is ls's own listing
    CloseHandle(r);
    CloseHandle(w);

    // A detached child gets a session of its own, while the plain one below stays in the session
    // of the test.
    Child session("cut -d \" \" -f 6 /proc/self/stat", DETACHED_PROCESS);  // the session id
    ASSERT_TRUE(session.ok);
    EXPECT_NE(session.Output(), std::to_string(getsid(0)) + "\n");
    Child same("cut -d \" \" -f 6 /proc/self/stat");
    EXPECT_EQ(same.Output(), std::to_string(getsid(0)) + "\n");
}

TEST(CreateProcessA, BoundedWaitsAndTermination)
{
    Child sleeper("sleep 30");
    ASSERT_TRUE(sleeper.ok);
    DWORD code = 0;
    // Asking for the code of a running process succeeds and gives STILL_ACTIVE, so the answer
    // alone does not prove that the process has ended.
    EXPECT_TRUE(GetExitCodeProcess(sleeper.pi.hProcess, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    // A wait of 0 only polls; the next one really waits its 30 milliseconds.
    EXPECT_EQ(WaitForSingleObject(sleeper.pi.hProcess, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(sleeper.pi.hProcess, 30), WAIT_TIMEOUT);
    // The value given here becomes the exit code that Code reads back.
    EXPECT_TRUE(TerminateProcess(sleeper.pi.hProcess, 42));
    EXPECT_EQ(sleeper.Code(), 42u);
    EXPECT_FALSE(TerminateProcess(sleeper.pi.hProcess, 1));  // already ended

    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Pipes, WriteToAClosedReaderIsAnErrorNotASignal)
{
    HANDLE r, w;
    ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 8192));
    // The descriptor takes over the write handle, so it is closed with _close at the end and not
    // with CloseHandle.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(w), 0);
    CloseHandle(r);
    EXPECT_EQ(_write(fd, "x", 1), -1);
    // The same event has two codes: _write reports a broken pipe, while WriteFile in the next test
    // reports ERROR_NO_DATA.
    EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
    sigset_t pending;
    sigpending(&pending);
    // A signal that was merely blocked would still be pending and could strike later, so the
    // pending set is checked as well.
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
    _close(fd);
}

TEST(Pipes, HandleReadsWritesAndPeeks)
{
    HANDLE r, w;
    ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 0));
    // Both start at 99, so the zero checked below must have been written by the call.
    DWORD n = 99, avail = 99;
    ASSERT_TRUE(PeekNamedPipe(r, nullptr, 0, nullptr, &avail, nullptr));
    EXPECT_EQ(avail, 0u);
    ASSERT_TRUE(WriteFile(w, "hello", 5, &n, nullptr));
    EXPECT_EQ(n, 5u);
    ASSERT_TRUE(PeekNamedPipe(r, nullptr, 0, nullptr, &avail, nullptr));
    EXPECT_EQ(avail, 5u);
    char buf[8] = {};
    // Takes 3 of the 5 bytes; the other 2 stay in the pipe for the reads after the writer has
    // closed.
    ASSERT_TRUE(ReadFile(r, buf, 3, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "hel");

    // Writers gone: the rest is still read, then the pipe reports broken.
    CloseHandle(w);
    ASSERT_TRUE(PeekNamedPipe(r, nullptr, 0, nullptr, &avail, nullptr));
    EXPECT_EQ(avail, 2u);
    ASSERT_TRUE(ReadFile(r, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "lo");
    // With the last bytes read and no writer left, even a peek fails; before that it still
    // succeeded and reported 2.
    EXPECT_FALSE(PeekNamedPipe(r, nullptr, 0, nullptr, &avail, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
    EXPECT_FALSE(ReadFile(r, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
    EXPECT_EQ(n, 0u);
    CloseHandle(r);

    // Readers gone: the write fails as Windows reports it, and raises no signal.
    ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 0));
    CloseHandle(r);
    EXPECT_FALSE(WriteFile(w, "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NO_DATA);
    sigset_t pending;
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
    EXPECT_FALSE(ReadFile(nullptr, buf, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(w);
}

TEST(CreateProcessW, WideCommandLineAndDirectory)
{
    HANDLE r, w;
    ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 0));
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = w;
    si.hStdError = w;
    PROCESS_INFORMATION pi = {};
    // The accented letter must reach the child as UTF-8, which makes it the two bytes C3 A9 in the
    // output.
    std::u16string cmd = u"cmd /C pwd; printf '\u00e9'; exit 4";
    ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, u"C:\\tmp", &si, &pi));
    // Without this close the read loop below would never end, because the parent itself would
    // still count as a writer.
    CloseHandle(w);
    std::string out;
    char buf[256];
    DWORD n = 0;
    while (ReadFile(r, buf, sizeof buf, &n, nullptr) && n)
        out.append(buf, n);
    // The loop ends on a failed read, not on an empty one. The code is taken before CloseHandle
    // and the later calls can change it.
    EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
    CloseHandle(r);
    ASSERT_EQ(WaitForSingleObject(pi.hProcess, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, 4u);
    EXPECT_EQ(out, "/tmp\n\xC3\xA9");
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
}

// Windows runs a batch file through cmd.exe, which reads the whole line:
// the stand-in runs it through its cmd stand-in, the POSIX shell.
TEST(CreateProcessA, BatchFilesRunThroughTheCommandShell)
{
    testlib::TempDir dir('B');
    testlib::WriteHostFile(dir.HostPath("greet.bat"), "echo \"batch:$1\"\n");
    testlib::WriteHostFile(dir.HostPath("it's.CMD"), "echo \"cmd:$1\"\n");

    // The shell sees the whole line: $1 in the file is "first", and the part after && runs as a
    // second command.
    Child batch(dir.Win("greet.bat") + " first&&echo after");
    ASSERT_TRUE(batch.ok);
    EXPECT_EQ(batch.Output(), "batch:first\nafter\n");
    EXPECT_EQ(batch.Code(), 0u);

    // The apostrophe in the file's name would open a quoted part if it reached the shell
    // unprotected. The upper-case extension must be recognised as well, and "a b" must stay one
    // argument.
    Child quoted("\"" + dir.Win("it's.CMD") + "\" \"a b\"");
    ASSERT_TRUE(quoted.ok);
    EXPECT_EQ(quoted.Output(), "cmd:a b\n");
}
