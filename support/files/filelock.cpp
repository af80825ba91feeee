// The one-byte lock at the highest offset: a Windows byte-range lock on the handle.
#include <cstdint>

#include "platform/win32/fileapi.h"
#include "support/files/fileprim.h"

int OsFileHandle::Lock(int kind)
{
    DWORD flags = 0;
    switch (kind) {
    case LOCK_RELEASE: break;
    case LOCK_SHARED_WAIT: flags = 0; break;
    case LOCK_EXCLUSIVE_WAIT: flags = LOCKFILE_EXCLUSIVE_LOCK; break;
    case LOCK_SHARED_NOW: flags = LOCKFILE_FAIL_IMMEDIATELY; break;
    case LOCK_EXCLUSIVE_NOW: flags = LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return -1;
    }
    const HANDLE file = handle;
    if (file == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    // The byte at the highest offset: no content ever reaches it.
    OVERLAPPED at = {};
    at.Offset = 0xFFFFFFFF;
    at.OffsetHigh = 0x7FFFFFFF;
    if (kind == LOCK_RELEASE) {
        // Unlocking what is not locked is no failure here.
        return UnlockFileEx(file, 0, 1, 0, &at) || GetLastError() == ERROR_NOT_LOCKED ? 0 : -1;
    }
    return LockFileEx(file, flags, 0, 1, 0, &at) ? 0 : -1;
}
