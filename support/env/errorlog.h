// The process-wide error reporter, the process abort, the system error texts
// and the system and socket error setters of Error.
#pragma once

#include "support/base/error.h"
#include "support/base/strbuf.h"

// Flags of ErrorLogger::Report.
enum ErrorLogFlags {
    EL_HEADER = 1,  // "<tag> <severity>:" and tab-indented messages
    EL_FULL = 7,
};

class ErrorLogger {
public:
    // Writes the error to standard error (the event log without a console).
    static void Report(const Error& e, int flags = 3);
    static void Report(const Error* e, int flags = 3) { Report(*e, flags); }
    static void ReportFull(const Error& e) { Report(e, EL_FULL); }
    // Reports a set error and ends the process with status -1; returns when
    // the error is empty.
    static void Abort(const Error& e);
    static void Abort(const Error* e) { Abort(*e); }
    static void WriteStd(const StrPtr& text, bool toStderr = true);

    // Source name of the reports: "Error" by default.
    static void SetTag(const char* tag);
    static const char* GetTag();

    // "empty", "info", "warning", "error", "error".
    static const char* SeverityName(int severity);
};

// Filled by internal consistency checks and handed to ErrorLogger::Abort.
extern Error AbortError;

namespace StrUtil {
// Sets out to the system's text for a Windows or Windows Sockets error code
// (empty when the system has none).
void ErrorText(StrBuf& out, int code);
// The text of the calling thread's last Windows / Windows Sockets error.
void LastErrorText(StrBuf& out);
void NetErrorText(StrBuf& out);
}  // namespace StrUtil

// The calling thread's last Windows Sockets error.
int LastNetError();
bool HasNetError();
void SetLastNetError(int code);

// The symbolic name of a socket error code 10001-10112 or 11001-11033
// ("NO_ERROR" for unnamed codes there); null outside those ranges.
const char* NetErrorName(int code);
