// What every example does with a failed step: print the library's own
// message and give the program a failing exit status.
#pragma once

#include <cstdio>

#include "support/base/error.h"
#include "support/base/strbuf.h"

inline int Fail(const char* what, const Error& e)
{
    StrBuf text;
    e.Fmt(text, EF_NEWLINE);
    std::fprintf(stderr, "%s: %s", what, text.Text());
    return 1;
}
