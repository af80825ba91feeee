/*
 * Opens and stats files by wide Windows-form names. _wfopen and _wstat64 both turn the name into
 * narrow text, have platform::HostPath map it to a host path and then call the host; _wstat64
 * rebuilds the host's record with ModeOf. _umask swaps a number of its own, which neither of the
 * two reads.
 */
#include "platform/win32/crtio.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/win32/drives.h"
#include "platform/win32/unicode.h"

FILE* _wfopen(const WCHAR* name, const WCHAR* mode)
{
    if (!name || !mode) {
        errno = EINVAL;
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    bool ok = true;
    const std::string narrow = platform::Utf16ToUtf8(std::u16string_view(name, platform::WideLength(name)), &ok);
    std::string host;
    if (!ok) {
        errno = EINVAL;
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    // HostPath has already set the last error when it returns false, so only errno is filled in
    // here.
    if (!platform::HostPath(narrow, host)) {
        errno = ENOENT;
        return nullptr;
    }
    std::string how;
    // The mode is copied unit by unit, so "rbN" becomes "rbe"; units from 0x80 up are dropped
    // rather than cut down to some other character.
    for (const WCHAR* m = mode; *m; ++m) {
        if (*m == 'N')
            how += 'e';  // close-on-exec: no child inherits it
        else if (*m < 0x80)
            how += static_cast<char>(*m);
    }
    FILE* f = std::fopen(host.c_str(), how.c_str());
    if (!f)
        platform::SetLastErrorFromErrno(errno);
    return f;
}

namespace {

bool HasExecExtension(std::string_view name)
{
    // The dot counts only after the last separator: "C:\a.exe\tool" has its dot in a directory
    // name and gives false.
    const std::size_t dot = name.find_last_of('.');
    const std::size_t sep = name.find_last_of("/\\");
    if (dot == std::string_view::npos || (sep != std::string_view::npos && sep > dot))
        return false;
    std::string ext(name.substr(dot));
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".exe" || ext == ".cmd" || ext == ".bat" || ext == ".com";
}

unsigned ModeOf(const struct stat& host, std::string_view name)
{
    unsigned mode = S_ISDIR(host.st_mode)   ? _S_IFDIR | _S_IEXEC
                    : S_ISREG(host.st_mode) ? _S_IFREG
                    : S_ISFIFO(host.st_mode) ? _S_IFIFO
                                             : _S_IFCHR;
    mode |= _S_IREAD;
    if (host.st_mode & S_IWUSR)
        mode |= _S_IWRITE;
    if (S_ISREG(host.st_mode) && HasExecExtension(name))
        mode |= _S_IEXEC;
    // The owner's bits are repeated for group and others: read and write give 0600, then 0060 and
    // 0006, in all 0666.
    const unsigned owner = mode & 0700;
    return mode | owner >> 3 | owner >> 6;
}

}  // namespace

int _wstat64(const WCHAR* name, struct _stat64* st)
{
    if (!name || !st) {
        errno = EINVAL;
        return -1;
    }
    const std::string text = platform::Utf16ToAnsi(std::u16string_view(name, platform::WideLength(name)));
    std::string host;
    if (!platform::HostPath(text, host)) {
        errno = ENOENT;
        return -1;
    }
    struct stat hs;
    if (::stat(host.c_str(), &hs) != 0) {
        platform::SetLastErrorFromErrno(errno);
        return -1;
    }
    *st = {};
    st->st_mode = static_cast<std::uint16_t>(ModeOf(hs, text));
    const std::size_t colon = text.find(':');
    // The letter just before the first colon names the drive, so "D:\x" and "\\?\D:\x" both give
    // 3.
    const unsigned drive = colon != std::string::npos && colon > 0 ? std::tolower(static_cast<unsigned char>(text[colon - 1])) - 'a' : 0;
    st->st_dev = st->st_rdev = drive;
    st->st_nlink = 1;
    st->st_size = hs.st_size;
    st->st_atime = hs.st_atim.tv_sec;
    st->st_mtime = hs.st_mtim.tv_sec;
    st->st_ctime = hs.st_ctim.tv_sec;
    return 0;
}

namespace {

// The host's mask, read without setting it (that would race with threads
// that create files meanwhile).
int HostUmask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<int>(std::strtol(line.c_str() + 6, nullptr, 8));
    return 022;
}

}  // namespace

int _umask(int mode)
{
    // The host is asked once, at the first call; after that the atomic exchange gives each
    // concurrent caller the value it replaced.
    static std::atomic<int> mask{HostUmask()};
    return mask.exchange(mode & 0777);
}
