// The console interrupt: clean-up callbacks run newest first, then the
// process ends; while blocked, an interrupt is only recorded as pending.
//
// The handler is the run time's SIGINT action, which the console delivers on
// a thread of its own. The run time's action is one-shot; the handler
// installs itself again at once, so that a second interrupt is held (only
// recorded while blocked, ignored while the clean-up runs) instead of
// ending the process with the clean-up half done.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/win32/win32.h"

struct InterruptEntry {
    InterruptEntry* next;
    void (*callback)(void*);
    void* data;
};

class InterruptHandler {
public:
    using Callback = void (*)(void*);

    static void Add(Callback callback, void* data);
    // Removes the newest entry with that data.
    static void Remove(void* data);
    static void Block();
    static void Unblock();
    // SIGINT ignored, for child programs that own the console.
    static void Ignore();
    static void Catch();
    static bool IsInterrupted();
    static bool IsPending();
    // The client's names for the pending flag: an interrupt arrived while
    // blocked. A parallel transfer clears it again when it found it clear.
    static bool IsDisabled();
    static void ClearDisabled();
    static void RunEntry(const InterruptEntry* entry);
    static void OnSignal(int signal);
    static int BlockCount();

    // Held by a thread other than the client's while it works on objects
    // whose clean-up callbacks would otherwise run beside it (the
    // write-behind lanes): the clean-up waits for every piece of work under
    // way, and a piece that would start after it waits until the process
    // has ended. Hold it for a bounded piece of work only.
    class WorkScope {
    public:
        WorkScope();
        ~WorkScope();
        WorkScope(const WorkScope&) = delete;
        WorkScope& operator=(const WorkScope&) = delete;
    };

    // The process-wide handler, installed at load.
    static InterruptHandler& Instance();

private:
    InterruptHandler();
    void Install();
    // Waits for the work scopes under way and keeps new ones out.
    void CloseToWork();

    InterruptEntry* entries = nullptr;
    // Entries of removed callbacks, kept for the next Add: every file
    // object registers, so a scan would otherwise allocate and free one per
    // file. Never run; bounded.
    static constexpr int kMaxSpares = 16;
    InterruptEntry* spares = nullptr;
    int spareCount = 0;
    std::atomic<int> blockCount{0};
    std::atomic<bool> interrupted{false};
    std::atomic<bool> pending{false};
    std::mutex mutex;
    // The action installed before ours; written by Catch on the client's
    // thread, read on the console thread.
    std::atomic<void (*)(int)> previousHandler{nullptr};  // the default action
    // The work scopes: how many run, and whether the clean-up has begun.
    std::mutex workLock;
    std::condition_variable workDone;
    int working = 0;
    bool closedToWork = false;
};

// Echo off on the console while a password is typed; restored on
// destruction or on an interrupt. Always create it with new: the interrupt
// callback deletes it.
class ConsoleEchoOff {
public:
    ConsoleEchoOff();
    ~ConsoleEchoOff();
    ConsoleEchoOff(const ConsoleEchoOff&) = delete;
    ConsoleEchoOff& operator=(const ConsoleEchoOff&) = delete;

private:
    // The console modes: the one set while echo is off and the one found at construction.
    struct ModeRecord {
        DWORD off;
        DWORD saved;
    };
    static void OnInterrupt(void* self);

    std::unique_ptr<ModeRecord> modes;
    bool registered = false;
};
