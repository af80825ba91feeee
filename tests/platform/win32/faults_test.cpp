/*
 * Checks faults armed by function name and path, and the thread's last-error value that they set.
 * A fault is armed with a count, FaultFires uses up one for each match and sets the error, and the
 * fault is spent when the count runs out. The last test covers the error value itself and its
 * mapping from errno.
 */
#include <gtest/gtest.h>
#include <netdb.h>
#include <thread>

#include "platform/win32/faults.h"
#include "testlib/testlib.h"

namespace {

TEST(Faults, InertUntilArmed)
{
    // A check that does not fire must leave the last error as it was, so 7 has to survive it.
    SetLastError(7);
    EXPECT_FALSE(platform::FaultFires("MoveFileExW", "C:\\x"));
    EXPECT_EQ(GetLastError(), 7u);
}

TEST(Faults, FiresNTimesOnItsPathThenDisarms)
{
    testlib::TempDir d('F');
    // Both the function and the path must match, and the two misses below use up none of the two
    // firings. The path is compared by meaning: f:/a.txt hits the fault armed for F:\a.txt.
    platform::ArmFault("MoveFileExW", "F:\\a.txt", ERROR_SHARING_VIOLATION, 2);
    EXPECT_FALSE(platform::FaultFires("MoveFileExW", "F:\\b.txt"));
    EXPECT_FALSE(platform::FaultFires("DeleteFileW", "F:\\a.txt"));
    for (int i = 0; i < 2; ++i) {
        SetLastError(0);
        EXPECT_TRUE(platform::FaultFires("MoveFileExW", "f:/a.txt")) << i;
        EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    }
    EXPECT_FALSE(platform::FaultFires("MoveFileExW", "F:\\a.txt"));
}

TEST(Faults, EmptyPathMatchesAllAndDisarmClears)
{
    platform::ArmFault("CreateFileW", "", ERROR_ACCESS_DENIED, 5);
    EXPECT_TRUE(platform::FaultFires("CreateFileW", "C:\\anything"));
    // Four of the five firings are still left, so only the disarming can explain the miss that
    // follows.
    platform::DisarmFaults();
    EXPECT_FALSE(platform::FaultFires("CreateFileW", "C:\\anything"));
}

TEST(LastError, PerThreadAndErrnoMap)
{
    SetLastError(5);
    // A new thread starts at 0, and the 9 it sets stays its own.
    std::thread t([] { EXPECT_EQ(GetLastError(), 0u); SetLastError(9); });
    t.join();
    EXPECT_EQ(GetLastError(), 5u);
    // The socket error and the last error share one value.
    EXPECT_EQ(WSAGetLastError(), 5);

    EXPECT_EQ(platform::Win32FromErrno(ENOENT), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(platform::Win32FromErrno(EACCES), ERROR_ACCESS_DENIED);
    EXPECT_EQ(platform::Win32FromErrno(EXDEV), ERROR_NOT_SAME_DEVICE);
    EXPECT_EQ(platform::Win32FromErrno(ENOTEMPTY), ERROR_DIR_NOT_EMPTY);
    EXPECT_EQ(platform::WsaFromErrno(ECONNREFUSED), WSAECONNREFUSED);
    EXPECT_EQ(platform::WsaFromGai(EAI_NONAME), WSAHOST_NOT_FOUND);
}

}  // namespace
