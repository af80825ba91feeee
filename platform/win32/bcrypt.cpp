/*
 * Fills a buffer from the kernel's random source, asking again until every byte is there.
 */
#include "platform/win32/bcrypt.h"

#include <cerrno>
#include <sys/random.h>

NTSTATUS BCryptGenRandom(BCRYPT_ALG_HANDLE algorithm, PUCHAR buffer, ULONG size, ULONG flags)
{
    if (algorithm || flags != BCRYPT_USE_SYSTEM_PREFERRED_RNG || (!buffer && size))
        return STATUS_INVALID_PARAMETER;
    for (ULONG done = 0; done < size;) {
        const ssize_t n = getrandom(buffer + done, size - done, 0);
        if (n < 0) {
            // A signal interrupted the call before it delivered anything, so the loop resumes at
            // done.
            if (errno == EINTR)
                continue;
            return STATUS_UNSUCCESSFUL;
        }
        done += static_cast<ULONG>(n);
    }
    return STATUS_SUCCESS;
}
