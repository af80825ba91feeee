#include "support/error.h"

Error& Error::Set(const ErrorId& id)
{
    if (severity == E_EMPTY)
        count = 0;
    if (id.Severity() >= severity) {
        severity = static_cast<ErrorSeverity>(id.Severity());
        generic = id.Generic();
    }
    if (count < 20)
        ids[count++] = id;
    else
        ids[19] = id;
    return *this;
}
