// The drive map: every path the library handles is in Windows form, and a
// drive letter stands for a host directory. C: is the host root unless
// TARNLINK_DRIVES (for example "D=/srv/data;E=/tmp/e") says otherwise.
#pragma once

#include <string>
#include <string_view>

#include "platform/win32/win32.h"

namespace platform {

#ifdef _WIN32

// On Windows the host path is the path itself (OpenSSL and the C run time
// take its UTF-8 text).
inline bool HostPath(std::string_view winPath, std::string& hostPath)
{
    hostPath.assign(winPath);
    return true;
}

#else

// Maps a Windows-form path to a host path. Accepts '/' as a separator, the
// "\\?\" prefix, drive-absolute, drive-relative, rooted and relative forms;
// "." and ".." are resolved lexically and never climb above a drive's root.
// Returns false and sets the last error for an unmapped drive
// (ERROR_PATH_NOT_FOUND), a UNC path (ERROR_BAD_NETPATH) or a device path
// (ERROR_BAD_PATHNAME).
bool HostPath(std::string_view winPath, std::string& hostPath);

// HostPath of the path a wide call received. Its text is read as the ANSI
// calls' is, so that a name with bytes that are not UTF-8 still reaches the host.
bool HostPathW(const WCHAR* winPath, std::string& hostPath);

// The Windows form of a host path. An absolute path takes the drive whose
// directory holds it most closely; a relative one only changes separators.
std::string WindowsPath(std::string_view hostPath);

// The current directory in Windows form ("C:\home\u").
std::string CurrentDirectory();

// The drive letter ('A'..'Z') of the current directory, or 0 when no drive holds it.
char CurrentDrive();

// Maps a drive letter to a host directory; an empty directory unmaps it.
void SetDrive(char letter, std::string_view hostDir);

// The host directory of a drive letter, empty when unmapped.
std::string DriveDirectory(char letter);

// Forgets every mapping and reads TARNLINK_DRIVES again.
void ResetDrives();

#endif  // _WIN32

}  // namespace platform
