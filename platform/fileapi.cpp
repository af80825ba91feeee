/*
 * Translates Win32 byte-range lock calls into fcntl open file description locks. Both calls first
 * have RangeOf turn the handle and the OVERLAPPED offset into a descriptor and a flock record,
 * then set the lock type and hand the record to the host. When RangeOf returns false it has
 * already set the last error, so the callers return at once.
 */
#include "platform/fileapi.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>

#include "platform/faults.h"
#include "platform/process.h"

namespace {

// The range of a call as a lock record; false when it cannot be one.
bool RangeOf(HANDLE file, DWORD reserved, DWORD bytesLow, DWORD bytesHigh, const OVERLAPPED* overlapped, int& fd,
             struct flock& fl)
{
    fd = platform::DescriptorOf(file);
    if (fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (reserved || !overlapped) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // Each pair of 32-bit halves joins into one 64-bit value: OffsetHigh 1 and Offset 16 start at
    // byte 4294967312.
    const uint64_t start = (uint64_t{overlapped->OffsetHigh} << 32) | overlapped->Offset;
    const uint64_t length = (uint64_t{bytesHigh} << 32) | bytesLow;
    // Ranges past what the host can express are refused, not cut short.
    if (length == 0 || start > uint64_t{INT64_MAX} || length - 1 > uint64_t{INT64_MAX} - start) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // Clearing the record also zeroes l_pid, which open file description locks require; the caller
    // fills in l_type.
    fl = {};
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(start);
    fl.l_len = static_cast<off_t>(length);
    return true;
}

}  // namespace

BOOL LockFileEx(HANDLE file, DWORD flags, DWORD reserved, DWORD bytesLow, DWORD bytesHigh, OVERLAPPED* overlapped)
{
    int fd = -1;
    struct flock fl;
    if (!RangeOf(file, reserved, bytesLow, bytesHigh, overlapped, fd, fl))
        return FALSE;
    if (platform::FaultFires("LockFileEx", ""))
        return FALSE;
    fl.l_type = (flags & LOCKFILE_EXCLUSIVE_LOCK) ? F_WRLCK : F_RDLCK;
    const int cmd = (flags & LOCKFILE_FAIL_IMMEDIATELY) ? F_OFD_SETLK : F_OFD_SETLKW;
    // A signal can interrupt the waiting form, which is then started again; any other failure ends
    // the call.
    while (::fcntl(fd, cmd, &fl) != 0) {
        if (errno == EINTR && cmd == F_OFD_SETLKW)
            continue;
        SetLastError(errno == EAGAIN || errno == EACCES ? ERROR_LOCK_VIOLATION : platform::Win32FromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL UnlockFileEx(HANDLE file, DWORD reserved, DWORD bytesLow, DWORD bytesHigh, OVERLAPPED* overlapped)
{
    int fd = -1;
    struct flock fl;
    if (!RangeOf(file, reserved, bytesLow, bytesHigh, overlapped, fd, fl))
        return FALSE;
    fl.l_type = F_UNLCK;
    if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
        platform::SetLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}
