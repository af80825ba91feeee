// The console interrupt: clean-up callbacks run newest first, then the
// process ends; while blocked, an interrupt is only recorded as pending.
//
// The handler is the run time's SIGINT action, which the console delivers on
// a thread of its own. It is one-shot: once it has run, the next interrupt
// takes the default action until Catch installs it again.
#pragma once

#include <atomic>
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

    // The process-wide handler, installed at load.
    static InterruptHandler& Instance();

private:
    InterruptHandler();
    void Install();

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
    // The action installed before ours.
    void (*previousHandler)(int) = nullptr;  // the default action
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
