// The Windows version query. The reported version is settable so that code
// that depends on it can be tried against several systems.
#pragma once

#include "platform/win32/win32.h"

#ifndef _WIN32

inline constexpr BYTE VER_NT_WORKSTATION = 1;
inline constexpr BYTE VER_NT_DOMAIN_CONTROLLER = 2;
inline constexpr BYTE VER_NT_SERVER = 3;

// The short record: the first five fields and the service-pack text.
struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char szCSDVersion[128];
};

struct OSVERSIONINFOEXA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};
// Fills the record; dwOSVersionInfoSize must be set to the size of the
// short or the extended record, and tells which one info points at.
BOOL GetVersionExA(OSVERSIONINFOA* info);

namespace platform {

// The version GetVersionExA reports (Windows 10.0.19045 workstation unless
// set); failQuery makes the query fail.
void SetOsVersion(DWORD major, DWORD minor, DWORD build, BYTE productType, bool failQuery = false);

}  // namespace platform

#endif  // !_WIN32
