// Files, directories and links under their Win32 names: CreateFileW and the
// calls on its handles, attributes, directory search, moves, links and their
// reparse data, and byte-range locks.
//
// Paths go through the drive map. Handles are host descriptors with the
// Windows contract kept here: dispositions, delete-on-close, the read-only
// attribute (the owner write bit; writes, truncation and deletion of a
// read-only file are refused even for root), a move that replaces only when
// asked, and Win32 error codes. Sharing modes are accepted and not
// enforced: the host has no mandatory sharing.
//
// Byte-range locks are open file description locks, so that a lock belongs
// to the handle as on Windows and a second handle of the same process
// conflicts with it. Only synchronous calls: the OVERLAPPED record gives the
// offset of a lock and is refused by ReadFile and WriteFile.
#pragma once

#include "platform/win32/systime.h"  // FILETIME
#include "platform/win32/win32.h"

#ifdef _WIN32

#include <winioctl.h>  // FSCTL_GET_REPARSE_POINT

#else

union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};

inline constexpr DWORD GENERIC_READ = 0x80000000;
inline constexpr DWORD GENERIC_WRITE = 0x40000000;
inline constexpr DWORD FILE_READ_EA = 0x00000008;
inline constexpr DWORD FILE_WRITE_EA = 0x00000010;
inline constexpr DWORD FILE_APPEND_DATA = 0x00000004;
inline constexpr DWORD FILE_READ_ATTRIBUTES = 0x00000080;
inline constexpr DWORD FILE_WRITE_ATTRIBUTES = 0x00000100;
inline constexpr DWORD DELETE = 0x00010000;
inline constexpr DWORD READ_CONTROL = 0x00020000;

inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD FILE_SHARE_WRITE = 0x2;
inline constexpr DWORD FILE_SHARE_DELETE = 0x4;

inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD TRUNCATE_EXISTING = 5;

inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x00000002;
inline constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x00000004;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x00000020;
inline constexpr DWORD FILE_ATTRIBUTE_DEVICE = 0x00000040;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
inline constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x00000100;
inline constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x00000400;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

inline constexpr DWORD FILE_FLAG_BACKUP_SEMANTICS = 0x02000000;
inline constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000;
inline constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000;
inline constexpr DWORD FILE_FLAG_RANDOM_ACCESS = 0x10000000;
inline constexpr DWORD FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000;

inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD FILE_CURRENT = 1;
inline constexpr DWORD FILE_END = 2;

inline constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
inline constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x2;

inline constexpr DWORD SYMBOLIC_LINK_FLAG_DIRECTORY = 0x1;
inline constexpr DWORD SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE = 0x2;

inline constexpr DWORD IO_REPARSE_TAG_MOUNT_POINT = 0xA0000003;
inline constexpr DWORD IO_REPARSE_TAG_SYMLINK = 0xA000000C;
inline constexpr DWORD FSCTL_GET_REPARSE_POINT = 0x000900A8;
inline constexpr DWORD MAXIMUM_REPARSE_DATA_BUFFER_SIZE = 16 * 1024;
// The print and substitute names of a symbolic link are relative to its folder.
inline constexpr DWORD SYMLINK_FLAG_RELATIVE = 0x1;

inline constexpr DWORD FILE_NAME_NORMALIZED = 0x0;
inline constexpr DWORD VOLUME_NAME_DOS = 0x0;

inline constexpr DWORD LOCKFILE_FAIL_IMMEDIATELY = 0x00000001;
inline constexpr DWORD LOCKFILE_EXCLUSIVE_LOCK = 0x00000002;

enum GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard = 0 };

struct WIN32_FILE_ATTRIBUTE_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
};

struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;  // the reparse tag of a reparse point
    DWORD dwReserved1;
    WCHAR cFileName[MAX_PATH];
    WCHAR cAlternateFileName[14];
};

// The handle calls of platform/win32/process.h serve file handles too.
BOOL CloseHandle(HANDLE handle);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, DWORD* read, OVERLAPPED* overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, DWORD* written, OVERLAPPED* overlapped);

// Opens or creates a file; a directory needs FILE_FLAG_BACKUP_SEMANTICS, a
// link itself FILE_FLAG_OPEN_REPARSE_POINT. A new file takes the read-only
// attribute, or the owner-only access of a descriptor made by
// ConvertStringSecurityDescriptorToSecurityDescriptorW. OPEN_ALWAYS and
// CREATE_ALWAYS on an existing file succeed with ERROR_ALREADY_EXISTS.
HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);
BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size);
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD method);
BOOL SetEndOfFile(HANDLE file);
// A handle opened on a link describes the link's target, unless opened as the link itself.
BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* access, FILETIME* write);
// Null times are left alone.
BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* access, const FILETIME* write);
// The full path of what the handle stands for, links resolved: "\\?\C:\...".
DWORD GetFinalPathNameByHandleW(HANDLE file, LPWSTR path, DWORD size, DWORD flags);
// Only FSCTL_GET_REPARSE_POINT, on a link opened with FILE_FLAG_OPEN_REPARSE_POINT.
BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, DWORD* returned,
                     OVERLAPPED* overlapped);

DWORD GetFileAttributesW(LPCWSTR name);
BOOL GetFileAttributesExW(LPCWSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID info);
// Only FILE_ATTRIBUTE_READONLY changes anything here.
BOOL SetFileAttributesW(LPCWSTR name, DWORD attributes);

// The pattern's last component may hold '*' and '?'; "." and ".." are
// listed as on Windows. Entries whose names are not UTF-8 come in the ANSI form.
HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data);
BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data);
BOOL FindClose(HANDLE find);

BOOL CreateDirectoryW(LPCWSTR name, SECURITY_ATTRIBUTES* security);
// A link to a directory goes as a link.
BOOL RemoveDirectoryW(LPCWSTR name);
BOOL DeleteFileW(LPCWSTR name);
// Without MOVEFILE_REPLACE_EXISTING an existing target fails with
// ERROR_ALREADY_EXISTS; MOVEFILE_COPY_ALLOWED copies a file across volumes.
BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags);
// The target is stored as given: a relative one keeps its form, an absolute
// one goes through the drive map.
BOOL CreateSymbolicLinkW(LPCWSTR link, LPCWSTR target, DWORD flags);

// Waits for the range unless LOCKFILE_FAIL_IMMEDIATELY; a range held by
// another handle fails with ERROR_LOCK_VIOLATION.
BOOL LockFileEx(HANDLE file, DWORD flags, DWORD reserved, DWORD bytesLow, DWORD bytesHigh, OVERLAPPED* overlapped);
// Fails with ERROR_NOT_LOCKED unless the range is one the handle locked.
BOOL UnlockFileEx(HANDLE file, DWORD reserved, DWORD bytesLow, DWORD bytesHigh, OVERLAPPED* overlapped);

#endif
