#include "support/base/interrupt.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/env/commandline.h"
#include "support/base/error.h"
#include "support/env/pipedchild.h"
#include "testlib/testlib.h"

// The interrupt ends the process, so each scenario runs in a fresh copy of
// this test program, chosen by TARN_INTERRUPT_SCENARIO.

namespace {

void Say(void* text)
{
    const std::string line = std::string("@cb ") + static_cast<const char*>(text) + "\n";
    (void)!write(STDOUT_FILENO, line.data(), line.size());
}

// As on Windows, the interrupt is taken on a console thread of its own:
// each scenario waits for what that thread does, up to the tests' bound.
void Interrupt() { kill(getpid(), SIGINT); }

template <class Cond>
bool WaitFor(Cond cond)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(testlib::kWaitSeconds);
    while (!cond() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return cond();
}

// The console thread has taken the interrupt sent to the process.
bool Taken()
{
    sigset_t pending;
    sigpending(&pending);
    return !sigismember(&pending, SIGINT);
}

std::atomic<int> hostCalls{0};
extern "C" void HostHandler(int) { ++hostCalls; }

struct Outcome {
    int code;
    std::string out;
};

Outcome RunScenario(const char* name, const std::string& extraEnv = {})
{
    CommandLine cmd;
    cmd.AddArg("env");
    cmd.AddArg((std::string("TARN_INTERRUPT_SCENARIO=") + name).c_str());
    if (!extraEnv.empty())
        cmd.AddArg(extraEnv.c_str());
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    self[n > 0 ? n : 0] = 0;
    cmd.AddArg(self);
    cmd.AddArg("--gtest_also_run_disabled_tests");
    cmd.AddArg("--gtest_filter=InterruptScenario.DISABLED_Run");
    PipedChildProcess child;
    StrBuf out;
    Error e;
    const int code = child.Run(cmd, StrPtr(), out, &e);
    return {code, out.Text()};
}

}  // namespace

TEST(InterruptScenario, DISABLED_Run)
{
    const char* scenario = std::getenv("TARN_INTERRUPT_SCENARIO");
    if (!scenario)
        GTEST_SKIP() << "runs only as a child of the interrupt tests";
    const std::string s = scenario;
    static char a[] = "A", b[] = "B", c[] = "C";

    if (s == "callbacks") {
        InterruptHandler::Add(Say, a);
        InterruptHandler::Add(Say, b);
        InterruptHandler::Add(Say, b);
        InterruptHandler::Add(Say, c);
        InterruptHandler::Remove(b);  // the newer of the two only
        InterruptHandler::Unblock();  // unmatched: stays at 0
        Interrupt();
    } else if (s == "reused") {
        // More removals than entries kept for reuse, then new callbacks on
        // reused entries: only what is registered runs.
        for (int i = 0; i < 40; ++i)
            InterruptHandler::Add(Say, b);
        for (int i = 0; i < 40; ++i)
            InterruptHandler::Remove(b);
        InterruptHandler::Add(Say, a);
        InterruptHandler::Add(Say, c);
        InterruptHandler::Remove(a);
        Interrupt();
    } else if (s == "blocked") {
        InterruptHandler::Add(Say, a);
        InterruptHandler::Block();
        Interrupt();
        if (WaitFor([] { return InterruptHandler::IsPending(); }))
            Say(const_cast<char*>("pending"));
        InterruptHandler::Unblock();
        if (!InterruptHandler::IsInterrupted() && InterruptHandler::IsPending())
            Say(const_cast<char*>("not replayed"));
        if (InterruptHandler::IsDisabled()) {
            InterruptHandler::ClearDisabled();
            if (!InterruptHandler::IsDisabled() && !InterruptHandler::IsPending())
                Say(const_cast<char*>("cleared"));
        }
        InterruptHandler::Catch();
        Interrupt();
    } else if (s == "second-blocked") {
        // An impatient second interrupt while blocked is recorded as well,
        // and does not end the process.
        InterruptHandler::Add(Say, a);
        InterruptHandler::Block();
        Interrupt();
        if (WaitFor([] { return InterruptHandler::IsPending(); }))
            Say(const_cast<char*>("pending"));
        Interrupt();
        WaitFor(Taken);
        Say(const_cast<char*>("second taken"));
        InterruptHandler::Unblock();
        Interrupt();
    } else if (s == "second-in-cleanup") {
        // A second interrupt while the callbacks run: the clean-up goes on
        // to its end.
        InterruptHandler::Add(Say, a);
        InterruptHandler::Add(
            [](void*) {
                Interrupt();
                WaitFor(Taken);
                // Time for the console thread to deliver it; the result does
                // not depend on it.
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                Say(const_cast<char*>("second held"));
            },
            nullptr);
        Interrupt();
    } else if (s == "work-scope") {
        // The clean-up waits for a piece of work under way, and a piece that
        // would start after it never starts.
        static std::atomic<bool> inside{false};
        InterruptHandler::Add(
            [](void*) { Say(const_cast<char*>(inside ? "cleanup beside work" : "cleanup after work")); }, nullptr);
        std::thread([] {
            {
                InterruptHandler::WorkScope scope;
                inside = true;
                Interrupt();
                WaitFor(Taken);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                Say(const_cast<char*>("work done"));
                inside = false;
            }
            InterruptHandler::WorkScope late;
            Say(const_cast<char*>("late work ran"));
        }).detach();
    } else if (s == "ignore") {
        InterruptHandler::Add(Say, a);
        struct sigaction host = {};
        host.sa_handler = HostHandler;
        sigaction(SIGINT, &host, nullptr);
        InterruptHandler::Catch();  // the host's handler stays in force
        Interrupt();
        if (WaitFor([] { return hostCalls > 0; }))
            Say(const_cast<char*>("host"));
        InterruptHandler::Ignore();
        Interrupt();
        WaitFor(Taken);
        Say(const_cast<char*>("ignored"));
        InterruptHandler::Catch();
        Interrupt();
    } else if (s == "echo") {
        const int tty = open(std::getenv("TARN_PTY"), O_RDWR | O_NOCTTY);
        ASSERT_GE(tty, 0);
        dup2(tty, STDIN_FILENO);
        InterruptHandler::Add(Say, a);  // older: runs after the restore
        new ConsoleEchoOff;
        termios t;
        tcgetattr(STDIN_FILENO, &t);
        std::printf("@echo %d", (t.c_lflag & ECHO) ? 1 : 0);  // the newline comes from the restore
        std::fflush(stdout);
        Interrupt();
    }
    WaitFor([] { return false; });  // the interrupt ends the process first
    ADD_FAILURE() << "the interrupt did not end the process";
}

TEST(InterruptHandler, CallbacksRunNewestFirstThenExit)
{
    const Outcome r = RunScenario("callbacks");
    EXPECT_EQ(r.code, 255) << r.out;
    const size_t c = r.out.find("@cb C\n@cb B\n@cb A");
    EXPECT_NE(c, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("@cb B\n@cb B"), std::string::npos) << r.out;
}

TEST(InterruptHandler, ReusedEntriesRunOnlyWhatIsRegistered)
{
    const Outcome r = RunScenario("reused");
    EXPECT_EQ(r.code, 255) << r.out;
    EXPECT_NE(r.out.find("@cb C"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("@cb A"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("@cb B"), std::string::npos) << r.out;
}

TEST(InterruptHandler, BlockedInterruptIsOnlyPending)
{
    const Outcome r = RunScenario("blocked");
    EXPECT_EQ(r.code, 255) << r.out;
    EXPECT_NE(r.out.find("@cb pending\n@cb not replayed\n@cb cleared\n@cb A"), std::string::npos) << r.out;
}

// The console's action is one-shot; the handler is ours again at once, so
// that a second interrupt is held. The clean-up waits for work under way.
TEST(InterruptHandler, SecondInterruptsAreHeldAndCleanupWaitsForWork)
{
    struct Case {
        const char* scenario;
        const char* shown;
        const char* absent;
    };
    const Case cases[] = {
        {"second-blocked", "@cb pending\n@cb second taken\n@cb A", nullptr},
        {"second-in-cleanup", "@cb second held\n@cb A", nullptr},
        {"work-scope", "@cb work done\n@cb cleanup after work", "late work ran"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        const Outcome r = RunScenario(c.scenario);
        EXPECT_EQ(r.code, 255) << r.out;
        EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
        if (c.absent) {
            EXPECT_EQ(r.out.find(c.absent), std::string::npos) << r.out;
        }
    }
}

TEST(InterruptHandler, HostHandlerIgnoreAndCatch)
{
    const Outcome r = RunScenario("ignore");
    EXPECT_EQ(r.code, 255) << r.out;
    EXPECT_NE(r.out.find("@cb host\n@cb ignored\n@cb A"), std::string::npos) << r.out;
}

TEST(InterruptHandler, ListOperationsInProcess)
{
    // Block and Unblock never go below zero; Remove of unknown data is harmless.
    const int before = InterruptHandler::BlockCount();
    InterruptHandler::Unblock();
    InterruptHandler::Block();
    InterruptHandler::Block();
    EXPECT_EQ(InterruptHandler::BlockCount(), std::max(before, 0) + 2);
    InterruptHandler::Unblock();
    InterruptHandler::Unblock();
    EXPECT_EQ(InterruptHandler::BlockCount(), std::max(before, 0));
    static int key;
    InterruptHandler::Remove(&key);
    EXPECT_FALSE(InterruptHandler::IsInterrupted());
}

TEST(ConsoleEchoOff, InterruptRestoresTheConsole)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string name = ptsname(master);
    const int slave = open(name.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios t;
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    t.c_lflag |= ECHO;
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &t), 0);

    const Outcome r = RunScenario("echo", "TARN_PTY=" + name);
    EXPECT_EQ(r.code, 255) << r.out;
    EXPECT_NE(r.out.find("@echo 0\n@cb A"), std::string::npos) << r.out;  // off while typing, then a newline
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    EXPECT_TRUE(t.c_lflag & ECHO);
    close(slave);
    close(master);
}

TEST(ConsoleEchoOff, NotATerminal)
{
    // Standard input of a test is no terminal: nothing to switch, and the
    // object unregisters cleanly.
    testing::internal::CaptureStdout();
    delete new ConsoleEchoOff;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n");
}
