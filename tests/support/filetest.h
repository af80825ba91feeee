// Shared by the file tests: TEMP for the symbolic-link probe, and an
// Error's text.
#pragma once

#include <cstdlib>
#include <string>

#include "platform/win32/drives.h"
#include "support/base/error.h"

namespace filetest {

// The probe reads TEMP once per process; give it one before any test runs.
inline const bool tempSet = [] {
    if (!std::getenv("TEMP"))
        ::setenv("TEMP", platform::WindowsPath("/tmp").c_str(), 0);
    return true;
}();

inline std::string Fmt(const Error& e)
{
    StrBuf out;
    e.Fmt(out);
    return out.Text();
}

}  // namespace filetest
