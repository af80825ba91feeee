/*
 * Turns Windows and socket error codes into readable text, and sends finished errors to the
 * standard streams or, without them, to the event log. A failing call leaves its code in the
 * thread's last error; the setters on Error read that code, fetch the system's message for it and
 * store both with the operation and its argument. Reporting runs the other way: an Error is
 * formatted into one buffer, optionally under a tag and severity header, and written in one pass.
 * The tag is shared by the whole process, while the error codes belong to the calling thread, so
 * they must be read on the thread that failed, before another call overwrites them.
 */
#include "support/env/errorlog.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/win32/debugapi.h"
#include "platform/win32/errortext.h"
#include "platform/win32/eventlog.h"
#include "platform/win32/process.h"
#include "platform/win32/win32.h"
#include "support/charset/charsetapi.h"
#include "support/charset/charsetcvtutf.h"
#include "support/base/msgs_os.h"

Error AbortError;

namespace {

// Only the pointer is kept, so the string behind it must outlive every later report. Being atomic,
// it can be replaced while another thread reads it.
std::atomic<const char*> logTag{"Error"};

// No insert arguments are passed, so placeholders such as %1 must be left unexpanded. The width
// mask drops the message's regular line breaks, which keeps the text fit for embedding in a longer
// message.
constexpr DWORD kFormatFlags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                               FORMAT_MESSAGE_MAX_WIDTH_MASK;

// Socket error names, 10001-10112 (null: unnamed) and 11001-11033.
const char* const kWsaNames[] = {
    nullptr, nullptr, nullptr, "WSAEINTR", nullptr, nullptr, nullptr, nullptr, "WSAEBADF",          // 10001-10009
    nullptr, nullptr, nullptr, "WSAEACCES", "WSAEFAULT", nullptr, nullptr, nullptr, nullptr,        // 10010-10018
    nullptr, nullptr, nullptr, "WSAEINVAL", nullptr, "WSAEMFILE", nullptr, nullptr, nullptr,        // 10019-10027
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,                                  // 10028-10034
    "WSAEWOULDBLOCK", "WSAEINPROGRESS", "WSAEALREADY", "WSAENOTSOCK", "WSAEDESTADDRREQ",            // 10035-10039
    "WSAEMSGSIZE", "WSAEPROTOTYPE", "WSAENOPROTOOPT", "WSAEPROTONOSUPPORT", "WSAESOCKTNOSUPPORT",    // 10040-10044
    "WSAEOPNOTSUPP", "WSAEPFNOSUPPORT", "WSAEAFNOSUPPORT", "WSAEADDRINUSE", "WSAEADDRNOTAVAIL",     // 10045-10049
    "WSAENETDOWN", "WSAENETUNREACH", "WSAENETRESET", "WSAECONNABORTED", "WSAECONNRESET",            // 10050-10054
    "WSAENOBUFS", "WSAEISCONN", "WSAENOTCONN", "WSAESHUTDOWN", "WSAETOOMANYREFS",                   // 10055-10059
    "WSAETIMEDOUT", "WSAECONNREFUSED", "WSAELOOP", "WSAENAMETOOLONG", "WSAEHOSTDOWN",               // 10060-10064
    "WSAEHOSTUNREACH", "WSAENOTEMPTY", "WSAEPROCLIM", "WSAEUSERS", "WSAEDQUOT",                     // 10065-10069
    "WSAESTALE", "WSAEREMOTE",                                                                      // 10070-10071
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,       // 10072-10081
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,                // 10082-10090
    "WSASYSNOTREADY", "WSAVERNOTSUPPORTED", "WSANOTINITIALISED",                                    // 10091-10093
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,                                  // 10094-10100
    "WSAEDISCON", "WSAENOMORE", "WSAECANCELLED", "WSAEINVALIDPROCTABLE", "WSAEINVALIDPROVIDER",     // 10101-10105
    "WSAEPROVIDERFAILEDINIT", "WSASYSCALLFAILURE", "WSASERVICE_NOT_FOUND", "WSATYPE_NOT_FOUND",     // 10106-10109
    "WSA_E_NO_MORE", "WSA_E_CANCELLED", "WSAEREFUSED",                                              // 10110-10112
};
// The table is indexed by code - 10001, so a lost or extra entry would shift each name after it.
static_assert(sizeof(kWsaNames) / sizeof(kWsaNames[0]) == 112);

// Indexed by code - 11001: 11004 gives entry 3, WSANO_DATA.
const char* const kWsaHostNames[] = {
    "WSAHOST_NOT_FOUND", "WSATRY_AGAIN", "WSANO_RECOVERY", "WSANO_DATA", "WSA_QOS_RECEIVERS",
    "WSA_QOS_SENDERS", "WSA_QOS_NO_SENDERS", "WSA_QOS_NO_RECEIVERS", "WSA_QOS_REQUEST_CONFIRMED",
    "WSA_QOS_ADMISSION_FAILURE", "WSA_QOS_POLICY_FAILURE", "WSA_QOS_BAD_STYLE", "WSA_QOS_BAD_OBJECT",
    "WSA_QOS_TRAFFIC_CTRL_ERROR", "WSA_QOS_GENERIC_ERROR", "WSA_QOS_ESERVICETYPE", "WSA_QOS_EFLOWSPEC",
    "WSA_QOS_EPROVSPECBUF", "WSA_QOS_EFILTERSTYLE", "WSA_QOS_EFILTERTYPE", "WSA_QOS_EFILTERCOUNT",
    "WSA_QOS_EOBJLENGTH", "WSA_QOS_EFLOWCOUNT", "WSA_QOS_EUNKOWNPSOBJ", "WSA_QOS_EPOLICYOBJ",
    "WSA_QOS_EFLOWDESC", "WSA_QOS_EPSFLOWSPEC", "WSA_QOS_EPSFILTERSPEC", "WSA_QOS_ESDMODEOBJ",
    "WSA_QOS_ESHAPERATEOBJ", "WSA_QOS_RESERVED_PETYPE", "WSA_SECURE_HOST_NOT_FOUND",
    "WSA_IPSEC_NAME_POLICY_ERROR",
};
static_assert(sizeof(kWsaHostNames) / sizeof(kWsaHostNames[0]) == 33);

const char* OrEmpty(const char* s) { return s ? s : ""; }

}  // namespace

// Fatal errors read as "error" too, as does a value out of range. The table needs an entry for
// each severity up to E_FATAL.
const char* ErrorLogger::SeverityName(int severity)
{
    static const char* const names[] = {"empty", "info", "warning", "error", "error"};
    return severity >= 0 && severity <= E_FATAL ? names[severity] : "error";
}

void ErrorLogger::SetTag(const char* tag) { logTag.store(tag ? tag : "Error"); }

const char* ErrorLogger::GetTag() { return logTag.load(); }

// An empty error writes nothing, not even the header. With EL_HEADER the messages are indented
// below a line such as "Error warning:".
void ErrorLogger::Report(const Error& e, int flags)
{
    if (e.GetSeverity() == E_EMPTY)
        return;
    StrBuf messages;
    e.Fmt(messages, EF_NEWLINE | ((flags & EL_HEADER) ? EF_INDENT : 0));
    StrBuf text;
    if (flags & EL_HEADER)
        text << GetTag() << " " << SeverityName(e.GetSeverity()) << ":\n";
    text << messages;
    WriteStd(text, true);
}

// Returns only for an empty error; otherwise the process ends here.
void ErrorLogger::Abort(const Error& e)
{
    if (e.GetSeverity() == E_EMPTY)
        return;
    ReportFull(e);
    if (IsDebuggerPresent()) {
        OutputDebugStringA("event: Process Abort");
        DebugBreak();
    }
    // Runs the exit handlers and static destructors, but not the destructors of locals still on
    // the stack.
    std::exit(-1);
}

void ErrorLogger::WriteStd(const StrPtr& text, bool toStderr)
{
    // A process without a console has no standard handles: the event log instead.
    HANDLE stream = GetStdHandle(toStderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    if (stream && stream != INVALID_HANDLE_VALUE) {
        const char* p = text.Text();
        DWORD left = static_cast<DWORD>(text.Length());
        while (left) {
            DWORD written = 0;
            // One call may write only part of the text, so the loop goes on from where it stopped.
            // A failure, or no progress, drops the rest; it is not sent to the event log.
            if (!WriteFile(stream, p, left, &written, nullptr) || written == 0)
                return;
            p += written;
            left -= written;
        }
        return;
    }
    HANDLE source = RegisterEventSourceA(nullptr, GetTag());
    if (!source)
        return;
    // The event log takes a null-terminated string without a length, so text after an embedded
    // null would not appear there.
    LPCSTR strings[1] = {text.Text()};
    ReportEventA(source, EVENTLOG_INFORMATION_TYPE, 0, 0, nullptr, 1, 0, strings, nullptr);
    DeregisterEventSource(source);
}

void StrUtil::ErrorText(StrBuf& out, int code)
{
    // Code 0 means no Windows error was recorded. If the C run time has run out of file
    // descriptors, that is reported instead of a success message.
    if (code == 0 && errno == EMFILE)
        code = static_cast<int>(ERROR_TOO_MANY_OPEN_FILES);
    // Cleared first, so that a failed lookup or conversion leaves an empty text and not the
    // previous one.
    out.Clear();
    if (ProcessCharSet::Get() == CharSetApi::UTF8) {
        WCHAR wide[257];
        DWORD units = FormatMessageW(kFormatFlags, nullptr, static_cast<DWORD>(code), LANG_USER_DEFAULT, wide, 257,
                                     nullptr);
        if (!units)
            return;
        CharSetCvtUTF168 cvt(1, 0);
        int n = 0;
        // A text that does not convert is left empty.
        std::unique_ptr<char[]> utf8(
            cvt.ConvertToNew(reinterpret_cast<const char*>(wide), static_cast<int>(units * sizeof(WCHAR)), &n));
        if (utf8)
            out.Set(utf8.get(), n);
        return;
    }
    char text[256];
    DWORD n = FormatMessageA(kFormatFlags, nullptr, static_cast<DWORD>(code), LANG_USER_DEFAULT, text, sizeof(text),
                             nullptr);
    // On failure n is 0, so nothing is read from the unfilled buffer.
    out.Set(text, static_cast<int>(n));
}

void StrUtil::LastErrorText(StrBuf& out) { ErrorText(out, static_cast<int>(GetLastError())); }

void StrUtil::NetErrorText(StrBuf& out) { ErrorText(out, LastNetError()); }

int LastNetError() { return WSAGetLastError(); }

bool HasNetError() { return LastNetError() != 0; }

void SetLastNetError(int code) { WSASetLastError(code); }

// Code 10054 gives entry 53, WSAECONNRESET. A gap inside the first table, such as 10005, gives
// "NO_ERROR"; a code outside both tables gives null, which callers must handle.
const char* NetErrorName(int code)
{
    if (code >= 10001 && code <= 10112) {
        const char* name = kWsaNames[code - 10001];
        return name ? name : "NO_ERROR";
    }
    if (code >= 11001 && code <= 11033)
        return kWsaHostNames[code - 11001];
    return nullptr;
}

void Error::SetSystemError(const char* operation, const char* arg)
{
    StrBuf text;
    StrUtil::LastErrorText(text);
    Set(MsgOs::Sys) << OrEmpty(operation) << OrEmpty(arg) << text;
}

// Codes 10001-10112 and 11001-11033 are stored with name and text, and those between the two
// ranges as a bare number. Code 10000 leaves the error untouched.
void Error::SetNetError(const char* operation, const char* arg)
{
    int c = LastNetError();
    if (c == 10000)
        return;
    // Outside the socket range, 0 included, the thread's last Windows error is reported instead.
    if (c < 10000 || c > 11033) {
        SetSystemError(operation, arg);
        return;
    }
    // The upper limit of 11033 was checked above, so NetErrorName cannot return null here.
    if ((c >= 10001 && c <= 10112) || c >= 11001) {
        StrBuf text;
        StrUtil::ErrorText(text, c);
        Set(MsgOs::Net) << OrEmpty(operation) << OrEmpty(arg) << NetErrorName(c) << text;
        return;
    }
    // Reached for 10113-11000; 10500 is stored as 500.
    Set(MsgOs::NetUnknown) << OrEmpty(operation) << OrEmpty(arg) << (c - 10000);
}

// Stores the text under another message than SetNetError, without the symbolic name and without
// sorting codes by range.
void Error::SetNetErrorSecond(const char* operation, const char* arg)
{
    StrBuf text;
    StrUtil::NetErrorText(text);
    Set(MsgOs::Sys2) << OrEmpty(operation) << OrEmpty(arg) << text;
}
