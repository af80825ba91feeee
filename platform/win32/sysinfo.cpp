/*
 * Answers Win32 queries about the environment, names and directories from POSIX calls, and
 * resolves paths by text alone. Each getter builds its answer as a string, converts it to UTF-16
 * for the W form, and hands it to CopyOut or CopyInOut, which hold the two buffer-size
 * conventions. Conversion comes before measuring, so sizes count units of the caller's buffer.
 * GetFullPathNameW never asks the host whether a path exists, while the long-name calls do.
 */
#include "platform/win32/sysinfo.h"

#include <cstdlib>
#include <cctype>
#include <cstring>
#include <string_view>
#include <vector>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/win32/drives.h"
#include "platform/win32/unicode.h"

namespace {

// Null and empty both give an empty string, so a caller that must tell them apart has to test the
// pointer itself.
std::string FromWide(LPCWSTR w) { return w ? platform::Utf16ToUtf8(std::u16string_view(w, platform::WideLength(w))) : std::string(); }

// Copies text with the convention of the calls that return a length: the
// length without the NUL when it fits, else the size needed with the NUL.
template <typename Char>
DWORD CopyOut(const std::basic_string<Char>& text, Char* buffer, DWORD size)
{
    // Equality is too short as well, since the NUL needs a place: "abc" with size 3 returns 4 and
    // writes nothing, while size 4 returns 3. A result below size therefore means the text was
    // copied.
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
    // On failure the size receives the room needed with the NUL, so the caller can allocate and
    // call again. For "abc" that is 4; on success it becomes 3, or 4 when countNul is set.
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
    // The last byte is held back from the call and stays zero, so the name is terminated even if
    // the host cuts it short.
    if (::gethostname(buf, sizeof buf - 1) != 0)
        return "localhost";
    return buf;
}

std::string UserName()
{
    // The effective user is asked for, which differs from the login user under setuid. An id with
    // no passwd entry falls through to the fixed name.
    if (struct passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name)
        return pw->pw_name;
    return "user";
}

std::string WindowsDir()
{
    const char* dir = std::getenv("TARNLINK_WINDIR");
    // A variable that is set but empty counts as unset.
    return dir && *dir ? dir : "C:\\Windows";
}

}  // namespace

DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size)
{
    // A null name is reported as a variable that was not found, not as a bad parameter.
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
    // The length is that of the UTF-16 text, which can be shorter than the host's bytes: a
    // two-byte "é" counts as one unit.
    return CopyOut(platform::Utf8ToUtf16(v), buffer, size);
}

BOOL SetEnvironmentVariableA(LPCSTR name, LPCSTR value)
{
    if (!name || !*name || std::strchr(name, '='))
        return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    // A null value removes the variable, while an empty string defines it as empty.
    int rc = value ? ::setenv(name, value, 1) : ::unsetenv(name);
    return rc == 0 ? TRUE : (platform::SetLastErrorFromErrno(errno), FALSE);
}

BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value)
{
    std::string n = FromWide(name);
    std::string v = FromWide(value);
    // FromWide turns null into "", so the null pointers are passed on explicitly; otherwise a
    // request to delete would define an empty variable.
    return SetEnvironmentVariableA(name ? n.c_str() : nullptr, value ? v.c_str() : nullptr);
}

BOOL GetComputerNameA(LPSTR buffer, DWORD* size)
{
    // Computer names report their length without the NUL, whereas the user name calls below count
    // it. The error for a short buffer also differs from call to call.
    return CopyInOut(HostName(), buffer, size, false, ERROR_BUFFER_OVERFLOW);
}

BOOL GetComputerNameW(LPWSTR buffer, DWORD* size)
{
    return CopyInOut(platform::Utf8ToUtf16(HostName()), buffer, size, false, ERROR_BUFFER_OVERFLOW);
}

BOOL GetComputerNameExW(COMPUTER_NAME_FORMAT format, LPWSTR buffer, DWORD* size)
{
    if (format != ComputerNameNetBIOS && format != ComputerNameDnsHostname)
        return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    return CopyInOut(platform::Utf8ToUtf16(HostName()), buffer, size, false, ERROR_MORE_DATA);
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

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) { return CopyOut(platform::CurrentDirectory(), buffer, size); }

DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer)
{
    return CopyOut(platform::Utf8ToUtf16(platform::CurrentDirectory()), buffer, size);
}

DWORD GetLongPathNameA(LPCSTR shortPath, LPSTR buffer, DWORD size)
{
    std::string host;
    struct stat st;
    if (!shortPath)
        return SetLastError(ERROR_INVALID_PARAMETER), 0;
    if (!platform::HostPath(shortPath, host))
        return 0;
    // Only existence is checked through the host path; what is copied out is the caller's own
    // spelling.
    if (::stat(host.c_str(), &st) != 0)
        return platform::SetLastErrorFromErrno(errno), 0;
    return CopyOut(std::string(shortPath), buffer, size);
}

DWORD GetLongPathNameW(LPCWSTR shortPath, LPWSTR buffer, DWORD size)
{
    std::string host;
    struct stat st;
    if (!shortPath)
        return SetLastError(ERROR_INVALID_PARAMETER), 0;
    if (!platform::HostPath(FromWide(shortPath), host))
        return 0;
    if (::stat(host.c_str(), &st) != 0)
        return platform::SetLastErrorFromErrno(errno), 0;
    // The original units are copied, not a round trip through UTF-8, which would replace unpaired
    // surrogates.
    return CopyOut(std::u16string(shortPath, platform::WideLength(shortPath)), buffer, size);
}

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// "X:" followed by the resolved components of rest, kept under the root.
std::string UnderRoot(const std::string& drive, std::string_view rest)
{
    // The views point into rest, which must outlive the call's work. With drive "C:", the rest
    // "\a\.\b\..\c" leaves the parts a and c and gives "C:\a\c".
    std::vector<std::string_view> parts;
    for (size_t i = 0; i < rest.size();) {
        size_t j = i;
        while (j < rest.size() && !IsSeparator(rest[j]))
            ++j;
        const std::string_view part = rest.substr(i, j - i);
        if (part == "..") {
            // At the root there is nothing to remove, so a surplus ".." is dropped.
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out = drive;
    for (std::string_view part : parts)
        out.append("\\").append(part);
    // A bare root needs its separator, because "C:" alone would mean the current directory on that
    // drive.
    if (parts.empty() || (!rest.empty() && IsSeparator(rest.back())))
        out += '\\';
    return out;
}

}  // namespace

DWORD GetFullPathNameW(LPCWSTR path, DWORD size, LPWSTR buffer, LPWSTR* filePart)
{
    if (!path || !*path)
        return SetLastError(ERROR_INVALID_NAME), 0;
    const std::string p = FromWide(path);
    const std::string cwd = platform::CurrentDirectory();  // "X:\\dir" or a rooted "\\dir"
    const std::string cwdDrive = cwd.size() >= 2 && cwd[1] == ':' ? cwd.substr(0, 2) : std::string();
    std::string full;
    if (p.size() >= 2 && p[1] == ':') {
        // The letter is upper-cased so that "c:\x" and "C:\x" give the same result. The cast keeps
        // a negative char out of toupper, where it would be undefined.
        const std::string drive = {static_cast<char>(std::toupper(static_cast<unsigned char>(p[0]))), ':'};
        const std::string_view rest = std::string_view(p).substr(2);
        if (!rest.empty() && IsSeparator(rest[0]))
            full = UnderRoot(drive, rest);
        else if (drive == cwdDrive)
            full = UnderRoot(drive, cwd.substr(2) + "\\" + std::string(rest));
        else
            full = UnderRoot(drive, rest);
    } else if (IsSeparator(p[0])) {
        full = UnderRoot(cwdDrive, p);
    } else {
        full = UnderRoot(cwdDrive, cwd.substr(cwdDrive.size()) + "\\" + p);
    }
    const std::u16string wide = platform::Utf8ToUtf16(full);
    const DWORD n = CopyOut(wide, buffer, size);
    // CopyOut returns the size itself only when the text fitted; a short buffer gives one more,
    // and filePart is then left untouched.
    if (filePart && n == wide.size()) {
        // UnderRoot puts at least one backslash in its result, so the search cannot come back
        // empty.
        const size_t slash = wide.find_last_of(u'\\');
        *filePart = slash + 1 < wide.size() ? buffer + slash + 1 : nullptr;
    }
    return n;
}
