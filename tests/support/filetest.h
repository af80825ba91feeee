// Shared by the file tests: TEMP for the symbolic-link probe, and an
// Error's text.
#pragma once

#include <cstdlib>
#include <string>

#include "support/base/error.h"
#include "testlib/testlib.h"

namespace filetest {

// The probe reads TEMP once per process; give it one before any test runs.
inline const bool tempSet = [] {
    if (!std::getenv("TEMP"))
        testlib::SetEnv("TEMP", testlib::WindowsPath("/tmp"));
    return true;
}();

inline std::string Fmt(const Error& e)
{
    StrBuf out;
    e.Fmt(out);
    return out.Text();
}

}  // namespace filetest
