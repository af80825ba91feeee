// The file primitives over POSIX. Paths arrive in Windows form and reach the
// host through the drive map; the Windows contract (dispositions, read-only
// attribute, no-replace rename, error codes) is kept by this layer itself.
#include "support/fileprim.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

#include "platform/drives.h"
#include "platform/faults.h"
#include "support/widetext.h"
#include "support/fileprimhost.h"
#include "support/fileioplain.h"
#include "support/pathsys.h"
#include "support/strarray.h"
#include "support/strbuf.h"

namespace {

// Set when the last path conversion failed because a Unicode path was not
// valid UTF-8; the open retry reads it to decide on the ANSI form.
thread_local bool conversionFailed = false;

bool IsSep(char c) { return c == '/' || c == '\\'; }

// An empty path counts as relative. The colon alone decides for drive paths, so "C:a" is taken as
// not relative, just like "C:\a", and "\a" is not relative either.
bool IsRelative(const StrPtr& p)
{
    if (!p.Length())
        return true;
    if (IsSep(p[0]))
        return false;
    return !(p.Length() > 1 && p[1] == ':');
}

// A nonzero flag word selects the wide route even when the path is not Unicode.
bool Wide(bool unicode, int pathFlags) { return unicode || pathFlags; }

// Step 1 of the wide conversion: the text the wide call receives.
std::string WideText(const StrPtr& path, int pathFlags)
{
    std::string text;
    // With PF_LONG a relative path must be made absolute first, because Windows does not resolve
    // relative names behind the "\\?\" prefix. With the current directory C:\work, "a.txt" is
    // joined to it and then follows the prefix.
    if (pathFlags & PF_LONG) {
        text = (pathFlags & PF_UNC) ? "\\\\?\\UNC" : "\\\\?\\";
        if (IsRelative(path)) {
            PathNT joined;
            std::string cwd = platform::CurrentDirectory();
            joined.JoinCanonical(StrPtr(cwd.data(), static_cast<int>(cwd.size())), path);
            text.append(joined.Text(), joined.Length());
        } else if (pathFlags & PF_UNC) {
            // One of the two leading separators is dropped, since the prefix ends in "UNC" without
            // one: "\\srv\share" becomes "\\?\UNC\srv\share".
            text.append(path.Text() + 1, path.Length() - 1);
        } else {
            text.append(path.Text(), path.Length());
        }
        // Windows does not turn '/' into '\' behind the "\\?\" prefix, so it is done here for the
        // whole text.
        std::replace(text.begin(), text.end(), '/', '\\');
    } else {
        text.assign(path.Text(), path.Length());
    }
    return text;
}

// The converted text is thrown away; what counts is whether the conversion succeeded.
bool ValidUtf8(std::string_view s)
{
    WideString wide;
    return ToWide(s, wide);
}

// Counts 16-bit units, not bytes or characters: a two-byte UTF-8 letter is one unit, a character
// outside the basic plane two.
std::size_t WideUnits(std::string_view s) { return ToWide(s).size(); }

}  // namespace

namespace fileprim {

bool HostOf(std::string_view winPath, std::string& host)
{
    if (!platform::HostPath(winPath, host))
        return false;
    return true;
}

// Turns a Windows path into a host path, or sets the last error and returns false. The 260-byte
// limit holds for the narrow route alone. On the wide route a Unicode path that is not valid UTF-8
// is reported as a missing file, with conversionFailed telling the two cases apart.
bool Resolve(const StrPtr& path, int pathFlags, bool wide, std::string& host)
{
    conversionFailed = false;
    if (!wide) {
        if (path.Length() > 260) {
            SetLastError(ERROR_BUFFER_OVERFLOW);
            return false;
        }
        return HostOf(std::string_view(path.Text(), path.Length()), host);
    }
    std::string text = WideText(path, pathFlags);
    if ((pathFlags & PF_UNICODE) && !ValidUtf8(text)) {
        conversionFailed = true;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    return HostOf(text, host);
}

// Works on the text alone: "/a/b" gives "/a", "/a" gives "/", and a name without a slash gives
// ".".
std::string ParentOf(const std::string& host)
{
    std::size_t slash = host.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return host.substr(0, slash);
}

// Maps an errno value to a Windows code, using the context where Windows has more than one answer.
// The value comes in as a parameter because the stat below may overwrite errno itself.
DWORD CodeOf(int err, const std::string& host, ErrCtx ctx)
{
    if (err == ENOENT) {
        // POSIX has one code for both cases, Windows two: if the parent is an existing directory
        // then the file is missing, otherwise the path is.
        struct stat st;
        return ::stat(ParentOf(host).c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? ERROR_FILE_NOT_FOUND
                                                                                : ERROR_PATH_NOT_FOUND;
    }
    // Creating a file over an existing one and renaming or making a directory onto one give
    // different codes on Windows.
    if (err == EEXIST)
        return ctx == ErrCtx::Create ? ERROR_FILE_EXISTS : ERROR_ALREADY_EXISTS;
    if (err == ENOTSUP || err == EOPNOTSUPP)
        return ctx == ErrCtx::Attribute ? ERROR_EAS_NOT_SUPPORTED : ERROR_NOT_SUPPORTED;
    return platform::Win32FromErrno(err);
}

void SetErrno(int err, const std::string& host, ErrCtx ctx) { SetLastError(CodeOf(err, host, ctx)); }

// The owner's write bit stands for the read-only attribute: 0444 is read-only, 0644 is not, and
// group and other bits do not count. Directories and special files are never read-only here.
bool IsReadOnly(const struct stat& st) { return S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR); }

// When this returns true, callers fail at once and leave the last error as they find it.
bool Fault(const char* call, const StrPtr& path)
{
    return platform::FaultFires(call, std::string_view(path.Text(), path.Length()));
}

}  // namespace fileprim

using namespace fileprim;

namespace {

// The host path for a primitive called with a path charset test and flags.
bool HostFor(const StrPtr& path, bool unicode, int pathFlags, std::string& host)
{
    return Resolve(path, pathFlags | (unicode ? PF_UNICODE : 0), Wide(unicode, pathFlags), host);
}

// Uses lstat, so a link is described itself and the caller decides what to do about its target.
bool LstatOrFail(const std::string& host, struct stat* st)
{
    if (::lstat(host.c_str(), st) == 0)
        return true;
    SetErrno(errno, host, ErrCtx::Other);
    return false;
}

}  // namespace

// Returns a new[] array with a terminating zero that the caller must delete[], or null when a
// PF_UNICODE path is not valid UTF-8. The unit of *length depends on the flag: for "ab" it is 4
// with PF_UNICODE (bytes, without the terminator) and 3 without it (units, with the terminator).
WCHAR* PathToWide(const StrPtr& path, int pathFlags, int* length)
{
    std::string text = WideText(path, pathFlags);
    WideString w;
    // A failed conversion matters for PF_UNICODE paths alone; otherwise whatever was converted is
    // used.
    const bool ok = ToWide(text, w);
    if ((pathFlags & PF_UNICODE) && !ok) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return nullptr;
    }
    WCHAR* out = new WCHAR[w.size() + 1];
    std::copy(w.begin(), w.end(), out);
    out[w.size()] = 0;
    if (length)
        *length = (pathFlags & PF_UNICODE) ? static_cast<int>(w.size() * 2) : static_cast<int>(w.size() + 1);
    return out;
}

namespace {

// Drops a trailing Ctrl-Z from a text-mode file opened for reading and writing.
bool DropCtrlZ(int fd)
{
    off_t size = ::lseek(fd, 0, SEEK_END);
    if (size < 0)
        return false;
    // An empty file has no last byte, and reading at offset -1 would fail.
    if (size > 0) {
        char last = 0;
        if (::pread(fd, &last, 1, size - 1) != 1)
            return false;
        if (last == 0x1A && ::ftruncate(fd, size - 1) != 0)
            return false;
    }
    // The size query left the position at the end; callers expect a freshly opened file to start
    // at 0.
    return ::lseek(fd, 0, SEEK_SET) == 0;
}

}  // namespace

// Returns a bare descriptor, or -1 with the last error set. The path is checked and the flags are
// mapped before the host is touched, so a bad argument cannot create or truncate a file.
int CreateOsFile(const StrPtr& path, int openFlags, int permMode, int pathFlags)
{
    // The wide call always runs: the path is converted whatever its form.
    std::string text = WideText(path, pathFlags);
    // Cleared on every call, so that OpenOsFileRetry judges this attempt and not an earlier one.
    conversionFailed = false;
    if ((pathFlags & PF_UNICODE) && !ValidUtf8(text)) {
        conversionFailed = true;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return -1;
    }
    // Measured the way PathToWide reports it. A Unicode path of 260 units counts 520 and passes,
    // one of 261 counts 522 and fails. Paths with PF_LONG are exempt.
    std::size_t length = (pathFlags & PF_UNICODE) ? WideUnits(text) * 2 : WideUnits(text) + 1;
    if (!(pathFlags & PF_LONG) && length > 520) {
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return -1;
    }

    int flags = O_CLOEXEC;
    bool writing = true;
    switch (openFlags & 3) {
    case OSF_RDONLY: flags |= O_RDONLY; writing = false; break;
    // Append also asks for read access, which lets the text-mode step below run: DropCtrlZ needs
    // to read the last byte, and text added after an old Ctrl-Z would lie behind the end mark.
    // O_APPEND is not set; WriteOsFile seeks to the end instead.
    case OSF_WRONLY: flags |= (openFlags & OSF_APPEND) ? O_RDWR : O_WRONLY; break;
    case OSF_RDWR: flags |= O_RDWR; break;
    default: SetLastError(ERROR_BAD_ARGUMENTS); return -1;
    }
    bool create = openFlags & OSF_CREAT, trunc = openFlags & OSF_TRUNC, excl = openFlags & OSF_EXCL;
    // With an exclusive create, truncation is left out because the file is new and empty. OSF_EXCL
    // without OSF_CREAT has no effect.
    if (excl && create)
        flags |= O_CREAT | O_EXCL;
    else if (create)
        flags |= O_CREAT | (trunc ? O_TRUNC : 0);
    else if (trunc)
        flags |= O_TRUNC;
    // POSIX leaves O_TRUNC on a read-only open undefined, so it is refused before open sees it.
    if ((flags & O_TRUNC) && !writing) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }

    std::string host;
    if (!HostOf(text, host))
        return -1;

    // A new file is read-only when the owner's write bit is not requested or is masked out: mode
    // 0444 gives a read-only file, 0666 with umask 022 a writable one. An existing file keeps its
    // mode.
    bool readOnlyNew = create && !((permMode & ~ProcessUmask()) & 0200);
    // A second pass happens only after a sharing violation raised by the fault hook; every other
    // path through the body returns.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (Fault("CreateOsFile", path)) {
            // A sharing violation is retried once with delete sharing added.
            if (GetLastError() == ERROR_SHARING_VIOLATION && attempt == 0)
                continue;
            return -1;
        }
        struct stat st;
        bool exists = ::stat(host.c_str(), &st) == 0;
        // Checked by hand because open alone would let a privileged process write to a file
        // without write permission, whereas the read-only attribute binds everyone.
        if (exists && writing && IsReadOnly(st)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return -1;
        }
        // The mode applies to later opens, so even a file created as 0444 can be written through
        // this descriptor.
        int fd = ::open(host.c_str(), flags, readOnlyNew ? 0444 : 0666);
        if (fd < 0) {
            SetErrno(errno, host, ErrCtx::Create);
            return -1;
        }
        // POSIX lets a directory be opened for reading; Windows refuses unless the caller asks for
        // it, here with OSF_OBTAIN_DIR. The fstat also refreshes st for the regular-file test that
        // follows, as st is not filled in for a file just created.
        if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && !(openFlags & OSF_OBTAIN_DIR)) {
            ::close(fd);
            SetLastError(ERROR_ACCESS_DENIED);
            return -1;
        }
        if (!(openFlags & OSF_BINARY) && (flags & O_ACCMODE) == O_RDWR && S_ISREG(st.st_mode) && !DropCtrlZ(fd)) {
            // Saved first, because close may change errno.
            int err = errno;
            ::close(fd);
            SetErrno(err, host, ErrCtx::Create);
            return -1;
        }
        return fd;
    }
    return -1;
}

int OpenOsFileRetry(const StrPtr& path, int openFlags, int permMode, bool unicode, int pathFlags)
{
    if (unicode)
        pathFlags |= PF_UNICODE;
    // A missing file and a badly encoded name both leave ERROR_FILE_NOT_FOUND, so the retry relies
    // on conversionFailed rather than on the last error.
    int fd = CreateOsFile(path, openFlags, permMode, pathFlags);
    // Read the path in the ANSI code page only when it was not valid UTF-8.
    if (fd < 0 && conversionFailed && (pathFlags & PF_UNICODE))
        fd = CreateOsFile(path, openFlags, permMode, pathFlags & ~PF_UNICODE);
    return fd;
}

namespace {

// Takes over the descriptor; CloseOsFile frees the record. State bit 0x1 marks a standard stream,
// whose descriptor is not closed with it.
OsFileHandle* NewRecord(int fd, int openFlags, int state)
{
    auto* h = new OsFileHandle;
    h->handle = fd;
    h->openFlags = openFlags;
    h->state = state;
    // Binary records get no buffer, so code that uses one must test OSF_BINARY first, as
    // WriteOsFile does.
    if (!(openFlags & OSF_BINARY)) {
        h->bufferSize = 2 * FileSys::BufferSize();
        h->buffer = new char[h->bufferSize];
        h->readCursor = h->buffer;
    }
    return h;
}

}  // namespace

OsFileHandle* OpenOsFile(const StrPtr& path, int openFlags, int permMode, bool unicode, int pathFlags)
{
    int fd = OpenOsFileRetry(path, openFlags, permMode, unicode, pathFlags);
    if (fd < 0)
        return nullptr;
    return NewRecord(fd, openFlags, 0);
}

OsFileHandle* OpenStdStream(int fd, int openFlags)
{
    // F_GETFD changes nothing and fails when the descriptor is not open, which makes it a cheap
    // test that the stream exists.
    if (fd < 0 || fd > 2 || ::fcntl(fd, F_GETFD) < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return NewRecord(fd, openFlags, 0x1);
}

// Frees the record and its buffer, so the pointer must not be used afterwards. Null is accepted.
int CloseOsFile(OsFileHandle* h)
{
    if (!h)
        return 0;
    if (!(h->state & 0x1) && h->handle >= 0)
        ::close(h->handle);
    h->handle = -1;
    delete[] h->buffer;
    delete h;
    return 0;
}

namespace {

// One WriteFile: the count written, or -1 with the last error set.
long WriteAll(int fd, const char* buf, std::size_t len)
{
    std::size_t done = 0;
    while (done < len) {
        ssize_t n = ::write(fd, buf + done, len - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Once bytes have gone out, an error yields the short count instead of -1, so the
            // caller can tell how much was written.
            if (done)
                break;
            SetLastError(platform::Win32FromErrno(errno));
            return -1;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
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
    // The seek is repeated on each call, since the file may have grown or the position moved since
    // the last one.
    if ((h->openFlags & OSF_APPEND) && ::lseek(h->handle, 0, SEEK_END) < 0) {
        SetLastError(platform::Win32FromErrno(errno));
        return -1;
    }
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
                // A CR and its LF go into the same chunk: if both no longer fit, the LF waits for
                // the next round.
                if (n + 2 > room)
                    break;
                h->buffer[n++] = '\r';
            }
            h->buffer[n++] = buf[in++];
        }
        long w = WriteAll(h->handle, h->buffer, static_cast<std::size_t>(n));
        // Earlier chunks are already in the file, so their count is returned; -1 means that
        // nothing was written.
        if (w < 0)
            return total ? static_cast<int>(total) : -1;
        if (w == n) {
            total += in - start;
            continue;
        }
        // Turns a short write back into source bytes. "a\nb" is sent as a, CR, LF, b: if 3 bytes
        // went out, one LF is among them and 3 - 1 = 2 source bytes are done. If 2 went out, the
        // cut lies after the CR, so it is counted below and 2 - 1 = 1 remains.
        long added = std::count(h->buffer, h->buffer + w, '\n');
        if (w < n && h->buffer[w] == '\n')
            ++added;  // cut between an added CR and its LF
        total += w - added;
        break;
    }
    // No source byte was completed. That is a failure, except for data beginning with Ctrl-Z,
    // which gives 0.
    if (!total)
        return buf[0] == 0x1A ? 0 : -1;
    return static_cast<int>(total);
}

// Reads raw bytes in both modes: CR LF pairs arrive unchanged and the record's buffer is not used.
// Returns 0 at the end of the file and may return fewer bytes than asked for.
int ReadOsFile(OsFileHandle* h, char* buf, unsigned len)
{
    if (!h) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    for (;;) {
        ssize_t n = ::read(h->handle, buf, len);
        if (n >= 0)
            return static_cast<int>(n);
        if (errno == EINTR)
            continue;
        SetLastError(errno == EPIPE ? ERROR_BROKEN_PIPE : platform::Win32FromErrno(errno));
        return -1;
    }
}

namespace {

bool HasExecExtension(std::string_view name)
{
    std::size_t dot = name.find_last_of('.');
    std::size_t sep = name.find_last_of("/\\");
    // A dot before the last separator belongs to a directory: "C:\a.exe\tool" has no extension.
    if (dot == std::string_view::npos || (sep != std::string_view::npos && sep > dot))
        return false;
    std::string ext(name.substr(dot));
    for (char& c : ext)
        c = static_cast<char>(StrPtr::Fold(static_cast<unsigned char>(c)));
    return ext == ".exe" || ext == ".cmd" || ext == ".bat" || ext == ".com";
}

// Takes the letter before the first colon, so a prefixed path works too: "C:\x" gives 2 and
// "\\?\D:\x" gives 3. A path without a drive gives 0, the same as drive A.
int DriveNumber(std::string_view winPath)
{
    std::size_t colon = winPath.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return 0;
    return StrPtr::Fold(static_cast<unsigned char>(winPath[colon - 1])) - 'a';
}

// The record as the Windows run time reports it: the owner's bits are the
// read-only attribute and the name's extension, copied to group and other.
void Shape(const struct stat& host, std::string_view winPath, struct stat* st)
{
    std::memset(st, 0, sizeof *st);
    unsigned mode = 0;
    if (S_ISDIR(host.st_mode))
        mode = S_IFDIR | 0100;
    else if (S_ISREG(host.st_mode))
        mode = S_IFREG;
    else
        mode = host.st_mode & S_IFMT;
    // Everything is readable. A writable "tool.exe" collects 0400, 0200 and 0100 and ends as 0777
    // after copying; a read-only "a.txt" ends as 0444. The host's own execute bits are ignored.
    mode |= 0400;
    if (host.st_mode & S_IWUSR)
        mode |= 0200;
    if (S_ISREG(host.st_mode) && HasExecExtension(winPath))
        mode |= 0100;
    unsigned owner = mode & 0700;
    st->st_mode = mode | (owner >> 3) | (owner >> 6);
    st->st_dev = st->st_rdev = DriveNumber(winPath);
    // Fixed values, so neither field can be used to tell whether two paths are the same file.
    st->st_ino = 0;
    st->st_nlink = 1;
    st->st_size = host.st_size;
    st->st_atim = host.st_atim;
    st->st_mtim = host.st_mtim;
    st->st_ctim = host.st_ctim;
}

int StatHost(const std::string& host, std::string_view winPath, struct stat* st)
{
    struct stat hs;
    if (::stat(host.c_str(), &hs) != 0) {
        SetErrno(errno, host, ErrCtx::Other);
        return -1;
    }
    Shape(hs, winPath, st);
    return 0;
}

int NarrowStat(const StrPtr& path, struct stat* st)
{
    std::string host;
    if (!Resolve(path, 0, false, host))
        return -1;
    return StatHost(host, std::string_view(path.Text(), path.Length()), st);
}

}  // namespace

// Sets errno as well as the last error: 0 on success and ENOENT on every failure, while the last
// error keeps the finer reason. The caller still owns the wide path.
int StatByFind(const WCHAR* path, struct stat* st)
{
    errno = 0;
    std::string text = FromWide(path);
    std::string host;
    if (!HostOf(text, host)) {
        errno = ENOENT;
        return -1;
    }
    struct stat hs;
    // stat follows a link: the result describes its target.
    if (::stat(host.c_str(), &hs) != 0) {
        // Must come before errno is overwritten, as the code is derived from it.
        SetErrno(errno, host, ErrCtx::Other);
        errno = ENOENT;
        return -1;
    }
    Shape(hs, text, st);
    return 0;
}

// Tries the wide form first and falls back to the narrow one. With PF_LONG the wide result is
// final. After a failed wide attempt the error the caller sees is that of the narrow one.
int StatPath(const StrPtr& path, struct stat* st, bool unicode, int pathFlags)
{
    if (Wide(unicode, pathFlags)) {
        int units = 0;
        int flags = pathFlags | (unicode ? PF_UNICODE : 0);
        WCHAR* w = PathToWide(path, flags, &units);
        if (!w) {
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
            // The narrow form has a limit of 260 bytes, so trying it would be pointless.
            if (path.Length() > 260)
                return -1;
        } else {
            delete[] w;
            std::string host;
            if (Resolve(path, flags, true, host) &&
                StatHost(host, std::string_view(path.Text(), path.Length()), st) == 0)
                return 0;
        }
    }
    if (path.Length() > 260) {
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return -1;
    }
    return NarrowStat(path, st);
}

// Returns 1 for a link, 0 for anything else and -1 on failure. *isDir is left untouched on failure
// and for a non-link on the wide route, so callers must set it beforehand.
int IsLinkPath(const StrPtr& path, int* isDir, bool unicode, int pathFlags)
{
    bool wide = Wide(unicode, pathFlags);
    std::string host;
    if (!Resolve(path, pathFlags | (unicode ? PF_UNICODE : 0), wide, host))
        return -1;
    struct stat ls;
    if (::lstat(host.c_str(), &ls) != 0) {
        SetErrno(errno, host, ErrCtx::Other);
        return -1;
    }
    bool link = S_ISLNK(ls.st_mode);
    struct stat ts;
    // stat follows the link, so a link whose target is missing counts as not a directory.
    bool dir = ::stat(host.c_str(), &ts) == 0 && S_ISDIR(ts.st_mode);
    // The narrow test reports any directory; the wide one only a link's.
    if (isDir && (link || !wide))
        *isDir = dir ? 1 : 0;
    return link ? 1 : 0;
}

int ReadLinkPath(const StrPtr& path, StrBuf* target, bool unicode, int pathFlags)
{
    std::string host;
    if (!HostFor(path, unicode, pathFlags, host))
        return -1;
    std::vector<char> buf(4096);
    ssize_t n;
    // readlink cuts a long target without saying so. A result that fills the buffer may be cut, so
    // it is read again with twice the room.
    while ((n = ::readlink(host.c_str(), buf.data(), buf.size())) == static_cast<ssize_t>(buf.size()))
        buf.resize(buf.size() * 2);
    if (n < 0) {
        // EINVAL is how readlink says that the path exists but is not a link.
        SetLastError(errno == EINVAL ? ERROR_NOT_A_REPARSE_POINT : CodeOf(errno, host, ErrCtx::Other));
        return -1;
    }
    std::string t(buf.data(), static_cast<std::size_t>(n));
    // An absolute host target is mapped back to Windows form, the reverse of what
    // CreateSymlinkPath does; a relative one stays relative.
    if (!t.empty() && t[0] == '/')
        t = platform::WindowsPath(t);
    // Kept as UTF-8 bytes; separators in '/' form.
    std::replace(t.begin(), t.end(), '\\', '/');
    // Appends to what target already holds; the returned length covers the added part alone.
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
    std::string host;
    if (!HostFor(link, unicode, pathFlags, host))
        return -1;
    // The link stores the target as the host resolves it: a relative target
    // keeps its form, an absolute one goes through the drive map.
    std::string t(target.Text(), target.Length());
    std::string hostTarget;
    if (IsRelative(target)) {
        hostTarget = t;
        std::replace(hostTarget.begin(), hostTarget.end(), '\\', '/');
    } else {
        // The drive map is given the backslash form.
        std::replace(t.begin(), t.end(), '/', '\\');
        if (!HostOf(t, hostTarget))
            return -1;
    }
    if (::symlink(hostTarget.c_str(), host.c_str()) != 0) {
        SetErrno(errno, host, ErrCtx::Rename);
        return -1;
    }
    return 0;
}

// Acts on the read-only attribute alone: of mode, just the bit 0200 is looked at.
int ChmodPath(const StrPtr& path, int mode, bool unicode, int pathFlags)
{
    if (Fault("ChmodPath", path))
        return -1;
    std::string host;
    if (!Resolve(path, pathFlags | (unicode ? PF_UNICODE : 0), true, host))
        return -1;
    struct stat st;
    if (!LstatOrFail(host, &st))
        return -1;
    // A link has no attribute of its own here; never touch its target.
    if (S_ISLNK(st.st_mode))
        return 0;
    mode_t m = st.st_mode & 07777;
    // Clearing removes write access for all three classes, setting restores the owner's: 0664
    // becomes 0444, and then 0644.
    m = (mode & 0200) ? (m | S_IWUSR) : (m & ~(S_IWUSR | S_IWGRP | S_IWOTH));
    if (::chmod(host.c_str(), m) != 0) {
        SetErrno(errno, host, ErrCtx::Other);
        return -1;
    }
    return 0;
}

int UnlinkPath(const StrPtr& path, bool unicode, int pathFlags)
{
    if (Fault("UnlinkPath", path))
        return -1;
    std::string host;
    if (!HostFor(path, unicode, pathFlags, host))
        return -1;
    // POSIX checks the directory's permissions on unlink, not the file's, so the Windows refusal
    // to delete a read-only file has to be made here. Being neither a directory nor a regular
    // file, a link passes the test.
    struct stat st;
    if (!LstatOrFail(host, &st))
        return -1;
    // A link (also one to a directory) goes as a link; never its target.
    if (S_ISDIR(st.st_mode) || IsReadOnly(st)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return -1;
    }
    if (::unlink(host.c_str()) != 0) {
        SetErrno(errno, host, ErrCtx::Other);
        return -1;
    }
    return 0;
}

namespace {

// Copies a file to a new name on another file system, exclusively, keeping
// its mode and modification time, then removes the source.
int MoveAcross(const std::string& from, const std::string& to)
{
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0) {
        SetErrno(errno, from, ErrCtx::Rename);
        return -1;
    }
    // Links, directories and special files are not copied; the caller gets the plain cross-device
    // error.
    if (!S_ISREG(st.st_mode)) {
        SetLastError(ERROR_NOT_SAME_DEVICE);
        return -1;
    }
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        SetErrno(errno, from, ErrCtx::Rename);
        return -1;
    }
    // O_EXCL keeps the no-replace rule of the rename that this copy stands in for.
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) {
        SetErrno(errno, to, ErrCtx::Rename);
        ::close(in);
        return -1;
    }
    std::vector<char> buf(65536);
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (WriteAll(out, buf.data(), static_cast<std::size_t>(n)) != n) {
            ok = false;
            break;
        }
    }
    int err = errno;
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    // Done after the last write, which would change the modification time again. The fchmod
    // restores mode bits that the umask removed at creation.
    ok = ok && ::futimens(out, times) == 0 && ::fchmod(out, st.st_mode & 07777) == 0;
    ::close(in);
    // Some file systems report a failed write only on close, so the source must not be removed
    // before this.
    if (::close(out) != 0)
        ok = false;
    // The incomplete copy is removed and the source stays, so a failed move leaves the original in
    // place.
    if (!ok) {
        ::unlink(to.c_str());
        SetLastError(platform::Win32FromErrno(err ? err : EIO));
        return -1;
    }
    ::unlink(from.c_str());
    return 0;
}

}  // namespace

int RenameFilePath(const StrPtr& from, const StrPtr& to, bool unicode, int pathFlags)
{
    if (Fault("RenameFilePath", from))
        return -1;
    bool wide = Wide(unicode, pathFlags);
    int flags = pathFlags | (unicode ? PF_UNICODE : 0);
    std::string hf, ht;
    if (!Resolve(from, flags, wide, hf) || !Resolve(to, flags, wide, ht))
        return -1;
    // The kernel tests for an existing target and renames in one step, so no other process can
    // slip a file in between.
    if (::renameat2(AT_FDCWD, hf.c_str(), AT_FDCWD, ht.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {
        // No RENAME_NOREPLACE on this file system: link and unlink for
        // files, and a test just before the rename for directories.
        struct stat st;
        // link fails when the new name exists, which gives files the same no-replace guarantee.
        // Directories cannot be hard-linked, hence the separate branch.
        if (::lstat(hf.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
            if (::link(hf.c_str(), ht.c_str()) == 0) {
                ::unlink(hf.c_str());
                return 0;
            }
            err = errno;
        } else if (::lstat(ht.c_str(), &st) == 0) {
            err = EEXIST;
        } else if (::rename(hf.c_str(), ht.c_str()) == 0) {
            return 0;
        } else {
            err = errno;
        }
    }
    // Copying to another file system is offered on the wide route; a narrow call fails with the
    // mapped error.
    if (err == EXDEV && wide)
        return MoveAcross(hf, ht);
    SetErrno(err, err == EEXIST ? ht : hf, ErrCtx::Rename);
    return -1;
}

// Network paths never count as the same drive, even two on the same share. When just one path
// names a drive, the other is taken to lie on the current one: "C:\a" and "b" match while the
// current directory is on C:.
bool SameDrive(const char* a, const char* b)
{
    auto unc = [](const char* p) { return IsSep(p[0]) && p[0] == p[1]; };
    if (unc(a) || unc(b))
        return false;
    auto drive = [](const char* p) -> char { return p[0] && p[1] == ':' ? p[0] : 0; };
    char da = drive(a), db = drive(b);
    if (da && db)
        return da == db;
    if (!da && !db)
        return true;
    std::string cwd = platform::CurrentDirectory();
    char dc = cwd.size() >= 2 && cwd[1] == ':' ? cwd[0] : 0;
    return (da ? da : db) == dc;
}

// A read-only open is enough, because futimens goes by the file's owner and not by the
// descriptor's access mode. The caller owns the descriptor and normally passes it to
// SetHandleModTime, which closes it.
int OpenForWriteAttributes(const StrPtr& path, int pathFlags)
{
    std::string host;
    if (!Resolve(path, pathFlags, true, host))
        return -1;
    int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        SetErrno(errno, host, ErrCtx::Other);
    return fd;
}

int SetHandleModTime(int handle, int64_t time, int milliseconds)
{
    // The handle is closed on every path, including this one, so callers must not close it again.
    // The time -1 is refused because it is what mktime returns on failure, which
    // LocalSystemTimeToEpoch passes on.
    if (handle < 0 || time == -1) {
        if (handle >= 0)
            ::close(handle);
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    struct timespec times[2];
    times[0].tv_sec = 0;
    // Leaves the access time as it is.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(time);
    // Milliseconds must be 0 to 999; futimens rejects a nanosecond value of a full second or more.
    times[1].tv_nsec = static_cast<long>(milliseconds) * 1000000L;
    int r = ::futimens(handle, times);
    if (r != 0)
        SetLastError(platform::Win32FromErrno(errno));
    ::close(handle);
    return r == 0 ? 0 : -1;
}

int SetPathModTime(const StrPtr& path, int64_t time, int milliseconds, bool unicode, int pathFlags)
{
    int fd = OpenForWriteAttributes(path, pathFlags | (unicode ? PF_UNICODE : 0));
    if (fd < 0)
        return -1;
    return SetHandleModTime(fd, time, milliseconds);
}

// Reads the fields as local time and drops the milliseconds. Returns -1 when the time cannot be
// expressed.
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
    // The first mktime runs on a copy to learn whether summer time applies on that date; the
    // second then uses the answer. Noon in July read as winter time would come out an hour late,
    // at 13:00 summer time.
    struct tm first = tm;
    ::mktime(&first);
    tm.tm_isdst = first.tm_isdst;
    return static_cast<int64_t>(::mktime(&tm));
}

// Creates the last component alone; a missing parent makes it fail with ERROR_PATH_NOT_FOUND.
int MakeDirPath(const StrPtr& path, bool unicode, int pathFlags)
{
    std::string host;
    if (!HostFor(path, unicode, pathFlags, host))
        return -1;
    if (::mkdir(host.c_str(), 0777) != 0) {
        // SetErrno may run a stat that changes errno, so the value is kept and put back below.
        int err = errno;
        SetErrno(err, host, ErrCtx::Rename);
        errno = err;  // callers tell EEXIST apart
        return -1;
    }
    return 0;
}

int RemoveDirPath(const StrPtr& path, bool unicode, int pathFlags)
{
    if (Fault("RemoveDirPath", path))
        return -1;
    std::string host;
    if (!HostFor(path, unicode, pathFlags, host))
        return -1;
    // If lstat fails, rmdir runs and fails in its turn, and its errno gives the reported code.
    struct stat st;
    // A directory link goes as a link.
    int r = ::lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode) ? ::unlink(host.c_str()) : ::rmdir(host.c_str());
    if (r != 0) {
        SetErrno(errno, host, ErrCtx::Other);
        return -1;
    }
    return 0;
}

// Returns -1 on failure, otherwise 0x1 for an existing path plus 0x2 for a directory and 0x4 for a
// link. A plain file gives 1, a directory 3, a link to a directory 7 and a link without a target
// 5.
int PathAttributes(const StrPtr& path, bool unicode, int pathFlags)
{
    std::string host;
    if (!HostFor(path, unicode, pathFlags, host))
        return -1;
    struct stat st;
    if (!LstatOrFail(host, &st))
        return -1;
    int bits = 0x1;
    if (S_ISLNK(st.st_mode)) {
        bits |= 0x4;
        struct stat ts;
        if (::stat(host.c_str(), &ts) == 0 && S_ISDIR(ts.st_mode))
            bits |= 0x2;
    } else if (S_ISDIR(st.st_mode)) {
        bits |= 0x2;
    }
    return bits;
}

bool ListDirPath(const StrPtr& dir, bool unicode, int pathFlags, StrArray* names)
{
    std::string host;
    if (!HostFor(dir, unicode, pathFlags, host))
        return false;
    DIR* d = ::opendir(host.c_str());
    if (!d) {
        SetErrno(errno, host, ErrCtx::Other);
        return false;
    }
    // Names are gathered here first and handed over after the directory is closed, so names stays
    // unchanged when the directory cannot be opened.
    std::vector<std::string> found;
    while (struct dirent* ent = ::readdir(d)) {
        std::string_view n(ent->d_name);
        if (n == "." || n == "..")
            continue;
        // The wide search skips names that do not convert.
        if (Wide(unicode, pathFlags) && !ValidUtf8(n))
            continue;
        found.emplace_back(n);
    }
    ::closedir(d);
    // readdir promises no order; sorting by byte value makes the result repeatable, with "B"
    // before "a".
    std::sort(found.begin(), found.end());
    for (const auto& n : found)
        names->Put(StrPtr(n.data(), static_cast<int>(n.size())));
    return true;
}
