// The C run time's wide file calls: _wfopen and the 64-bit wide stat, and
// its file-creation mask. Here the calls take a Windows-form path through
// the drive map.
#pragma once

#include <cstdio>

#include "platform/win32/win32.h"

#ifdef _WIN32

#include <io.h>
#include <sys/stat.h>
#include <wchar.h>

#else

#include <cstdint>
#include <sys/stat.h>
// The host's names for the time fields of its own stat record would rename
// the run time's fields below.
#undef st_atime
#undef st_mtime
#undef st_ctime

// The run time's 64-bit stat record, with its field types.
struct _stat64 {
    std::uint32_t st_dev;
    std::uint16_t st_ino;
    std::uint16_t st_mode;
    std::int16_t st_nlink;
    std::int16_t st_uid;
    std::int16_t st_gid;
    std::uint32_t st_rdev;
    std::int64_t st_size;
    std::int64_t st_atime;
    std::int64_t st_mtime;
    std::int64_t st_ctime;
};

inline constexpr unsigned _S_IFMT = 0xF000;
inline constexpr unsigned _S_IFDIR = 0x4000;
inline constexpr unsigned _S_IFCHR = 0x2000;
inline constexpr unsigned _S_IFIFO = 0x1000;
inline constexpr unsigned _S_IFREG = 0x8000;
inline constexpr unsigned _S_IREAD = 0x0100;
inline constexpr unsigned _S_IWRITE = 0x0080;
inline constexpr unsigned _S_IEXEC = 0x0040;

// Fails with errno set and the last error set to the matching Win32 code.
FILE* _wfopen(const WCHAR* name, const WCHAR* mode);

// Follows links. The mode is the run time's: the type, read for everyone,
// write unless read-only, execute for directories and for names ending in
// .exe, .cmd, .bat or .com; st_dev and st_rdev are the drive number (0 for
// A:), st_ino, st_uid and st_gid 0, st_nlink 1. -1 with errno set on failure.
int _wstat64(const WCHAR* name, struct _stat64* st);

// Sets the run time's file-creation mask and returns the one before. As on
// Windows, the mask is the run time's own: it starts as the host process's
// and setting it leaves the host's untouched.
int _umask(int mode);

#endif
