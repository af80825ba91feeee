/*
 * Answers questions about the Windows version, computing each answer at first use and keeping it
 * in a variable where -1 means not yet asked.
 */
#include "support/files/osversion.h"

#include "platform/win32/osversion.h"

namespace {

int atomicRename = -1;
int windows10 = -1;

bool QueryVersion(OSVERSIONINFOEXA& v)
{
    v = {};
    v.dwOSVersionInfoSize = sizeof(v);
    // The extended record is asked for through the short one, as the SDK declares.
    return GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&v)) != FALSE;
}

}  // namespace

namespace osversion_detail {

int ComputeAtomicRename()
{
    OSVERSIONINFOEXA v;
    // A failed query counts as no support.
    if (!QueryVersion(v) || v.dwMajorVersion <= 6)
        return 0;
    if (v.dwMajorVersion == 10 && v.dwMinorVersion == 0) {
        // The least build depends on the product type: build 10240 gives 1 on a workstation but 0
        // on a server, which needs 14393.
        DWORD needed = v.wProductType == VER_NT_WORKSTATION ? 10240 : 14393;
        if (v.dwBuildNumber < needed)
            return 0;
    }
    return 1;
}

int ComputeWindows10()
{
    OSVERSIONINFOEXA v;
    return QueryVersion(v) && v.dwMajorVersion >= 10 ? 1 : 0;
}

}  // namespace osversion_detail

int AtomicRenameSupported()
{
    if (atomicRename < 0)
        atomicRename = osversion_detail::ComputeAtomicRename();
    return atomicRename;
}

int IsWindows10OrLater()
{
    if (windows10 < 0)
        windows10 = osversion_detail::ComputeWindows10();
    return windows10;
}
