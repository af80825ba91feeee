// The temporary folder and the current directory, in
// Windows form over the drive map.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/win32/drives.h"
#include "platform/ui/uifiles.h"
#include "platform/win32/unicode.h"

namespace {

// Translates between Windows and host forms of a path for the temporary folder and the current
// directory, with CopyOut applying the Win32 buffer rule and ToHost converting incoming paths.
DWORD CopyOut(const std::u16string& text, DWORD size, LPWSTR buffer) {
    // Too small a buffer is left untouched and the size with terminator is returned: 8 characters
    // need a size of 9.
    if (!buffer || size <= text.size()) return static_cast<DWORD>(text.size() + 1);
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return static_cast<DWORD>(text.size());
}

bool ToHost(LPCWSTR path, std::string& host) {
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    bool ok = false;
    std::string narrow = platform::Utf16ToUtf8(std::u16string_view(path, platform::WideLength(path)), &ok);
    if (!ok) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    return platform::HostPath(narrow, host);
}

}  // namespace

DWORD GetTempPathW(DWORD size, LPWSTR buffer) {
    const char* env = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    std::string dir = platform::WindowsPath(env && *env ? env : "/tmp");
    if (dir.empty() || dir.back() != '\\') dir += '\\';
    return CopyOut(platform::Utf8ToUtf16(dir), size, buffer);
}

BOOL SetCurrentDirectoryW(LPCWSTR path) {
    std::string host;
    if (!ToHost(path, host)) return FALSE;
    if (chdir(host.c_str()) != 0) {
        // Translates errno so callers can read the failure through GetLastError.
        platform::SetLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}
