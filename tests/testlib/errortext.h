// The text of an Error as Fmt writes it, for test expectations.
#pragma once

#include <string>

#include "support/base/error.h"

namespace testlib {

inline std::string ErrorText(const Error& e, int flags = 0)
{
    StrBuf out;
    e.Fmt(out, flags);
    return std::string(out.Text(), out.Length());
}

}  // namespace testlib
