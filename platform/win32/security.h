// File owners and access lists: who owns a file, which users its access list
// lets in, and the current user's SID. Here a file's owner is its host uid
// (S-1-22-1-uid), its group the host gid (S-1-22-2-gid), and the mode bits
// become an access list of allow entries: one for the owner with the owner
// bits, one for the group and one for Everyone (S-1-1-0) when their bits
// grant anything.
#pragma once

#include "platform/win32/win32.h"

#ifdef _WIN32

#include <aclapi.h>
#include <sddl.h>

#else

#include "platform/win32/dpapi.h"  // LocalFree, which releases what GetNamedSecurityInfoW returns

using ACCESS_MASK = DWORD;
using SECURITY_INFORMATION = DWORD;
using PSID = void*;
using PSECURITY_DESCRIPTOR = void*;

struct SID_IDENTIFIER_AUTHORITY {
    BYTE Value[6];
};

struct SID {
    BYTE Revision;
    BYTE SubAuthorityCount;
    SID_IDENTIFIER_AUTHORITY IdentifierAuthority;
    DWORD SubAuthority[1];
};

struct ACL {
    BYTE AclRevision;
    BYTE Sbz1;
    WORD AclSize;
    WORD AceCount;
    WORD Sbz2;
};
using PACL = ACL*;

struct ACE_HEADER {
    BYTE AceType;
    BYTE AceFlags;
    WORD AceSize;
};

struct ACCESS_ALLOWED_ACE {
    ACE_HEADER Header;
    ACCESS_MASK Mask;
    DWORD SidStart;
};

struct SID_AND_ATTRIBUTES {
    PSID Sid;
    DWORD Attributes;
};

struct TOKEN_USER {
    SID_AND_ATTRIBUTES User;
};

enum SE_OBJECT_TYPE { SE_UNKNOWN_OBJECT_TYPE = 0, SE_FILE_OBJECT = 1 };
enum TOKEN_INFORMATION_CLASS { TokenUser = 1 };

inline constexpr DWORD SECURITY_MAX_SID_SIZE = 68;

inline constexpr BYTE ACCESS_ALLOWED_ACE_TYPE = 0x0;
inline constexpr BYTE ACCESS_DENIED_ACE_TYPE = 0x1;

inline constexpr SECURITY_INFORMATION OWNER_SECURITY_INFORMATION = 0x1;
inline constexpr SECURITY_INFORMATION GROUP_SECURITY_INFORMATION = 0x2;
inline constexpr SECURITY_INFORMATION DACL_SECURITY_INFORMATION = 0x4;

// The file and directory rights the mode bits stand for. For a directory
// FILE_READ_DATA lists it, FILE_WRITE_DATA adds files and FILE_EXECUTE
// traverses it (the SDK's FILE_LIST_DIRECTORY, FILE_ADD_FILE, FILE_TRAVERSE).
inline constexpr ACCESS_MASK FILE_READ_DATA = 0x0001;
inline constexpr ACCESS_MASK FILE_WRITE_DATA = 0x0002;
inline constexpr ACCESS_MASK FILE_EXECUTE = 0x0020;
inline constexpr ACCESS_MASK FILE_GENERIC_READ = 0x00120089;
inline constexpr ACCESS_MASK FILE_GENERIC_WRITE = 0x00120116;
inline constexpr ACCESS_MASK FILE_GENERIC_EXECUTE = 0x001200A0;

// Reads the requested parts of a file's security. The parts land in one
// block returned in *descriptor, released with LocalFree; owner, group and
// dacl point into it. Returns a Win32 error code (ERROR_SUCCESS on success).
DWORD GetNamedSecurityInfoW(LPCWSTR name, SE_OBJECT_TYPE type, SECURITY_INFORMATION parts, PSID* owner, PSID* group,
                            PACL* dacl, PACL* sacl, PSECURITY_DESCRIPTOR* descriptor);

// The pseudo-handle of the current process's token; it needs no closing.
HANDLE GetCurrentProcessToken();

// TokenUser only: a TOKEN_USER whose SID follows it in the buffer.
// ERROR_INSUFFICIENT_BUFFER with *needed set when length is too small.
BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind, LPVOID info, DWORD length, DWORD* needed);

BOOL EqualSid(PSID a, PSID b);
DWORD GetLengthSid(PSID sid);
BOOL GetAce(PACL acl, DWORD index, LPVOID* ace);

inline constexpr DWORD SDDL_REVISION_1 = 1;

// A descriptor from its text, released with LocalFree. Only a DACL of allow
// entries ("D:P(A;;FA;;;OW)") is served: rights FA, GA, FR, GR, FW, GW for
// the owner (OW, CO), Everyone (WD), SYSTEM (SY) or the administrators (BA).
// CreateFileW gives a new file exactly the host mode those entries stand for.
BOOL ConvertStringSecurityDescriptorToSecurityDescriptorW(LPCWSTR text, DWORD revision,
                                                          PSECURITY_DESCRIPTOR* descriptor, ULONG* size);

namespace platform {

// The host mode a descriptor of ConvertStringSecurityDescriptorToSecurityDescriptorW
// stands for; false for any other descriptor.
bool ModeOfDescriptor(PSECURITY_DESCRIPTOR descriptor, unsigned* mode);

}  // namespace platform

#endif  // _WIN32
