// The one-byte lock at the highest offset, over open file description locks
// so that it belongs to the handle as a Windows byte-range lock does.
#include <cerrno>
#include <cstdint>
#include <fcntl.h>

#include "platform/faults.h"
#include "support/fileprim.h"

int OsFileHandle::Lock(int kind)
{
    struct flock fl = {};
    fl.l_whence = SEEK_SET;
    fl.l_start = INT64_MAX;  // no content ever reaches it
    fl.l_len = 1;
    int cmd = F_OFD_SETLK;
    switch (kind) {
    case 0: fl.l_type = F_UNLCK; break;
    case 1: fl.l_type = F_RDLCK; cmd = F_OFD_SETLKW; break;
    case 2: fl.l_type = F_WRLCK; cmd = F_OFD_SETLKW; break;
    case 3: fl.l_type = F_RDLCK; break;
    case 4: fl.l_type = F_WRLCK; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return -1;
    }
    if (platform::FaultFires("LockFileEx", ""))
        return -1;
    while (::fcntl(handle, cmd, &fl) != 0) {
        if (errno == EINTR && cmd == F_OFD_SETLKW)
            continue;
        SetLastError(errno == EAGAIN || errno == EACCES ? ERROR_LOCK_VIOLATION : platform::Win32FromErrno(errno));
        return -1;
    }
    return 0;
}
