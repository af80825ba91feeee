/*
 * Does the work on FileSys objects that goes beyond one read or write: choosing a class for a file
 * type, naming temporary files, taking locks, copying, comparing and hashing content, and testing
 * whether a path lies in a permitted folder. The whole-file operations open the objects
 * themselves, so they expect them closed, while CopyRange and ReadLine work on files already open.
 * Failures travel in the Error argument, which callers must test, since a result of false or 0 can
 * also be an ordinary answer.
 */
#include "support/filehelpers.h"

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "platform/drives.h"
#include "support/datetime.h"
#include "support/digest.h"
#include "support/error.h"
#include "support/fileioappend.h"
#include "support/fileioapple.h"
#include "support/fileiounicode.h"
#include "support/fileprim.h"
#include "support/msgs_support.h"
#include "support/pathsys.h"
#include "support/random.h"
#include "support/strbuf.h"
#include "support/tunables.h"

namespace {

thread_local int tempCounter = 0;

void SleepOneSecond()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
}

bool UnicodePath(const FileSys* f)
{
    return (f->pathFlags & PF_UNICODE) != 0;
}

// Creates the file at the object's path exclusively and closes it again. An
// exclusive create fails on any existing name, a planted link included, so
// the name is ours once this succeeds. Returns 1 made, 0 name taken, -1 other
// failure (the directory is missing or not writable).
int Reserve(FileSys* f)
{
    OsFileHandle* h = OpenOsFile(f->path, OSF_WRONLY | OSF_CREAT | OSF_EXCL | OSF_BINARY, 0600, UnicodePath(f), f->pathFlags);
    if (h) {
        CloseOsFile(h);
        return 1;
    }
    DWORD err = GetLastError();
    return err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS || err == ERROR_ACCESS_DENIED ? 0 : -1;
}

// Tries up to `tries` new names in `dir`, keeping the first it could create.
void MakeTempIn(FileSys* f, const StrPtr& dir, int tries)
{
    std::unique_ptr<PathSys> p = PathSys::CreatePtr();
    p->SetCharSet(f->pathCharSet);
    char name[64];
    for (int i = 0; i < tries; ++i) {
        FileSys::TempFileName(name);
        p->JoinCanonical(dir, StrView(name));
        f->Set(*p);
        if (Reserve(f) >= 0)
            return;
    }
}

}  // namespace

// Returns a new object that the caller owns, or null for a type not built here, such as FST_BINARY
// without a bit of FST_C_MASK.
FileSys* CreateTextOrAppleFile(FileSysType type)
{
    LineEndMode lem = LineEndModeOf(type);
    switch (type & FST_MASK) {
    case FST_BINARY:
        return (type & FST_C_MASK) ? new FileIOCompress : nullptr;
    case FST_TEXT:
        return new FileIOBuffer(lem);
    case FST_UNICODE:
        return new FileIOUnicode(lem);
    case FST_UTF16:
        return new FileIOUTF16(lem);
    case FST_UTF8:
        return new FileIOUTF8(lem);
    case FST_ATEXT:
        return new FileIOAppend(lem);
    case FST_APPLETEXT:
    case FST_APPLEFILE:
        return new FileIOApple;
    default:
        return nullptr;
    }
}

void FileSys::TempFileName(char* out)
{
    int maxTmp = Tunables::Get(TUN_FILESYS_MAXTMP);
    // Steps by a random amount and wraps below maxTmp, which must not be zero: with a limit of
    // 1000, counter 950 and step 80 give 30. The 64-bit sum cannot overflow when the counter is
    // near the top of int.
    tempCounter = static_cast<int>((int64_t(tempCounter) + RandomNumber(1, 100)) % maxTmp);
    std::snprintf(out, 64, "t%dt%dt%d.tmp", CurrentProcessId(), CurrentThreadId(), tempCounter);
}

void MakeTempInTempDir(FileSys* f)
{
    const char* dir = std::getenv("TEMP");
    if (!dir || !*dir)
        dir = std::getenv("TMP");
    if (!dir || !*dir)
        dir = ".";
    MakeTempIn(f, StrView(dir), 10);
}

void FileSys::MakeTempBeside(const char* p)
{
    std::unique_ptr<PathSys> dir = PathSys::CreatePtr();
    dir->SetCharSet(pathCharSet);
    dir->Set(p);
    dir->UpOne(nullptr);
    StrBuf d(*dir);
    MakeTempIn(this, d, Tunables::Get(TUN_FILESYS_MAKETMP));
}

namespace {

// Moves a stale lock aside under a unique name before removing it, so that
// two waiters that both saw it stale cannot both remove a lock and both take
// it. Returns false with e set when the lock could not be removed.
bool RemoveStaleLock(FileSys* lock, int64_t delay, Error* e)
{
    char name[64];
    FileSys::TempFileName(name);
    StrBuf aside(lock->path);
    aside << "." << name;
    // A nonzero result means the move failed. Only one waiter can move the file; the others find
    // it gone and carry on.
    if (RenameFilePath(lock->path, aside, UnicodePath(lock), lock->pathFlags)) {
        DWORD err = GetLastError();
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND)
            return true;  // another waiter moved it first
        e->SetSystemError("rename", lock->path.Text());
        return false;
    }
    std::unique_ptr<FileSys> moved(FileSys::Create(FST_BINARY));
    moved->pathCharSet = lock->pathCharSet;
    moved->Set(aside);
    // A rename keeps the modification time, so this is the age of the lock that was really moved.
    // With a delay of 60, one written 5 seconds ago goes back, and one of 61 seconds is deleted.
    int64_t t = moved->StatModeTime();
    if (t > 0 && CurrentTime() - t <= delay) {
        // Someone renewed the lock between our look and the move: give it back.
        if (!RenameFilePath(aside, lock->path, UnicodePath(lock), lock->pathFlags))
            return true;
    }
    moved->Unlink(e);
    return !e->Test();
}

}  // namespace

// Polls for the lock: one that is not older than the delay costs a pass and a second's sleep, an
// older one is removed and the next pass tries again. The exclusive open decides who gets the
// lock; the time check only sorts fresh from stale. Null means no lock was taken. On success the
// caller owns the object and must keep it open while it changes the file.
FileSys* CreateLockFile(FileSys* file, Error* e)
{
    std::unique_ptr<FileSys> lock(FileSys::Create(FST_BINARY | FST_M_EXCL));
    lock->pathCharSet = file->pathCharSet;
    StrBuf lockPath(file->path);
    lockPath << ".lck";
    lock->Set(lockPath);

    int attempts = Tunables::Get(TUN_FILESYS_LOCKTRY) - 1;
    int64_t delay = Tunables::Get(TUN_FILESYS_LOCKDELAY);
    for (int i = 0; i < attempts; ++i) {
        int64_t t = lock->StatModeTime();
        if (t > 0) {
            if (CurrentTime() - t > delay) {
                Error removal;
                if (!RemoveStaleLock(lock.get(), delay, &removal)) {
                    e->Merge(removal);
                    return nullptr;
                }
                continue;
            }
            SleepOneSecond();
            continue;
        }
        Error open;
        lock->Open(FOM_WRITE, &open);
        if (!open.Test()) {
            // Marked only after the exclusive open succeeded, so a losing attempt never marks a
            // lock that another process holds.
            lock->MarkDeleteOnClose();
            return lock.release();
        }
        if (lock->OpenBlocked()) {
            SleepOneSecond();
            continue;
        }
        StrBuf text;
        open.Fmt(text);
        e->Set(MsgSupport::LockUnrecoverable) << lockPath << text;
        return nullptr;
    }
    e->Set(MsgSupport::LockTooManyTries) << lockPath;
    return nullptr;
}

// Tries a plain mode change first. When that fails, writes the content to a new file beside it and
// renames that over the original, which needs rights in the directory rather than ownership of the
// file. e keeps the first failure unless the replacement works.
void ChmodOrCopy(FileSys* file, FilePermKind kind, Error* e)
{
    file->Chmod(kind, e);
    if (!e->Test())
        return;

    Error local;
    std::unique_ptr<FileSys> copy(FileSys::Create(file->type));
    copy->pathCharSet = file->pathCharSet;
    copy->MarkDeleteOnClose();
    copy->MakeTempBeside(file->path.Text());

    file->Open(FOM_READ, &local);
    if (!local.Test()) {
        copy->perms = kind;
        copy->Open(FOM_WRITE, &local);
        if (local.Test()) {
            file->Close(&local);
        } else {
            FixedBuffer buf;
            buf.SetSize(FileSys::BufferSize());
            for (;;) {
                int n = file->Read(buf.Data(), buf.Size(), &local);
                if (n <= 0 || local.Test())
                    break;
                copy->Write(buf.Data(), n, &local);
                if (local.Test())
                    break;
            }
            file->Close(&local);
            copy->Close(&local);
            copy->Chmod(kind, &local);
        }
    }
    // The original is replaced only if reading, writing, both closes and the mode change went
    // well, so a failed copy leaves it as it was.
    if (!local.Test())
        copy->Rename(file, &local);
    copy.reset();
    if (!local.Test())
        e->Clear();
}

void CopyTo(FileSys* file, FileSys* target, FilePermKind kind, Error* e)
{
    file->Open(FOM_READ, e);
    if (e->Test())
        return;
    target->perms = kind;
    target->Open(FOM_WRITE, e);
    if (e->Test()) {
        file->Close(e);
        return;
    }
    FixedBuffer buf;
    buf.SetSize(FileSys::BufferSize());
    for (;;) {
        int n = file->Read(buf.Data(), buf.Size(), e);
        if (n <= 0 || e->Test())
            break;
        target->Write(buf.Data(), n, e);
        if (e->Test())
            break;
    }
    file->Close(e);
    target->Close(e);
    target->Chmod(kind, e);
}

// Both files must be open already, and their positions move. Stops without an error when the
// source ends before count bytes are copied.
void CopyRange(FileSys* file, int64_t from, int64_t count, FileSys* target, int64_t at, Error* e)
{
    if (!count || e->Test())
        return;
    file->Seek(from, e);
    if (e->Test())
        return;
    target->Seek(at, e);
    if (e->Test())
        return;
    FixedBuffer buf;
    buf.SetSize(FileSys::BufferSize());
    while (count > 0) {
        // The last block is cut to what is left: with a 4096-byte buffer, a count of 10000 is read
        // as 4096, 4096 and 1808.
        int want = count < buf.Size() ? static_cast<int>(count) : buf.Size();
        int n = file->Read(buf.Data(), want, e);
        if (n <= 0 || e->Test())
            break;
        target->Write(buf.Data(), n, e);
        if (e->Test())
            break;
        count -= n;
    }
}

// Different read counts are taken as a difference, so both files must deliver full blocks up to
// their end. A failure also returns false, so only with e unset does false mean equal.
bool ContentDiffers(FileSys* file, FileSys* other, Error* e)
{
    file->Open(FOM_READ, e);
    if (e->Test())
        return false;
    other->Open(FOM_READ, e);
    if (e->Test()) {
        file->Close(e);
        return false;
    }
    FixedBuffer a, b;
    a.SetSize(FileSys::BufferSize());
    b.SetSize(FileSys::BufferSize());
    bool differs = false;
    for (;;) {
        int na = file->Read(a.Data(), a.Size(), e);
        int nb = other->Read(b.Data(), b.Size(), e);
        if (e->Test()) {
            differs = false;
            break;
        }
        if (na != nb || (na > 0 && std::memcmp(a.Data(), b.Data(), na))) {
            differs = true;
            break;
        }
        if (na <= 0)
            break;
    }
    file->Close(e);
    other->Close(e);
    return differs;
}

void ReadAll(FileSys* file, StrBuf* out, Error* e)
{
    file->Open(FOM_READ, e);
    if (e->Test())
        return;
    out->Clear();
    const int block = FileSys::BufferSize();
    for (;;) {
        int had = out->Length();
        char* room = out->Alloc(block);
        int n = file->Read(room, block, e);
        out->SetLength(had + (n > 0 ? n : 0));
        if (n <= 0 || e->Test())
            break;
    }
    out->Terminate();
    if (!e->Test())
        file->Close(e);
}

void WriteAll(FileSys* file, const StrPtr& text, Error* e)
{
    file->Open(FOM_WRITE, e);
    if (e->Test())
        return;
    file->Write(text.Text(), text.Length(), e);
    if (!e->Test())
        file->Close(e);
}

// Returns 1 for a line that ended in a newline, which is not stored, -1 for text without one and 0
// when nothing was read: "ab\ncd" gives 1 with ab, -1 with cd, then 0. A line that reaches
// BufferSize() also gives -1, and the next call goes on with its rest.
int FileSys::ReadLine(StrBuf* line, Error* e)
{
    line->Clear();
    const int limit = BufferSize();
    bool any = false;
    char c = 0;
    while (line->Length() < limit) {
        if (Read(&c, 1, e) != 1)
            break;
        any = true;
        if (c == '\n')
            break;
        line->AppendChar(c);
    }
    line->Terminate();
    if (!any)
        return 0;
    return c == '\n' ? 1 : -1;
}

// A null out just counts the bytes. After a failed read the count and digest cover only the part
// before it, so e decides whether they are usable.
int64_t FileSys::Md5Digest(StrBuf* out, Error* e)
{
    Open(FOM_READ, e);
    if (e->Test())
        return 0;
    std::unique_ptr<MD5> md5;
    if (out)
        md5 = std::make_unique<MD5>();
    FixedBuffer buf;
    buf.SetSize(BufferSize());
    int64_t count = 0;
    for (;;) {
        int n = Read(buf.Data(), buf.Size(), e);
        if (n <= 0 || e->Test())
            break;
        if (md5)
            md5->Update(buf.Data(), n);
        count += n;
    }
    Close(e);
    if (md5)
        md5->Final(*out);
    return count;
}

// Kind 1 is MD5, 4 is SHA-256, and 2 and 3 are the SHA-1 of a Git blob; another kind leaves out
// untouched. The blob header holds the size, which must be known before hashing starts: kind 2
// reads the file once to count what Read delivers and a second time to hash it, while kind 3 takes
// GetSize().
void FileSys::DigestOfType(int kind, StrBuf* out, Error* e)
{
    constexpr int kBlock = 4096;
    char block[kBlock];

    if (kind == 1) {
        Md5Digest(out, e);
        return;
    }
    if (kind == 4) {
        Open(FOM_READ, e);
        if (e->Test())
            return;
        Sha256Digest sha;
        int n;
        while ((n = Read(block, kBlock, e)) > 0 && !e->Test())
            sha.Update(StrPtr(block, n));
        Close(e);
        if (e->Test())
            return;
        unsigned char d[Sha256Digest::Size];
        sha.Final(d);
        Sha256Digest::ToHex(d, *out);
        return;
    }
    if (kind != 2 && kind != 3)
        return;

    // A Git blob: "blob ", the size in decimal, a NUL, then the content.
    Sha1Digest sha;
    int64_t size = 0;
    int linkBytes = 0;
    if (kind == 2) {
        Open(FOM_READ, e);
        if (e->Test())
            return;
        int n;
        while ((n = Read(block, kBlock, e)) > 0 && !e->Test()) {
            if (!size)
                linkBytes = n;
            size += n;
        }
        Close(e);
        if (e->Test())
            return;
        if (type == FST_SYMLINK) {
            // Git hashes a link's target without a newline: a read of "a/b\n" gives 4 bytes, cut
            // to 3, and the header says 3.
            if (linkBytes && block[linkBytes - 1] == '\n')
                --linkBytes;
            size = linkBytes;
        }
    } else {
        size = GetSize();
    }
    StrBuf head("blob ");
    head << size;
    head.Append("", 1);
    sha.Update(head);

    if (kind == 2 && type == FST_SYMLINK) {
        // The link's content was the (only) block read.
        sha.Update(StrPtr(block, linkBytes));
    } else {
        Open(FOM_READ, e);
        if (!e->Test()) {
            int n;
            while ((n = Read(block, kBlock, e)) > 0 && !e->Test())
                sha.Update(StrPtr(block, n));
            Close(e);
        }
        if (kind == 2 && e->Test())
            return;
    }
    unsigned char d[Sha1Digest::Size];
    sha.Final(d);
    Sha1Digest::ToHex(d, *out);
}

// An empty path counts as relative, and a drive letter rules it out even without a slash: "a\b" is
// relative, "\a" and "C:a" are not.
bool IsRelativePath(const StrPtr& path)
{
    if (!path.Length())
        return true;
    if (path[0] == '/' || path[0] == '\\')
        return false;
    return !(path.Length() > 1 && path[1] == ':');
}

bool IsReadWritePerm(const char* text)
{
    return text && std::strcmp(text, "rw") == 0;
}

namespace {

// Looks for ".." as a whole component: "a/../b" has one at offset 2, while "a..b" and "..." have
// none. Testing for the end first keeps c[2] inside the text.
bool HasDotDot(const StrPtr& p)
{
    const char* s = p.Text();
    const char* end = s + p.Length();
    for (const char* c = s; c < end; ++c) {
        bool start = c == s || c[-1] == '/' || c[-1] == '\\';
        if (start && end - c >= 2 && c[0] == '.' && c[1] == '.' && (c + 2 == end || c[2] == '/' || c[2] == '\\'))
            return true;
    }
    return false;
}

// The path with every link in its existing part resolved, so that a link
// inside a permitted folder cannot stand for a place outside it. The part
// that does not exist yet is kept as written.
std::string Resolved(const std::string& win)
{
    std::string host;
    if (!platform::HostPath(win, host))
        return win;
    std::string rest;
    // realpath fails unless the whole path exists, so each failure moves the last component to
    // rest and tries the parent. If /srv/link leads to /data and new is missing, /srv/link/new/x
    // shrinks to /srv/link with rest new/x, giving /data/new/x.
    for (;;) {
        char buf[PATH_MAX];
        if (::realpath(host.c_str(), buf)) {
            std::string r = buf;
            if (!rest.empty())
                r += (r == "/" ? "" : "/") + rest;
            return platform::WindowsPath(r);
        }
        size_t slash = host.find_last_of('/');
        if (slash == std::string::npos || host == "/")
            return win;
        std::string last = host.substr(slash + 1);
        rest = rest.empty() ? last : last + "/" + rest;
        host = slash ? host.substr(0, slash) : "/";
    }
}

}  // namespace

bool PathIsUnder(const char* path, const char* entry, int entryLength)
{
    std::string root(entry, entryLength);
    // A leading dot stands for the current directory: with C:\w current, ".\sub" becomes
    // "C:\w\sub".
    if (!root.empty() && root[0] == '.')
        root = platform::CurrentDirectory() + root.substr(1);
    std::unique_ptr<PathSys> p = PathSys::CreatePtr();
    p->Set(Resolved(path).c_str());
    std::string r = Resolved(root);
    return p->IsUnderRoot(StrPtr(r.data(), static_cast<int>(r.size())));
}

bool IsUnderPaths(FileSys* file, const StrPtr& list)
{
    if (!list.Length())
        return true;
    // Refused before resolving, because Resolved keeps a missing part as written and a ".." there
    // would remain in the path that is compared.
    if (HasDotDot(file->path))
        return false;
    // A relative path is tested as the place it names below the current
    // directory: a link on its way may lead elsewhere.
    std::string text(file->path.Text(), file->path.Length());
    if (IsRelativePath(file->path))
        text = text.empty() ? platform::CurrentDirectory() : platform::CurrentDirectory() + "\\" + text;
    const char* s = list.Text();
    const char* end = s + list.Length();
    while (s < end) {
        const char* semi = static_cast<const char*>(std::memchr(s, ';', end - s));
        const char* stop = semi ? semi : end;
        // Empty entries, as in "a;;b", are skipped; one entry that holds the path is enough.
        if (stop > s && PathIsUnder(text.c_str(), s, static_cast<int>(stop - s)))
            return true;
        s = stop + 1;
    }
    return false;
}
