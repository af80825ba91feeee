/*
 * Turns a system error code into its English message, in narrow or in wide text. FormatMessageA
 * and FormatMessageW both ask Lookup for the text, then check the caller's buffer and copy the
 * whole message with its terminator, or nothing at all. Both return the length without the
 * terminator, and 0 on failure with the reason in the last error. The only shared state is a
 * constant table, so calls from several threads need no lock. Since a failure replaces the last
 * error, a caller that still needs the code it asked about must keep its own copy.
 */
#include "platform/win32/errortext.h"

#include <cstring>

#include "platform/win32/unicode.h"

namespace {

// One code and its message. The text points to a string literal, so it lives as long as the
// program and is never freed.
struct SystemText {
    DWORD code;
    const char* text;
};

// Each code appears once, in rising order; the search does not depend on the order, but with a
// duplicate the first entry would win. The texts are plain ASCII and carry no line break at the
// end, so a caller adds its own. Where a message is split over two literals the compiler joins
// them with nothing between, so the blank at the end of the first piece has to stay. Code 0 has an
// entry too and is found like the others.
constexpr SystemText kTexts[] = {
    {0, "The operation completed successfully."},
    {1, "Incorrect function."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {4, "The system cannot open the file."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough memory resources are available to process this command."},
    {11, "An attempt was made to load a program with an incorrect format."},
    {13, "The data is invalid."},
    {14, "Not enough memory resources are available to complete this operation."},
    {15, "The system cannot find the drive specified."},
    {17, "The system cannot move the file to a different disk drive."},
    {18, "There are no more files."},
    {19, "The media is write protected."},
    {21, "The device is not ready."},
    {24, "The program issued a command but the command length is incorrect."},
    {25, "The drive cannot locate a specific area or track on the disk."},
    {29, "The system cannot write to the specified device."},
    {31, "A device attached to the system is not functioning."},
    {32, "The process cannot access the file because it is being used by another process."},
    {33, "The process cannot access the file because another process has locked a portion of the file."},
    {38, "Reached the end of the file."},
    {50, "The request is not supported."},
    {53, "The network path was not found."},
    {80, "The file exists."},
    {87, "The parameter is incorrect."},
    {109, "The pipe has been ended."},
    {111, "The file name is too long."},
    {112, "There is not enough space on the disk."},
    {120, "This function is not supported on this system."},
    {122, "The data area passed to a system call is too small."},
    {123, "The filename, directory name, or volume label syntax is incorrect."},
    {128, "There are no child processes to wait for."},
    {131, "An attempt was made to move the file pointer before the beginning of the file."},
    {145, "The directory is not empty."},
    {158, "The segment is already unlocked."},
    {160, "One or more arguments are not correct."},
    {161, "The specified path is invalid."},
    {170, "The requested resource is in use."},
    {183, "Cannot create a file when that file already exists."},
    {193, "%1 is not a valid Win32 application."},
    {206, "The filename or extension is too long."},
    {223, "The file size exceeds the limit allowed and cannot be saved."},
    {231, "All pipe instances are busy."},
    {232, "The pipe is being closed."},
    {234, "More data is available."},
    {254, "The specified extended attribute name was invalid."},
    {258, "The wait operation timed out."},
    {259, "No more data is available."},
    {267, "The directory name is invalid."},
    {282, "The file system does not support extended attributes."},
    {995, "The I/O operation has been aborted because of either a thread exit or an application request."},
    {997, "Overlapped I/O operation is in progress."},
    {998, "Invalid access to memory location."},
    {1113, "No mapping for the Unicode character exists in the target multi-byte code page."},
    {1117, "The request could not be performed because of an I/O device error."},
    {1168, "Element not found."},
    {1223, "The operation was canceled by the user."},
    {1314, "A required privilege is not held by the client."},
    {1460, "This operation returned because the timeout period expired."},
    {1921, "The name of the file cannot be resolved by the system."},
    {4390, "The file or directory is not a reparse point."},
    {10004, "A blocking operation was interrupted by a call to WSACancelBlockingCall."},
    {10009, "The file handle supplied is not valid."},
    {10013, "An attempt was made to access a socket in a way forbidden by its access permissions."},
    {10014, "The system detected an invalid pointer address in attempting to use a pointer argument in a call."},
    {10022, "An invalid argument was supplied."},
    {10024, "Too many open sockets."},
    {10035, "A non-blocking socket operation could not be completed immediately."},
    {10036, "A blocking operation is currently executing."},
    {10037, "An operation was attempted on a non-blocking socket that already had an operation in progress."},
    {10038, "An operation was attempted on something that is not a socket."},
    {10039, "A required address was omitted from an operation on a socket."},
    {10040, "A message sent on a datagram socket was larger than the internal message buffer or some other network "
            "limit, or the buffer used to receive a datagram into was smaller than the datagram itself."},
    {10041, "A protocol was specified in the socket function call that does not support the semantics of the "
            "socket type requested."},
    {10042, "An unknown, invalid, or unsupported option or level was specified in a getsockopt or setsockopt call."},
    {10043, "The requested protocol has not been configured into the system, or no implementation for it exists."},
    {10044, "The support for the specified socket type does not exist in this address family."},
    {10045, "The attempted operation is not supported for the type of object referenced."},
    {10046, "The protocol family has not been configured into the system or no implementation for it exists."},
    {10047, "An address incompatible with the requested protocol was used."},
    {10048, "Only one usage of each socket address (protocol/network address/port) is normally permitted."},
    {10049, "The requested address is not valid in its context."},
    {10050, "A socket operation encountered a dead network."},
    {10051, "A socket operation was attempted to an unreachable network."},
    {10052, "The connection has been broken due to keep-alive activity detecting a failure while the operation "
            "was in progress."},
    {10053, "An established connection was aborted by the software in your host machine."},
    {10054, "An existing connection was forcibly closed by the remote host."},
    {10055, "An operation on a socket could not be performed because the system lacked sufficient buffer space or "
            "because a queue was full."},
    {10056, "A connect request was made on an already connected socket."},
    {10057, "A request to send or receive data was disallowed because the socket is not connected and (when "
            "sending on a datagram socket using a sendto call) no address was supplied."},
    {10058, "A request to send or receive data was disallowed because the socket had already been shut down in "
            "that direction with a previous shutdown call."},
    {10059, "Too many references to some kernel object."},
    {10060, "A connection attempt failed because the connected party did not properly respond after a period of "
            "time, or established connection failed because connected host has failed to respond."},
    {10061, "No connection could be made because the target machine actively refused it."},
    {10062, "Cannot translate name."},
    {10063, "Name component or name was too long."},
    {10064, "A socket operation failed because the destination host was down."},
    {10065, "A socket operation was attempted to an unreachable host."},
    {10066, "Cannot remove a directory that is not empty."},
    {10067, "A Windows Sockets implementation may have a limit on the number of applications that may use it "
            "simultaneously."},
    {10068, "Ran out of quota."},
    {10069, "Ran out of disk quota."},
    {10070, "File handle reference is no longer available."},
    {10071, "Item is not available locally."},
    {10091, "WSAStartup cannot function at this time because the underlying system it uses to provide network "
            "services is currently unavailable."},
    {10092, "The Windows Sockets version requested is not supported."},
    {10093, "Either the application has not called WSAStartup, or WSAStartup failed."},
    {10101, "Returned by WSARecv or WSARecvFrom to indicate the remote party has initiated a graceful shutdown "
            "sequence."},
    {10109, "The specified class was not found."},
    {11001, "No such host is known."},
    {11002, "This is usually a temporary error during hostname resolution and means that the local server did "
            "not receive a response from an authoritative server."},
    {11003, "A non-recoverable error occurred during a database lookup."},
    {11004, "The requested name is valid, but no data of the requested type was found."},
};

// Returns the table's own string for a code, or null with the last error already set, so the
// callers just return 0. The code is compared as a whole: 5 finds "Access is denied.", while
// 0x80070005, which carries 5 in its low half, finds nothing.
const char* Lookup(DWORD flags, DWORD code)
{
    // The system table is the only source of messages here, so a call that does not ask for it is
    // refused before the code is looked at. Other flags beside it are neither checked nor acted
    // on.
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    for (const SystemText& t : kTexts)
        if (t.code == code)
            return t.text;
    // Reached for a code without an entry, such as 7. The last error tells this case apart from a
    // refused flag and from a buffer that is too small.
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return nullptr;
}

}  // namespace

// The source, language and argument parameters are unnamed because they have no effect: the text
// is English whatever language is asked for, and a placeholder such as the "%1" of code 193 is
// copied as it stands. The buffer must be the caller's own array, as none is allocated here.
// Success leaves the last error as it was.
DWORD FormatMessageA(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPSTR buffer, DWORD size, void*)
{
    const char* text = Lookup(flags, messageId);
    if (!text)
        return 0;
    size_t n = std::strlen(text);
    // The terminator needs room too: "Access is denied." has 17 characters, so a size of 18 is
    // enough and 17 fails. A message is never cut short, and on failure the buffer is left
    // untouched, so the caller must not print it after a return of 0.
    if (!buffer || n + 1 > size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The extra byte copies the literal's own terminator. No entry is an empty text, so a length
    // of 0 cannot be mistaken for success.
    std::memcpy(buffer, text, n + 1);
    return static_cast<DWORD>(n);
}

// The wide twin of FormatMessageA, with the same lookup and the same failures; size and the
// returned length count WCHARs, not bytes.
DWORD FormatMessageW(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPWSTR buffer, DWORD size, void*)
{
    const char* text = Lookup(flags, messageId);
    if (!text)
        return 0;
    // The text is converted before the size check, because the check needs the length in UTF-16
    // units. For the ASCII texts of the table that equals the byte count, so both calls return the
    // same number for a code.
    std::u16string wide = platform::Utf8ToUtf16(text);
    // A caller that passes the size of its array in bytes claims more room than it has, and this
    // check cannot notice that.
    if (!buffer || wide.size() + 1 > size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // memcpy counts bytes, hence the factor: the 17 units of "Access is denied." and the
    // terminator that c_str() supplies make 18 WCHARs, or 36 bytes.
    std::memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
    return static_cast<DWORD>(wide.size());
}
