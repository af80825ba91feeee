// Ctrl-C during a sync against a server gone silent mid-file, parallel or
// not: every wait ends within a bound, the command's result is "interrupted",
// what was committed stays, and this run's temporaries and half-written new
// files go. A pending interrupt lasts for the process, so each case runs in
// a fresh copy of this test program (TARN_SYNC_INTERRUPT_CASE).
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "client/depottestutil.h"
#include "client/statefuldepot.h"
#include "testlib/testlib.h"
#include "testlib/widetext.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFiles = 6;
// Files 0-2 are in the workspace at #1 before the interrupted sync; 3-5 are new.
constexpr int kPresent = 3;

std::string FileName(int i) { return "f" + std::to_string(i) + ".txt"; }
// The first line names revision and file, and the filler differs in letter. Both revisions of a
// file have the same length, so a size cannot tell them apart and the checks compare whole
// contents.
std::string Revision(int i, int rev)
{
    return "rev " + std::to_string(rev) + " of " + std::to_string(i) + "\n" +
           std::string(static_cast<size_t>(3000 + 500 * i), static_cast<char>('a' + i + rev));
}

struct SyncInterruptCase {
    const char* name;
    int threads;      // what the server asks for; 0: no parallel transfer
    int stallAt;      // each connection stalls mid-file at its stallAt-th file
    int stalls;       // connections that stall
    int committed;    // files at #2 afterwards
};

// The last column is stalls * (stallAt - 1), as each stalled connection has finished the files
// before the one it hangs on: 1 * 2, 1 * 4 and 2 * 1. The stall falls on file 2, which is present,
// in the first case and on file 4, which is new, in the second.
const SyncInterruptCase kCases[] = {
    {"a replaced file through a temporary", 0, 3, 1, 2},
    {"a new file written in place", 0, 5, 1, 4},
    {"parallel workers", 2, 2, 2, 2},
};

std::set<std::string> Names(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Syncs the first files to #1, makes the server stall, then syncs again while a second thread
// raises the interrupt, and finally inspects the workspace. It returns void because the ASSERT
// macros need that.
void RunCase(const SyncInterruptCase& c)
{
    clienttest::StatefulDepot depot;
    nlohmann::json seed = {{"settings", {{"parallelThreads", c.threads}, {"parallelMinFiles", 2}}}};
    for (int i = 0; i < kFiles; ++i)
        seed["files"]["//depot/" + FileName(i)] = {{{"content", Revision(i, 1)}, {"type", "binary"}},
                                                  {{"content", Revision(i, 2)}, {"type", "binary"}}};
    depot.Seed(seed);
    clienttest::AnsweringUser first;
    std::vector<std::string> present;
    for (int i = 0; i < kPresent; ++i)
        present.push_back("//depot/" + FileName(i) + "#1");
    // Holds pointers into the strings of present, so it is filled only once that vector has
    // stopped growing.
    std::vector<const char*> args;
    for (const std::string& p : present)
        args.push_back(p.c_str());
    ASSERT_EQ(depot.Run(first, "sync", args), 0) << first.Text();
    const std::string folder = depot.server.Workspace().HostPath("");
    // Recorded before the interrupted sync, so that whatever the folder already holds is not taken
    // for a leftover. The new files are added since they may or may not arrive.
    std::set<std::string> allowed = Names(folder);
    for (int i = kPresent; i < kFiles; ++i)
        allowed.insert(FileName(i));

    // Silent for longer than any bound below.
    depot.Control({{"op", "fault"}, {"command", c.threads ? "transmit" : "sync"}, {"kind", "stall"},
                   {"seconds", 20}, {"after", c.stallAt}, {"times", c.stalls}});
    Clock::time_point signalled;
    // Waits until all the expected connections hang, so the interrupt arrives mid-file. It is
    // raised after the deadline too, so that a stall that never came does not hold up the command.
    std::thread interrupter([&] {
        const auto until = Clock::now() + std::chrono::seconds(testlib::kWaitSeconds);
        while (depot.Control({{"op", "stalls"}})["stalls"] < c.stalls && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        signalled = Clock::now();
        testlib::RaiseInterrupt();
    });
    clienttest::AnsweringUser user;
    const int result = depot.Run(user, "sync");
    const auto ended = Clock::now();
    // Must precede the reading of signalled, which the other thread writes without a lock.
    interrupter.join();

    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(ended - signalled).count();
    std::printf("@signal to end: %lld ms\n", static_cast<long long>(ms));
    // Far below the 20 seconds of the stall, so a command that merely waited for the server to
    // resume would fail here.
    EXPECT_LT(ms, 3000) << "the waits did not end on the interrupt";
    EXPECT_EQ(result, 1);
    EXPECT_NE(user.Text().find("Command interrupted."), std::string::npos) << user.Text();
    // Searches again from just past the first hit. If there was none, npos + 1 wraps to 0 and the
    // search again finds nothing.
    EXPECT_EQ(user.Text().find("Command interrupted.", user.Text().find("Command interrupted.") + 1),
              std::string::npos)
        << "reported once: " << user.Text();

    int committed = 0;
    for (int i = 0; i < kFiles; ++i) {
        SCOPED_TRACE(FileName(i));
        const std::string path = depot.server.Workspace().HostPath(FileName(i));
        if (!std::filesystem::exists(path)) {
            EXPECT_GE(i, kPresent) << "a file of the workspace went";
            continue;
        }
        const std::string content = testlib::ReadHostFile(path);
        committed += content == Revision(i, 2);
        // A file that was there before may be old or new but must be whole; a new one has no older
        // revision to fall back on, so it is complete or absent.
        if (i < kPresent)
            EXPECT_TRUE(content == Revision(i, 1) || content == Revision(i, 2)) << "neither revision";
        else
            EXPECT_EQ(content, Revision(i, 2)) << "a new file left half-written";
    }
    EXPECT_EQ(committed, c.committed);
    for (const std::string& name : Names(folder))
        EXPECT_TRUE(allowed.count(name)) << "left behind: " << name;
}

// Runs the named case in a fresh copy of this program: its exit status and
// output.
testlib::ToolResult RunCaseInChild(const char* name)
{
    // The case carries the DISABLED_ prefix, so the child needs the first flag to run it at all;
    // the filter keeps it from running anything else.
    const std::string args = " --gtest_also_run_disabled_tests --gtest_filter=SyncInterruptCase.DISABLED_Run";
#ifdef _WIN32
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    testlib::TempDir dir;
    const std::string outPath = dir.HostPath("out");
    // The handle must be marked inheritable, and CreateProcessW told to pass handles on, or the
    // child could not write to it.
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE out = CreateFileW(testlib::Wide(outPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE)
        return {-1, "cannot create " + outPath};
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = startup.hStdError = out;
    // Kept in a string of its own because CreateProcessW may write to the command line buffer. The
    // quotes allow for spaces in the path.
    std::wstring command = L"\"" + std::wstring(self) + L"\"" + testlib::Wide(args);
    PROCESS_INFORMATION process{};
    // The child receives a copy of the environment when it is created, so the variable is needed
    // only around that call and can be removed at once.
    testlib::SetEnv("TARN_SYNC_INTERRUPT_CASE", name);
    const BOOL started =
        CreateProcessW(self, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    testlib::UnsetEnv("TARN_SYNC_INTERRUPT_CASE");
    CloseHandle(out);
    if (!started)
        return {-1, "cannot start " + testlib::Narrow(self)};
    // Stays -1 if the child has to be terminated, so a hang counts as a failure.
    DWORD status = DWORD(-1);
    if (WaitForSingleObject(process.hProcess, testlib::kWaitSeconds * 1000) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &status);
    else
        TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return {int(status), testlib::ReadHostFile(outPath)};
#else
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    // readlink adds no terminator, which is why a byte was held back above. On failure the path
    // becomes empty.
    self[n > 0 ? n : 0] = 0;
    // The shell sets the variable for this one command only. The quotes are needed as case names
    // contain spaces.
    return testlib::RunTool(std::string("TARN_SYNC_INTERRUPT_CASE='") + name + "' '" + self + "'" + args + " 2>&1");
#endif
}

}  // namespace

TEST(SyncInterruptCase, DISABLED_Run)
{
    // Without the variable the test was not started by RunCaseInChild. It skips then, as an
    // interrupt raised here would stay pending for the tests that follow.
    const char* chosen = std::getenv("TARN_SYNC_INTERRUPT_CASE");
    if (!chosen)
        GTEST_SKIP() << "runs only as a child of the sync interrupt tests";
    for (const SyncInterruptCase& c : kCases)
        if (std::string(c.name) == chosen)
            return RunCase(c);
    // An unknown name fails, so a mismatch between parent and child cannot pass unnoticed.
    FAIL() << "no case " << chosen;
}

class SyncInterrupt : public testing::TestWithParam<SyncInterruptCase> {};

TEST_P(SyncInterrupt, EndsTheCommandAndKeepsOnlyWhatWasCommitted)
{
    const testlib::ToolResult child = RunCaseInChild(GetParam().name);
    EXPECT_EQ(child.status, 0) << child.out;
    // A child that skipped or ran no test also exits with 0; the printed figure proves that the
    // case got as far as its measurement.
    const size_t figure = child.out.find("@signal to end");
    ASSERT_NE(figure, std::string::npos) << child.out;
    std::printf("%s\n", child.out.substr(figure, child.out.find('\n', figure) - figure).c_str());
}

INSTANTIATE_TEST_SUITE_P(Cases, SyncInterrupt, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SyncInterruptCase>& info) {
                             // Test names may not hold spaces, so only letters and digits are
                             // kept: "parallel workers" becomes "parallelworkers". The names must
                             // still differ afterwards.
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name;
                         });
