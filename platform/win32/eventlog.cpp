/*
 * Keeps reported events inside the process: RegisterEventSourceA allocates a source that serves as
 * the handle, ReportEventA copies its name and the strings into a record for the installed sink,
 * and DeregisterEventSource frees it. The sink is shared by all sources under one mutex; the
 * detached flag is atomic and independent of it.
 */
#include "platform/win32/eventlog.h"

#include <atomic>
#include <fcntl.h>
#include <mutex>

namespace {

struct EventSource {
    std::string name;
};

std::mutex sinkLock;
platform::EventSink& Sink()
{
    static platform::EventSink sink;
    return sink;
}

std::atomic<bool> streamsDetached{false};

}  // namespace

HANDLE RegisterEventSourceA(LPCSTR serverName, LPCSTR sourceName)
{
    // Only the local log exists here.
    if (serverName || !sourceName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return new EventSource{sourceName};
}

BOOL ReportEventA(HANDLE eventLog, WORD type, WORD category, DWORD eventId, LPVOID, WORD numStrings, DWORD,
                  LPCSTR* strings, LPVOID)
{
    if (!eventLog || (numStrings && !strings)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    platform::EventRecord record{static_cast<EventSource*>(eventLog)->name, type, category, eventId, {}};
    for (WORD i = 0; i < numStrings; ++i)
        record.strings.emplace_back(strings[i] ? strings[i] : "");
    // Held while the sink runs, so SetEventSink cannot swap it mid-call; a sink must not call
    // either function itself.
    std::lock_guard<std::mutex> hold(sinkLock);
    if (Sink())
        Sink()(record);
    return TRUE;
}

BOOL DeregisterEventSource(HANDLE eventLog)
{
    if (!eventLog) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    delete static_cast<EventSource*>(eventLog);
    return TRUE;
}

namespace platform {

void SetEventSink(EventSink sink)
{
    std::lock_guard<std::mutex> hold(sinkLock);
    Sink() = std::move(sink);
}

bool HasStdStream(bool stderrStream)
{
    if (streamsDetached.load())
        return false;
    // F_GETFD only asks whether the descriptor is open.
    return fcntl(stderrStream ? 2 : 1, F_GETFD) != -1;
}

void SetStdStreamsDetached(bool detached) { streamsDetached.store(detached); }

}  // namespace platform
