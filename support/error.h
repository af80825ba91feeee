// The error value passed by pointer into every operation that can fail.
#pragma once

#include "support/errorid.h"
#include "support/strbuf.h"

class Error {
public:
    Error() = default;
    virtual ~Error() = default;

    virtual void Clear() { severity = E_EMPTY; }
    virtual bool Test() const { return severity > E_INFO; }

    Error& Set(const ErrorId& id);
    // Arguments are bound by the full error value; until then they are dropped.
    Error& operator<<(const StrPtr&) { return *this; }
    Error& operator<<(const char*) { return *this; }
    Error& operator<<(int) { return *this; }

    ErrorSeverity GetSeverity() const { return severity; }
    int GetGeneric() const { return generic; }
    bool IsInfo() const { return severity == E_INFO; }
    bool IsWarning() const { return severity == E_WARN; }
    bool IsError() const { return severity >= E_FAILED; }
    bool IsFatal() const { return severity == E_FATAL; }

    int GetErrorCount() const { return count; }
    const ErrorId* GetId(int i) const { return i >= 0 && i < count ? &ids[i] : nullptr; }
    bool CheckId(const ErrorId& id) const { return severity != E_EMPTY && count && ids[0].UniqueCode() == id.UniqueCode(); }

private:
    ErrorSeverity severity = E_EMPTY;
    int generic = 0;
    int count = 0;
    ErrorId ids[20] = {};
};
