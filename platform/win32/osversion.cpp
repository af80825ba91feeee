/*
 * Answers the version query from one process-wide record, which SetOsVersion replaces as a whole.
 * Both hold versionLock, so a query never mixes two settings.
 */
#include "platform/win32/osversion.h"

#include <cstring>
#include <mutex>

namespace {

struct Version {
    DWORD major = 10;
    DWORD minor = 0;
    DWORD build = 19045;
    BYTE productType = VER_NT_WORKSTATION;
    bool fail = false;
};

std::mutex versionLock;
Version current;

}  // namespace

BOOL GetVersionExA(OSVERSIONINFOA* info)
{
    std::lock_guard<std::mutex> hold(versionLock);
    const DWORD size = info ? info->dwOSVersionInfoSize : 0;
    // A null info counts as size 0 and is refused here, before anything is written through it.
    if ((size != sizeof(OSVERSIONINFOA) && size != sizeof(OSVERSIONINFOEXA)) || current.fail) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Only the record the caller declared is written.
    std::memset(info, 0, size);
    // The clearing above wiped the caller's size as well, so it is put back; the service-pack text
    // stays empty.
    info->dwOSVersionInfoSize = size;
    info->dwMajorVersion = current.major;
    info->dwMinorVersion = current.minor;
    info->dwBuildNumber = current.build;
    info->dwPlatformId = 2;  // VER_PLATFORM_WIN32_NT
    if (size == sizeof(OSVERSIONINFOEXA))
        reinterpret_cast<OSVERSIONINFOEXA*>(info)->wProductType = current.productType;
    return TRUE;
}

namespace platform {

void SetOsVersion(DWORD major, DWORD minor, DWORD build, BYTE productType, bool failQuery)
{
    std::lock_guard<std::mutex> hold(versionLock);
    current = Version{major, minor, build, productType, failQuery};
}

}  // namespace platform
