// The file-system calls of the user interface: the user's temporary folder,
// file attributes and the process's current directory, over the drive map
// (platform/drives.h). They belong with the file stand-ins; they are kept
// apart here so that the dialogs can use them before those exist.
#pragma once

#include "platform/win32.h"

#ifndef _WIN32

#include "platform/sysinfo.h"  // GetCurrentDirectoryW, GetWindowsDirectoryW

inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x00000002;
inline constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x00000004;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x00000020;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// The temporary folder in Windows form with a trailing separator; the
// length copied, or the size needed (with the terminator) when it does not fit.
DWORD GetTempPathW(DWORD size, LPWSTR buffer);
DWORD GetFileAttributesW(LPCWSTR path);
// Only FILE_ATTRIBUTE_READONLY changes anything here: it is the owner's write bit.
BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes);
BOOL SetCurrentDirectoryW(LPCWSTR path);

#endif  // _WIN32
