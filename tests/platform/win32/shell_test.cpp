/*
 * Tests opening a target through the shell call, first in a recording mode and then with a real
 * child program. The recorder keeps the file, show mode and COM state of each call for the test to
 * read back. For the real path, PATH is narrowed to a temporary folder, so the opener is either
 * absent or a small script that logs its argument. Record mode, the call list, armed faults and
 * PATH are process-wide, so each test puts them back.
 */
#include "platform/win32/shell.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "platform/win32/faults.h"
#include "platform/win32/process.h"
#include "testlib/testlib.h"

namespace {

using namespace platform;

// Points PATH at dir while it lives.
class PathOverride {
public:
    // The old value is copied into a string because the pointer from getenv may become invalid
    // once setenv changes the variable.
    explicit PathOverride(const std::string& dir) : saved(std::getenv("PATH") ? std::getenv("PATH") : "")
    {
        setenv("PATH", dir.c_str(), 1);
    }
    ~PathOverride() { setenv("PATH", saved.c_str(), 1); }

private:
    std::string saved;
};

BOOL Open(const char* file)
{
    SHELLEXECUTEINFOA info = {};
    // The structure must state its own size; the zeroed one in the first test is refused for
    // lacking it.
    info.cbSize = sizeof(info);
    info.lpFile = file;
    info.nShow = SW_SHOWMAXIMIZED;
    return ShellExecuteExA(&info);
}

}  // namespace

TEST(ShellExecuteExA, RecordsCalls)
{
    SetShellRecordOnly(true);
    ClearShellCalls();
    // COM initialisation belongs to a thread, so a new thread is sure to start without it. The
    // repeated call returns S_FALSE because the first already did the work. Joining before the
    // list is read makes both calls visible.
    std::thread([] {
        EXPECT_EQ(Open("https://example.invalid/"), TRUE);  // no CoInitializeEx on this thread
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
        EXPECT_EQ(Open("C:\\a.psd"), TRUE);
    }).join();
    const auto calls = ShellCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].file, "https://example.invalid/");
    EXPECT_FALSE(calls[0].comInitialized);
    EXPECT_EQ(calls[1].file, "C:\\a.psd");
    EXPECT_TRUE(calls[1].comInitialized);
    EXPECT_EQ(calls[1].show, SW_SHOWMAXIMIZED);

    SHELLEXECUTEINFOA bad = {};
    EXPECT_EQ(ShellExecuteExA(&bad), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetShellRecordOnly(false);
    ClearShellCalls();
}

TEST(ShellExecuteExA, HandsTheTargetToTheOpener)
{
    testlib::TempDir dir;
    {
        // The folder is still empty, so no opener can be found. The inner scope ends the override
        // before the second one begins.
        PathOverride path(dir.Host());
        EXPECT_EQ(Open("https://example.invalid/"), FALSE);
        EXPECT_EQ(GetLastError(), ERROR_NO_ASSOCIATION);
    }

    const std::string opener = dir.HostPath("xdg-open");
    // The script writes its first argument to a file beside itself, and its exit status is that of
    // the final test, so the argument "fail" makes it report failure.
    testlib::WriteHostFile(opener, "#!/bin/sh\nprintf '%s' \"$1\" > \"${0%/*}/opened\"\n[ \"$1\" != fail ]\n");
    chmod(opener.c_str(), 0755);
    PathOverride path(dir.Host());
    // The space must arrive inside one argument, which shows that the target is not split into
    // words.
    EXPECT_EQ(Open("https://example.invalid/a b"), TRUE);
    EXPECT_EQ(testlib::ReadHostFile(dir.HostPath("opened")), "https://example.invalid/a b");
    EXPECT_EQ(Open("fail"), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_NO_ASSOCIATION);
    EXPECT_EQ(Open("--help"), FALSE);  // never read as an option of the opener
    // The log still holds the previous argument, so the opener was not run for the dashed target.
    EXPECT_EQ(testlib::ReadHostFile(dir.HostPath("opened")), "fail");

    // The opener would accept this target, so the error can come only from the armed fault.
    ArmFault("ShellExecuteExA", "", ERROR_ACCESS_DENIED, 1);
    EXPECT_EQ(Open("https://example.invalid/"), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    DisarmFaults();
    ClearShellCalls();
}
