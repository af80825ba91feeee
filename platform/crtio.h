// The C run time's wide file open. Here it takes a Windows-form path through
// the drive map; the mode's 'N' (not inherited by child processes) is honoured.
#pragma once

#include <cstdio>

#include "platform/win32.h"

#ifndef _WIN32

// Fails with errno set and the last error set to the matching Win32 code.
FILE* _wfopen(const WCHAR* name, const WCHAR* mode);

#endif
