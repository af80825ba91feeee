#include "platform/win32/console.h"

#include <pthread.h>
#include <termios.h>

#include <cerrno>
#include <csignal>
#include <latch>
#include <system_error>
#include <thread>

#include "platform/win32/process.h"

namespace {

int TerminalOf(HANDLE console, termios& t)
{
    const int fd = platform::DescriptorOf(console);
    if (fd < 0 || tcgetattr(fd, &t) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    return fd;
}

struct ModeBit {
    DWORD console;
    tcflag_t terminal;
};
constexpr ModeBit kModeBits[] = {
    {ENABLE_PROCESSED_INPUT, ISIG}, {ENABLE_LINE_INPUT, ICANON}, {ENABLE_ECHO_INPUT, ECHO}};

// Runs the interrupt's action on this thread, as the run time's console
// thread does: a handler once (the action is reset first), the default
// action with the signal let through, nothing when ignored.
void Deliver()
{
    struct sigaction current = {};
    sigaction(SIGINT, nullptr, &current);
    if (current.sa_flags & SA_SIGINFO)
        return;
    if (current.sa_handler == SIG_DFL) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        raise(SIGINT);
        return;
    }
    if (current.sa_handler == SIG_IGN)
        return;
    void (*handler)(int) = current.sa_handler;
    std::signal(SIGINT, SIG_DFL);
    handler(SIGINT);
}

// Blocks SIGINT in the loading thread, so that every thread started later
// inherits the mask, and starts the one thread that takes it.
const bool watching = [] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // The thread must be waiting before loading ends: a library unloaded
    // right after it was loaded would otherwise take the code the new thread
    // is about to run.
    std::latch started(1);
    std::thread([set, &started] {
        started.count_down();
        for (;;) {
            int sig = 0;
            if (sigwait(&set, &sig) != 0)
                continue;
            // A handler still running (a clean-up) does not hold up the
            // next interrupt, as on Windows; without a thread, here.
            try {
                std::thread(Deliver).detach();
            } catch (const std::system_error&) {
                Deliver();
            }
        }
    }).detach();
    started.wait();
    return true;
}();

}  // namespace

BOOL GetConsoleMode(HANDLE console, DWORD* mode)
{
    termios t;
    if (!mode || TerminalOf(console, t) < 0)
        return FALSE;
    *mode = 0;
    for (const ModeBit& b : kModeBits)
        if (t.c_lflag & b.terminal)
            *mode |= b.console;
    return TRUE;
}

BOOL SetConsoleMode(HANDLE console, DWORD mode)
{
    termios t;
    const int fd = TerminalOf(console, t);
    if (fd < 0)
        return FALSE;
    for (const ModeBit& b : kModeBits)
        t.c_lflag = (mode & b.console) ? (t.c_lflag | b.terminal) : (t.c_lflag & ~b.terminal);
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        platform::SetLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}
