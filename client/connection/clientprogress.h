// Progress of long operations: ClientProgress is what a caller's ClientUser
// makes to show progress; ProgressReport collects changes and passes on only
// what changed, at most twice a second while the operation runs.
#pragma once

#include <memory>

#include "support/base/strbuf.h"
#include "support/base/timer.h"

// The progress types the client's own operations ask ClientUser::CreateProgress
// for; the server names its own in "client-Progress".
enum ClientProgressType : int {
    PROGRESS_SEND = 1,
    PROGRESS_RECEIVE = 2,
    PROGRESS_RECONCILE = 3,      // matching and editing during reconcile
    PROGRESS_RECONCILE_ADD = 6,  // the reconcile scan for files to add
    PROGRESS_DELETE = 7,
};

// The units those operations count in (ClientProgress::Description).
enum ClientProgressUnits : int {
    UNITS_FILES = 2,
    UNITS_KILOBYTES = 3,
    UNITS_CHUNKS = 5,
    UNITS_RECONCILE_ADD = 7,  // what the reconcile scan for files to add counts
};

class ClientProgress {
public:
    virtual ~ClientProgress() = default;
    virtual void Description(const StrPtr& description, int units) = 0;
    virtual void Total(int total) = 0;
    virtual void Update(int position) = 0;
    // How the operation ended: the server's relay passes 2 when it reported
    // completion and 1 otherwise; a local report passes 1 for a finished
    // operation (state 2) and 0 for one that was cut short (state 1).
    virtual void Done(int how) = 0;
};

class ProgressReport {
public:
    // Report states: the operation runs, was cut short, has finished.
    enum : int { kRunning = 0, kCancelled = 1, kFinished = 2 };
    enum : int { kDescription = 1, kUnits = 2, kTotal = 4, kPosition = 8 };

    explicit ProgressReport(Timer::TickSource ticks = Timer::SystemTicks);
    virtual ~ProgressReport() = default;
    ProgressReport(const ProgressReport&) = delete;
    ProgressReport& operator=(const ProgressReport&) = delete;

    virtual void Description(const StrPtr& text);
    virtual void Units(int units);
    virtual void Total(int total);
    virtual void Position(int position, int state);
    virtual void Increment(int amount, int state);
    virtual void Report(int state);
    virtual void DoReport(int state) = 0;

protected:
    // Reports fire at most this often while the operation runs.
    static constexpr int kIntervalMs = 500;

    int dirty = 0;
    StrBuf description;
    int units = 0;
    int total = -1;
    int position = 0;
    Timer timer;
};

// Feeds a ClientProgress (owned; may be null).
class ClientProgressReport : public ProgressReport {
public:
    explicit ClientProgressReport(ClientProgress* progress, Timer::TickSource ticks = Timer::SystemTicks)
        : ProgressReport(ticks), progress(progress)
    {
    }

    void DoReport(int state) override;

private:
    std::unique_ptr<ClientProgress> progress;
};
