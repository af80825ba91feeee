#include "support/base/interrupt.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/win32/console.h"
#include "platform/win32/process.h"

namespace {

// The run time's handler type; a handler of the host is any other value.
using SignalAction = void (*)(int);

bool IsRealHandler(SignalAction action) { return action != SIG_DFL && action != SIG_IGN && action != SIG_ERR; }

// Set up when the module is loaded.
const bool loaded = (InterruptHandler::Instance(), true);

}  // namespace

InterruptHandler& InterruptHandler::Instance()
{
    // Never destroyed: the console thread may still use it while the process ends.
    static InterruptHandler* handler = new InterruptHandler;
    return *handler;
}

InterruptHandler::InterruptHandler() { Install(); }

void InterruptHandler::Install()
{
    const SignalAction previous = std::signal(SIGINT, OnSignal);
    if (previous == OnSignal)
        return;
    previousHandler = previous;
    // A handler of the host stays in force.
    if (IsRealHandler(previous))
        std::signal(SIGINT, previous);
}

void InterruptHandler::OnSignal(int)
{
    InterruptHandler& h = Instance();
    // The run time took the action back to the default before calling us;
    // a second interrupt must come here too.
    std::signal(SIGINT, OnSignal);
    if (h.blockCount.load(std::memory_order_relaxed) != 0) {
        h.pending = true;
        return;
    }
    // A second interrupt while the clean-up runs is held: the process ends
    // when the first is through.
    if (h.interrupted.exchange(true))
        return;
    h.CloseToWork();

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
    std::_Exit(-1);
}

void InterruptHandler::CloseToWork()
{
    std::unique_lock<std::mutex> lock(workLock);
    closedToWork = true;
    workDone.wait(lock, [this] { return working == 0; });
}

InterruptHandler::WorkScope::WorkScope()
{
    InterruptHandler& h = Instance();
    std::unique_lock<std::mutex> lock(h.workLock);
    // After the clean-up has begun nothing starts: the process is ending.
    h.workDone.wait(lock, [&h] { return !h.closedToWork; });
    ++h.working;
}

InterruptHandler::WorkScope::~WorkScope()
{
    InterruptHandler& h = Instance();
    std::lock_guard<std::mutex> lock(h.workLock);
    if (--h.working == 0 && h.closedToWork)
        h.workDone.notify_all();
}

void InterruptHandler::Add(Callback callback, void* data)
{
    InterruptHandler& h = Instance();
    std::lock_guard<std::mutex> lock(h.mutex);
    InterruptEntry* entry = h.spares;
    if (entry) {
        h.spares = entry->next;
        --h.spareCount;
        *entry = InterruptEntry{h.entries, callback, data};
    } else {
        entry = new InterruptEntry{h.entries, callback, data};
    }
    h.entries = entry;
}

void InterruptHandler::Remove(void* data)
{
    InterruptHandler& h = Instance();
    std::lock_guard<std::mutex> lock(h.mutex);
    for (InterruptEntry** link = &h.entries; *link; link = &(*link)->next) {
        if ((*link)->data == data) {
            InterruptEntry* gone = *link;
            *link = gone->next;
            if (h.spareCount < kMaxSpares) {
                gone->next = h.spares;
                h.spares = gone;
                ++h.spareCount;
            } else {
                delete gone;
            }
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
    std::signal(SIGINT, SIG_IGN);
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

ConsoleEchoOff::ConsoleEchoOff() : modes(new ModeRecord{})
{
    // Failing console calls (no console) change nothing and are not reported.
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    GetConsoleMode(input, &modes->saved);
    modes->off = modes->saved & ~DWORD{ENABLE_ECHO_INPUT};
    SetConsoleMode(input, modes->off);
    registered = true;
    InterruptHandler::Add(OnInterrupt, this);
}

ConsoleEchoOff::~ConsoleEchoOff()
{
    SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), modes->saved);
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
