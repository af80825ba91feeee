#include "support/interrupt.h"

#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <latch>
#include <thread>

namespace {

// The thread that takes SIGINT with sigwait.
pthread_t watcherThread;

// Installed as the SIGINT action so that the signal is caught rather than
// ignored; the watcher does the work. It runs only in a thread that has
// unblocked SIGINT itself, and passes the signal on to the watcher.
extern "C" void InterruptMarker(int)
{
    pthread_kill(watcherThread, SIGINT);
}

bool IsRealHandler(const struct sigaction& sa)
{
    return !(sa.sa_flags & SA_SIGINFO) && sa.sa_handler != SIG_DFL && sa.sa_handler != SIG_IGN &&
           sa.sa_handler != InterruptMarker;
}

void SetAction(void (*handler)(int))
{
    struct sigaction sa = {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
}

// Set up when the module is loaded.
const bool loaded = (InterruptHandler::Instance(), true);

}  // namespace

InterruptHandler& InterruptHandler::Instance()
{
    // Never destroyed: the watcher may still use it while the process ends.
    static InterruptHandler* handler = new InterruptHandler;
    return *handler;
}

struct InterruptHandler::SavedHandler {
    struct sigaction action = {};
};

InterruptHandler::InterruptHandler() : previousHandler(std::make_unique<SavedHandler>())
{
    // Blocked here, at load, every thread started later inherits the mask.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // The watcher must be waiting before the constructor returns: a module
    // unloaded right after it was loaded would otherwise take the code the
    // new thread is about to run.
    std::latch started(1);
    std::thread watcher([this, &started] {
        started.count_down();
        Watch();
    });
    watcherThread = watcher.native_handle();
    watcher.detach();
    started.wait();
    Install();
}

void InterruptHandler::Install()
{
    struct sigaction sa = {};
    sa.sa_handler = InterruptMarker;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, &previousHandler->action);
    // A handler of the host stays in force.
    if (IsRealHandler(previousHandler->action))
        sigaction(SIGINT, &previousHandler->action, nullptr);
}

void InterruptHandler::Watch()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0)
            continue;

        // Deliver as the installed action says.
        struct sigaction current;
        sigaction(SIGINT, nullptr, &current);
        if (current.sa_handler == InterruptMarker) {
            SetAction(SIG_DFL);  // one-shot, as the C run time's signal()
            OnSignal(SIGINT);
        } else if (current.sa_handler == SIG_DFL) {
            pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
            raise(SIGINT);
        } else if (current.sa_handler != SIG_IGN && !(current.sa_flags & SA_SIGINFO)) {
            current.sa_handler(SIGINT);
        }
    }
}

void InterruptHandler::OnSignal(int)
{
    InterruptHandler& h = Instance();
    if (h.blockCount.load(std::memory_order_relaxed) != 0) {
        h.pending = true;
        return;
    }
    h.interrupted = true;
    sigaction(SIGINT, &h.previousHandler->action, nullptr);

    {
        std::lock_guard<std::mutex> lock(h.mutex);
        for (InterruptEntry* e = h.entries; e;) {
            InterruptEntry* next = e->next;
            RunEntry(e);
            e = next;
        }
    }
    // Only the standard output streams: a reader may hold standard input.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(-1);
}

void InterruptHandler::Add(Callback callback, void* data)
{
    InterruptHandler& h = Instance();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.entries = new InterruptEntry{h.entries, callback, data};
}

void InterruptHandler::Remove(void* data)
{
    InterruptHandler& h = Instance();
    std::lock_guard<std::mutex> lock(h.mutex);
    for (InterruptEntry** link = &h.entries; *link; link = &(*link)->next) {
        if ((*link)->data == data) {
            InterruptEntry* gone = *link;
            *link = gone->next;
            delete gone;
            return;
        }
    }
}

void InterruptHandler::Block()
{
    InterruptHandler& h = Instance();
    std::lock_guard<std::mutex> lock(h.mutex);
    ++h.blockCount;
}

void InterruptHandler::Unblock()
{
    InterruptHandler& h = Instance();
    std::lock_guard<std::mutex> lock(h.mutex);
    if (h.blockCount > 0)
        --h.blockCount;
}

void InterruptHandler::Ignore()
{
    Instance();
    SetAction(SIG_IGN);
}

void InterruptHandler::Catch()
{
    Instance().Install();
}

bool InterruptHandler::IsInterrupted()
{
    return Instance().interrupted;
}

bool InterruptHandler::IsPending()
{
    return Instance().pending;
}

bool InterruptHandler::IsDisabled()
{
    return IsPending();
}

void InterruptHandler::ClearDisabled()
{
    Instance().pending = false;
}

void InterruptHandler::RunEntry(const InterruptEntry* entry)
{
    entry->callback(entry->data);
}

int InterruptHandler::BlockCount()
{
    return Instance().blockCount;
}

// The console's terminal modes: the one set while echo is off and the one
// found at construction. Left alone when standard input is no terminal.
struct ConsoleEchoOff::ModeRecord {
    termios off;
    termios saved;
    bool terminal;
};

ConsoleEchoOff::ConsoleEchoOff() : modes(new ModeRecord{})
{
    modes->terminal = tcgetattr(STDIN_FILENO, &modes->saved) == 0;
    if (modes->terminal) {
        modes->off = modes->saved;
        modes->off.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &modes->off);
    }
    registered = true;
    InterruptHandler::Add(OnInterrupt, this);
}

ConsoleEchoOff::~ConsoleEchoOff()
{
    if (modes->terminal)
        tcsetattr(STDIN_FILENO, TCSANOW, &modes->saved);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    if (registered) {
        registered = false;
        InterruptHandler::Remove(this);
    }
}

void ConsoleEchoOff::OnInterrupt(void* self)
{
    auto* echo = static_cast<ConsoleEchoOff*>(self);
    echo->registered = false;  // the list is being run: leave it alone
    delete echo;
}
