/*
 * Serves the Win32 file calls on a POSIX host. A name is first mapped to a host path, then handled
 * by the matching system call, and a failing errno is turned into a Win32 last error, with the
 * path helping to choose the code. CreateFileW wraps the descriptor in a handle whose
 * FileHandleState carries the host path, share ticket and byte-range locks for later calls.
 * Searches use a handle type of their own, from FindFirstFileW through FindNextFileW to FindClose.
 * Rules the host lacks, such as share modes and exact unlock ranges, are checked around the host
 * call.
 */
#include "platform/win32/fileapi.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/win32/archive.h"
#include "platform/win32/drives.h"
#include "platform/win32/faults.h"
#include "platform/win32/namedpipe.h"
#include "platform/win32/process.h"
#include "platform/win32/security.h"
#include "platform/win32/sharing.h"
#include "platform/win32/unicode.h"

using platform::FileHandleState;
using platform::Win32FromErrno;

namespace {

BOOL Fail(DWORD code)
{
    SetLastError(code);
    return FALSE;
}

// Works on the text alone: "/a/b" gives "/a", "/a" gives "/", and a name without a slash gives
// ".", so the result is a folder that stat can be asked about.
std::string ParentOf(const std::string& host)
{
    const std::size_t slash = host.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : host.substr(0, slash);
}

// ENOENT is "file not found" when the folder exists and "path not found"
// otherwise, as Windows tells them apart.
DWORD CodeOf(int err, const std::string& host)
{
    // With /data present and /data/x missing, the parent test succeeds and the code is
    // ERROR_FILE_NOT_FOUND; with /data itself missing it is ERROR_PATH_NOT_FOUND. The stat may
    // change errno, which is why the error is passed in by value.
    if (err == ENOENT) {
        struct stat st;
        return ::stat(ParentOf(host).c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? ERROR_FILE_NOT_FOUND
                                                                                : ERROR_PATH_NOT_FOUND;
    }
    if (err == EEXIST)
        return ERROR_ALREADY_EXISTS;
    return Win32FromErrno(err);
}

BOOL FailErrno(int err, const std::string& host) { return Fail(CodeOf(err, host)); }

bool Prepare(LPCWSTR name, std::string& host) { return platform::HostPathW(name, host); }

// The host path of a name and its entry (a link itself); false with the last error set.
bool EntryOf(LPCWSTR name, std::string& host, struct stat& ls)
{
    if (!Prepare(name, host))
        return false;
    if (::lstat(host.c_str(), &ls) == 0)
        return true;
    SetLastError(CodeOf(errno, host));
    return false;
}

// Only the owner's write bit of a regular file decides, not whether this process could write;
// directories, links and devices never count as read-only.
bool IsReadOnly(const struct stat& st) { return S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR); }

constexpr std::uint64_t kEpochAsFileTime = 116444736000000000ULL;  // 1970-01-01 in 100 ns since 1601

// Counts 100 ns units from 1601: 1 s and 500 ns after 1970 gives 116444736000000000 + 10000000 +
// 5. A negative tv_sec wraps in the unsigned arithmetic and the sum wraps back, so times between
// 1601 and 1970 convert as well.
FILETIME FileTimeOf(const struct timespec& t)
{
    const std::uint64_t v = kEpochAsFileTime + static_cast<std::uint64_t>(t.tv_sec) * 10000000ULL +
                            static_cast<std::uint64_t>(t.tv_nsec) / 100;
    return {static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)};
}

struct timespec TimespecOf(const FILETIME& f)
{
    const std::int64_t v =
        static_cast<std::int64_t>((std::uint64_t{f.dwHighDateTime} << 32 | f.dwLowDateTime) - kEpochAsFileTime);
    // Division truncates toward zero, but tv_nsec may not be negative. One unit before 1970, v =
    // -1, gives sec 0 and rem -1, which becomes sec -1 and rem 9999999, that is 999999900 ns.
    std::int64_t sec = v / 10000000, rem = v % 10000000;
    if (rem < 0) {
        rem += 10000000;
        --sec;
    }
    return {static_cast<time_t>(sec), static_cast<long>(rem * 100)};
}

// The attributes Windows reports for an entry: a link is a reparse point
// (a directory one when its target is a directory).
DWORD AttributesOf(const std::string& host, const struct stat& ls)
{
    if (S_ISLNK(ls.st_mode)) {
        struct stat ts;
        // stat follows the link, so a link whose target is missing counts as a non-directory. This
        // branch is the one place that uses host; FillFindIn passes an empty path for other
        // entries and depends on that.
        const bool dir = ::stat(host.c_str(), &ts) == 0 && S_ISDIR(ts.st_mode);
        return FILE_ATTRIBUTE_REPARSE_POINT | (dir ? FILE_ATTRIBUTE_DIRECTORY : 0);
    }
    if (S_ISDIR(ls.st_mode))
        return FILE_ATTRIBUTE_DIRECTORY;
    if (!S_ISREG(ls.st_mode))
        return FILE_ATTRIBUTE_SYSTEM;
    // Archive is on by default and off only for a file recorded as cleared, keyed by device and
    // inode, so the state does not depend on the name.
    const DWORD attributes = (IsReadOnly(ls) ? FILE_ATTRIBUTE_READONLY : 0) |
                             (platform::ArchiveCleared({ls.st_dev, ls.st_ino}) ? 0 : FILE_ATTRIBUTE_ARCHIVE);
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

void FillData(const std::string& host, const struct stat& ls, WIN32_FILE_ATTRIBUTE_DATA& d)
{
    d.dwFileAttributes = AttributesOf(host, ls);
    // A stat record has no birth time; the inode change time is given as the creation time, which
    // a chmod or rename may also move.
    d.ftCreationTime = FileTimeOf(ls.st_ctim);
    d.ftLastAccessTime = FileTimeOf(ls.st_atim);
    d.ftLastWriteTime = FileTimeOf(ls.st_mtim);
    const std::uint64_t size = static_cast<std::uint64_t>(ls.st_size);
    d.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    d.nFileSizeLow = static_cast<DWORD>(size);
}

// Turns the Win32 access and disposition into open flags, or -1 for a combination that is refused.
// GENERIC_READ with GENERIC_WRITE gives O_RDWR; access with neither read nor write bits still
// opens O_RDONLY, because open needs some mode. Truncating needs write access, so
// TRUNCATE_EXISTING without it is refused.
int OpenFlags(DWORD access, DWORD disposition, bool& writing)
{
    writing = access & (GENERIC_WRITE | FILE_APPEND_DATA);
    const bool reading = access & GENERIC_READ;
    int flags = O_CLOEXEC | (writing ? (reading ? O_RDWR : O_WRONLY) : O_RDONLY);
    switch (disposition) {
    case CREATE_NEW: return flags | O_CREAT | O_EXCL;
    case CREATE_ALWAYS: return flags | O_CREAT | O_TRUNC;
    case OPEN_EXISTING: return flags;
    case OPEN_ALWAYS: return flags | O_CREAT;
    case TRUNCATE_EXISTING: return writing ? flags | O_TRUNC : -1;
    default: return -1;
    }
}

HANDLE FailHandle(DWORD code)
{
    SetLastError(code);
    return INVALID_HANDLE_VALUE;
}

// A link opened as itself: a path descriptor that reads nothing.
HANDLE OpenLinkItself(const std::string& host)
{
    const int fd = ::open(host.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return FailErrno(errno, host), INVALID_HANDLE_VALUE;
    return platform::NewFileHandle(fd, {host, false, 0, {}});
}

platform::FileIdentity IdentityOf(const struct stat& st) { return {st.st_dev, st.st_ino}; }

// The result of DataUseOf and the callers' share masks go unchanged to the share table, which has
// constants of its own; if the values differed, opens would be checked against the wrong uses.
static_assert(FILE_SHARE_READ == platform::kShareRead && FILE_SHARE_WRITE == platform::kShareWrite &&
              FILE_SHARE_DELETE == platform::kShareDelete);

// What an open does with the file's data, as the share bits name it.
DWORD DataUseOf(DWORD access)
{
    DWORD uses = 0;
    if (access & (GENERIC_READ | FILE_READ_DATA | FILE_EXECUTE))
        uses |= FILE_SHARE_READ;
    if (access & (GENERIC_WRITE | FILE_WRITE_DATA | FILE_APPEND_DATA))
        uses |= FILE_SHARE_WRITE;
    if (access & DELETE)
        uses |= FILE_SHARE_DELETE;
    return uses;
}

// The handle of a file this open created: no other handle can have it open.
HANDLE NewFile(int fd, bool restricted, mode_t mode, DWORD access, DWORD share, FileHandleState state)
{
    // An access list is exact: the process's creation mask has no say in it.
    if (restricted && ::fchmod(fd, mode) != 0) {
        // Saved first, since close and unlink may overwrite errno. The file is removed again so
        // that none is left behind with a mode other than the descriptor asked for.
        const int err = errno;
        ::close(fd);
        ::unlink(state.hostPath.c_str());
        return FailErrno(err, state.hostPath), INVALID_HANDLE_VALUE;
    }
    platform::ShareCreated(fd, DataUseOf(access), share, &state.shareTicket);
    SetLastError(ERROR_SUCCESS);
    return platform::NewFileHandle(fd, std::move(state));
}

}  // namespace

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE)
{
    // Only a name that starts as a device name can be a pipe's; no other is
    // converted twice.
    if (name && name[0] && name[1] && name[2] == u'.') {
        // The units are tested in order, so a shorter name is not read past its terminator. An
        // empty result means the name is no pipe, and it goes on as a file path.
        const std::string pipe =
            platform::NamedPipeHostPath(platform::Utf16ToUtf8(std::u16string_view(name, platform::WideLength(name))));
        if (!pipe.empty())
            return platform::OpenNamedPipe(pipe, disposition);
    }
    std::string host;
    if (!Prepare(name, host))
        return INVALID_HANDLE_VALUE;
    bool writing = false;
    const int flags = OpenFlags(access, disposition, writing);
    if (flags < 0)
        return FailHandle(ERROR_INVALID_PARAMETER);

    unsigned ownerOnly = 0;
    const bool restricted = security && security->lpSecurityDescriptor &&
                            platform::ModeOfDescriptor(security->lpSecurityDescriptor, &ownerOnly);
    // A mode from the security descriptor wins over the read-only attribute, and NewFile later
    // applies it exactly. The 0444 and 0666 defaults stay subject to the process's creation mask.
    const mode_t mode = restricted ? ownerOnly : (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    const FileHandleState state{host, (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0, 0, true};
    // A new file needs no look first: the exclusive create itself tells
    // whether anything stands there, and only then is it looked at.
    if (disposition == CREATE_NEW) {
        const int fd = ::open(host.c_str(), flags, mode);
        if (fd >= 0)
            return NewFile(fd, restricted, mode, access, share, state);
        // On EEXIST the checks below pick the code, for example ERROR_ACCESS_DENIED for a
        // read-only file opened for writing and ERROR_FILE_EXISTS for an ordinary writable one. If
        // the entry has vanished by then, the second open still carries O_EXCL and may create it.
        if (errno != EEXIST)
            return FailErrno(errno, host), INVALID_HANDLE_VALUE;
    }

    struct stat ls;
    const bool exists = ::lstat(host.c_str(), &ls) == 0;
    if (exists && S_ISLNK(ls.st_mode) && (flagsAndAttributes & FILE_FLAG_OPEN_REPARSE_POINT))
        return OpenLinkItself(host);
    struct stat st;
    const bool target = exists && ::stat(host.c_str(), &st) == 0;
    if (target && S_ISDIR(st.st_mode) && (writing || !(flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS)))
        return FailHandle(ERROR_ACCESS_DENIED);
    if (target && writing && IsReadOnly(st))
        return FailHandle(ERROR_ACCESS_DENIED);
    if (target && disposition == CREATE_NEW)
        return FailHandle(ERROR_FILE_EXISTS);
    // An existing file is refused before the open can truncate it.
    FileHandleState opened = state;
    if (target && !platform::ShareOpen(IdentityOf(st), DataUseOf(access), share, &opened.shareTicket))
        return FailHandle(ERROR_SHARING_VIOLATION);

    const int fd = ::open(host.c_str(), flags, mode);
    if (fd < 0) {
        // The use was registered before the open, so a failed open must give the ticket back;
        // otherwise later opens of the file could be refused for a handle that does not exist.
        // Without a target the ticket is still 0.
        platform::ShareClose(opened.shareTicket);
        return FailErrno(errno, host), INVALID_HANDLE_VALUE;
    }
    if (!target)
        return NewFile(fd, restricted, mode, access, share, state);
    // Success also sets the last error: with OPEN_ALWAYS and CREATE_ALWAYS a caller learns from
    // ERROR_ALREADY_EXISTS that the file was there before.
    SetLastError(disposition == OPEN_ALWAYS || disposition == CREATE_ALWAYS ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    opened.regular = S_ISREG(st.st_mode);
    return platform::NewFileHandle(fd, std::move(opened));
}

namespace {

// Gives the descriptor only for handles that carry a file state, so other kinds of handle end in
// ERROR_INVALID_HANDLE. Callers test for a negative value and need set no error of their own.
int FileDescriptor(HANDLE file)
{
    const int fd = platform::FileStateOf(file) ? platform::DescriptorOf(file) : -1;
    if (fd < 0)
        SetLastError(ERROR_INVALID_HANDLE);
    return fd;
}

}  // namespace

BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size)
{
    const int fd = FileDescriptor(file);
    if (fd < 0)
        return FALSE;
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return Fail(Win32FromErrno(errno));
    size->QuadPart = S_ISREG(st.st_mode) ? st.st_size : 0;
    return TRUE;
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD method)
{
    const int fd = FileDescriptor(file);
    if (fd < 0)
        return FALSE;
    const int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : -1;
    if (whence < 0)
        return Fail(ERROR_INVALID_PARAMETER);
    const off_t at = ::lseek(fd, static_cast<off_t>(distance.QuadPart), whence);
    if (at < 0)
        return Fail(errno == EINVAL ? ERROR_NEGATIVE_SEEK : Win32FromErrno(errno));
    if (newPosition)
        newPosition->QuadPart = at;
    return TRUE;
}

BOOL SetEndOfFile(HANDLE file)
{
    const int fd = FileDescriptor(file);
    if (fd < 0)
        return FALSE;
    // Seeking by 0 from the current position just reads it; ftruncate then cuts or extends the
    // file to that length. At position 100, a 300-byte file shrinks to 100 and a 40-byte file
    // grows with zeros.
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at < 0 || ::ftruncate(fd, at) != 0)
        return Fail(errno == EBADF || errno == EINVAL ? ERROR_ACCESS_DENIED : Win32FromErrno(errno));
    platform::MarkWritten(fd);
    return TRUE;
}

BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* access, FILETIME* write)
{
    const int fd = FileDescriptor(file);
    if (fd < 0)
        return FALSE;
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return Fail(Win32FromErrno(errno));
    if (creation)
        *creation = FileTimeOf(st.st_ctim);
    if (access)
        *access = FileTimeOf(st.st_atim);
    if (write)
        *write = FileTimeOf(st.st_mtim);
    return TRUE;
}

BOOL SetFileTime(HANDLE file, const FILETIME*, const FILETIME* access, const FILETIME* write)
{
    const int fd = FileDescriptor(file);
    if (fd < 0)
        return FALSE;
    struct timespec times[2];
    // A null time means leave unchanged, which UTIME_OMIT expresses; a zero timespec would set
    // 1970 instead. The creation time is accepted and ignored, as futimens takes only access and
    // modification times.
    times[0] = access ? TimespecOf(*access) : timespec{0, UTIME_OMIT};
    times[1] = write ? TimespecOf(*write) : timespec{0, UTIME_OMIT};
    if (::futimens(fd, times) != 0)
        return Fail(Win32FromErrno(errno));
    return TRUE;
}

DWORD GetFinalPathNameByHandleW(HANDLE file, LPWSTR path, DWORD size, DWORD flags)
{
    const FileHandleState* state = platform::FileStateOf(file);
    if (!state) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (flags != (FILE_NAME_NORMALIZED | VOLUME_NAME_DOS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    char buf[PATH_MAX];
    if (!::realpath(state->hostPath.c_str(), buf)) {
        SetLastError(CodeOf(errno, state->hostPath));
        return 0;
    }
    const std::u16string wide = platform::AnsiToUtf16("\\\\?\\" + platform::WindowsPath(buf));
    // The terminator needs a place too: a 10-unit path with size 10 writes nothing and returns 11,
    // while size 11 copies it and returns 10. A caller tells the cases apart by comparing the
    // result with size.
    if (wide.size() >= size)
        return static_cast<DWORD>(wide.size() + 1);  // the size needed, terminator included
    std::memcpy(path, wide.data(), wide.size() * sizeof(WCHAR));
    path[wide.size()] = 0;
    return static_cast<DWORD>(wide.size());
}

namespace {

void PutWord(std::vector<BYTE>& b, std::size_t at, WORD v) { std::memcpy(b.data() + at, &v, sizeof v); }
void PutDword(std::vector<BYTE>& b, std::size_t at, DWORD v) { std::memcpy(b.data() + at, &v, sizeof v); }

// The symbolic-link reparse data of a link target: tag, data length, the
// substitute and print names (both the target), flags, then the names.
std::vector<BYTE> SymlinkReparseData(const std::string& hostTarget)
{
    const bool relative = hostTarget.empty() || hostTarget[0] != '/';
    std::string text = relative ? hostTarget : platform::WindowsPath(hostTarget);
    for (char& c : text)
        if (c == '/')
            c = '\\';
    const std::u16string name = platform::AnsiToUtf16(text);
    const WORD bytes = static_cast<WORD>(name.size() * sizeof(WCHAR));
    // 20 bytes of fixed fields, then the name twice. For the target a/b, 3 units make 6 bytes, so
    // the buffer is 32 bytes, the print name starts at offset 6 of the name area, and the data
    // length is 32 - 8 = 24, as it leaves out the 8-byte header.
    std::vector<BYTE> b(20 + 2 * std::size_t{bytes});
    PutDword(b, 0, IO_REPARSE_TAG_SYMLINK);
    PutWord(b, 4, static_cast<WORD>(b.size() - 8));
    PutWord(b, 8, 0);       // substitute name offset
    PutWord(b, 10, bytes);  // substitute name length
    PutWord(b, 12, bytes);  // print name offset
    PutWord(b, 14, bytes);  // print name length
    PutDword(b, 16, relative ? SYMLINK_FLAG_RELATIVE : 0);
    std::memcpy(b.data() + 20, name.data(), bytes);
    std::memcpy(b.data() + 20 + bytes, name.data(), bytes);
    return b;
}

}  // namespace

BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID, DWORD, LPVOID out, DWORD outSize, DWORD* returned,
                     OVERLAPPED* overlapped)
{
    const FileHandleState* state = platform::FileStateOf(device);
    if (!state)
        return Fail(ERROR_INVALID_HANDLE);
    if (code != FSCTL_GET_REPARSE_POINT || overlapped)
        return Fail(ERROR_INVALID_FUNCTION);
    std::vector<char> target(PATH_MAX + 1);
    // readlink works on the stored path rather than the descriptor; EINVAL is its answer for an
    // entry that is no link, hence ERROR_NOT_A_REPARSE_POINT.
    const ssize_t n = ::readlink(state->hostPath.c_str(), target.data(), target.size());
    if (n < 0)
        return Fail(errno == EINVAL ? ERROR_NOT_A_REPARSE_POINT : CodeOf(errno, state->hostPath));
    const std::vector<BYTE> data = SymlinkReparseData(std::string(target.data(), static_cast<std::size_t>(n)));
    if (data.size() > outSize)
        return Fail(ERROR_MORE_DATA);
    std::memcpy(out, data.data(), data.size());
    if (returned)
        *returned = static_cast<DWORD>(data.size());
    return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR name)
{
    std::string host;
    struct stat ls;
    if (!EntryOf(name, host, ls))
        return INVALID_FILE_ATTRIBUTES;
    return AttributesOf(host, ls);
}

BOOL GetFileAttributesExW(LPCWSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID info)
{
    if (level != GetFileExInfoStandard || !info)
        return Fail(ERROR_INVALID_PARAMETER);
    std::string host;
    struct stat ls;
    if (!EntryOf(name, host, ls))
        return FALSE;
    FillData(host, ls, *static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(info));
    return TRUE;
}

BOOL SetFileAttributesW(LPCWSTR name, DWORD attributes)
{
    std::string host;
    struct stat ls;
    if (!EntryOf(name, host, ls))
        return FALSE;
    // A link has no attribute of its own here; its target is never touched.
    if (S_ISLNK(ls.st_mode))
        return TRUE;
    if (S_ISREG(ls.st_mode))
        platform::SetArchive({ls.st_dev, ls.st_ino}, attributes & FILE_ATTRIBUTE_ARCHIVE);
    mode_t m = ls.st_mode & 07777;
    // Setting read-only clears the write bit for everybody, while clearing it restores only the
    // owner's: 0664 becomes 0444, and then 0644. IsReadOnly looks at that one bit, so both
    // directions read back as set.
    m = (attributes & FILE_ATTRIBUTE_READONLY) ? (m & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH)) : (m | S_IWUSR);
    if (::chmod(host.c_str(), m) != 0)
        return FailErrno(errno, host);
    return TRUE;
}

namespace {

// A search: the folder read as the entries are asked for (nothing held
// for a search of one name).
struct FindState {
    static constexpr std::uint32_t kMagic = 0x46494E44;  // "FIND"
    std::uint32_t magic = kMagic;
    DIR* dir = nullptr;
    std::string dirHost;
    std::string last;  // the pattern's last component

    ~FindState()
    {
        if (dir)
            ::closedir(dir);
    }
    // The next entry that matches; false at the end.
    bool Next(WIN32_FIND_DATAW& data);
};

FindState* FindOf(HANDLE h)
{
    auto* f = static_cast<FindState*>(h);
    return f && h != INVALID_HANDLE_VALUE && f->magic == FindState::kMagic ? f : nullptr;
}

// The name in the record's own buffer; false when it does not fit.
bool FillFindName(std::string_view name, WIN32_FIND_DATAW& d)
{
    // Plain ASCII is its own UTF-16, the common case, without a conversion.
    if (name.size() < MAX_PATH) {
        // A name below the limit leaves room for the terminator. The first byte of 0x80 or more
        // ends the loop, and the conversion below then writes the name again from the start.
        std::size_t i = 0;
        while (i < name.size() && static_cast<unsigned char>(name[i]) < 0x80) {
            d.cFileName[i] = static_cast<WCHAR>(name[i]);
            ++i;
        }
        if (i == name.size()) {
            d.cFileName[i] = 0;
            return true;
        }
    }
    const std::u16string wide = platform::AnsiToUtf16(name);
    if (wide.size() >= MAX_PATH)
        return false;
    std::memcpy(d.cFileName, wide.data(), wide.size() * sizeof(WCHAR));
    d.cFileName[wide.size()] = 0;
    return true;
}

bool FillFind(const std::string& host, std::string_view name, const struct stat& ls, WIN32_FIND_DATAW& d)
{
    if (!FillFindName(name, d))
        return false;
    // Every field but the name's unused tail, which Windows leaves as it is:
    // clearing the whole record costs more than the rest of an entry.
    d.dwReserved1 = 0;
    std::memset(d.cAlternateFileName, 0, sizeof d.cAlternateFileName);
    WIN32_FILE_ATTRIBUTE_DATA a;
    FillData(host, ls, a);
    d.dwFileAttributes = a.dwFileAttributes;
    d.ftCreationTime = a.ftCreationTime;
    d.ftLastAccessTime = a.ftLastAccessTime;
    d.ftLastWriteTime = a.ftLastWriteTime;
    d.nFileSizeHigh = a.nFileSizeHigh;
    d.nFileSizeLow = a.nFileSizeLow;
    d.dwReserved0 = S_ISLNK(ls.st_mode) ? IO_REPARSE_TAG_SYMLINK : 0;
    return true;
}

bool FillFind(const std::string& host, std::string_view name, WIN32_FIND_DATAW& d)
{
    struct stat ls;
    return ::lstat(host.c_str(), &ls) == 0 && FillFind(host, name, ls, d);
}

// An entry of a folder being listed, looked at beside the folder as Windows
// reads it from the folder itself; the path is made only for a link.
bool FillFindIn(DIR* dir, const std::string& dirHost, const char* name, WIN32_FIND_DATAW& d)
{
    struct stat ls;
    // AT_SYMLINK_NOFOLLOW describes the link itself. An entry deleted since readdir returned it
    // fails here, and Next then goes on to the following one.
    if (::fstatat(::dirfd(dir), name, &ls, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    const std::string child = S_ISLNK(ls.st_mode) ? (dirHost == "/" ? "/" : dirHost + "/") + name : std::string();
    return FillFind(child, name, ls, d);
}

bool FindState::Next(WIN32_FIND_DATAW& data)
{
    if (!dir)
        return false;
    // "*", the whole folder, is what a listing asks for: no match to make.
    const bool all = last == "*";
    // The stream's position is the search state, so each call resumes behind the last entry
    // returned. With flags 0, fnmatch lets * match a leading dot, so hidden names as well as . and
    // .. can be listed.
    while (const struct dirent* ent = ::readdir(dir))
        if ((all || ::fnmatch(last.c_str(), ent->d_name, 0) == 0) && FillFindIn(dir, dirHost, ent->d_name, data))
            return true;
    return false;
}

bool HasWildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

}  // namespace

HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data)
{
    if (!pattern || !data)
        return FailHandle(ERROR_INVALID_PARAMETER);
    // The pattern's last component is matched, not mapped: split it off first.
    const std::string text = platform::Utf16ToAnsi(std::u16string_view(pattern, platform::WideLength(pattern)));
    const std::size_t sep = text.find_last_of("\\/");
    const std::string last = sep == std::string::npos ? text : text.substr(sep + 1);
    // The separator stays with the folder: for C:\* the folder is C:\, the root, and not C:, the
    // drive's current folder. A bare pattern searches the current folder through a dot.
    std::string dirText = sep == std::string::npos ? "." : text.substr(0, sep + 1);
    if (!HasWildcard(last)) {
        std::string host;
        if (!platform::HostPath(text, host))
            return INVALID_HANDLE_VALUE;
        const std::size_t slash = host.find_last_of('/');
        if (!FillFind(host, slash == std::string::npos ? host : host.substr(slash + 1), *data))
            return FailHandle(CodeOf(errno, host));
        // This search holds no folder, so the first FindNextFileW ends it with
        // ERROR_NO_MORE_FILES.
        return new FindState;
    }
    std::string dirHost;
    if (!platform::HostPath(dirText, dirHost))
        return INVALID_HANDLE_VALUE;
    DIR* d = ::opendir(dirHost.c_str());
    if (!d)  // the folder of the pattern is the path
        return FailHandle(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : CodeOf(errno, dirHost));
    auto* f = new FindState;
    f->dir = d;
    f->dirHost = dirHost;
    f->last = last;
    // The first match is read before the handle is given out, so a search without any match fails
    // here; deleting f also closes the folder.
    if (!f->Next(*data)) {
        delete f;
        return FailHandle(ERROR_FILE_NOT_FOUND);
    }
    return f;
}

BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data)
{
    FindState* f = FindOf(find);
    if (!f)
        return Fail(ERROR_INVALID_HANDLE);
    if (!f->Next(*data))
        return Fail(ERROR_NO_MORE_FILES);
    return TRUE;
}

BOOL FindClose(HANDLE find)
{
    FindState* f = FindOf(find);
    if (!f)
        return Fail(ERROR_INVALID_HANDLE);
    f->magic = 0;
    delete f;
    return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR name, SECURITY_ATTRIBUTES*)
{
    std::string host;
    if (!Prepare(name, host))
        return FALSE;
    if (::mkdir(host.c_str(), 0777) != 0)
        return FailErrno(errno, host);
    return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR name)
{
    std::string host;
    if (!Prepare(name, host))
        return FALSE;
    struct stat ls;
    const bool link = ::lstat(host.c_str(), &ls) == 0 && S_ISLNK(ls.st_mode);
    // rmdir refuses a symbolic link, even one to a directory, so a link is unlinked and its target
    // stays. ENOTDIR is given as ERROR_DIRECTORY, the code for a name that is no folder.
    if ((link ? ::unlink(host.c_str()) : ::rmdir(host.c_str())) != 0)
        return Fail(errno == ENOTDIR ? ERROR_DIRECTORY : CodeOf(errno, host));
    return TRUE;
}

BOOL DeleteFileW(LPCWSTR name)
{
    std::string host;
    struct stat ls;
    if (!EntryOf(name, host, ls))
        return FALSE;
    // A link (also one to a directory) goes as a link, never its target.
    if (S_ISDIR(ls.st_mode) || IsReadOnly(ls))
        return Fail(ERROR_ACCESS_DENIED);
    // The host would unlink a read-only or open file if the folder is writable, so both refusals
    // have to be made here, the second by asking the share table.
    if (!platform::ShareAllowsDelete(IdentityOf(ls)))
        return Fail(ERROR_SHARING_VIOLATION);
    if (::unlink(host.c_str()) != 0)
        return FailErrno(errno, host);
    return TRUE;
}

namespace {

// Returns 0 or an errno value. write may take fewer bytes than offered, so the loop advances by
// what was taken: of 65536 bytes with 40000 written, 25536 remain. A result of 0 ends as EIO,
// since repeating it could loop forever.
int WriteAll(int fd, const char* p, std::size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return w < 0 ? errno : EIO;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return 0;
}

int CopyContent(int in, int out)
{
    std::vector<char> buf(65536);
    for (;;) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : 0;
        if (const int err = WriteAll(out, buf.data(), static_cast<std::size_t>(n)))
            return err;
    }
}

// Copies a file to a new name on another file system, keeping its mode and
// modification time, then removes the source.
BOOL MoveAcross(const std::string& from, const std::string& to, bool replace)
{
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0)
        return FailErrno(errno, from);
    if (!S_ISREG(st.st_mode))
        return Fail(ERROR_NOT_SAME_DEVICE);
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return FailErrno(errno, from);
    // O_EXCL keeps the promise not to replace a file that has appeared at the target meanwhile;
    // with replace, O_TRUNC drops the old content.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL), st.st_mode & 07777);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        return FailErrno(err, to);
    }
    int err = CopyContent(in, out);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    // Times go on after the content, because writing would move the modification time again.
    // fchmod repeats the mode because the creation mask may have removed bits at the open.
    if (!err && (::futimens(out, times) != 0 || ::fchmod(out, st.st_mode & 07777) != 0))
        err = errno;
    ::close(in);
    // Delayed write errors can surface at close, so its result counts, but an earlier error is
    // kept. The source is unlinked only after this succeeds.
    if (::close(out) != 0 && !err)
        err = errno;
    if (err) {
        ::unlink(to.c_str());
        return Fail(Win32FromErrno(err));
    }
    ::unlink(from.c_str());
    return TRUE;
}

// A rename that never replaces: RENAME_NOREPLACE, or where the file system
// lacks it, link and unlink for files and a test just before the rename for
// directories. 0 or an errno value.
int RenameNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // These two values are taken to mean that the kernel or file system lacks the flag; any other,
    // such as EEXIST, is the real result of the move.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    struct stat st;
    if (::lstat(from.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        // link fails with EEXIST when the target is there, so test and creation are one step. A
        // directory cannot be hard-linked and takes the path below.
        if (::link(from.c_str(), to.c_str()) != 0)
            return errno;
        ::unlink(from.c_str());
        return 0;
    }
    if (::lstat(to.c_str(), &st) == 0)
        return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags)
{
    std::string hf, ht;
    if (!Prepare(from, hf) || !platform::HostPathW(to, ht))
        return FALSE;
    const bool replace = flags & MOVEFILE_REPLACE_EXISTING;
    struct stat source;
    const bool sourceExists = ::lstat(hf.c_str(), &source) == 0;
    // A rename takes the name away much like a deletion, so the handles open on the source must
    // permit it.
    if (sourceExists && !platform::ShareAllowsDelete(IdentityOf(source)))
        return Fail(ERROR_SHARING_VIOLATION);
    const int err = replace ? (::rename(hf.c_str(), ht.c_str()) == 0 ? 0 : errno) : RenameNoReplace(hf, ht);
    if (!err)
        return TRUE;
    if (err == EXDEV && (flags & MOVEFILE_COPY_ALLOWED))
        return MoveAcross(hf, ht, replace);
    // A missing name is the target's folder when the source is there.
    return FailErrno(err, err == EEXIST || (err == ENOENT && sourceExists) ? ht : hf);
}

BOOL CreateSymbolicLinkW(LPCWSTR link, LPCWSTR target, DWORD)
{
    std::string host;
    if (!Prepare(link, host))
        return FALSE;
    if (!target)
        return Fail(ERROR_INVALID_PARAMETER);
    std::string t = platform::Utf16ToAnsi(std::u16string_view(target, platform::WideLength(target)));
    // A drive letter or a leading separator makes the target absolute, and it is mapped to a host
    // path. A relative one is resolved from the link's folder, so only its separators change:
    // ..\lib\x becomes ../lib/x.
    const bool absolute = (t.size() >= 2 && t[1] == ':') || (!t.empty() && (t[0] == '\\' || t[0] == '/'));
    std::string hostTarget;
    if (absolute) {
        if (!platform::HostPath(t, hostTarget))
            return FALSE;
    } else {
        hostTarget = t;
        for (char& c : hostTarget)
            if (c == '\\')
                c = '/';
    }
    if (::symlink(hostTarget.c_str(), host.c_str()) != 0)
        return FailErrno(errno, host);
    return TRUE;
}

namespace {

// Guards the lock lists of file handles.
std::mutex lockBook;

// The range of a lock call as a lock record; false when it cannot be one.

bool RangeOf(HANDLE file, DWORD reserved, DWORD bytesLow, DWORD bytesHigh, const OVERLAPPED* overlapped, int& fd,
             struct flock& fl)
{
    fd = platform::DescriptorOf(file);
    if (fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (reserved || !overlapped) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const uint64_t start = (uint64_t{overlapped->OffsetHigh} << 32) | overlapped->Offset;
    const uint64_t length = (uint64_t{bytesHigh} << 32) | bytesLow;
    // Ranges past what the host can express are refused, not cut short.
    if (length == 0 || start > uint64_t{INT64_MAX} || length - 1 > uint64_t{INT64_MAX} - start) {
        // The end is tested by subtraction because start + length could wrap in 64 bits. With
        // start at INT64_MAX a length of 1 passes, as 0 > 0 is false, and a length of 2 is
        // refused. A zero length is refused because the host reads l_len 0 as everything up to the
        // end of the file.
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    fl = {};
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(start);
    fl.l_len = static_cast<off_t>(length);
    return true;
}

}  // namespace

BOOL LockFileEx(HANDLE file, DWORD flags, DWORD reserved, DWORD bytesLow, DWORD bytesHigh, OVERLAPPED* overlapped)
{
    int fd = -1;
    struct flock fl;
    if (!RangeOf(file, reserved, bytesLow, bytesHigh, overlapped, fd, fl))
        return FALSE;
    if (platform::FaultFires("LockFileEx", ""))
        return FALSE;
    const bool exclusive = flags & LOCKFILE_EXCLUSIVE_LOCK;
    fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
    // Open file description locks belong to the open, not the process, so two handles in one
    // process can exclude each other, as with Windows.
    const int cmd = (flags & LOCKFILE_FAIL_IMMEDIATELY) ? F_OFD_SETLK : F_OFD_SETLKW;
    while (::fcntl(fd, cmd, &fl) != 0) {
        if (errno == EINTR && cmd == F_OFD_SETLKW)
            continue;
        SetLastError(errno == EAGAIN || errno == EACCES ? ERROR_LOCK_VIOLATION : Win32FromErrno(errno));
        return FALSE;
    }
    if (platform::FileHandleState* state = platform::FileStateOf(file)) {
        // The mutex is taken after the lock is granted, since the wait may last until another
        // handle's UnlockFileEx, which needs this mutex.
        std::lock_guard<std::mutex> hold(lockBook);
        state->locks.push_back({uint64_t(fl.l_start), uint64_t(fl.l_len), exclusive});
    }
    return TRUE;
}

BOOL UnlockFileEx(HANDLE file, DWORD reserved, DWORD bytesLow, DWORD bytesHigh, OVERLAPPED* overlapped)
{
    int fd = -1;
    struct flock fl;
    if (!RangeOf(file, reserved, bytesLow, bytesHigh, overlapped, fd, fl))
        return FALSE;
    platform::FileHandleState* state = platform::FileStateOf(file);
    if (!state) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> hold(lockBook);
    auto& locks = state->locks;
    // The host keeps one lock per range, so a range locked twice goes at once.
    const auto held = std::remove_if(locks.begin(), locks.end(), [&](const auto& r) {
        // Windows unlocks only a range that was locked exactly so: with 0 to 99 locked, unlocking
        // 0 to 49 gives ERROR_NOT_LOCKED, though the host would have split the lock.
        return r.start == uint64_t(fl.l_start) && r.length == uint64_t(fl.l_len);
    });
    if (held == locks.end()) {
        SetLastError(ERROR_NOT_LOCKED);
        return FALSE;
    }
    fl.l_type = F_UNLCK;
    if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
        platform::SetLastErrorFromErrno(errno);
        return FALSE;
    }
    locks.erase(held, locks.end());
    // The host merged overlapping ranges of this handle: what it still holds there is taken again.
    for (const auto& r : locks) {
        // Half-open ranges overlap when each starts before the other ends. With 100 bytes locked
        // at 0 and 100 at 50, unlocking the first also frees bytes 50 to 99 on the host, so the
        // second is set again over its full range, in its own mode.
        if (r.start < uint64_t(fl.l_start + fl.l_len) && uint64_t(fl.l_start) < r.start + r.length) {
            struct flock again = {};
            again.l_whence = SEEK_SET;
            again.l_start = off_t(r.start);
            again.l_len = off_t(r.length);
            again.l_type = r.exclusive ? F_WRLCK : F_RDLCK;
            ::fcntl(fd, F_OFD_SETLK, &again);
        }
    }
    return TRUE;
}
