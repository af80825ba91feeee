/*
 * Works on files through Win32: looks them up, changes permissions, times and attributes, deletes
 * and renames them, reads and writes them, and removes temporary directories. The FileIO methods
 * go by path and need no open file, whereas FileIOBinary works through a handle that Open makes
 * and Close gives up. Open notes the position, whether a size hint is still to be applied and the
 * permission a new file was made with; Write and Close use these to leave out steps that are not
 * needed. Many of the path methods accept a null error pointer, but reads and writes need a real
 * one.
 */
#include "support/files/fileioplain.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "support/base/datetime.h"
#include "support/files/digest.h"
#include "support/base/error.h"
#include "platform/win32/fileapi.h"
#include "support/files/fileprim.h"
#include "support/files/fileprimpath.h"
#include "support/base/msgs_os.h"
#include "support/charset/charsetapi.h"
#include "support/files/pathsys.h"
#include "support/base/strarray.h"
#include "support/base/strbufdict.h"
#include "support/base/strptrdict.h"
#include "support/base/tunables.h"

namespace {

// These codes can arise while another process holds the file, a state that may pass. Other
// failures would likely repeat, so they are not retried.
bool RetryableUnlinkError(DWORD code)
{
    return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
}

void SleepMs(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool IsRelative(const StrPtr& p)
{
    if (!p.Length())
        return true;
    if (p[0] == '/' || p[0] == '\\')
        return false;
    return !(p.Length() > 1 && p[1] == ':');
}

}  // namespace

// ---- FileIO ----

FileIO::FileIO() { ProcessUmask(); }

// Looks at what a link points to. A relative target is taken from the folder the link stands in,
// so target b of link a/l is looked up in a, not in the current directory. When the link cannot be
// read the result is false with isLink already true, so the caller still learns that it is a link.
bool FileIO::StatFollow(struct _stat64* st, bool* isLink)
{
    *isLink = false;
    StrBuf resolved;
    const StrPtr* p = &path;
    if (SymlinksSupported() && IsLinkPath(path, nullptr, Unicode(), pathFlags) == 1) {
        *isLink = true;
        StrBuf target;
        if (ReadLinkPath(path, &target, Unicode(), pathFlags) < 0)
            return false;
        PathNT dir;
        dir.SetCharSet(pathCharSet);
        dir.Set(path);
        if (IsRelative(target) && dir.UpOne(nullptr) && dir.Length()) {
            resolved << dir << "/" << target;
        } else {
            resolved = target;
        }
        p = &resolved;
    }
    return StatPath(*p, st, Unicode(), pathFlags) == 0;
}

FileStatBits FileIO::Stat()
{
    struct _stat64 st;
    bool link;
    const bool ok = StatFollow(&st, &link);
    return StatBits(ok, st, link);
}

namespace {

// The C runtime's rule for the execute bit of a plain file.
bool RunsByExtension(const StrPtr& path)
{
    // Each extension is a dot and three letters: only a path that ends so
    // can have one, and then its last dot is the one.
    const char* name = path.Text();
    const size_t length = std::strlen(name);
    // The shortest match is a bare extension of four characters, so anything shorter is out at
    // once. For run.EXE the length is 7 and the dot is found at index 3.
    if (length < 4 || name[length - 4] != '.')
        return false;
    const char* dot = name + length - 4;
    for (const char* ext : {".exe", ".cmd", ".bat", ".com"})
        if (StrPtr::Fold(dot[1]) == StrPtr::Fold(ext[1]) && StrPtr::CompareFolded(dot, ext) == 0)
            return true;
    return false;
}

// What Stat gives a plain file, from its entry.
FileStatBits PlainFileBits(const PathEntry& entry, const StrPtr& path)
{
    // No link, directory or special bit is set here, which is why callers check IsPlainEntry
    // first.
    FileStatBits bits = FSF_EXISTS;
    if (!(entry.attributes & FILE_ATTRIBUTE_READONLY))
        bits |= FSF_WRITEABLE;
    if (RunsByExtension(path))
        bits |= FSF_EXECUTABLE;
    if (entry.size == 0)
        bits |= FSF_EMPTY;
    return bits;
}

}  // namespace

namespace {

// Entries whose kind a plain file's bits do not describe: links, folders
// and entries whose attributes leave their kind open.
bool IsPlainEntry(const PathEntry& entry)
{
    constexpr DWORD notPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_SYSTEM |
                               FILE_ATTRIBUTE_DEVICE;
    return !(entry.attributes & notPlain);
}

}  // namespace

FileStatBits FileIO::StatAndModTime(int64_t* modTime)
{
    // A plain file's entry answers both from one look; the others take
    // Stat's road.
    PathEntry entry;
    if (LookAtPath(path, Unicode(), pathFlags, &entry) && IsPlainEntry(entry)) {
        *modTime = entry.modTime;
        return PlainFileBits(entry, path);
    }
    return StatFollowAndModTime(modTime);
}

FileStatBits FileIO::StatListed(const PathEntry& entry, int64_t* modTime)
{
    // The caller brings the entry along, so a plain file costs no further look at the disk. The
    // path must already name that same file, since the execute bit is taken from its extension.
    if (IsPlainEntry(entry)) {
        *modTime = entry.modTime;
        return PlainFileBits(entry, path);
    }
    return StatFollowAndModTime(modTime);
}

FileStatBits FileIO::StatFollowAndModTime(int64_t* modTime)
{
    struct _stat64 st;
    bool link;
    const bool ok = StatFollow(&st, &link);
    // A link's time is read as StatModeTime reads it.
    if (link)
        *modTime = StatModeTime();
    else
        *modTime = ok ? static_cast<int64_t>(st.st_mtime) : -1;
    return StatBits(ok, st, link);
}

FileStatBits FileIO::StatBits(bool found, const struct _stat64& st, bool isLink)
{
    FileStatBits bits = isLink ? FSF_SYMLINK : 0;
    // The link bit may stand alone here, which is how a link with no reachable target differs from
    // a missing file, whose result is 0.
    if (!found)
        return bits;
    bits |= FSF_EXISTS;
    if (st.st_mode & _S_IWRITE)
        bits |= FSF_WRITEABLE;
    if (st.st_mode & _S_IEXEC)
        bits |= FSF_EXECUTABLE;
    if ((st.st_mode & _S_IFMT) == _S_IFDIR)
        bits |= FSF_DIRECTORY;
    // A directory is not a regular file, so it gets this bit along with the directory bit.
    if ((st.st_mode & _S_IFMT) != _S_IFREG)
        bits |= FSF_SPECIAL;
    if (st.st_size == 0)
        bits |= FSF_EMPTY;
    return bits;
}

int64_t FileIO::StatModeTime()
{
    struct _stat64 st;
    return StatPath(path, &st, Unicode(), pathFlags) == 0 ? static_cast<int64_t>(st.st_mtime) : -1;
}

int64_t FileIO::StatAccessTime()
{
    struct _stat64 st;
    return StatPath(path, &st, Unicode(), pathFlags) == 0 ? static_cast<int64_t>(st.st_atime) : -1;
}

PreciseTime FileIO::StatModeTimePrecise()
{
    // File times carry milliseconds; the handle follows a link to its target.
    WideString w;
    if (!fileprim::Resolve(path, pathFlags | (Unicode() ? PF_UNICODE : 0), true, w))
        return PreciseTime(-1, 0);
    HANDLE h = CreateFileW(w.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return PreciseTime(-1, 0);
    FILETIME written;
    const BOOL ok = GetFileTime(h, nullptr, nullptr, &written);
    CloseHandle(h);
    if (!ok)
        return PreciseTime(-1, 0);
    int ms = 0;
    const int64_t seconds = FileTimeToEpoch(written, &ms);
    return PreciseTime(seconds, static_cast<int32_t>(ms * 1000000));
}

void FileIO::Truncate(int64_t size, Error* e)
{
    if (!(Stat() & FSF_EXISTS))
        return;
    HANDLE h = CreateOsFile(path, OSF_WRONLY | OSF_BINARY, 0600, pathFlags | (Unicode() ? PF_UNICODE : 0));
    LARGE_INTEGER at;
    at.QuadPart = size;
    if (h == INVALID_HANDLE_VALUE || !SetFilePointerEx(h, at, nullptr, FILE_BEGIN) || !SetEndOfFile(h)) {
        if (e)
            e->SetSystemError("truncate", path.Text());
    }
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
}

void FileIO::Truncate(Error* e)
{
    if (!(Stat() & FSF_EXISTS))
        return;
    HANDLE h = OpenOsFileRetry(path, OSF_WRONLY | OSF_TRUNC, 0600, Unicode(), pathFlags);
    if (h == INVALID_HANDLE_VALUE) {
        if (e)
            e->SetSystemError("truncate", path.Text());
        return;
    }
    CloseHandle(h);
}

void FileIO::UnlinkAttempt(Error* e, bool retry)
{
    if (!path.Length())
        return;
    // Windows refuses to delete a read-only file, so write permission is given first. The result
    // is not looked at, since the delete itself reports any lasting trouble.
    ChmodPath(path, 0600 & ~ProcessUmask(), Unicode(), pathFlags);
    if (UnlinkPath(path, Unicode(), pathFlags) == 0)
        return;
    if (retry && RetryableUnlinkError(GetLastError())) {
        int tries = Tunables::Get(TUN_SYS_RENAME_MAX);
        int wait = Tunables::Get(TUN_SYS_RENAME_WAIT);
        // A sleep comes before each further attempt: 10 tries at 100 ms would add about a second
        // at worst.
        for (int i = 0; i < tries; ++i) {
            SleepMs(wait);
            if (UnlinkPath(path, Unicode(), pathFlags) == 0)
                return;
        }
    }
    if (e && !e->Test())
        e->SetSystemError("unlink", path.Text());
}

void FileIO::Unlink(Error* e) { UnlinkAttempt(e, true); }

void FileIO::UnlinkOnce(Error* e) { UnlinkAttempt(e, false); }

int FileIO::RenamePath(const StrPtr& from, const StrPtr& to, FileSys* target)
{
    return RenameFilePath(from, to, Unicode(), pathFlags | target->pathFlags);
}

void FileIO::RenameMkDir(StrBuf& tempPath, FileSys* target, Error* e)
{
    const StrPtr& t = target->path;
    // Goes on when the target lies beneath the source's own name, as in renaming a to a\b. The
    // file a must first move to a temporary name so that a directory a can take its place. The
    // backslash check keeps a target such as ab from matching.
    if (t.Length() < path.Length() || std::memcmp(t.Text(), path.Text(), path.Length()) != 0 ||
        t.Length() == path.Length() || t[path.Length()] != '\\')
        return;
    char name[64];
    FileSys::TempFileName(name);
    tempPath.Append(name);
    if (RenamePath(path, tempPath, target) != 0) {
        e->Set(MsgOs::RenameTempFailed) << tempPath;
        return;
    }
    MakeParentDirs(t, e);
    if (e->Test())
        e->Set(MsgOs::RenameMkDirFailed) << path;
}

namespace {

// Whether a directory holds nothing but one chain down to a single entry;
// -1 when it cannot be listed.
int ChainOnly(FileIO& probe, const StrPtr& dir)
{
    StrArray names;
    if (!ListDirPath(dir, CharSetApi::IsUnicode(probe.pathCharSet), probe.pathFlags, &names))
        return -1;
    if (names.Count() == 0)
        return 1;
    if (names.Count() > 1)
        return 0;
    PathNT child;
    child.SetCharSet(probe.pathCharSet);
    child.JoinCanonical(dir, *names.Get(0));
    int attrs = PathAttributes(child, CharSetApi::IsUnicode(probe.pathCharSet), probe.pathFlags);
    // A link counts as a single entry, whatever it points to, and is not followed. With a\b\c,
    // where c is a file, a holds just b and b just c, so the answer is 1. A nested directory that
    // cannot be listed gives 0, not -1.
    if (attrs >= 0 && (attrs & PA_DIRECTORY) && !(attrs & PA_LINK))
        return ChainOnly(probe, child) == 1 ? 1 : 0;
    return 1;
}

}  // namespace

// Handles a source inside a directory that has the target's name, as in renaming a\b to a. The
// file moves to a temporary name beside that directory, its emptied parents are removed, and
// Rename then moves it to the freed name. Anything beyond a single chain would keep the directory
// from becoming empty, so it is refused before the file moves.
int FileIO::RenameRmDir(StrBuf& tempPath, FileSys* target, Error* e)
{
    int st = target->Stat();
    if (!(st & FSF_DIRECTORY))
        return st;
    if (!std::strstr(path.Text(), target->path.Text()))
        return 0;
    int chain = ChainOnly(*this, target->path);
    if (chain < 0) {
        e->Set(MsgOs::RenameDirSearchFailed) << target->path;
        return 0;
    }
    if (!chain) {
        e->Set(MsgOs::RenameDirNotEmpty) << target->path;
        return 0;
    }
    char name[64];
    FileSys::TempFileName(name);
    tempPath.Set(target->path);
    tempPath.Append(name);
    if (RenamePath(path, tempPath, target) != 0) {
        e->Set(MsgOs::RenameTempFailed) << tempPath;
        return 0;
    }
    RemoveEmptyParents(path, e);
    if (e->Test())
        e->Set(MsgOs::RenameRmDirFailed) << path;
    return 0;
}

void FileIO::Rename(FileSys* target, Error* e)
{
    Error local;
    if (!e)
        e = &local;
    Chmod(FPM_RW, e);
    if (e->Test())
        return;
    // Read before the target is touched: when every attempt fails, the last step sets the target's
    // mode from this.
    bool writable = target->Stat() & FSF_WRITEABLE;

    // The old target is moved aside, not deleted, until the new file is in
    // place: when every attempt fails it is put back.
    bool sameName = path.Length() == target->path.Length() &&
                    !StrPtr::CompareCaseMode(path.Text(), target->path.Text());
    StrBuf backup;
    // Does nothing when source and target are one name, since that would move the source itself
    // away, nor when a backup exists, the target is missing, or it is a real directory. The retry
    // loop calls it again because a target that could not be moved at first may be movable by
    // then.
    auto moveAside = [&] {
        int attrs = PathAttributes(target->path, Unicode(), target->pathFlags);
        if (sameName || backup.Length() || attrs < 0 || ((attrs & PA_DIRECTORY) && !(attrs & PA_LINK)))
            return;
        char name[64];
        FileSys::TempFileName(name);
        StrBuf aside;
        aside << target->path << name;
        if (RenamePath(target->path, aside, target) == 0)
            backup = aside;
    };
    // Removing the backup is best effort, so its errors are ignored. The delete-on-close mark goes
    // because the file now has its lasting name and must survive this object.
    auto succeed = [&] {
        if (backup.Length()) {
            std::unique_ptr<FileSys> old(FileSys::Create(FST_BINARY));
            old->Set(backup);
            old->Unlink(nullptr);
        }
        target->perms = perms;
        target->Chmod(perms, e);
        UnmarkDeleteOnClose();
    };

    moveAside();
    if (RenamePath(path, target->path, target) == 0)
        return succeed();

    // Holds the current name of the source: the original, or the temporary one once RenameMkDir or
    // RenameRmDir has moved it. The retry loop renames from here.
    StrBuf tempPath(path);
    if (std::strstr(path.Text(), target->path.Text()) || std::strstr(target->path.Text(), path.Text())) {
        RenameMkDir(tempPath, target, e);
        if (!e->Test())
            RenameRmDir(tempPath, target, e);
        if (e->Test())
            return;
        if (RenamePath(tempPath, target->path, target) == 0)
            return succeed();
    }

    int tries = Tunables::Get(TUN_SYS_RENAME_MAX);
    int wait = Tunables::Get(TUN_SYS_RENAME_WAIT);
    for (int i = 0; i < tries; ++i) {
        SleepMs(wait);
        moveAside();
        if (RenamePath(tempPath, target->path, target) == 0)
            return succeed();
    }

    // Put the old target back; should even that fail, it stays under the
    // backup name rather than be lost.
    DWORD code = GetLastError();
    if (backup.Length())
        RenamePath(backup, target->path, target);
    // Putting the backup back may change the last error, so the code from the failed rename is
    // restored for SetSystemError to report.
    SetLastError(code);
    StrBuf arg;
    arg << "failed to rename " << target->path << " after " << StrDecimal(tries) << " attempts";
    e->SetSystemError("rename", arg.Text());
    target->Chmod(writable ? FPM_RW : FPM_RO, nullptr);
}

int FileIO::PermMode(FilePermKind kind) const
{
    // Starts from read and write, plus execute for an executable type. The read-only kinds clear
    // the owner write bit: 0600 becomes 0400 and 0700 becomes 0500. The three kinds after them set
    // the whole mode, whatever the type says. The umask is taken off last.
    int m = (type & FST_M_EXEC) ? 0700 : 0600;
    switch (kind) {
    case FPM_RO:
    case FPM_ROO: m &= ~0200; break;
    case FPM_RXO: m = 0500; break;
    case FPM_RWO: m = 0600; break;
    case FPM_RWXO: m = 0700; break;
    default: break;
    }
    return m & ~ProcessUmask();
}

void FileIO::Chmod(FilePermKind kind, Error* e)
{
    if ((type & 0x0F) == FST_SYMLINK)
        return;
    if (ChmodPath(path, PermMode(kind), Unicode(), pathFlags) != 0 && e)
        e->SetSystemError("chmod", path.Text());
}

void FileIO::SetModTime(int64_t seconds, Error* e)
{
    if (SetPathModTime(path, seconds, 0, Unicode(), pathFlags) != 0 && e)
        e->SetSystemError("utime", path.Text());
}

void FileIO::ChmodTime(Error* e)
{
    if (modTime)
        SetModTime(modTime, e);
}

void FileIO::ChmodTimePrecise(const PreciseTime& t, Error* e)
{
    // The time is set in whole milliseconds, so 123456789 ns becomes 123 and the rest is dropped.
    if (SetPathModTime(path, t.Seconds(), t.Nanoseconds() / 1000000, Unicode(), pathFlags) != 0 && e)
        e->SetSystemError("utime", path.Text());
}

void FileIO::SetAttribute(int, Error* e)
{
    // Hidden and normal both replace the attribute set, so both clear
    // read-only; this host has no hidden attribute to record.
    if (ChmodPath(path, 0600, Unicode(), pathFlags) != 0 && e)
        e->SetSystemError("SetFileAttribute", path.Text());
}

int FileIO::ExtendedAttributeFlags() const
{
    // Path flags set on the file are used unchanged; PF_LONG comes in only when there are none and
    // the path is not Unicode.
    if (pathFlags)
        return pathFlags;
    return Unicode() ? 0 : PF_LONG;
}

void FileIO::GetExtendedAttributes(StrDict* vars, Error* e)
{
    int code = GetPathExtendedAttributes(path, vars, ExtendedAttributeFlags());
    if (code) {
        SetLastError(code);
        if (e)
            e->SetSystemError("GetExtendedAttributes", path.Text());
    }
}

void FileIO::GetExtendedAttribute(const StrPtr& name, StrBuf* out, Error* e)
{
    // Emptied first, so that a failed read or an absent attribute leaves an empty string, not the
    // caller's old text.
    out->Clear();
    out->Terminate();
    StrBufDict all;
    Error local;
    GetExtendedAttributes(&all, e ? e : &local);
    if ((e ? e : &local)->Test())
        return;
    StrPtr* v = all.GetVar(StrBuf(name).Text());
    if (v)
        out->Set(*v);
}

void FileIO::SetExtendedAttribute(const StrPtr& name, const StrPtr* value, Error* e)
{
    StrPtrDict one;
    one.DoSetVar(name, value ? *value : StrPtr::Empty);
    int code = SetPathExtendedAttributes(path, &one, ExtendedAttributeFlags());
    if (code) {
        SetLastError(code);
        if (e)
            e->SetSystemError("SetExtendedAttribute", path.Text());
    }
}

void FileIO::SetExtendedAttributes(StrDict* vars, Error* e)
{
    int code = SetPathExtendedAttributes(path, vars, ExtendedAttributeFlags());
    if (code) {
        SetLastError(code);
        if (e)
            e->SetSystemError("SetExtendedAttributes", path.Text());
    }
}

int FileIO::GetOwner()
{
    struct _stat64 st;
    bool link;
    return StatFollow(&st, &link) ? static_cast<int>(st.st_uid) : 0;
}

// ---- FileIOBinary ----

FileIOBinary::~FileIOBinary()
{
    // Done here as well as in derived destructors, because once this one runs, virtual calls no
    // longer reach their overrides.
    LeaveInterruptList();
    CloseAndDiscard();
}

void FileIOBinary::Open(FileOpenMode m, Error* e)
{
    mode = m;
    lastOpenError = 0;
    isStdStream = 0;
    presizePending = false;
    if (handle) {
        CloseOsFile(handle);
        handle = nullptr;
    }
    int flags = OpenModeFlags(m, false);
    if (type & FST_M_EXCL)
        flags |= OSF_EXCL;

    if (path == "-") {
        // Text still held by stdio must go out first, or it would appear after what is written
        // straight to the handle.
        if (m == FOM_WRITE)
            std::fflush(stdout);
        handle = OpenStdStream(m == FOM_READ ? 0 : 1, flags);
        if (!handle) {
            e->SetSystemError(OpenModeText(m), path.Text());
            return;
        }
        isStdStream = 1;
        position = 0;
        return;
    }

    // A file this open makes new gets its permission with it, so that the
    // close has none to apply.
    const bool createsNew = m == FOM_WRITE && (flags & OSF_CREAT) && (flags & OSF_EXCL);
    // Keeps this value unless the open below makes a new file. Close compares it with perms and
    // changes the mode when they differ.
    createdPerms = kNotCreated;
    handle = OpenOsFile(path, flags, createsNew ? PermMode(perms) : 0600, Unicode(), pathFlags);
    if (!handle) {
        lastOpenError = static_cast<int>(GetLastError());
        e->SetSystemError(OpenModeText(m), path.Text());
        // Never remove a file that someone else created.
        if ((flags & OSF_CREAT) && (flags & OSF_EXCL))
            UnmarkDeleteOnClose();
        return;
    }
    position = 0;
    if (createsNew)
        createdPerms = perms;
    // A file written from the start is sized at its first write, which need
    // not size it when it fills the hint itself (a small file in one write).
    presizePending = sizeHint != 0;
    if (presizePending && m != FOM_WRITE)
        PreSize(e);
}

void FileIOBinary::PreSize(Error* e)
{
    // Cleared first, so that a failure is not tried again. The size is set by moving to the hint
    // and ending the file there; the pointer must then return to position, or the next write would
    // land after the hinted size.
    presizePending = false;
    LARGE_INTEGER end, back;
    end.QuadPart = sizeHint;
    back.QuadPart = position;
    if (!SetFilePointerEx(handle->handle, end, nullptr, FILE_BEGIN)) {
        e->SetSystemError("Seek", path.Text());
    } else if (!SetEndOfFile(handle->handle)) {
        e->SetSystemError("write", path.Text());
    } else if (!SetFilePointerEx(handle->handle, back, nullptr, FILE_BEGIN)) {
        e->SetSystemError("Seek", path.Text());
    }
}

int FileIOBinary::ReadText(char* buf, int len)
{
    OsFileHandle* h = handle;
    int out = 0;
    bool heldCR = false;
    // A held CR keeps the loop going when the buffer is full, because the next byte decides
    // whether it belongs to a CRLF. With len 2 and the bytes a, CR, LF, b, the first two fill the
    // buffer, then the LF replaces the CR at index 1, and b waits in the handle's buffer for the
    // next call.
    while (out < len || heldCR) {
        if (!h->readAvail) {
            int want = std::min(std::max(len, 1), h->bufferSize);
            int n = ReadOsFile(h, h->buffer, static_cast<unsigned>(want));
            if (n < 0) {
                // A broken pipe means the writer has gone and is taken as the end. Another failure
                // gives -1 when nothing was read yet; otherwise the characters already in buf are
                // returned.
                if (GetLastError() == ERROR_BROKEN_PIPE)
                    break;
                return out ? out : -1;
            }
            if (!n)
                break;
            h->readCursor = h->buffer;
            h->readAvail = n;
        }
        if (heldCR) {
            heldCR = false;
            if (*h->readCursor == '\n') {
                ++h->readCursor;
                --h->readAvail;
                buf[out - 1] = '\n';
                continue;
            }
            // The CR stood alone and stays as it is. The byte after it has not been consumed, so
            // it opens the next call.
            if (out == len)
                break;
        }
        while (h->readAvail && out < len) {
            char c = *h->readCursor++;
            --h->readAvail;
            buf[out++] = c;
            if (c == '\r') {
                heldCR = true;
                break;
            }
        }
    }
    return out;
}

int FileIOBinary::Read(char* buf, int len, Error* e)
{
    if (!handle) {
        SetLastError(ERROR_INVALID_HANDLE);
        e->SetSystemError("Read", path.Text());
        return -1;
    }
    int n;
    if (handle->openFlags & OSF_BINARY) {
        n = ReadOsFile(handle, buf, static_cast<unsigned>(len));
        if (n < 0 && GetLastError() == ERROR_BROKEN_PIPE)
            n = 0;
    } else {
        n = ReadText(buf, len);
    }
    if (n < 0) {
        e->SetSystemError("read", path.Text());
        return -1;
    }
    position += n;
    if (digest && n > 0)
        digest->Update(buf, n);
    return n;
}

void FileIOBinary::Write(const char* buf, int len, Error* e)
{
    if (!handle) {
        SetLastError(ERROR_INVALID_HANDLE);
        e->SetSystemError("Write", path.Text());
        return;
    }
    if (presizePending) {
        // With a hint of 5000, a first write of 5000 bytes needs no sizing, as it reaches that
        // length itself; one of 4096 does. Later writes find the flag cleared.
        if (position + len < sizeHint)
            PreSize(e);
        presizePending = false;
        if (e->Test())
            return;
    }
    int n = WriteOsFile(handle, buf, static_cast<unsigned>(len));
    if (n < 0) {
        e->SetSystemError("write", path.Text());
        return;
    }
    position += n;
    if (digest && n > 0)
        digest->Update(buf, n);
}

void FileIOBinary::Close(Error* e)
{
    if (isStdStream) {
        // The stream stays open; only the record goes.
        CloseOsFile(handle);
        handle = nullptr;
        isStdStream = 0;
        return;
    }
    if (!handle)
        return;
    if (type & FST_M_PRECLOSE)
        PreClose();
    // Still set when nothing was written, and the file then gets its hinted size all the same.
    // This needs the open handle and comes before the time is set, since resizing can change that
    // time.
    if (presizePending)
        PreSize(e);
    // The time goes on through the open handle: no second open by path.
    const bool timed = mode == FOM_WRITE && modTime && SetFileTimeOnHandle();
    CloseOsFile(handle);
    handle = nullptr;
    if (mode == FOM_WRITE) {
        if (modTime && !timed)
            SetModTime(modTime, e);
        // Skipped when the file was created with the permission still wanted; a perms value
        // changed since the open is applied here.
        if (createdPerms != perms)
            Chmod(perms, e);
    }
    createdPerms = kNotCreated;
}

bool FileIOBinary::SetFileTimeOnHandle()
{
    return SetOpenFileModTime(handle->handle, modTime, 0);
}

void FileIOBinary::Truncate(int64_t size, Error* e)
{
    // While open, through the handle: a file created read-only takes no
    // second open for writing.
    if (!handle || isStdStream || mode == FOM_READ)
        return FileIO::Truncate(size, e);
    // Otherwise the next write could grow the file back to the hint.
    presizePending = false;
    LARGE_INTEGER at, back;
    at.QuadPart = size;
    back.QuadPart = position;
    if (!SetFilePointerEx(handle->handle, at, nullptr, FILE_BEGIN) || !SetEndOfFile(handle->handle) ||
        !SetFilePointerEx(handle->handle, back, nullptr, FILE_BEGIN)) {
        if (e)
            e->SetSystemError("truncate", path.Text());
    }
}

void FileIOBinary::Seek(int64_t offset, Error* e)
{
    if (!handle) {
        SetLastError(ERROR_INVALID_HANDLE);
        e->SetSystemError("Seek", path.Text());
        return;
    }
    LARGE_INTEGER at;
    at.QuadPart = offset;
    if (!SetFilePointerEx(handle->handle, at, nullptr, FILE_BEGIN)) {
        e->SetSystemError("Seek", path.Text());
        return;
    }
    position = offset;
}

int64_t FileIOBinary::GetSize()
{
    struct _stat64 st;
    return StatPath(path, &st, Unicode(), pathFlags) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

bool FileIOBinary::OpenBlocked()
{
    // Goes by the code the last Open left: the name was already taken, or access was refused. Open
    // resets it to zero at its start, so after a successful open the answer is no.
    return lastOpenError == static_cast<int>(ERROR_FILE_EXISTS) || lastOpenError == static_cast<int>(ERROR_ACCESS_DENIED);
}

// ---- FileIODir ----

FileIODir::~FileIODir()
{
    LeaveInterruptList();
    CloseAndDiscard();
}

void FileIODir::CloseAndDiscard()
{
    if (deleteOnClose && path.Length()) {
        // A destructor has no caller to tell, so removal errors end in this local object. Clearing
        // the mark afterwards makes a second call do nothing.
        Error dropped;
        RemoveTree(path.Text(), &dropped);
        deleteOnClose = 0;
    }
}
