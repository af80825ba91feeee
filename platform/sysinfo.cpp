/*
 * Answers Win32 queries about the environment, host, user and Windows version from POSIX calls and
 * a process-wide version record. Values start as narrow strings, which the wide calls convert from
 * UTF-8 to UTF-16 before using the same copy helpers as the narrow ones. Two size conventions are
 * in use: CopyOut returns a length, while CopyInOut reads and writes the caller's size.
 * FillVersion reads the version record and SetOsVersion replaces it, both under its lock.
 */
#include "platform/sysinfo.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pwd.h>
#include <unistd.h>

#include "platform/unicode.h"

namespace {

// The version answer and the mutex that guards it; hold lock for every read or write of the other
// fields.
struct Version {
    std::mutex lock;
    DWORD major = 10, minor = 0, build = 19045;
    std::string servicePack;
    bool fails = false;
};

// A function-local static is built on first use, so a call made during static initialisation still
// finds it ready.
Version& TheVersion()
{
    static Version v;
    return v;
}

std::string FromWide(LPCWSTR w) { return w ? platform::Utf16ToUtf8(std::u16string_view(w, platform::WideLength(w))) : std::string(); }

// Copies text with the convention of the calls that return a length: the
// length without the NUL when it fits, else the size needed with the NUL.
template <typename Char>
DWORD CopyOut(const std::basic_string<Char>& text, Char* buffer, DWORD size)
{
    // The size must leave room for the NUL: for "abc" a size of 4 copies and returns 3, while 3
    // copies nothing and returns 4.
    if (!buffer || size <= text.size())
        return static_cast<DWORD>(text.size() + 1);
    std::memcpy(buffer, text.data(), text.size() * sizeof(Char));
    buffer[text.size()] = 0;
    return static_cast<DWORD>(text.size());
}

// Copies text with the convention of the calls that take an in/out size.
template <typename Char>
bool CopyInOut(const std::basic_string<Char>& text, Char* buffer, DWORD* size, bool countNul, DWORD shortCode)
{
    if (!size)
        return SetLastError(ERROR_INVALID_PARAMETER), false;
    // On a short buffer the size reported includes the NUL whatever countNul says; the flag
    // matters on success only, where "abc" gives 4 with it and 3 without.
    if (!buffer || *size <= text.size()) {
        *size = static_cast<DWORD>(text.size() + 1);
        SetLastError(shortCode);
        return false;
    }
    std::memcpy(buffer, text.data(), text.size() * sizeof(Char));
    buffer[text.size()] = 0;
    *size = static_cast<DWORD>(text.size() + (countNul ? 1 : 0));
    return true;
}

std::string HostName()
{
    char buf[256] = {};
    // The zeroed last byte stays outside the size passed, so the name is terminated even if cut.
    if (::gethostname(buf, sizeof buf - 1) != 0)
        return "localhost";
    return buf;
}

std::string UserName()
{
    if (struct passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name)
        return pw->pw_name;
    return "user";
}

std::string WindowsDir()
{
    const char* dir = std::getenv("TARNLINK_WINDIR");
    return dir && *dir ? dir : "C:\\Windows";
}

}  // namespace

DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size)
{
    const char* v = name ? std::getenv(name) : nullptr;
    if (!v) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    SetLastError(ERROR_SUCCESS);  // tells a defined empty variable from a missing one
    return CopyOut(std::string(v), buffer, size);
}

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size)
{
    const char* v = name ? std::getenv(FromWide(name).c_str()) : nullptr;
    if (!v) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    SetLastError(ERROR_SUCCESS);
    return CopyOut(platform::Utf8ToUtf16(v), buffer, size);
}

BOOL SetEnvironmentVariableA(LPCSTR name, LPCSTR value)
{
    if (!name || !*name || std::strchr(name, '='))
        return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    // A null value removes the variable, while an empty one defines it as empty.
    int rc = value ? ::setenv(name, value, 1) : ::unsetenv(name);
    return rc == 0 ? TRUE : (platform::SetLastErrorFromErrno(errno), FALSE);
}

BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value)
{
    std::string n = FromWide(name);
    std::string v = FromWide(value);
    // FromWide turns null into an empty string, so null is passed on separately; otherwise a
    // removal would become an empty definition.
    return SetEnvironmentVariableA(name ? n.c_str() : nullptr, value ? v.c_str() : nullptr);
}

BOOL GetComputerNameA(LPSTR buffer, DWORD* size)
{
    return CopyInOut(HostName(), buffer, size, false, ERROR_BUFFER_OVERFLOW);
}

BOOL GetComputerNameW(LPWSTR buffer, DWORD* size)
{
    return CopyInOut(platform::Utf8ToUtf16(HostName()), buffer, size, false, ERROR_BUFFER_OVERFLOW);
}

BOOL GetUserNameA(LPSTR buffer, DWORD* size)
{
    return CopyInOut(UserName(), buffer, size, true, ERROR_INSUFFICIENT_BUFFER);
}

BOOL GetUserNameW(LPWSTR buffer, DWORD* size)
{
    return CopyInOut(platform::Utf8ToUtf16(UserName()), buffer, size, true, ERROR_INSUFFICIENT_BUFFER);
}

UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) { return CopyOut(WindowsDir(), buffer, size); }

UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size)
{
    return CopyOut(platform::Utf8ToUtf16(WindowsDir()), buffer, size);
}

template <typename Info>
static bool FillVersion(Info* info)
{
    // The caller must set dwOSVersionInfoSize beforehand; a value smaller than the structure is
    // refused before anything is written.
    if (!info || info->dwOSVersionInfoSize < sizeof(Info))
        return SetLastError(ERROR_INSUFFICIENT_BUFFER), false;
    Version& v = TheVersion();
    std::lock_guard<std::mutex> g(v.lock);
    if (v.fails)
        return SetLastError(ERROR_NOT_SUPPORTED), false;
    info->dwMajorVersion = v.major;
    info->dwMinorVersion = v.minor;
    info->dwBuildNumber = v.build;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    // Clearing all 128 units first and copying at most 127 keeps the text terminated.
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    if constexpr (sizeof(info->szCSDVersion[0]) == 1) {
        std::strncpy(info->szCSDVersion, v.servicePack.c_str(), 127);
    } else {
        std::u16string w = platform::Utf8ToUtf16(v.servicePack).substr(0, 127);
        std::memcpy(info->szCSDVersion, w.data(), w.size() * sizeof(WCHAR));
    }
    return true;
}

BOOL GetVersionExW(OSVERSIONINFOW* info) { return FillVersion(info) ? TRUE : FALSE; }
BOOL GetVersionExA(OSVERSIONINFOA* info) { return FillVersion(info) ? TRUE : FALSE; }

namespace platform {

void SetOsVersion(DWORD major, DWORD minor, DWORD build, const std::string& servicePack, bool fails)
{
    Version& v = TheVersion();
    // All fields change under one lock, so a query sees the old answer or the new one, not a mix.
    std::lock_guard<std::mutex> g(v.lock);
    v.major = major;
    v.minor = minor;
    v.build = build;
    v.servicePack = servicePack;
    v.fails = fails;
}

}  // namespace platform
