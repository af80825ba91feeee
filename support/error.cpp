/*
 * Keeps an error as a severity, a generic code and a list of message ids in a detail block that is
 * allocated on first use. Set adds ids and raises the severity, Restart empties the list, and the
 * queries read it without allocating. While the severity is E_EMPTY, old ids may still lie in the
 * block, and the next Set discards them.
 */
#include "support/error.h"

// Interim: messages only; argument binding arrives with the dictionaries.
class ErrorDetail {
public:
    int count = 0;
    ErrorId ids[Error::MaxMessages] = {};
};

Error::~Error() { delete detail; }

ErrorDetail* Error::Restart()
{
    if (!detail)
        detail = new ErrorDetail;
    detail->count = 0;
    return detail;
}

Error& Error::operator=(const Error& other)
{
    if (this == &other)
        return *this;
    severity = other.severity;
    if (severity == E_EMPTY)
        return *this;
    generic = other.generic;
    Restart();
    if (other.detail)
        *detail = *other.detail;
    return *this;
}

Error& Error::Set(const ErrorId& id)
{
    if (!detail || severity == E_EMPTY)
        Restart();
    // An equal severity also takes over, so generic comes from the latest of the gravest ids; a
    // warning set after a failure is listed but changes neither value.
    if (id.Severity() >= severity) {
        severity = static_cast<ErrorSeverity>(id.Severity());
        generic = id.Generic();
    }
    // Once the list is full the last slot is overwritten, so the earliest ids and the newest one
    // survive.
    if (detail->count < MaxMessages)
        detail->ids[detail->count++] = id;
    else
        detail->ids[MaxMessages - 1] = id;
    return *this;
}

Error& Error::operator<<(const StrPtr&) { return *this; }
Error& Error::operator<<(const char*) { return *this; }
Error& Error::operator<<(int) { return *this; }

void Error::Merge(const Error&, bool) {}
void Error::Snap() {}
void Error::Fmt(StrBuf&, int) const {}
void Error::Dump(const char*) const {}
void Error::PackToDict(StrDict*, bool) const {}
void Error::UnpackDict(StrDict*) {}
void Error::UnpackText(const StrPtr&) {}
void Error::UnpackBinary(const StrPtr&) {}

int Error::GetErrorCount() const { return detail ? detail->count : 0; }

const ErrorId* Error::GetId(int i) const
{
    return detail && i >= 0 && i < detail->count ? &detail->ids[i] : nullptr;
}

StrDict* Error::GetDict() const { return nullptr; }

bool Error::CheckId(const ErrorId& id) const
{
    // Looks at the first id only, whereas CheckIds searches them all.
    return severity != E_EMPTY && detail && detail->count && detail->ids[0].UniqueCode() == id.UniqueCode();
}

bool Error::CheckIds(const ErrorId& id) const
{
    if (severity == E_EMPTY || !detail)
        return false;
    for (int i = 0; i < detail->count; ++i)
        if (detail->ids[i].UniqueCode() == id.UniqueCode())
            return true;
    return false;
}
