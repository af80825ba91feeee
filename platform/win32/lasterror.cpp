/*
 * Keeps one error code per thread, read and written through both the Win32 and the Winsock
 * accessors, and translates host errno values and getaddrinfo results into such codes. The
 * translators only return a code; SetLastErrorFromErrno is the one that also stores it. WsaFromGai
 * hands system errors to WsaFromErrno, which in turn hands what it does not list to
 * Win32FromErrno.
 */
#include "platform/win32/win32.h"

#include <cassert>
#include <cerrno>
#include <netdb.h>

namespace {
// Each thread starts at ERROR_SUCCESS and sees only its own failures. Reading the code does not
// clear it, so it means something only right after a call that reported failure.
thread_local DWORD lastError = ERROR_SUCCESS;
}

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD code) { lastError = code; }
// Shares the variable with GetLastError: a SetLastError between a socket failure and this call
// replaces the socket's code.
int WSAGetLastError() { return static_cast<int>(lastError); }
void WSASetLastError(int code)
{
    // The code is stored unsigned, so -1 would read back from GetLastError as 4294967295.
    assert(code >= 0 && "a WSA code is never negative");
    lastError = static_cast<DWORD>(code);
}

namespace platform {

DWORD Win32FromErrno(int err)
{
    // Takes the errno value itself, not the -1 a failed host call returns.
    assert(err >= 0 && "an errno value is never negative");
    switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    // Windows also refuses to open a directory as a plain file with access denied.
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    // A refused non-blocking byte-range lock is the only EAGAIN the file layer sees.
    case EAGAIN: return ERROR_LOCK_VIOLATION;
    case EBUSY: return ERROR_BUSY;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    // WriteFile tests for EPIPE before it comes here, because it reports ERROR_NO_DATA instead.
    case EPIPE: return ERROR_BROKEN_PIPE;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EROFS: return ERROR_WRITE_PROTECT;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    case EIO: return ERROR_IO_DEVICE;
    case EFBIG: return ERROR_FILE_TOO_LARGE;
    case ENOSYS: return ERROR_CALL_NOT_IMPLEMENTED;
    case ENOTSUP: return ERROR_NOT_SUPPORTED;
    case ENODATA: return ERROR_NOT_FOUND;
    case EINTR: return ERROR_OPERATION_ABORTED;
    case ECHILD: return ERROR_WAIT_NO_CHILDREN;
    case ESPIPE: return ERROR_SEEK;
    case ETIMEDOUT: return ERROR_TIMEOUT;
    case EILSEQ: return ERROR_NO_UNICODE_TRANSLATION;
    // An unlisted errno still gives a nonzero code, so a failure cannot pass for ERROR_SUCCESS.
    default: return ERROR_GEN_FAILURE;
    }
}

DWORD WsaFromErrno(int err)
{
    assert(err >= 0 && "an errno value is never negative");
    switch (err) {
    case 0: return ERROR_SUCCESS;
    case EINTR: return WSAEINTR;
    case EBADF: return WSAEBADF;
    case EACCES:
    case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    // Has to be listed here: the fallback would turn a socket that is not ready into
    // ERROR_LOCK_VIOLATION.
    case EAGAIN: return WSAEWOULDBLOCK;
    case EINPROGRESS: return WSAEINPROGRESS;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EPFNOSUPPORT: return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET:
    case EPIPE: return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case ELOOP: return WSAELOOP;
    case ENAMETOOLONG: return WSAENAMETOOLONG;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    // The result can therefore be a plain Win32 code: ENOENT, for one, comes out as
    // ERROR_FILE_NOT_FOUND.
    default: return Win32FromErrno(err);
    }
}

DWORD WsaFromGai(int gaiCode)
{
    switch (gaiCode) {
    case 0: return ERROR_SUCCESS;
    case EAI_AGAIN: return WSATRY_AGAIN;
    case EAI_BADFLAGS: return WSAEINVAL;
    case EAI_FAIL: return WSANO_RECOVERY;
    case EAI_FAMILY: return WSAEAFNOSUPPORT;
    case EAI_MEMORY: return WSAENOBUFS;
    case EAI_NONAME: return WSAHOST_NOT_FOUND;
#ifdef EAI_NODATA
    case EAI_NODATA: return WSANO_DATA;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return WSANO_DATA;
#endif
    case EAI_SERVICE: return WSATYPE_NOT_FOUND;
    case EAI_SOCKTYPE: return WSAESOCKTNOSUPPORT;
    case EAI_OVERFLOW: return WSAEFAULT;
    // The cause is in errno for this code alone, so call this before anything else can change
    // errno.
    case EAI_SYSTEM: return WsaFromErrno(errno);
    default: return WSANO_RECOVERY;
    }
}

DWORD SetLastErrorFromErrno(int err)
{
    DWORD code = Win32FromErrno(err);
    SetLastError(code);
    return code;
}

}  // namespace platform
