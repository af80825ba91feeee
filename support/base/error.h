// The error value passed by pointer into every operation that can fail. An
// Error collects up to 20 catalog messages (ErrorId) and their arguments, by
// name; it is raised as one chain: Set(id) << arg << arg.
// Contract: an operation given an Error* adds to it and never clears what
// its caller put there; callers Test() it after each step. Severity only
// rises until Clear. An Error belongs to one thread at a time.
#pragma once

#include <cassert>

#include "support/base/errorid.h"
#include "support/base/strbuf.h"

class StrDict;
class ErrorDetail;

// Flags of Error::Fmt.
enum ErrorFmtFlags {
    EF_INDENT = 1,   // a tab before each message
    EF_NEWLINE = 2,  // a newline after the last message too
    EF_PLAIN = 4,    // ignore server-localized formats ("lfmt" + i)
    EF_CODE = 8,     // the unique code and ':' before each message
};

class Error {
public:
    static constexpr int MaxMessages = 20;

    Error() = default;
    Error(const Error& other) { *this = other; }
    virtual ~Error();

    virtual void Clear() { severity = E_EMPTY; }
    virtual bool Test() const { return severity > E_INFO; }
    // Writes the dictionary form: code<i>, fmt<i> and the arguments.
    virtual void PackToDict(StrDict* out, bool rawFormats = false) const;

    Error& operator=(const Error& other);

    // Adds a message; past MaxMessages it takes the place of the newest.
    Error& Set(const ErrorId& id);
    // Binds the next placeholder of the newest message; without a message,
    // or with every placeholder bound, the value is dropped.
    Error& operator<<(const StrPtr& value);
    Error& operator<<(const StrPtr* value) { return value ? *this << *value : *this << ""; }
    Error& operator<<(const char* value);
    Error& operator<<(int value);

    void Merge(const Error& other, bool skipDuplicates = false);
    void Merge(const Error* other, bool skipDuplicates = false)
    {
        assert(other);
        Merge(*other, skipDuplicates);
    }
    // Makes the error own all its texts and arguments.
    void Snap();

    // Writes every message, newest first (flags: ErrorFmtFlags).
    void Fmt(StrBuf& out, int flags = 0) const;
    void Fmt(StrBuf* out, int flags = 0) const
    {
        assert(out);
        Fmt(*out, flags);
    }
    // The error's structure on standard output, for the script bindings.
    void Dump(const char* trace) const;

    ErrorSeverity GetSeverity() const { return severity; }
    int GetGeneric() const { return generic; }
    bool IsInfo() const { return severity == E_INFO; }
    bool IsWarning() const { return severity == E_WARN; }
    bool IsError() const { return severity >= E_FAILED; }
    bool IsFatal() const { return severity == E_FATAL; }

    int GetErrorCount() const;
    // The i-th message, 0 the oldest; null outside the range.
    const ErrorId* GetId(int i) const;
    // The argument dictionary; null before the first message.
    StrDict* GetDict() const;

    // Does the oldest (CheckId) or any (CheckIds) message have id's unique code?
    bool CheckId(const ErrorId& id) const;
    bool CheckIds(const ErrorId& id) const;

    // Rebuild the error from the three packed forms a server sends. UnpackDict
    // and UnpackBinary point into their input: keep it alive or Snap().
    void UnpackDict(StrDict* in);
    void UnpackText(const StrPtr& data);
    void UnpackBinary(const StrPtr& data);

    // System and socket failures (errorlog.cpp): "%operation%: %arg%: %errmsg%"
    // with the text of the calling thread's last Windows / socket error.
    void SetSystemError(const char* operation, const char* arg);
    void SetNetError(const char* operation, const char* arg);
    void SetNetErrorSecond(const char* operation, const char* arg);

private:
    ErrorSeverity severity = E_EMPTY;
    int generic = 0;
    ErrorDetail* detail = nullptr;

    ErrorDetail* Restart();
};
