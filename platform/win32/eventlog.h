// The Windows event log, for reports of a process without a console, and
// the test hook that makes the standard handles absent as in such a process.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/win32/win32.h"

#ifdef _WIN32


#else

inline constexpr WORD EVENTLOG_SUCCESS = 0x0000;
inline constexpr WORD EVENTLOG_ERROR_TYPE = 0x0001;
inline constexpr WORD EVENTLOG_WARNING_TYPE = 0x0002;
inline constexpr WORD EVENTLOG_INFORMATION_TYPE = 0x0004;

HANDLE RegisterEventSourceA(LPCSTR serverName, LPCSTR sourceName);
BOOL ReportEventA(HANDLE eventLog, WORD type, WORD category, DWORD eventId, LPVOID userSid, WORD numStrings,
                  DWORD dataSize, LPCSTR* strings, LPVOID rawData);
BOOL DeregisterEventSource(HANDLE eventLog);

namespace platform {

struct EventRecord {
    std::string source;
    WORD type;
    WORD category;
    DWORD eventId;
    std::vector<std::string> strings;
};

// Receives every reported event; without a sink events are dropped, as a
// host without an event log service would.
using EventSink = std::function<void(const EventRecord&)>;
void SetEventSink(EventSink sink);

// The standard output or error stream as a handle would see it: false when
// the process has none (a GUI host) or when a test has detached them.
bool HasStdStream(bool stderrStream);
void SetStdStreamsDetached(bool detached);

}  // namespace platform

#endif  // _WIN32
