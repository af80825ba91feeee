// The last error: one per thread, shared by the socket calls.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/win32/winsock.h"
#include "tests/win32/conformance.h"

namespace {

TEST(LastError, EachThreadHasItsOwn)
{
    // Both threads set theirs before either reads it back; nothing but
    // atomics runs in between, since any call may change the value.
    std::atomic<int> set{0};
    auto both = [&] {
        ++set;
        for (long i = 0; set < 2 && i < 2000000000L; ++i) {
        }
    };
    DWORD otherSaw = 0;
    std::thread other([&] {
        SetLastError(ERROR_FILE_NOT_FOUND);
        both();
        otherSaw = GetLastError();
    });
    SetLastError(ERROR_ACCESS_DENIED);
    both();
    const DWORD mainSaw = GetLastError();
    other.join();
    ASSERT_EQ(set, 2);
    EXPECT_EQ(mainSaw, ERROR_ACCESS_DENIED);
    EXPECT_EQ(otherSaw, ERROR_FILE_NOT_FOUND);
}

TEST(LastError, TheSocketLastErrorIsTheSameValue)
{
    WSASetLastError(WSAECONNRESET);
    EXPECT_EQ(GetLastError(), DWORD(WSAECONNRESET));
    SetLastError(ERROR_BROKEN_PIPE);
    EXPECT_EQ(WSAGetLastError(), int(ERROR_BROKEN_PIPE));
}

}  // namespace
