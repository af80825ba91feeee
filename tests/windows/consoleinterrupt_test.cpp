// A console Ctrl-C, sent as the console sends it, reaches the interrupt
// handler through the C run time: held as pending while interrupts are
// blocked, a second one too, and otherwise the clean-up callbacks run and the
// process ends. The Windows build only (the console is Windows' own).

// The SDK first, in its order (winsock2.h before windows.h, which gtest needs).
#include "platform/win32/win32.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "support/base/interrupt.h"

namespace {

// The console a test runner gives a program may not take the event (under
// Wine GenerateConsoleCtrlEvent fails there, ERROR_INVALID_ACCESS): the
// program gets one of its own, once, which no other process shares; the run
// time's standard streams keep the handles they have. Whether it went out.
bool SendCtrlC()
{
    static const bool ownConsole = [] {
        FreeConsole();
        return AllocConsole() != 0;
    }();
    (void)ownConsole;
    SetConsoleCtrlHandler(nullptr, FALSE);  // Ctrl-C not ignored
    return GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
}

// Bounded: the event comes on a thread of its own.
template <typename Condition>
bool WaitUntil(Condition condition)
{
    for (int i = 0; i < 250 && !condition(); ++i)
        Sleep(20);
    return condition();
}

TEST(ConsoleCtrlC, WhileBlockedIsOnlyPendingTheSecondToo)
{
    InterruptHandler::Block();
    ASSERT_TRUE(SendCtrlC()) << GetLastError();
    EXPECT_TRUE(WaitUntil([] { return InterruptHandler::IsPending(); }));
    InterruptHandler::ClearDisabled();
    // Windows' run time takes the action back to the default before it
    // calls it (Wine's keeps it): the second must come here too.
    ASSERT_TRUE(SendCtrlC()) << GetLastError();
    EXPECT_TRUE(WaitUntil([] { return InterruptHandler::IsPending(); }));
    EXPECT_FALSE(InterruptHandler::IsInterrupted());
    InterruptHandler::ClearDisabled();
    InterruptHandler::Unblock();
}

void SayCleaned(void*)
{
    std::fputs("cleaned up\n", stderr);
}

TEST(ConsoleCtrlCDeathTest, RunsTheCleanUpThenEndsTheProcess)
{
    EXPECT_EXIT(
        {
            InterruptHandler::Add(SayCleaned, nullptr);
            if (SendCtrlC())
                WaitUntil([] { return false; });
            std::exit(0);  // the handler never came
        },
        testing::ExitedWithCode(-1), "cleaned up");
}

}  // namespace
