/*
 * Maps the host file calls onto Win32, turning UTF-16 paths, attributes and file times into the
 * POSIX-like values of HostStat. MakeDir relies on ChmodHost for the mode, and MakeSymlink on
 * StatHost to confirm its result. No state is kept between calls, and failures come back as
 * default, false or empty values.
 */
#ifdef _WIN32

#include "testlib/hostfiles.h"
#include "testlib/widetext.h"

#include <windows.h>
#include <winioctl.h>

#include <vector>

namespace testlib {

namespace {

// 100 ns ticks since 1601 to the Unix epoch's seconds and nanoseconds.
constexpr std::int64_t kEpochTicks = 116444736000000000LL;

}  // namespace

HostStat StatHost(const std::string& path)
{
    HostStat out;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data))
        return out;
    out.exists = true;
    out.directory = data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    // A junction is a reparse point too and counts as a link here, though ReadLink gives an empty
    // text for it because its tag differs.
    out.link = data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
    out.mode = data.dwFileAttributes & FILE_ATTRIBUTE_READONLY ? 0555 : 0777;
    out.size = std::int64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    // The shift binds tighter than the |, so the two halves are joined before the epoch is taken
    // off. A time 15000000 ticks after it gives 1 second and 500000000 nanoseconds.
    std::int64_t ticks =
        (std::int64_t(data.ftLastWriteTime.dwHighDateTime) << 32 | data.ftLastWriteTime.dwLowDateTime) - kEpochTicks;
    out.mtimeSeconds = ticks / 10000000;
    out.mtimeNanoseconds = long(ticks % 10000000) * 100;
    return out;
}

bool MakeDir(const std::string& path, unsigned mode)
{
    if (!CreateDirectoryW(Wide(path).c_str(), nullptr))
        return false;
    // CreateDirectoryW takes no mode, so it is applied afterwards: 0555 sets the read-only
    // attribute, 0777 leaves it clear.
    ChmodHost(path, mode);
    return true;
}

bool MakeSymlink(const std::string& target, const std::string& link)
{
    std::wstring to = Wide(target);
    // The link stores its target as text, so a/b goes in as a\b, and ReadLink gives back that
    // form.
    for (wchar_t& c : to)
        if (c == L'/')
            c = L'\\';
    DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    // Windows fixes at creation whether a link is a folder's or a file's. A target that is not
    // found gives a file link.
    DWORD attributes = GetFileAttributesW(to.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
    // Wine 8 reports a link made and makes none: believe only what is there.
    return CreateSymbolicLinkW(Wide(link).c_str(), to.c_str(), flags) && StatHost(link).link;
}

std::string ReadLink(const std::string& path)
{
    // Reading the reparse data needs no access rights, hence the 0. One flag opens the link
    // instead of its target, the other is required to open a folder at all.
    HANDLE h = CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return {};
    // A symbolic link's reparse data (the SDK's REPARSE_DATA_BUFFER is a
    // driver kit's): its print name is the target as it was given.
    struct SymlinkData {
        DWORD tag;
        WORD dataLength, reserved, substituteOffset, substituteLength, printOffset, printLength;
        ULONG flags;
        WCHAR names[1];
    };
    std::vector<char> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
    DWORD got = 0;
    BOOL ok = DeviceIoControl(h, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(), DWORD(buffer.size()), &got,
                              nullptr);
    CloseHandle(h);
    const auto* data = reinterpret_cast<const SymlinkData*>(buffer.data());
    if (!ok || data->tag != IO_REPARSE_TAG_SYMLINK)
        return {};
    // Offsets and lengths count bytes from the start of names: printOffset 20 and printLength 10
    // mean 5 characters from index 10.
    std::wstring target(data->names + data->printOffset / sizeof(WCHAR), data->printLength / sizeof(WCHAR));
    return Narrow(target);
}

void ChmodHost(const std::string& path, unsigned mode)
{
    std::wstring p = Wide(path);
    DWORD attributes = GetFileAttributesW(p.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    // One write bit of any class is enough: 0200 and 0644 both clear read-only, 0444 sets it. The
    // other attributes are written back as they were read.
    if (mode & 0222)
        attributes &= ~DWORD(FILE_ATTRIBUTE_READONLY);
    else
        attributes |= FILE_ATTRIBUTE_READONLY;
    SetFileAttributesW(p.c_str(), attributes);
}

}  // namespace testlib

#endif  // _WIN32
