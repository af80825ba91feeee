/*
 * Presents a host file's uid, gid and mode bits as Windows SIDs and an access list, and turns a
 * small subset of SDDL text into a host mode. GetNamedSecurityInfoW resolves the path, stats it
 * and fills one allocated block, whose entries can be walked with GetAce. GetTokenInformation
 * builds the current user's SID in the same form, so EqualSid can match it with a file's owner.
 * Descriptors made from text have a layout of their own, which ModeOfDescriptor recognises by its
 * leading magic number.
 */
#include "platform/win32/security.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/win32/drives.h"
#include "platform/win32/unicode.h"

namespace {

// A SID with room for the two sub-authorities of the host's users and groups.
struct HostSid {
    BYTE Revision;
    BYTE SubAuthorityCount;
    BYTE IdentifierAuthority[6];
    DWORD SubAuthority[2];
};

// An allow entry laid out as ACCESS_ALLOWED_ACE: the SID starts at SidStart.
struct HostAce {
    ACE_HEADER Header;
    ACCESS_MASK Mask;
    HostSid Sid;
};

// The block GetNamedSecurityInfoW hands out: the access list is followed
// directly by its entries, as GetAce walks it.
struct HostDescriptor {
    HostSid owner;
    HostSid group;
    ACL acl;
    HostAce aces[3];
};
// Readers reach the SID through SidStart and the first entry through the end of the ACL, so
// padding in either place would make them read the wrong bytes.
static_assert(offsetof(HostAce, Sid) == offsetof(ACCESS_ALLOWED_ACE, SidStart));
static_assert(offsetof(HostDescriptor, aces) == offsetof(HostDescriptor, acl) + sizeof(ACL));

// S-1-22-1-uid for a user, S-1-22-2-gid for a group, S-1-1-0 for Everyone.
enum class SidKind : DWORD { User = 1, Group = 2 };

HostSid UnixSid(SidKind kind, DWORD id)
{
    // The authority is a six-byte big-endian number, hence 22 in the last byte.
    return HostSid{1, 2, {0, 0, 0, 0, 0, 22}, {static_cast<DWORD>(kind), id}};
}

// The second sub-authority is only filler: the count of 1 keeps it out of GetLengthSid and
// EqualSid.
HostSid EveryoneSid() { return HostSid{1, 1, {0, 0, 0, 0, 0, 1}, {0, 0}}; }

// The rights that three mode bits (rwx) grant.
ACCESS_MASK MaskOfBits(mode_t bits)
{
    // Bits 6 (rw-) give 0x00120089 | 0x00120116 = 0x0012019F.
    ACCESS_MASK mask = 0;
    if (bits & 4)
        mask |= FILE_GENERIC_READ;
    if (bits & 2)
        mask |= FILE_GENERIC_WRITE;
    if (bits & 1)
        mask |= FILE_GENERIC_EXECUTE;
    return mask;
}

// Appends an entry, keeping AceCount and AclSize in step. The array must have a free slot; each
// entry takes a full HostAce, even when its SID is shorter.
void AddAce(ACL& acl, HostAce* aces, const HostSid& sid, ACCESS_MASK mask)
{
    HostAce& ace = aces[acl.AceCount++];
    ace.Header = ACE_HEADER{ACCESS_ALLOWED_ACE_TYPE, 0, static_cast<WORD>(sizeof(HostAce))};
    ace.Mask = mask;
    ace.Sid = sid;
    acl.AclSize = static_cast<WORD>(acl.AclSize + sizeof(HostAce));
}

// The owner always has an entry; group and others only when they are let in.
void FillAcl(HostDescriptor& d, const struct stat& st)
{
    d.acl = ACL{2, 0, static_cast<WORD>(sizeof(ACL)), 0, 0};
    // Mode 0640 yields an owner entry and a group entry but none for Everyone, so AclSize ends at
    // 8 + 2 * 24 = 56.
    AddAce(d.acl, d.aces, d.owner, MaskOfBits((st.st_mode >> 6) & 7));
    if (ACCESS_MASK group = MaskOfBits((st.st_mode >> 3) & 7))
        AddAce(d.acl, d.aces, d.group, group);
    if (ACCESS_MASK others = MaskOfBits(st.st_mode & 7))
        AddAce(d.acl, d.aces, EveryoneSid(), others);
}

// As on Windows, a missing name in a missing folder is a missing path.
DWORD MissingOrError(const std::string& host, int err)
{
    if (err != ENOENT)
        return platform::Win32FromErrno(err);
    // For /a/b/c this tests /a/b. A name directly under the root skips the test, since the root
    // exists.
    std::size_t slash = host.rfind('/');
    struct stat parent;
    if (slash != std::string::npos && slash > 0 && ::stat(host.substr(0, slash).c_str(), &parent) != 0)
        return ERROR_PATH_NOT_FOUND;
    return ERROR_FILE_NOT_FOUND;
}

bool StatWindowsPath(LPCWSTR name, struct stat& st, DWORD& error)
{
    bool ok = true;
    std::string narrow = platform::Utf16ToUtf8(std::u16string_view(name, platform::WideLength(name)), &ok);
    std::string host;
    // An embedded NUL would cut the path short in c_str() and stat a different file.
    if (!ok || narrow.find('\0') != std::string::npos) {
        error = ERROR_INVALID_NAME;
        return false;
    }
    if (!platform::HostPath(narrow, host)) {
        error = GetLastError();
        return false;
    }
    // stat follows symbolic links, so the owner and mode are those of the target.
    if (::stat(host.c_str(), &st) != 0) {
        error = MissingOrError(host, errno);
        return false;
    }
    return true;
}

// Only compared, never dereferenced.
HANDLE const kProcessToken = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-4));

}  // namespace

DWORD GetNamedSecurityInfoW(LPCWSTR name, SE_OBJECT_TYPE type, SECURITY_INFORMATION parts, PSID* owner, PSID* group,
                            PACL* dacl, PACL* sacl, PSECURITY_DESCRIPTOR* descriptor)
{
    // Errors are the return value here, not the last error, and every failure leaves the output
    // pointers untouched.
    if (!name || type != SE_FILE_OBJECT || !descriptor)
        return ERROR_INVALID_PARAMETER;
    struct stat st;
    DWORD error = ERROR_SUCCESS;
    if (!StatWindowsPath(name, st, error))
        return error;
    auto* d = static_cast<HostDescriptor*>(LocalAlloc(0, sizeof(HostDescriptor)));
    if (!d)
        return ERROR_NOT_ENOUGH_MEMORY;
    d->owner = UnixSid(SidKind::User, st.st_uid);
    d->group = UnixSid(SidKind::Group, st.st_gid);
    FillAcl(*d, st);
    // The block holds every part regardless; one that was not requested is reported as null.
    if (owner)
        *owner = (parts & OWNER_SECURITY_INFORMATION) ? &d->owner : nullptr;
    if (group)
        *group = (parts & GROUP_SECURITY_INFORMATION) ? &d->group : nullptr;
    if (dacl)
        *dacl = (parts & DACL_SECURITY_INFORMATION) ? &d->acl : nullptr;
    if (sacl)
        *sacl = nullptr;
    *descriptor = d;
    return ERROR_SUCCESS;
}

HANDLE GetCurrentProcessToken() { return kProcessToken; }

BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind, LPVOID info, DWORD length, DWORD* needed)
{
    if (token != kProcessToken) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (kind != TokenUser || !needed) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *needed = sizeof(TOKEN_USER) + sizeof(HostSid);
    // The needed size is already stored by now, so a first call with a null buffer can ask for it.
    if (!info || length < *needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    auto* user = static_cast<TOKEN_USER*>(info);
    // The SID lies in the caller's buffer and User.Sid points at it, so a byte copy of the buffer
    // would still refer to the original. The effective uid is used, as it normally governs file
    // access.
    auto* sid = reinterpret_cast<HostSid*>(user + 1);
    *sid = UnixSid(SidKind::User, ::geteuid());
    user->User = SID_AND_ATTRIBUTES{sid, 0};
    return TRUE;
}

DWORD GetLengthSid(PSID sid)
{
    // Eight fixed bytes plus four per sub-authority: 16 for a user or group, 12 for Everyone. The
    // SID must not be null.
    return 8 + 4 * static_cast<DWORD>(static_cast<const SID*>(sid)->SubAuthorityCount);
}

BOOL EqualSid(PSID a, PSID b)
{
    if (!a || !b) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Clears the last error so that a FALSE for differing SIDs can be told from one for a null
    // argument.
    SetLastError(ERROR_SUCCESS);
    DWORD length = GetLengthSid(a);
    // Comparing lengths first keeps memcmp within the shorter SID.
    return length == GetLengthSid(b) && std::memcmp(a, b, length) == 0;
}

BOOL GetAce(PACL acl, DWORD index, LPVOID* ace)
{
    if (!acl || !ace || index >= acl->AceCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto* at = reinterpret_cast<BYTE*>(acl) + sizeof(ACL);
    // Steps by each entry's own AceSize, so entries of different sizes can be walked too.
    for (DWORD i = 0; i < index; ++i)
        at += reinterpret_cast<ACE_HEADER*>(at)->AceSize;
    *ace = at;
    return TRUE;
}

namespace {

// What a descriptor made from text holds here: the host mode of its entries.
struct TextDescriptor {
    static constexpr std::uint32_t kMagic = 0x5344444C;  // "SDDL"
    std::uint32_t magic;
    unsigned mode;
};

// The permission bits one allow entry grants, or -1 when it is not served.
int BitsOfEntry(std::string_view rights, std::string_view sid)
{
    unsigned access = 0;
    // Rights are two-letter codes run together, so FRFW gives 06. An odd trailing letter matches
    // no code and rejects the entry.
    for (std::size_t i = 0; i < rights.size(); i += 2) {
        const std::string_view r = rights.substr(i, 2);
        if (r == "FA" || r == "GA")
            access |= 06;
        else if (r == "FR" || r == "GR")
            access |= 04;
        else if (r == "FW" || r == "GW")
            access |= 02;
        else
            return -1;
    }
    if (sid == "OW" || sid == "CO")
        return static_cast<int>(access << 6);
    // Everyone includes the owner and the group, so FR becomes 0444.
    if (sid == "WD")
        return static_cast<int>(access << 6 | access << 3 | access);
    if (sid == "SY" || sid == "BA")
        return 0;  // the host's root, whom no mode bit refuses
    return -1;
}

// "D:" [flags] then entries "(A;;rights;;;sid)"; -1 for anything else.
int ModeOfText(std::string_view t)
{
    if (t.substr(0, 2) != "D:")
        return -1;
    t.remove_prefix(2);
    // The flags are accepted but have no effect on the mode.
    while (!t.empty() && t[0] != '(') {
        if (t[0] != 'P' && t[0] != 'A' && t[0] != 'I')
            return -1;
        t.remove_prefix(1);
    }
    unsigned mode = 0;
    while (!t.empty()) {
        const std::size_t close = t.find(')');
        if (t[0] != '(' || close == std::string_view::npos)
            return -1;
        std::string_view entry = t.substr(1, close - 1);
        t.remove_prefix(close + 1);
        std::string_view fields[6];
        for (int i = 0; i < 6; ++i) {
            const std::size_t semi = entry.find(';');
            // A;;FA;;;OW splits into A, empty, FA, empty, empty, OW; running out of semicolons
            // before the sixth field rejects the text.
            fields[i] = entry.substr(0, semi);
            entry = semi == std::string_view::npos ? std::string_view() : entry.substr(semi + 1);
            if (semi == std::string_view::npos && i < 5)
                return -1;
        }
        // Only plain allow entries pass: a deny entry, inheritance flags or object GUIDs have no
        // counterpart in mode bits.
        if (fields[0] != "A" || !fields[1].empty() || !fields[3].empty() || !fields[4].empty())
            return -1;
        const int bits = BitsOfEntry(fields[2], fields[5]);
        if (bits < 0)
            return -1;
        // Entries accumulate: FA for OW with FR for WD gives 0600 | 0444 = 0644.
        mode |= static_cast<unsigned>(bits);
    }
    return static_cast<int>(mode);
}

}  // namespace

BOOL ConvertStringSecurityDescriptorToSecurityDescriptorW(LPCWSTR text, DWORD revision,
                                                          PSECURITY_DESCRIPTOR* descriptor, ULONG* size)
{
    if (!text || !descriptor || revision != SDDL_REVISION_1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const int mode = ModeOfText(platform::Utf16ToUtf8(std::u16string_view(text, platform::WideLength(text))));
    // Zero is a valid mode, as for a list without entries; only negative values mean failure.
    if (mode < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto* d = static_cast<TextDescriptor*>(LocalAlloc(0, sizeof(TextDescriptor)));
    if (!d) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    *d = {TextDescriptor::kMagic, static_cast<unsigned>(mode)};
    *descriptor = d;
    if (size)
        *size = sizeof(TextDescriptor);
    return TRUE;
}

bool platform::ModeOfDescriptor(PSECURITY_DESCRIPTOR descriptor, unsigned* mode)
{
    const auto* d = static_cast<const TextDescriptor*>(descriptor);
    // A block from GetNamedSecurityInfoW starts with the owner SID's bytes 1, 2, 0, 0, which
    // cannot equal the magic.
    if (!d || d->magic != TextDescriptor::kMagic)
        return false;
    *mode = d->mode;
    return true;
}
