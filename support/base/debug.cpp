/*
 * Decides how much each debug category traces and where the text goes. DebugLevel joins a
 * process-wide tunable with a per-thread override; Printf and PrintPrefix both end in VPrintf,
 * which writes to the thread's sink or, without one, to standard output or standard error.
 * Overrides, sink and scoped secret names are thread-local and need no lock, while the shared list
 * of secret names is read and changed under secretLock.
 */
#include "support/base/debug.h"

#include <atomic>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/win32.h"
#include "support/base/datetime.h"
#include "support/base/strbuf.h"
#include "support/base/tunables.h"

namespace {

struct ThreadDebug {
    int overrides[DT_LAST];
    DebugSink* sink = nullptr;
    ThreadDebug()
    {
        for (int& o : overrides)
            o = -1;
    }
};

thread_local ThreadDebug threadDebug;
std::atomic<bool> standardOutputTaken{false};

// Variables whose values traces never show. Callers may add more.
std::mutex secretLock;
// The list is built on first use, so a name can be added even while other globals are still being
// set up.
std::vector<std::string>& SecretNames()
{
    static std::vector<std::string> names = {
        "password", "password2", "newPassword", "oldPassword", "passwd", "ticket", "token", "token2", "secret",
        // Single sign-on credentials, and the call that hands out a ticket or
        // password: every value of a message whose "func" is secret is hidden.
        "sso", "client-SetPassword",
    };
    return names;
}

// Names hidden only while a DebugSecretScope lives on this thread.
thread_local std::vector<const char*> scopedSecrets;

// Keeps the thread's last error (and errno) across debug output.
class SaveLastError {
public:
    SaveLastError() : code(GetLastError()), err(errno) {}
    ~SaveLastError()
    {
        SetLastError(code);
        errno = err;
    }

private:
    DWORD code;
    int err;
};

}  // namespace

DebugSink::~DebugSink() { delete buffer; }

StrBuf& DebugSink::Buffer()
{
    if (!buffer)
        buffer = new StrBuf;
    return *buffer;
}

int DebugLevel(int category)
{
    if (category >= 0 && category < DT_LAST) {
        int level = Tunables::numeric[category].value;
        int o = threadDebug.overrides[category];
        // An override can raise a level but not lower it: with a tunable of 3, an override of 5
        // gives 5 and one of 1 gives 3.
        return o != -1 && o > level ? o : level;
    }
    if (category >= 0 && category < TUN_LAST_NUMERIC)
        return Tunables::numeric[category].value;
    return 0;
}

void DebugOutput::Set(const char* text)
{
    if (!text)
        return;
    if (std::strchr(text, '=')) {
        Tunables::SetList(text);
        return;
    }
    // Leading blanks and a sign, then digits; 0 when none. Out-of-range
    // numbers saturate rather than wrap.
    long parsed = std::strtol(text, nullptr, 10);
    int level = parsed > INT_MAX ? INT_MAX : parsed < INT_MIN ? INT_MIN : static_cast<int>(parsed);
    for (int c = 0; c < DT_LAST; ++c)
        Tunables::numeric[c].value = level;
    std::setvbuf(stdout, nullptr, _IONBF, 0);
}

void DebugOutput::SetLevel(int category, int level)
{
    if (category >= 0 && category < DT_LAST)
        Tunables::numeric[category].value = level;
}

void DebugOutput::SetThreadLevel(int category, int level)
{
    if (category >= 0 && category < DT_LAST)
        threadDebug.overrides[category] = level;
}

// The sink is not owned: take it off the thread before destroying it.
void DebugOutput::SetThreadSink(DebugSink* sink) { threadDebug.sink = sink; }

DebugSink* DebugOutput::GetThreadSink() { return threadDebug.sink; }

void DebugOutput::SetStandardOutputTaken(bool taken) { standardOutputTaken = taken; }

void DebugOutput::VPrintf(const char* format, va_list args)
{
    // Declared first, so it restores the error codes last, after the output or Flush has run.
    SaveLastError keep;
    DebugSink* sink = threadDebug.sink;
    if (!sink) {
        std::vfprintf(standardOutputTaken ? stderr : stdout, format, args);
        return;
    }

    StrBuf& buf = sink->Buffer();
    if (buf.Length() < 0)
        buf.SetLength(0);
    int start = buf.Length();
    va_list again;
    // The first vsnprintf uses up args, so a second pass needs its own copy.
    va_copy(again, args);
    char* room = buf.Alloc(80);
    int n = std::vsnprintf(room, 80, format, args);
    if (n < 0)
        n = 0;
    // The 80 bytes include the closing NUL, so 79 characters fit; from 80 on the text is formatted
    // again into n + 1 bytes.
    if (n >= 80) {
        buf.SetLength(start);
        room = buf.Alloc(static_cast<unsigned>(n) + 1);
        std::vsnprintf(room, static_cast<size_t>(n) + 1, format, again);
    }
    va_end(again);
    buf.SetLength(start + n);
    buf.Terminate();

    // A line may come in pieces: "a" stays in the buffer, and a following "b\n" sends "ab\n" to
    // the sink. The buffer is cleared right after Flush, so a sink must copy what it wants to
    // keep.
    if (buf.Length() > 0 && buf.Text()[buf.Length() - 1] == '\n') {
        sink->Flush(buf);
        buf.Clear();
    }
}

void DebugOutput::Printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    VPrintf(format, args);
    va_end(args);
}

void DebugOutput::FormatPrefix(StrBuf& out)
{
    StrBuf when;
    PreciseTime::Now().Format(when);
    char text[128];
    int n = std::snprintf(text, sizeof(text), "%s pid %d: ", when.Text(), CurrentThreadId());
    out.Set(text, n);
}

void DebugOutput::PrintPrefix()
{
    StrBuf prefix;
    FormatPrefix(prefix);
    Printf("%s", prefix.Text());
}

bool DebugOutput::IsSecretName(const StrPtr& name)
{
    for (const char* s : scopedSecrets) {
        if (name == StrView(s))
            return true;
    }
    std::lock_guard<std::mutex> hold(secretLock);
    for (const std::string& s : SecretNames()) {
        // The lengths are compared first because CompareFoldedN is given only that many characters
        // to look at.
        if (static_cast<int>(s.size()) == name.Length() &&
            StrPtr::CompareFoldedN(s.c_str(), name.Text(), name.Length()) == 0)
            return true;
    }
    return false;
}

DebugSecretScope::DebugSecretScope(const char* name)
{
    assert(name);
    // Only the pointer is kept, so the name must outlive the scope.
    scopedSecrets.push_back(name);
}

DebugSecretScope::~DebugSecretScope()
{
    // Removes the newest name, so scopes must end in reverse order, on the thread that made them.
    scopedSecrets.pop_back();
}

void DebugOutput::AddSecretName(const char* name)
{
    assert(name);
    std::lock_guard<std::mutex> hold(secretLock);
    SecretNames().emplace_back(name);
}

const char* DebugOutput::Shown(const StrPtr& name, const StrPtr& value)
{
    return IsSecretName(name) ? "***" : value.Text();
}
