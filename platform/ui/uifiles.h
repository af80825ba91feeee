// The file-system calls of the user interface: the user's temporary folder
// and the process's current directory, over the drive map
// (platform/win32/drives.h); file attributes are the file stand-ins' (platform/win32/fileapi.h).
#pragma once

#include "platform/win32/win32.h"

#ifndef _WIN32

#include "platform/win32/fileapi.h"  // GetFileAttributesW, SetFileAttributesW
#include "platform/win32/sysinfo.h"  // GetCurrentDirectoryW, GetWindowsDirectoryW

// The temporary folder in Windows form with a trailing separator; the
// length copied, or the size needed (with the terminator) when it does not fit.
DWORD GetTempPathW(DWORD size, LPWSTR buffer);
BOOL SetCurrentDirectoryW(LPCWSTR path);

#endif  // _WIN32
