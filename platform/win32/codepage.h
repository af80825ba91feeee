// The console input code page and the ANSI code page. On this host both come
// from the locale's codeset, and there is a console only when standard input
// is a terminal; tests inject their own values.
#pragma once

#include "platform/win32/win32.h"

#ifdef _WIN32


#else

// The console's input code page, or 0 when the process has no console.
UINT GetConsoleCP();
// The ANSI code page of the process.
UINT GetACP();

namespace platform {

// Makes GetConsoleCP / GetACP report the given value; a negative value
// restores the host's own.
void SetConsoleCodePage(int codePage);
void SetAnsiCodePage(int codePage);

// The Windows code page of a codeset name as nl_langinfo(CODESET) reports
// it ("UTF-8", "ISO-8859-15", "KOI8-R", ...); 0 when it has none.
UINT CodePageFromCodeset(const char* codeset);

}  // namespace platform

#endif  // _WIN32
