/*
 * Serves the native extended-attribute calls from the host file's xattrs, reached by the handle's
 * hostPath and not by its descriptor. A query reads the attributes into memory and packs them into
 * the caller's buffer from the handle's eaIndex on, which it moves forward so that the next query
 * continues there. A set parses the whole list before it changes the file. Both leave through
 * Finish, and RtlNtStatusToDosError turns their status into a Win32 code. Nothing here locks
 * eaIndex, so queries on one handle must not overlap.
 */
#include "platform/win32/ntea.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/xattr.h>
#include <vector>

#include "platform/win32/process.h"

namespace {

// The statuses these calls give, as their 32-bit values.
constexpr NTSTATUS Status(std::uint32_t v) { return static_cast<NTSTATUS>(v); }
const NTSTATUS kSuccess = Status(0x00000000);
// In an NTSTATUS a leading 8 marks a warning and a leading C an error: here the buffer holds whole
// entries, but more remain.
const NTSTATUS kBufferOverflow = Status(0x80000005);
const NTSTATUS kNoMoreEas = Status(0x80000012);
const NTSTATUS kInvalidEaName = Status(0x80000013);
const NTSTATUS kEaListInconsistent = Status(0x80000014);
const NTSTATUS kInvalidHandle = Status(0xC0000008);
const NTSTATUS kInvalidParameter = Status(0xC000000D);
const NTSTATUS kAccessDenied = Status(0xC0000022);
const NTSTATUS kBufferTooSmall = Status(0xC0000023);
const NTSTATUS kObjectNameNotFound = Status(0xC0000034);
const NTSTATUS kEasNotSupported = Status(0xC000004F);
const NTSTATUS kNonexistentEaEntry = Status(0xC0000051);
const NTSTATUS kNoEasOnFile = Status(0xC0000052);
const NTSTATUS kDiskFull = Status(0xC000007F);
const NTSTATUS kUnsuccessful = Status(0xC0000001);

// Linux requires a namespace in front of an attribute name. Callers never see it: ReadAll strips
// it and NtSetEaFile puts it back.
constexpr char kPrefix[] = "user.";
// sizeof counts the closing NUL, so this is 6 - 1 = 5.
constexpr std::size_t kPrefixLength = sizeof kPrefix - 1;

NTSTATUS StatusOfErrno(int err)
{
    switch (err) {
    case ENOTSUP: return kEasNotSupported;
    case EACCES:
    case EPERM: return kAccessDenied;
    case ENOENT: return kObjectNameNotFound;
    case ENOSPC:
    case EDQUOT: return kDiskFull;
    // The host gives these for a name or a value beyond its size limits.
    case ERANGE:
    case E2BIG: return kInvalidParameter;
    default: return kUnsuccessful;
    }
}

// Fills the caller's status block, if there is one, and returns the same status. Information is
// the number of bytes a query packed and stays 0 for failures and for sets.
NTSTATUS Finish(PIO_STATUS_BLOCK io, NTSTATUS status, std::size_t information = 0)
{
    if (io) {
        io->Status = status;
        io->Information = information;
    }
    return status;
}

struct Attribute {
    std::string name;  // without the prefix
    // Raw bytes, which may include NULs, so use its size and never its C string.
    std::string value;
};

// The file's attributes in the host's order; false with errno set.
bool ReadAll(const std::string& host, std::vector<Attribute>& out)
{
    std::vector<char> names(1024);
    ssize_t n;
    // ERANGE means the list did not fit: the buffer grows from 1024 to 4096 to 16384 and so on.
    // Repeating the call also covers a list that grew in between.
    while ((n = ::listxattr(host.c_str(), names.data(), names.size())) < 0 && errno == ERANGE)
        names.resize(names.size() * 4);
    if (n < 0)
        return false;
    // Reused for each attribute, so only the first v bytes belong to the current one.
    std::vector<char> value(4096);
    for (ssize_t i = 0; i < n;) {
        const std::string name(names.data() + i);
        // Names lie end to end, each with its NUL: "user.a" takes 7 bytes. The step comes before
        // the checks below, so that skipping a name still moves on.
        i += static_cast<ssize_t>(name.size()) + 1;
        if (name.compare(0, kPrefixLength, kPrefix) != 0)
            continue;
        ssize_t v;
        while ((v = ::getxattr(host.c_str(), name.c_str(), value.data(), value.size())) < 0 && errno == ERANGE)
            value.resize(value.size() * 4);
        if (v < 0) {
            if (errno == ENODATA)
                continue;  // removed meanwhile
            return false;
        }
        out.push_back({name.substr(kPrefixLength), std::string(value.data(), static_cast<std::size_t>(v))});
    }
    return true;
}

// 8 bytes of header, the name, its NUL and the value: a 3-byte name with a 5-byte value takes 17.
std::size_t EntrySize(const Attribute& a) { return 8 + a.name.size() + 1 + a.value.size(); }
// Rounds up to a multiple of 4: 17 becomes 20, and 20 stays 20.
std::size_t Aligned(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

}  // namespace

NTSTATUS NtQueryEaFile(HANDLE file, PIO_STATUS_BLOCK io, PVOID buffer, ULONG length, BOOLEAN returnSingle,
                       PVOID eaList, ULONG, PULONG eaIndex, BOOLEAN restartScan)
{
    platform::FileHandleState* state = platform::FileStateOf(file);
    if (!state)
        return Finish(io, kInvalidHandle);
    if (eaList || eaIndex || !buffer)
        return Finish(io, kInvalidParameter);
    // The list is read anew on each call, so eaIndex is a position in the present list, not a
    // remembered name.
    std::vector<Attribute> all;
    if (!ReadAll(state->hostPath, all))
        return Finish(io, StatusOfErrno(errno));
    // Must come before the end test below, or a handle that has returned everything could not
    // start over.
    if (restartScan)
        state->eaIndex = 0;
    // Tested first, because an empty list would also satisfy the next test and be reported as
    // finished.
    if (all.empty())
        return Finish(io, kNoEasOnFile);
    if (state->eaIndex >= all.size())
        return Finish(io, kNoMoreEas);

    auto* out = static_cast<BYTE*>(buffer);
    // used is the end of the last entry without padding, last is where that entry starts.
    std::size_t used = 0, last = 0;
    bool any = false;
    while (state->eaIndex < all.size()) {
        const Attribute& a = all[state->eaIndex];
        const std::size_t at = Aligned(used);
        // The length fields hold at most 255 and 65535. Testing before any write keeps a partial
        // entry out of the buffer; an exact fit is accepted.
        if (a.name.size() > 255 || a.value.size() > 0xFFFF || at + EntrySize(a) > length)
            break;
        // The previous entry gets its offset only once a successor is known to fit, so the final
        // one keeps 0. After a 17-byte first entry the second starts at 20, and 20 is stored at
        // offset 0.
        if (any) {
            const DWORD next = static_cast<DWORD>(at - last);
            std::memcpy(out + last, &next, 4);
        }
        const DWORD none = 0;
        const WORD valueLength = static_cast<WORD>(a.value.size());
        // Copied bytewise because the caller's buffer need not be aligned.
        std::memcpy(out + at, &none, 4);
        out[at + 4] = 0;
        out[at + 5] = static_cast<BYTE>(a.name.size());
        std::memcpy(out + at + 6, &valueLength, 2);
        std::memcpy(out + at + 8, a.name.data(), a.name.size());
        out[at + 8 + a.name.size()] = 0;
        std::memcpy(out + at + 9 + a.name.size(), a.value.data(), a.value.size());
        last = at;
        used = at + EntrySize(a);
        any = true;
        // Moves only after the entry is complete, so one that did not fit comes first in the next
        // call.
        ++state->eaIndex;
        if (returnSingle)
            break;
    }
    // At least one attribute was left, so the first of them did not fit. The cursor has not moved.
    if (!any)
        return Finish(io, kBufferTooSmall);
    // A single-entry request succeeds even when more remain. Two 17-byte entries give 37: the
    // padding between them counts, none follows the last.
    return Finish(io, state->eaIndex < all.size() && !returnSingle ? kBufferOverflow : kSuccess, used);
}

NTSTATUS NtSetEaFile(HANDLE file, PIO_STATUS_BLOCK io, PVOID buffer, ULONG length)
{
    const platform::FileHandleState* state = platform::FileStateOf(file);
    if (!state)
        return Finish(io, kInvalidHandle);
    const auto* in = static_cast<const BYTE*>(buffer);
    std::vector<Attribute> entries;
    for (std::size_t at = 0;;) {
        // Each header must lie within length before it is read; a null or empty buffer fails here
        // too.
        if (!in || at + 8 > length)
            return Finish(io, kEaListInconsistent);
        DWORD next;
        WORD valueLength;
        std::memcpy(&next, in + at, 4);
        const std::size_t nameLength = in[at + 5];
        std::memcpy(&valueLength, in + at + 6, 2);
        // The 9 is the header plus the name's NUL. The size test must stay first, since it keeps
        // the read of that NUL inside the buffer.
        if (at + 9 + nameLength + valueLength > length || in[at + 8 + nameLength] != 0)
            return Finish(io, kEaListInconsistent);
        if (nameLength == 0)
            return Finish(io, kInvalidEaName);
        const char* name = reinterpret_cast<const char*>(in + at + 8);
        entries.push_back({std::string(name, nameLength), std::string(name + nameLength + 1, valueLength)});
        if (!next)
            break;
        // A step of at least 8 makes the loop advance and so end; the header it leads to is
        // checked on the next pass.
        if (next % 4 || next < 8)
            return Finish(io, kEaListInconsistent);
        at += next;
    }
    // Entries apply in list order, so the last of two with the same name wins. A host failure
    // stops here and leaves the earlier ones applied.
    for (const Attribute& a : entries) {
        const std::string full = kPrefix + a.name;
        const int r = a.value.empty() ? ::removexattr(state->hostPath.c_str(), full.c_str())
                                      : ::setxattr(state->hostPath.c_str(), full.c_str(), a.value.data(), a.value.size(), 0);
        // Removing an attribute that is not there counts as done.
        if (r != 0 && !(errno == ENODATA && a.value.empty()))
            return Finish(io, StatusOfErrno(errno));
    }
    return Finish(io, kSuccess);
}

ULONG RtlNtStatusToDosError(NTSTATUS status)
{
    struct Pair {
        NTSTATUS status;
        DWORD code;
    };
    static const Pair pairs[] = {
        {kSuccess, ERROR_SUCCESS},
        {kBufferOverflow, ERROR_MORE_DATA},
        {kNoMoreEas, ERROR_NO_MORE_ITEMS},
        {kInvalidEaName, ERROR_INVALID_EA_NAME},
        {kEaListInconsistent, ERROR_INVALID_PARAMETER},
        {kInvalidHandle, ERROR_INVALID_HANDLE},
        {kInvalidParameter, ERROR_INVALID_PARAMETER},
        {kAccessDenied, ERROR_ACCESS_DENIED},
        {kBufferTooSmall, ERROR_INSUFFICIENT_BUFFER},
        {kObjectNameNotFound, ERROR_FILE_NOT_FOUND},
        {kEasNotSupported, ERROR_EAS_NOT_SUPPORTED},
        {kNonexistentEaEntry, ERROR_INVALID_EA_NAME},
        {kNoEasOnFile, ERROR_INVALID_PARAMETER},
        {kDiskFull, ERROR_DISK_FULL},
    };
    for (const Pair& p : pairs)
        if (p.status == status)
            return p.code;
    // Statuses without a row, kUnsuccessful among them, end here. The code is only returned; the
    // thread's last error stays as it was.
    return ERROR_GEN_FAILURE;
}
