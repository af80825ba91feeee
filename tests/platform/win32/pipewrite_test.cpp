// Writes to a pipe whose reader goes away part-way.
#include <gtest/gtest.h>
#include <signal.h>

#include <thread>
#include <vector>

#include "platform/win32/process.h"

namespace {

TEST(PipeWrite, ReaderLeavingMidWriteFailsWithoutSignal)
{
    // SIGPIPE at its default action: a signal that got through would end the test run.
    void (*previous)(int) = signal(SIGPIPE, SIG_DFL);
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    std::thread reader([readEnd] {
        std::vector<char> buf(4096);
        DWORD total = 0, n = 0;
        while (total < 65536 && ReadFile(readEnd, buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr) && n)
            total += n;
        CloseHandle(readEnd);
    });
    std::vector<char> data(4 << 20, 'x');
    DWORD written = 0;
    EXPECT_FALSE(WriteFile(writeEnd, data.data(), static_cast<DWORD>(data.size()), &written, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NO_DATA);
    EXPECT_GE(written, 65536u);
    EXPECT_LT(written, data.size());
    reader.join();

    // A reader already gone: nothing written, the same failure.
    EXPECT_FALSE(WriteFile(writeEnd, "x", 1, &written, nullptr));
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(GetLastError(), ERROR_NO_DATA);
    sigset_t pending;
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
    CloseHandle(writeEnd);
    signal(SIGPIPE, previous);
}

}  // namespace
