// The file primitives over the Win32 file calls. Paths arrive in Windows form
// in the file's path charset and reach the wide calls as UTF-16: read as
// UTF-8 for a Unicode path, in the ANSI code page otherwise.
#include "support/files/fileprim.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/win32/faults.h"
#include "platform/win32/fileapi.h"
#include "platform/win32/process.h"  // _get_osfhandle
#include "platform/win32/sysinfo.h"
#include "platform/win32/unicode.h"
#include "support/files/fileprimpath.h"
#include "support/files/osversion.h"
#include "support/files/pathsys.h"
#include "support/base/strarray.h"
#include "support/base/strbuf.h"
#include "support/base/tunables.h"

namespace {

// Set when the last path conversion failed because a Unicode path was not
// valid UTF-8; the open retry reads it to decide on the ANSI form.
thread_local bool conversionFailed = false;

// Relative means neither a leading separator nor a drive colon. An empty path counts as relative,
// and "C:x" counts as absolute.
bool IsRelative(const StrPtr& p)
{
    if (!p.Length())
        return true;
    if (IsPathSeparator(p[0]))
        return false;
    return !(p.Length() > 1 && p[1] == ':');
}

// A Unicode path or any path flag selects the wide route; a path with neither takes the narrow one
// with its 260-byte limit.
bool Wide(bool unicode, int pathFlags) { return unicode || pathFlags; }

// Step 1 of the wide conversion: the text the wide call receives.
std::string WideText(const StrPtr& path, int pathFlags)
{
    std::string text;
    if (pathFlags & PF_LONG) {
        text = (pathFlags & PF_UNC) ? "\\\\?\\UNC" : "\\\\?\\";
        if (IsRelative(path)) {
            PathNT joined;
            std::string cwd = CurrentDirectoryText();
            // A prefixed path cannot be relative, so it is first joined to the current directory.
            joined.JoinCanonical(StrPtr(cwd.data(), static_cast<int>(cwd.size())), path);
            text.append(joined.Text(), joined.Length());
        } else if (pathFlags & PF_UNC) {
            // One of the two leading separators is dropped because the prefix ends without one:
            // "\\srv\share\x" becomes "\\?\UNC\srv\share\x".
            text.append(path.Text() + 1, path.Length() - 1);
        } else {
            text.append(path.Text(), path.Length());
        }
        std::replace(text.begin(), text.end(), '/', '\\');
    } else {
        text.assign(path.Text(), path.Length());
    }
    return text;
}

WideString AnsiToWide(std::string_view s)
{
    WideString w;
    if (s.empty())
        return w;
    // Every UTF-16 unit comes from at least one byte, so one call with room
    // for as many units as bytes converts without asking the size first.
    w.resize(s.size());
    const int units = MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), w.data(),
                                          static_cast<int>(w.size()));
    // Cuts the string to the units really produced; a failed conversion leaves it empty.
    w.resize(static_cast<std::size_t>(units > 0 ? units : 0));
    return w;
}

std::string WideToAnsi(WideView w)
{
    std::string s;
    if (w.empty())
        return s;
    // ASCII is the same bytes in every ANSI code page: a name, as most are,
    // needs no converter call.
    if (std::all_of(w.begin(), w.end(), [](WCHAR c) { return static_cast<uint32_t>(c) < 0x80; }))
        return std::string(w.begin(), w.end());
    // The first call measures and the second fills. If measuring fails, the result is an empty
    // string.
    const int bytes = WideCharToMultiByte(CP_ACP, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    s.resize(static_cast<std::size_t>(bytes > 0 ? bytes : 0));
    if (bytes > 0)
        WideCharToMultiByte(CP_ACP, 0, w.data(), static_cast<int>(w.size()), s.data(), bytes, nullptr, nullptr);
    return s;
}

// The UTF-16 form of a path text: strict UTF-8 for a Unicode path (false
// with conversionFailed set), the ANSI code page otherwise.
bool ToPathWide(const std::string& text, int pathFlags, WideString& out)
{
    // Reset on every conversion, so the flag tells of the latest one on this thread and a stale
    // failure cannot set off the ANSI retry.
    conversionFailed = false;
    // Windows names end at a NUL: one inside the text would cut the name short.
    if (text.find('\0') != std::string::npos) {
        // The flag stays false here: reading the same text in the ANSI code page would not remove
        // the NUL, so OpenOsFileRetry makes no second attempt.
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    if (!(pathFlags & PF_UNICODE)) {
        out = AnsiToWide(text);
        return true;
    }
    if (!ToWide(text, out)) {
        conversionFailed = true;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    return true;
}

}  // namespace

namespace fileprim {

// Single entry to both routes. The narrow one drops the flags, reads the path in the ANSI code
// page and refuses more than 260 bytes; the wide one builds the prefixed text first. On false the
// last error is set and out must not be used.
bool Resolve(const StrPtr& path, int pathFlags, bool wide, WideString& out)
{
    if (!wide) {
        if (path.Length() > 260) {
            SetLastError(ERROR_BUFFER_OVERFLOW);
            return false;
        }
        return ToPathWide(std::string(path.Text(), path.Length()), 0, out);
    }
    return ToPathWide(WideText(path, pathFlags), pathFlags, out);
}

// When this returns true, the calling primitive reports failure before it touches the file system.
bool Fault(const char* call, const StrPtr& path)
{
    return platform::FaultFires(call, std::string_view(path.Text(), path.Length()));
}

}  // namespace fileprim

using namespace fileprim;

namespace {

// The wide path for a primitive called with a path charset test and flags.
bool WideFor(const StrPtr& path, bool unicode, int pathFlags, WideString& out)
{
    // Folds the separate unicode argument into the flags, since Resolve looks at PF_UNICODE alone
    // to choose the encoding.
    return Resolve(path, pathFlags | (unicode ? PF_UNICODE : 0), Wide(unicode, pathFlags), out);
}

constexpr int64_t kEpochAsFileTime = 116444736000000000LL;  // 1970-01-01 in 100 ns since 1601

FILETIME FileTimeOf(int64_t seconds, int milliseconds)
{
    // The sum would overflow or go negative outside this range. One second and 5 ms after 1970
    // gives 116444736000000000 + 10000000 + 50000 = 116444736010050000.
    assert(FileTimeHolds(seconds) && milliseconds >= 0 && milliseconds < 1000 && "checked by the callers");
    const uint64_t v = static_cast<uint64_t>(kEpochAsFileTime + seconds * 10000000LL + milliseconds * 10000LL);
    return {static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)};
}

bool Seek(HANDLE h, int64_t offset, DWORD method)
{
    LARGE_INTEGER at;
    at.QuadPart = offset;
    return SetFilePointerEx(h, at, nullptr, method);
}

}  // namespace

std::string CurrentDirectoryText()
{
    // With no buffer the call returns the size including the closing NUL; on success the second
    // call returns the length without it. A result not below units therefore means failure or a
    // directory that has grown since, and the text comes back empty.
    const DWORD units = GetCurrentDirectoryW(0, nullptr);
    WideString w(units, 0);
    const DWORD got = units ? GetCurrentDirectoryW(units, w.data()) : 0;
    w.resize(got < units ? got : 0);
    return FromWide(w);
}

bool FileTimeHolds(int64_t seconds)
{
    // 100 ns steps since 1601, counted in a signed 64-bit value; the last
    // second leaves room for its milliseconds.
    constexpr int64_t steps = 10000000;
    // Works out to -11644473600, the start of 1601, and the last second to 910692730084.
    // FileTimeOf relies on this range, so a caller has to test a time here first.
    constexpr int64_t first = -kEpochAsFileTime / steps;
    constexpr int64_t last = (INT64_MAX - kEpochAsFileTime) / steps - 1;
    return seconds >= first && seconds <= last;
}

int64_t FileTimeToEpoch(const FILETIME& t, int* milliseconds)
{
    const int64_t v = static_cast<int64_t>((uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime) - kEpochAsFileTime;
    int64_t seconds = v / 10000000, rest = v % 10000000;
    // Division rounds toward zero, which is wrong before 1970. One step of 100 ns before the epoch
    // gives seconds 0 and rest -1; the correction makes that -1 and 9999999, so the milliseconds
    // are 999 and not negative.
    if (rest < 0) {
        rest += 10000000;
        --seconds;
    }
    if (milliseconds)
        *milliseconds = static_cast<int>(rest / 10000);
    return seconds;
}

// The caller owns the returned array and frees it with delete[]; null means the text was not valid
// UTF-8. A NUL inside the path is not looked for here, so StatPath tests for it before the call.
WCHAR* PathToWide(const StrPtr& path, int pathFlags, int* length)
{
    std::string text = WideText(path, pathFlags);
    WideString w;
    if (pathFlags & PF_UNICODE) {
        if (!ToWide(text, w)) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return nullptr;
        }
    } else {
        w = AnsiToWide(text);
    }
    WCHAR* out = new WCHAR[w.size() + 1];
    std::copy(w.begin(), w.end(), out);
    out[w.size()] = 0;
    // The two encodings count differently: a name of 10 units gives 20 for a Unicode path, which
    // is its bytes, and 11 otherwise, which is its units with the NUL. Callers compare this number
    // with 520.
    if (length)
        *length = (pathFlags & PF_UNICODE) ? static_cast<int>(w.size() * 2) : static_cast<int>(w.size() + 1);
    return out;
}

namespace {

// Drops a trailing Ctrl-Z from a text-mode file opened for reading and writing.
bool DropCtrlZ(HANDLE h)
{
    // Needs a handle open for both reading and writing. One trailing byte at most is removed: a
    // file of 5 bytes ending in 0x1A is cut to 4.
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h, &size))
        return false;
    if (size.QuadPart > 0) {
        char last = 0;
        DWORD got = 0;
        if (!Seek(h, size.QuadPart - 1, FILE_BEGIN) || !ReadFile(h, &last, 1, &got, nullptr) || got != 1)
            return false;
        if (last == 0x1A && (!Seek(h, size.QuadPart - 1, FILE_BEGIN) || !SetEndOfFile(h)))
            return false;
    }
    // The probe moved the file position, so it goes back to the start; an empty file takes this
    // step too.
    return Seek(h, 0, FILE_BEGIN);
}

// The creation disposition of the create, truncate and exclusive bits.
DWORD DispositionOf(int openFlags)
{
    // Exclusive has an effect only together with create, and then it wins over truncate:
    // CREATE_NEW fails if the file exists. Truncate without create needs an existing file.
    const bool create = openFlags & OSF_CREAT, trunc = openFlags & OSF_TRUNC, excl = openFlags & OSF_EXCL;
    if (create && excl)
        return CREATE_NEW;
    if (create)
        return trunc ? CREATE_ALWAYS : OPEN_ALWAYS;
    return trunc ? TRUNCATE_EXISTING : OPEN_EXISTING;
}

DWORD FlagsAndAttributesOf(int openFlags, int permMode)
{
    DWORD flags = FILE_ATTRIBUTE_NORMAL;
    // Windows keeps just the owner's write bit, as the read-only attribute. Mode 0444 creates a
    // read-only file; 0666 under a umask of 022 keeps 0200 and stays writable. The handle from the
    // creating call can still write.
    if ((openFlags & OSF_CREAT) && !((permMode & ~ProcessUmask()) & 0200))
        flags = FILE_ATTRIBUTE_READONLY;
    if (openFlags & OSF_TEMPORARY)
        flags |= FILE_FLAG_DELETE_ON_CLOSE;
    if (openFlags & OSF_SHORT_LIVED)
        flags |= FILE_ATTRIBUTE_TEMPORARY;
    // Windows gives out a handle to a directory only with this flag.
    if (openFlags & OSF_OBTAIN_DIR)
        flags |= FILE_FLAG_BACKUP_SEMANTICS;
    // The two hints exclude each other; sequential wins when both bits are set.
    if (openFlags & OSF_SEQUENTIAL)
        flags |= FILE_FLAG_SEQUENTIAL_SCAN;
    else if (openFlags & OSF_RANDOM)
        flags |= FILE_FLAG_RANDOM_ACCESS;
    return flags;
}

}  // namespace

HANDLE CreateOsFile(const StrPtr& path, int openFlags, int permMode, int pathFlags)
{
    // The wide call always runs: the path is converted whatever its form.
    WideString w;
    if (!ToPathWide(WideText(path, pathFlags), pathFlags, w))
        return INVALID_HANDLE_VALUE;
    // Counts as PathToWide does. Without PF_LONG the limit of 520 lets through 260 units of a
    // Unicode path, or 519 units and the NUL of an ANSI one.
    const std::size_t length = (pathFlags & PF_UNICODE) ? w.size() * 2 : w.size() + 1;
    if (!(pathFlags & PF_LONG) && length > 520) {
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return INVALID_HANDLE_VALUE;
    }

    DWORD access = 0;
    switch (openFlags & 3) {
    case OSF_RDONLY: access = GENERIC_READ; break;
    // Appending asks for read access as well, so a text file opened this way passes the readWrite
    // test below and DropCtrlZ can read its last byte. New text then does not land behind an old
    // Ctrl-Z.
    case OSF_WRONLY: access = GENERIC_WRITE | ((openFlags & OSF_APPEND) ? GENERIC_READ : 0); break;
    case OSF_RDWR: access = GENERIC_READ | GENERIC_WRITE; break;
    default: SetLastError(ERROR_BAD_ARGUMENTS); return INVALID_HANDLE_VALUE;
    }
    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    // Deleting on close needs DELETE access, and later opens of the file succeed only if they
    // share deletion in turn.
    if (openFlags & OSF_TEMPORARY) {
        access |= DELETE;
        share |= FILE_SHARE_DELETE;
    }
    const DWORD disposition = DispositionOf(openFlags);
    const DWORD flags = FlagsAndAttributesOf(openFlags, permMode);

    for (int attempt = 0; attempt < 2; ++attempt) {
        HANDLE h = Fault("CreateOsFile", path)
                       ? INVALID_HANDLE_VALUE
                       : CreateFileW(w.c_str(), access, share, nullptr, disposition, flags, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            // A sharing violation is retried once with delete sharing added.
            if (GetLastError() == ERROR_SHARING_VIOLATION && attempt == 0) {
                // An open is refused when its share mode leaves out an access that another handle
                // already holds. If that access is DELETE, the wider share mode lets the second
                // attempt through; a second violation is returned to the caller.
                share |= FILE_SHARE_DELETE;
                if (access & GENERIC_WRITE)
                    access |= DELETE;
                continue;
            }
            return INVALID_HANDLE_VALUE;
        }
        const bool readWrite = (access & GENERIC_READ) && (access & GENERIC_WRITE);
        if (!(openFlags & OSF_BINARY) && readWrite && !DropCtrlZ(h)) {
            // CloseHandle may change the last error, so the code of the real failure is saved and
            // put back.
            const DWORD code = GetLastError();
            CloseHandle(h);
            SetLastError(code);
            return INVALID_HANDLE_VALUE;
        }
        return h;
    }
    return INVALID_HANDLE_VALUE;
}

HANDLE OpenOsFileRetry(const StrPtr& path, int openFlags, int permMode, bool unicode, int pathFlags)
{
    if (unicode)
        pathFlags |= PF_UNICODE;
    // The flag tested next belongs to this call. A missing file or a denied access leaves it
    // false, so such failures come back at once without a second open.
    HANDLE h = CreateOsFile(path, openFlags, permMode, pathFlags);
    // Read the path in the ANSI code page only when it was not valid UTF-8.
    if (h == INVALID_HANDLE_VALUE && conversionFailed && (pathFlags & PF_UNICODE))
        h = CreateOsFile(path, openFlags, permMode, pathFlags & ~PF_UNICODE);
    return h;
}

namespace {

OsFileHandle* NewRecord(HANDLE h, int openFlags, int state)
{
    auto* r = new OsFileHandle;
    r->handle = h;
    r->openFlags = openFlags;
    // Bit 0x1 marks a handle the record does not own; CloseOsFile then leaves it open.
    r->state = state;
    // Only text mode needs a buffer, for the line-end conversion in WriteOsFile. A binary record
    // goes without one, so code that uses the buffer must test OSF_BINARY first.
    if (!(openFlags & OSF_BINARY)) {
        r->bufferSize = 2 * Tunables::Get(TUN_FILESYS_BUFSIZE);
        r->buffer = new char[r->bufferSize];
        r->readCursor = r->buffer;
    }
    return r;
}

}  // namespace

// Returns null on failure, with the reason in the last error. A record that is returned must go to
// CloseOsFile, which frees it along with its buffer.
OsFileHandle* OpenOsFile(const StrPtr& path, int openFlags, int permMode, bool unicode, int pathFlags)
{
    HANDLE h = OpenOsFileRetry(path, openFlags, permMode, unicode, pathFlags);
    if (h == INVALID_HANDLE_VALUE)
        return nullptr;
    return NewRecord(h, openFlags, 0);
}

OsFileHandle* OpenStdStream(int fd, int openFlags)
{
    // The handle is borrowed from the C run time and must outlive the record. Descriptors other
    // than 0, 1 and 2 are refused.
    const HANDLE h = fd >= 0 && fd <= 2 ? reinterpret_cast<HANDLE>(_get_osfhandle(fd)) : INVALID_HANDLE_VALUE;
    if (h == INVALID_HANDLE_VALUE || !h) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return NewRecord(h, openFlags, 0x1);
}

int CloseOsFile(OsFileHandle* h)
{
    if (!h)
        return 0;
    // A standard stream stays open for the rest of the process, while its record and buffer are
    // freed either way. The pointer is dead after this call; null is accepted and does nothing.
    if (!(h->state & 0x1) && h->handle != INVALID_HANDLE_VALUE)
        CloseHandle(h->handle);
    h->handle = INVALID_HANDLE_VALUE;
    delete[] h->buffer;
    delete h;
    return 0;
}

namespace {

// Writes all of buf; the count written, -1 when nothing was.
long WriteAll(HANDLE h, const char* buf, std::size_t len)
{
    DWORD written = 0;
    // A failed call that still moved some bytes is reported as a short write, so the caller has to
    // compare the count with the length it asked for.
    if (!WriteFile(h, buf, static_cast<DWORD>(len), &written, nullptr) && !written)
        return -1;
    return static_cast<long>(written);
}

}  // namespace

int WriteOsFile(OsFileHandle* h, const char* buf, unsigned len)
{
    if (!h) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    if (!len)
        return 0;
    // Seeks before every write and not just at the open, so that text goes to the current end even
    // if the position was moved or the file has grown.
    if ((h->openFlags & OSF_APPEND) && !Seek(h->handle, 0, FILE_END))
        return -1;
    if (h->openFlags & OSF_BINARY)
        return static_cast<int>(WriteAll(h->handle, buf, len));

    // Text mode: every LF goes out as CR LF; the count excludes the CRs added.
    unsigned in = 0;
    long total = 0;
    const int room = h->bufferSize - 1;
    while (in < len) {
        int n = 0;
        unsigned start = in;
        while (in < len && n < room) {
            if (buf[in] == '\n') {
                // A CR and its LF go into the same load: if both do not fit, the LF waits for the
                // next round.
                if (n + 2 > room)
                    break;
                h->buffer[n++] = '\r';
            }
            h->buffer[n++] = buf[in++];
        }
        long w = WriteAll(h->handle, h->buffer, static_cast<std::size_t>(n));
        // Loads that were written earlier still count, so -1 means that not one byte of the
        // caller's text got out.
        if (w < 0)
            return total ? static_cast<int>(total) : -1;
        if (w == n) {
            // Counts the caller's bytes, not those on disk: "a\nb" puts 4 bytes in the buffer and
            // adds 3.
            total += in - start;
            continue;
        }
        // A short write must be turned back into caller bytes. If "a\r\nb" stops after 2 bytes, no
        // LF is among them, but the next one is an LF, so its CR is taken off: 2 - 1 = 1, just the
        // "a". The loop then ends and the short count is returned.
        long added = std::count(h->buffer, h->buffer + w, '\n');
        if (w < n && h->buffer[w] == '\n')
            ++added;  // cut between an added CR and its LF
        total += w - added;
        break;
    }
    // Nothing written is an error, except for text that starts with Ctrl-Z, which returns 0.
    if (!total)
        return buf[0] == 0x1A ? 0 : -1;
    return static_cast<int>(total);
}

// Hands over the bytes as they are on disk, in text mode too: a CR LF pair is not joined here.
// Zero means the end of the file.
int ReadOsFile(OsFileHandle* h, char* buf, unsigned len)
{
    if (!h) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    DWORD got = 0;
    if (ReadFile(h->handle, buf, len, &got, nullptr))
        return static_cast<int>(got);
    // A pipe whose writers have all closed is at its end.
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
}

namespace {

bool HasExecExtension(std::string_view name)
{
    std::size_t dot = name.find_last_of('.');
    std::size_t sep = name.find_last_of("/\\");
    // A dot in a folder name is no extension: in "a.exe/b" the last separator comes after the last
    // dot, so the answer is false.
    if (dot == std::string_view::npos || (sep != std::string_view::npos && sep > dot))
        return false;
    std::string ext(name.substr(dot));
    for (char& c : ext)
        c = static_cast<char>(StrPtr::Fold(static_cast<unsigned char>(c)));
    return ext == ".exe" || ext == ".cmd" || ext == ".bat" || ext == ".com";
}

unsigned DriveNumber(std::string_view winPath)
{
    // Takes the letter before the first colon, so a long-path prefix does no harm: "C:\x" and
    // "\\?\C:\x" both give 2. A path without a colon gives 0, the same as drive A.
    std::size_t colon = winPath.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return 0;
    return static_cast<unsigned>(StrPtr::Fold(static_cast<unsigned char>(winPath[colon - 1])) - 'a');
}

// The local time of a file time as epoch seconds; false when it does not convert.
bool LocalEpoch(const FILETIME& t, int64_t& out)
{
    if (!t.dwLowDateTime && !t.dwHighDateTime)
        return true;  // not recorded: left at 0
    const time_t utc = static_cast<time_t>(FileTimeToEpoch(t));
    struct tm local = {};
    // The run time's local time refuses a time before 1970: such a time
    // comes back as the file's own seconds, which the round trip keeps anyway.
    if (localtime_s(&local, &utc) != 0) {
        out = static_cast<int64_t>(utc);
        return true;
    }
    // The fields now hold local time; LocalSystemTimeToEpoch reads them as such and goes back to
    // epoch seconds.
    SYSTEMTIME s = {};
    s.wYear = static_cast<WORD>(local.tm_year + 1900);
    s.wMonth = static_cast<WORD>(local.tm_mon + 1);
    s.wDay = static_cast<WORD>(local.tm_mday);
    s.wHour = static_cast<WORD>(local.tm_hour);
    s.wMinute = static_cast<WORD>(local.tm_min);
    s.wSecond = static_cast<WORD>(local.tm_sec);
    out = LocalSystemTimeToEpoch(s);
    return true;
}

// The record as the run time fills it from a directory entry.
bool FillFromEntry(const WIN32_FIND_DATAW& d, std::string_view winPath, struct _stat64* st)
{
    *st = {};
    if (!LocalEpoch(d.ftLastWriteTime, st->st_mtime) || !LocalEpoch(d.ftLastAccessTime, st->st_atime) ||
        !LocalEpoch(d.ftCreationTime, st->st_ctime))
        return false;
    unsigned mode = 0;
    if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        mode = _S_IFDIR | _S_IEXEC;
    else if (d.dwFileAttributes & (FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY))
        mode = _S_IFREG;
    mode |= _S_IREAD;
    if (!(d.dwFileAttributes & FILE_ATTRIBUTE_READONLY))
        mode |= _S_IWRITE;
    if (HasExecExtension(winPath))
        mode |= _S_IEXEC;
    // Windows has no group or other permissions, so the owner's bits are copied down: 0600 becomes
    // 0666, and a read-only .exe with 0500 becomes 0555.
    const unsigned owner = mode & 0700;
    st->st_mode = static_cast<decltype(st->st_mode)>(mode | owner >> 3 | owner >> 6);
    st->st_dev = st->st_rdev = DriveNumber(winPath);
    st->st_nlink = 1;
    // The size arrives in two 32-bit halves, and the high one is widened before the shift so that
    // no bits are lost: high 1 and low 5 give 4294967301.
    st->st_size = static_cast<int64_t>((uint64_t{d.nFileSizeHigh} << 32) | d.nFileSizeLow);
    return true;
}

int NarrowStat(const StrPtr& path, struct _stat64* st)
{
    WideString w;
    // Takes the narrow route on purpose of the arguments: no flags, the ANSI code page and the
    // 260-byte limit.
    if (!Resolve(path, 0, false, w))
        return -1;
    return _wstat64(w.c_str(), st);
}

}  // namespace

int StatByFind(const WCHAR* path, struct _stat64* st)
{
    errno = 0;
    WIN32_FIND_DATAW d;
    HANDLE find = FindFirstFileW(path, &d);
    if (find == INVALID_HANDLE_VALUE) {
        errno = ENOENT;
        return -1;
    }
    FindClose(find);
    // A link is described by its target.
    if ((d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && d.dwReserved0 == IO_REPARSE_TAG_SYMLINK)
        return _wstat64(path, st) == 0 ? 0 : (errno = ENOENT, -1);
    const std::string text = FromWide(WideView(path));
    if (!FillFromEntry(d, text, st)) {
        errno = EINVAL;
        return -1;
    }
    return 0;
}

// Tries the wide form first and then falls back to the ANSI reading of the same bytes, so a path
// that is not valid UTF-8 can still be found. With PF_LONG there is no fallback: StatByFind's
// answer, or the failed conversion, is final.
int StatPath(const StrPtr& path, struct _stat64* st, bool unicode, int pathFlags)
{
    // Windows names end at a NUL: one inside the path would cut the name short.
    if (std::memchr(path.Text(), 0, static_cast<std::size_t>(path.Length()))) {
        SetLastError(ERROR_INVALID_NAME);
        return -1;
    }
    if (Wide(unicode, pathFlags)) {
        int units = 0;
        int flags = pathFlags | (unicode ? PF_UNICODE : 0);
        WCHAR* w = PathToWide(path, flags, &units);
        if (!w) {
            // Replaces the conversion error, so a caller that stops here sees a missing file.
            SetLastError(ERROR_FILE_NOT_FOUND);
            if (pathFlags & PF_LONG)
                return -1;
        } else if (pathFlags & PF_LONG) {
            int r = StatByFind(w, st);
            delete[] w;
            return r;
        } else if (units > 520) {
            delete[] w;
            SetLastError(ERROR_BUFFER_OVERFLOW);
            // Too long as UTF-16 need not mean too long in bytes, so a path within 260 bytes still
            // gets the narrow attempt.
            if (path.Length() > 260)
                return -1;
        } else {
            const int r = _wstat64(w, st);
            delete[] w;
            if (r == 0)
                return 0;
        }
    }
    if (path.Length() > 260) {
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return -1;
    }
    return NarrowStat(path, st);
}

namespace {

// The reparse tag of a path's own directory entry, 0 when it has none.
DWORD ReparseTag(const WideString& w)
{
    // The attribute call in IsLinkPath tells that a reparse point is there but not of which kind;
    // the directory entry carries the tag.
    WIN32_FIND_DATAW d;
    HANDLE find = FindFirstFileW(w.c_str(), &d);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    FindClose(find);
    return (d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? d.dwReserved0 : 0;
}

// Junctions, which carry the mount point tag, count as links too. Other kinds of reparse point do
// not.
bool IsLinkTag(DWORD tag) { return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT; }

}  // namespace

// Returns 1 for a link, 0 for anything else that exists and -1 on failure. On the wide route isDir
// is left untouched for a path that is no reparse point, so the caller has to set it beforehand.
int IsLinkPath(const StrPtr& path, int* isDir, bool unicode, int pathFlags)
{
    const bool wide = Wide(unicode, pathFlags);
    WideString w;
    if (!Resolve(path, pathFlags | (unicode ? PF_UNICODE : 0), wide, w))
        return -1;
    const DWORD attrs = GetFileAttributesW(w.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES)
        return -1;
    const bool reparse = attrs & FILE_ATTRIBUTE_REPARSE_POINT;
    // The narrow test reports any directory; the wide one only a link's.
    if (isDir && (reparse || !wide))
        *isDir = (attrs & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
    if (!reparse)
        return 0;
    return IsLinkTag(ReparseTag(w)) ? 1 : 0;
}

namespace {

WORD WordAt(const std::vector<BYTE>& b, std::size_t at)
{
    // Copied byte by byte because the offset may not be aligned for the type. The caller must have
    // made sure that the data reaches that far.
    WORD v;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}

DWORD DwordAt(const std::vector<BYTE>& b, std::size_t at)
{
    DWORD v;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}

// The print name of a link's reparse data; false for any other reparse point.
bool PrintName(const std::vector<BYTE>& data, DWORD size, WideString& name)
{
    if (size < 20)
        return false;
    const DWORD tag = DwordAt(data, 0);
    if (!IsLinkTag(tag))
        return false;
    // A symbolic link has a 4-byte flags field in front of its names and a mount point has none,
    // so the names start at byte 20 or 16. The print name's offset and length sit at 12 and 14 in
    // both.
    const std::size_t buffer = tag == IO_REPARSE_TAG_SYMLINK ? 20 : 16;
    const std::size_t offset = WordAt(data, 12), length = WordAt(data, 14);
    // Offset and length come from the data itself, so they are held against the size received
    // before anything is copied. Both are 16-bit values, so the sum cannot wrap.
    if (buffer + offset + length > size)
        return false;
    // The length is in bytes, the string counts units: 24 bytes make 12 units.
    name.resize(length / sizeof(WCHAR));
    std::memcpy(name.data(), data.data() + buffer + offset, name.size() * sizeof(WCHAR));
    return true;
}

}  // namespace

// Returns the target's length in bytes, or -1 with the last error set. The text is appended to
// target, so a caller that wants nothing else in it clears it first.
int ReadLinkPath(const StrPtr& path, StrBuf* target, bool unicode, int pathFlags)
{
    WideString w;
    if (!WideFor(path, unicode, pathFlags, w))
        return -1;
    // FILE_FLAG_OPEN_REPARSE_POINT opens the link itself and not its target, so a link whose
    // target is gone can be read. The backup flag is needed for links to directories.
    HANDLE h = CreateFileW(w.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return -1;
    // Large enough for the 16 KB that Windows allows for reparse data.
    std::vector<BYTE> data(16408);
    DWORD size = 0;
    const BOOL ok = DeviceIoControl(h, FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(), static_cast<DWORD>(data.size()),
                                    &size, nullptr);
    // Taken before CloseHandle can change it; it is used only if the control call failed.
    const DWORD code = GetLastError();
    CloseHandle(h);
    WideString name;
    if (!ok || !PrintName(data, size, name)) {
        // The call can succeed on a reparse point that is neither kind of link; that case gets an
        // error of its own.
        SetLastError(ok ? ERROR_NOT_A_REPARSE_POINT : code);
        return -1;
    }
    // Kept as UTF-8; separators in '/' form.
    std::string t = FromWide(name);
    std::replace(t.begin(), t.end(), '\\', '/');
    target->Append(t.data(), static_cast<int>(t.size()));
    return static_cast<int>(t.size());
}

int CreateSymlinkPath(const StrPtr& target, const StrPtr& link, bool unicode, int pathFlags)
{
    if (!SymlinksSupported()) {
        SetLastError(ERROR_PRIVILEGE_NOT_HELD);
        return -1;
    }
    if (Fault("CreateSymlinkPath", link))
        return -1;
    WideString linkWide;
    if (!WideFor(link, unicode, pathFlags, linkWide))
        return -1;
    std::string t(target.Text(), target.Length());
    std::replace(t.begin(), t.end(), '/', '\\');

    // Whether the target names a directory, a relative one seen from the link's folder.
    StrBuf seen;
    // Windows keeps file links and directory links apart, so the kind must be known before the
    // link is made. For a link C:\w\l and the target sub/d, the path looked at is C:\w\sub\d. If
    // the link's path has no folder part, the target is looked up as it stands.
    if (IsRelative(target)) {
        PathNT dir;
        dir.Set(link);
        if (dir.UpOne(nullptr) && dir.Length()) {
            PathNT joined;
            joined.JoinCanonical(dir, StrPtr(t.data(), static_cast<int>(t.size())));
            seen = joined;
        } else {
            seen.Set(t.data(), static_cast<int>(t.size()));
        }
    } else {
        seen.Set(t.data(), static_cast<int>(t.size()));
    }
    struct _stat64 st;
    // A target that does not exist yet fails the lookup, and the link is made as a file link.
    const bool dir = StatPath(seen, &st, unicode, pathFlags) == 0 && (st.st_mode & _S_IFMT) == _S_IFDIR;

    DWORD flags = dir ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
    // Lets an ordinary user create links where developer mode is on. Earlier Windows versions
    // reject the flag, hence the test.
    if (IsWindows10OrLater())
        flags |= SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    const WideString targetWide = AnsiToWide(t);
    return CreateSymbolicLinkW(linkWide.c_str(), targetWide.c_str(), flags) ? 0 : -1;
}

int ChmodPath(const StrPtr& path, int mode, bool unicode, int pathFlags)
{
    if (Fault("ChmodPath", path))
        return -1;
    WideString w;
    if (!Resolve(path, pathFlags | (unicode ? PF_UNICODE : 0), true, w))
        return -1;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(w.c_str(), GetFileExInfoStandard, &data))
        return -1;
    DWORD attrs = data.dwFileAttributes;
    // Only the owner's write bit matters: 0644 clears the read-only attribute and 0444 sets it.
    // The other attributes keep their values.
    attrs = (mode & 0200) ? (attrs & ~FILE_ATTRIBUTE_READONLY) : (attrs | FILE_ATTRIBUTE_READONLY);
    // Nothing to change, so the file is not written to and the call succeeds.
    if (attrs == data.dwFileAttributes)
        return 0;
    return SetFileAttributesW(w.c_str(), attrs) ? 0 : -1;
}

int UnlinkPath(const StrPtr& path, bool unicode, int pathFlags)
{
    if (Fault("UnlinkPath", path))
        return -1;
    WideString w;
    if (!WideFor(path, unicode, pathFlags, w))
        return -1;
    // A link to a directory goes as a directory link; never its target.
    const DWORD attrs = GetFileAttributesW(w.c_str());
    // A path that does not exist fails here, with the last error from the attribute call.
    if (attrs == INVALID_FILE_ATTRIBUTES)
        return -1;
    // DeleteFileW refuses directories, links to them included, while RemoveDirectoryW takes away
    // the link alone. A plain directory still goes to DeleteFileW and so fails.
    const bool dirLink = (attrs & FILE_ATTRIBUTE_REPARSE_POINT) && (attrs & FILE_ATTRIBUTE_DIRECTORY);
    return (dirLink ? RemoveDirectoryW(w.c_str()) : DeleteFileW(w.c_str())) ? 0 : -1;
}

int RenameFilePath(const StrPtr& from, const StrPtr& to, bool unicode, int pathFlags)
{
    if (Fault("RenameFilePath", from))
        return -1;
    const bool wide = Wide(unicode, pathFlags);
    const int flags = pathFlags | (unicode ? PF_UNICODE : 0);
    WideString wf, wt;
    // Both names are converted by the same route and flags, and a failure of either one stops the
    // call before the file is moved.
    if (!Resolve(from, flags, wide, wf) || !Resolve(to, flags, wide, wt))
        return -1;
    // Neither form replaces an existing target; only the wide one copies across volumes.
    return MoveFileExW(wf.c_str(), wt.c_str(), wide ? MOVEFILE_COPY_ALLOWED : 0) ? 0 : -1;
}

bool SameDrive(const char* a, const char* b)
{
    // Two equal leading separators mark a network path. It has no drive letter, so the answer is
    // false even for two paths on the same share.
    auto unc = [](const char* p) { return IsPathSeparator(p[0]) && p[0] == p[1]; };
    if (unc(a) || unc(b))
        return false;
    auto drive = [](const char* p) -> char { return p[0] && p[1] == ':' ? p[0] : 0; };
    char da = drive(a), db = drive(b);
    if (da && db)
        return da == db;
    // Two paths without a letter both belong to the current drive.
    if (!da && !db)
        return true;
    std::string cwd = CurrentDirectoryText();
    char dc = cwd.size() >= 2 && cwd[1] == ':' ? cwd[0] : 0;
    // One path names its drive and the other depends on the current directory: "D:\a" and "b"
    // match only while that is on D:. If the current directory has no drive letter, they do not
    // match.
    return (da ? da : db) == dc;
}

// Asks for no more than the right to change attributes, which Windows grants on a read-only file
// too. The backup flag admits directories. The caller closes the handle.
HANDLE OpenForWriteAttributes(const StrPtr& path, int pathFlags)
{
    WideString w;
    if (!Resolve(path, pathFlags, true, w))
        return INVALID_HANDLE_VALUE;
    return CreateFileW(w.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool SetOpenFileModTime(HANDLE handle, int64_t time, int milliseconds)
{
    // The value -1 would fit in a file time as the last second of 1969, but it is refused by name.
    // The remaining tests meet what FileTimeOf asserts.
    if (handle == INVALID_HANDLE_VALUE || !handle || time == -1 || !FileTimeHolds(time) || milliseconds < 0 ||
        milliseconds > 999) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const FILETIME write = FileTimeOf(time, milliseconds);
    // The null arguments leave the creation and access times as they are. The handle stays open,
    // unlike in SetHandleModTime.
    return SetFileTime(handle, nullptr, nullptr, &write);
}

// Takes over the handle: it is closed whether or not the time could be set, so the caller must not
// use or close it again.
int SetHandleModTime(HANDLE handle, int64_t time, int milliseconds)
{
    const bool valid = handle != INVALID_HANDLE_VALUE && handle;
    const bool ok = SetOpenFileModTime(handle, time, milliseconds);
    if (!valid)
        return -1;
    // Saved across CloseHandle so that the caller sees why setting the time failed.
    const DWORD code = GetLastError();
    CloseHandle(handle);
    SetLastError(code);
    return ok ? 0 : -1;
}

int SetPathModTime(const StrPtr& path, int64_t time, int milliseconds, bool unicode, int pathFlags)
{
    HANDLE h = OpenForWriteAttributes(path, pathFlags | (unicode ? PF_UNICODE : 0));
    if (h == INVALID_HANDLE_VALUE)
        return -1;
    // Closes h as well, so no path through this function leaves it open.
    return SetHandleModTime(h, time, milliseconds);
}

int64_t LocalSystemTimeToEpoch(const SYSTEMTIME& t)
{
    struct tm tm = {};
    tm.tm_year = t.wYear - 1900;
    tm.tm_mon = t.wMonth - 1;
    tm.tm_mday = t.wDay;
    tm.tm_hour = t.wHour;
    tm.tm_min = t.wMinute;
    tm.tm_sec = t.wSecond;
    tm.tm_isdst = 0;
    // The first mktime runs on a copy and serves to learn whether daylight time applies on that
    // date; the second converts the untouched fields with that answer. With tm_isdst left at 0,
    // noon in summer would be read as standard time and come out an hour late.
    struct tm first = tm;
    std::mktime(&first);
    tm.tm_isdst = first.tm_isdst;
    return static_cast<int64_t>(std::mktime(&tm));
}

namespace {

// errno as the run time's directory calls leave it for a Win32 failure.
int ErrnoOf(DWORD code)
{
    // Codes without a case of their own become EINVAL, so a caller that needs to tell one apart
    // must have it listed here.
    switch (code) {
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return EACCES;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_DISK_FULL: return ENOSPC;
    default: return EINVAL;
    }
}

// Must run directly after the failing call, since it reads the last error. Callers pass FALSE when
// the path did not convert; the code that Resolve left is then translated.
int DirCallResult(BOOL ok)
{
    if (ok)
        return 0;
    errno = ErrnoOf(GetLastError());  // callers tell EEXIST apart
    return -1;
}

}  // namespace

int MakeDirPath(const StrPtr& path, bool unicode, int pathFlags)
{
    WideString w;
    if (!WideFor(path, unicode, pathFlags, w))
        return DirCallResult(FALSE);
    // A directory that is already there is a failure with errno EEXIST. Parent folders are not
    // created.
    return DirCallResult(CreateDirectoryW(w.c_str(), nullptr));
}

int RemoveDirPath(const StrPtr& path, bool unicode, int pathFlags)
{
    if (Fault("RemoveDirPath", path))
        return DirCallResult(FALSE);
    WideString w;
    if (!WideFor(path, unicode, pathFlags, w))
        return DirCallResult(FALSE);
    // Succeeds only for an empty directory; one with entries gives ENOTEMPTY.
    return DirCallResult(RemoveDirectoryW(w.c_str()));
}

int PathAttributes(const StrPtr& path, bool unicode, int pathFlags)
{
    WideString w;
    if (!WideFor(path, unicode, pathFlags, w))
        return -1;
    const DWORD attrs = GetFileAttributesW(w.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES)
        return -1;
    int bits = PA_EXISTS;
    if (attrs & FILE_ATTRIBUTE_DIRECTORY)
        bits |= PA_DIRECTORY;
    // Set for every kind of reparse point, without a look at the tag, so this is broader than the
    // answer of IsLinkPath.
    if (attrs & FILE_ATTRIBUTE_REPARSE_POINT)
        bits |= PA_LINK;
    return bits;
}

// Writes to out only on success. The values are those of the path's own entry, so for a link they
// describe the link and not its target. The time is in whole seconds.
bool LookAtPath(const StrPtr& path, bool unicode, int pathFlags, PathEntry* out)
{
    WideString w;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!WideFor(path, unicode, pathFlags, w) || !GetFileAttributesExW(w.c_str(), GetFileExInfoStandard, &data))
        return false;
    out->attributes = data.dwFileAttributes;
    out->size = static_cast<int64_t>((uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow);
    out->modTime = FileTimeToEpoch(data.ftLastWriteTime);
    return true;
}

namespace {

// A listed name in the library's text; false for one that the wide search
// cannot convert.
bool ListedName(const WCHAR* units, bool wide, std::string& out)
{
    const WideView name(units);
    if (wide)
        return FromWide(name, out);
    out = WideToAnsi(name);
    return true;
}

}  // namespace

// Appends to entries in the order the file system delivers, without sorting. Attributes, size and
// time come with the search itself, so no further call per file is needed.
bool ListDirEntries(const StrPtr& dir, bool unicode, int pathFlags, std::vector<ListedEntry>* entries)
{
    StrBuf pattern;
    pattern << dir << "\\*";
    WideString w;
    if (!WideFor(pattern, unicode, pathFlags, w))
        return false;
    WIN32_FIND_DATAW d;
    HANDLE find = FindFirstFileW(w.c_str(), &d);
    // Other errors, such as a folder that does not exist, return false.
    if (find == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND;  // nothing matched: an empty folder
    const bool wide = Wide(unicode, pathFlags);
    std::string name;
    do {
        // The folder's own two entries are left out, and so is a name that does not convert; the
        // listing goes on after it.
        if (!ListedName(d.cFileName, wide, name) || name == "." || name == "..")
            continue;
        ListedEntry& e = entries->emplace_back();
        e.name = std::move(name);
        e.entry.attributes = d.dwFileAttributes;
        e.entry.size = static_cast<int64_t>((uint64_t{d.nFileSizeHigh} << 32) | d.nFileSizeLow);
        e.entry.modTime = FileTimeToEpoch(d.ftLastWriteTime);
    } while (FindNextFileW(find, &d));
    FindClose(find);
    return true;
}

bool ListDirPath(const StrPtr& dir, bool unicode, int pathFlags, StrArray* names)
{
    std::vector<ListedEntry> entries;
    if (!ListDirEntries(dir, unicode, pathFlags, &entries))
        return false;
    // Sorts by byte value, so "B" comes before "a" and the result does not depend on the file
    // system's order. If the listing fails, names is left as it was.
    std::sort(entries.begin(), entries.end(),
              [](const ListedEntry& a, const ListedEntry& b) { return a.name < b.name; });
    for (const auto& e : entries)
        names->Put(StrPtr(e.name.data(), static_cast<int>(e.name.size())));
    return true;
}
