// Process environment, computer and user names, the Windows directory and the
// version query, under their Win32 names.
#pragma once

#include <string>

#include "platform/win32.h"

inline constexpr DWORD ERROR_BUFFER_OVERFLOW = 111;
inline constexpr DWORD ERROR_ENVVAR_NOT_FOUND = 203;

struct OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
};
struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char szCSDVersion[128];
};
inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);
DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size);
BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value);
BOOL SetEnvironmentVariableA(LPCSTR name, LPCSTR value);
BOOL GetComputerNameW(LPWSTR buffer, DWORD* size);
BOOL GetComputerNameA(LPSTR buffer, DWORD* size);
BOOL GetUserNameW(LPWSTR buffer, DWORD* size);
BOOL GetUserNameA(LPSTR buffer, DWORD* size);
UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size);
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size);
BOOL GetVersionExW(OSVERSIONINFOW* info);
BOOL GetVersionExA(OSVERSIONINFOA* info);

namespace platform {

// The answer of the version query (default 10.0, build 19045, no service
// pack); `fails` makes the query fail, as it can on the real system.
void SetOsVersion(DWORD major, DWORD minor, DWORD build, const std::string& servicePack, bool fails = false);

}  // namespace platform
