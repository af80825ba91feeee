// Process environment, computer and user names, the Windows and current
// directories and long path names, under their Win32 names (the version query is platform/win32/osversion.h).
#pragma once

#include <string>

#include "platform/win32/win32.h"

#ifdef _WIN32


#else

inline constexpr DWORD ERROR_ENVVAR_NOT_FOUND = 203;

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);
DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size);
BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value);
BOOL SetEnvironmentVariableA(LPCSTR name, LPCSTR value);
BOOL GetComputerNameW(LPWSTR buffer, DWORD* size);

enum COMPUTER_NAME_FORMAT { ComputerNameNetBIOS, ComputerNameDnsHostname };
// The host name as the network knows it (ComputerNameDnsHostname) or the
// short name; both are the host's name here.
BOOL GetComputerNameExW(COMPUTER_NAME_FORMAT format, LPWSTR buffer, DWORD* size);
BOOL GetComputerNameA(LPSTR buffer, DWORD* size);
BOOL GetUserNameW(LPWSTR buffer, DWORD* size);
BOOL GetUserNameA(LPSTR buffer, DWORD* size);
UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size);
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size);
// The current directory in Windows form (platform::CurrentDirectory).
DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer);
DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);
// The absolute form of a path, made lexically as Windows does: relative and
// drive-relative forms join the current directory, "." and ".." are resolved
// without climbing above the root, '/' becomes '\\'; a trailing separator stays.
// filePart, when given, points at the last component (null when the path ends
// in a separator).
DWORD GetFullPathNameW(LPCWSTR path, DWORD size, LPWSTR buffer, LPWSTR* filePart);
// There are no short names here, so the long form of an existing path is the
// path itself; a missing path fails with ERROR_FILE_NOT_FOUND.
DWORD GetLongPathNameW(LPCWSTR shortPath, LPWSTR buffer, DWORD size);
DWORD GetLongPathNameA(LPCSTR shortPath, LPSTR buffer, DWORD size);

#endif  // _WIN32
