/*
 * Builds whole-file operations on the basic calls of FileSys: temporary and lock files, copies,
 * comparison, reading and writing in one go, a test of whether a path lies under given roots, and
 * a guess at a file's type. Failures travel in the Error argument, which the steps test before
 * they go on. Temporary and lock files rest on an exclusive create, not on an earlier look at the
 * name. The path tests resolve links in the path and in the root before comparing the two. Type
 * detection goes from stat bits to a sample of the first bytes, then to the tunables.
 */
#include "support/files/filehelpers.h"

#include <cassert>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "platform/win32/fileapi.h"
#include "support/charset/charsetcvt.h"
#include "support/charset/charsetvalid.h"
#include "support/charset/charstep.h"
#include "support/base/datetime.h"
#include "support/base/error.h"
#include "support/files/fileioappend.h"
#include "support/files/fileioapple.h"
#include "support/files/fileiounicode.h"
#include "support/files/fileprim.h"
#include "support/base/msgs_support.h"
#include "support/files/pathsys.h"
#include "support/base/strbuf.h"
#include "support/base/tunables.h"
#include "support/base/widetext.h"

namespace {

void SleepOneSecond()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
}

bool UnicodePath(const FileSys* f)
{
    return (f->pathFlags & PF_UNICODE) != 0;
}

// Tries up to `tries` new names in `dir`; stops at the first that neither
// exists nor is a link. The name is only a name: CreateTempFile below is how
// the library itself makes temporary files.
void MakeTempIn(FileSys* f, const StrPtr& dir, int tries)
{
    std::unique_ptr<PathSys> p = PathSys::CreatePtr();
    p->SetCharSet(f->pathCharSet);
    char name[64];
    for (int i = 0; i < tries; ++i) {
        FileSys::TempFileName(name);
        p->JoinCanonical(dir, StrView(name));
        f->Set(*p);
        // The link bit is tested as well because a link may stand at the name while what it leads
        // to does not exist. When every try finds a name taken, the last one stays set and the
        // exclusive open in CreateTempFile has to refuse it.
        if (!(f->Stat() & (FSF_EXISTS | FSF_SYMLINK)))
            return;
    }
}

}  // namespace

void FileSys::MakeTempInTempDir()
{
    FileSys* f = this;
    // An unset variable and an empty one are treated alike: TEMP, then TMP, then the current
    // directory.
    const char* dir = std::getenv("TEMP");
    if (!dir || !*dir)
        dir = std::getenv("TMP");
    if (!dir || !*dir)
        dir = ".";
    MakeTempIn(f, StrView(dir), 10);
}

void FileSys::CreateTempFile(const char* beside, Error* e)
{
    // The create is exclusive, so a name taken meanwhile (a link planted
    // there included) is never opened: it is skipped for a new one. Once
    // made, the file is ours: later opens of the object are plain ones.
    const int32_t plain = type & ~FST_M_EXCL;
    // The flag has to be in place before the Open below, since it is what makes the create
    // exclusive.
    type = plain | FST_M_EXCL;
    int tries = beside ? Tunables::Get(TUN_FILESYS_MAKETMP) : 10;
    for (int i = 0; i < tries; ++i) {
        if (beside)
            MakeTempBeside(beside);
        else
            MakeTempInTempDir();
        // Each try gets an Error of its own, so a blocked name leaves nothing behind in e when a
        // later one succeeds.
        Error open;
        Open(FOM_WRITE, &open);
        if (!open.Test()) {
            MarkDeleteOnClose();
            break;
        }
        // Only an open that OpenBlocked reports as blocked earns another name. Any other failure,
        // or a blocked open on the last try, is handed to the caller.
        if (!OpenBlocked() || i == tries - 1) {
            *e = open;
            break;
        }
    }
    // The loop is left only by its condition or by break, so the flag is dropped after success and
    // failure alike.
    type = plain;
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
    // A nonzero result means the rename failed. The new name is the lock's path with a dot and a
    // unique part added, so it stands in the same folder.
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
    // The time is read again from the moved file, because the caller's look at it came before the
    // move and may have seen an older lock.
    int64_t t = moved->StatModeTime();
    // With a delay of 60, an age of 60 still counts as live and 61 as stale, the same border as in
    // CreateLockFile. If the lock cannot be moved back, control falls through and the moved file
    // is removed.
    if (t > 0 && CurrentTime() - t <= delay) {
        // Someone renewed the lock between our look and the move: give it back.
        if (!RenameFilePath(aside, lock->path, UnicodePath(lock), lock->pathFlags))
            return true;
    }
    moved->Unlink(e);
    return !e->Test();
}

}  // namespace

// Takes the lock by creating the path with ".lck" added. The caller owns the returned object,
// which is marked for deletion on close, so it must be kept for as long as the lock is needed.
// Null means that e says why.
FileSys* FileSys::CreateLockFile(Error* e)
{
    std::unique_ptr<FileSys> lock(FileSys::Create(FST_BINARY | FST_M_EXCL));
    lock->pathCharSet = pathCharSet;
    StrBuf lockPath(path);
    lockPath << ".lck";
    lock->Set(lockPath);

    // The tunable bounds the rounds, not the seconds: a round that clears a stale lock uses up one
    // attempt without sleeping.
    int attempts = Tunables::Get(TUN_FILESYS_LOCKTRY) - 1;
    int64_t delay = Tunables::Get(TUN_FILESYS_LOCKDELAY);
    for (int i = 0; i < attempts; ++i) {
        int64_t t = lock->StatModeTime();
        if (t > 0) {
            if (CurrentTime() - t > delay) {
                if (!RemoveStaleLock(lock.get(), delay, e))
                    return nullptr;
                // Clearing a stale lock does not grant it. The next round looks again and competes
                // for the create like any other waiter.
                continue;
            }
            SleepOneSecond();
            continue;
        }
        Error open;
        // Another process may create the file between the look above and this call; the exclusive
        // open then fails, and a blocked result is simply waited out.
        lock->Open(FOM_WRITE, &open);
        if (!open.Test()) {
            lock->MarkDeleteOnClose();
            return lock.release();
        }
        if (lock->OpenBlocked()) {
            SleepOneSecond();
            continue;
        }
        // Waiting would not cure this kind of failure, so the text of the open's error goes into
        // the message and the loop ends at once.
        StrBuf text;
        open.Fmt(text);
        e->Set(MsgSupport::LockUnrecoverable) << lockPath << text;
        return nullptr;
    }
    e->Set(MsgSupport::LockTooManyTries) << lockPath;
    return nullptr;
}

// Tries a plain Chmod first. If that fails, the content is copied to a temporary file with the
// wanted permissions, which is then renamed over the original. The first error stays in e unless
// the whole detour succeeds.
void FileSys::ChmodOrCopy(FilePermKind kind, Error* e)
{
    FileSys* file = this;
    file->Chmod(kind, e);
    if (!e->Test())
        return;

    // The detour collects its errors here, so that if it fails too the caller still sees why the
    // Chmod itself failed.
    Error local;
    std::unique_ptr<FileSys> copy(FileSys::Create(file->type));
    copy->pathCharSet = file->pathCharSet;
    copy->perms = kind;

    file->Open(FOM_READ, &local);
    if (!local.Test()) {
        copy->CreateTempFile(file->path.Text(), &local);
        if (local.Test()) {
            Error ignored;
            file->Close(&ignored);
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
            // Both closes report into the same error, so a failure that shows only on closing also
            // stops the rename below.
            file->Close(&local);
            copy->Close(&local);
            copy->Chmod(kind, &local);
        }
    }
    if (!local.Test())
        copy->Rename(file, &local);
    // The copy is destroyed before e is cleared; by then it has either been renamed into place or
    // been given up.
    copy.reset();
    if (!local.Test())
        e->Clear();
}

void FileSys::CopyTo(FileSys* target, FilePermKind kind, Error* e)
{
    assert(target && e);
    Open(FOM_READ, e);
    if (e->Test())
        return;
    // The permissions are set before the open that creates the target and applied again by Chmod
    // after the close.
    target->perms = kind;
    target->Open(FOM_WRITE, e);
    if (e->Test()) {
        Close(e);
        return;
    }
    FixedBuffer buf;
    buf.SetSize(FileSys::BufferSize());
    for (;;) {
        int n = Read(buf.Data(), buf.Size(), e);
        if (n <= 0 || e->Test())
            break;
        target->Write(buf.Data(), n, e);
        if (e->Test())
            break;
    }
    Close(e);
    target->Close(e);
    target->Chmod(kind, e);
}

// Both files must be open already, and they stay open afterwards. A source that ends before count
// bytes ends the copy early, with no error set here.
void FileSys::CopyRange(int64_t from, int64_t count, FileSys* target, int64_t at, Error* e)
{
    assert(target && e && from >= 0 && count >= 0 && at >= 0);
    if (!count || e->Test())
        return;
    Seek(from, e);
    if (e->Test())
        return;
    target->Seek(at, e);
    if (e->Test())
        return;
    FixedBuffer buf;
    buf.SetSize(FileSys::BufferSize());
    while (count > 0) {
        // The comparison is made in 64 bits before the cast, so a large count cannot overflow the
        // int. With a 4096-byte buffer, a count of 10000 is read as 4096, 4096 and 1808.
        int want = count < buf.Size() ? static_cast<int>(count) : buf.Size();
        int n = Read(buf.Data(), want, e);
        if (n <= 0 || e->Test())
            break;
        target->Write(buf.Data(), n, e);
        if (e->Test())
            break;
        count -= n;
    }
}

// A false result means equal content only when e is clear, since failures return false as well.
bool FileSys::ContentDiffers(FileSys* other, Error* e)
{
    assert(other && e);
    Open(FOM_READ, e);
    if (e->Test())
        return false;
    other->Open(FOM_READ, e);
    if (e->Test()) {
        Close(e);
        return false;
    }
    FixedBuffer a, b;
    a.SetSize(FileSys::BufferSize());
    b.SetSize(FileSys::BufferSize());
    bool differs = false;
    for (;;) {
        int na = Read(a.Data(), a.Size(), e);
        int nb = other->Read(b.Data(), b.Size(), e);
        if (e->Test()) {
            differs = false;
            break;
        }
        // Blocks are compared by length first, so this relies on both files filling their buffers
        // alike until the end. The memcmp runs only when the lengths agree, and na is then valid
        // for both.
        if (na != nb || (na > 0 && std::memcmp(a.Data(), b.Data(), na))) {
            differs = true;
            break;
        }
        if (na <= 0)
            break;
    }
    Close(e);
    other->Close(e);
    return differs;
}

void FileSys::ReadAll(StrBuf* out, Error* e)
{
    assert(out && e);
    Open(FOM_READ, e);
    if (e->Test())
        return;
    out->Clear();
    const int block = FileSys::BufferSize();
    for (;;) {
        // Each round adds room for a whole block and then cuts the length back to what was read.
        // With 4096-byte blocks, a 5000-byte file gives lengths 4096, 5000 and 5000, the last
        // round reading nothing.
        int had = out->Length();
        char* room = out->Alloc(block);
        int n = Read(room, block, e);
        out->SetLength(had + (n > 0 ? n : 0));
        if (n <= 0 || e->Test())
            break;
    }
    out->Terminate();
    if (!e->Test())
        Close(e);
}

void FileSys::WriteAll(const StrPtr& text, Error* e)
{
    Open(FOM_WRITE, e);
    if (e->Test())
        return;
    Write(text.Text(), text.Length(), e);
    // Close gets e too, so an error that shows only on closing reaches the caller.
    if (!e->Test())
        Close(e);
}

// Empty text counts as relative. A leading slash or a colon in second place does not, so both
// "\dir" and "C:file" are taken as not relative.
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

bool HasDotDot(const StrPtr& p)
{
    const char* s = p.Text();
    const char* end = s + p.Length();
    for (const char* c = s; c < end; ++c) {
        bool start = c == s || c[-1] == '/' || c[-1] == '\\';
        // Two dots count only as a whole component: "a\..\b" and "a\.." match, while "a..b" and
        // "...\b" do not.
        if (start && end - c >= 2 && c[0] == '.' && c[1] == '.' && (c + 2 == end || c[2] == '/' || c[2] == '\\'))
            return true;
    }
    return false;
}

// The final path of an existing file or folder, links resolved, without the
// "\\?\" prefix; false when it cannot be opened.
bool FinalPath(const std::string& win, std::string& out)
{
    const WideString name = ToWide(win);
    // Backup semantics are what lets CreateFileW open a folder, and without the open-reparse-point
    // flag it follows links to their target.
    HANDLE h = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    WideString final(MAX_PATH, 0);
    DWORD units = GetFinalPathNameByHandleW(h, final.data(), static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
    // When the buffer is too small, the call returns the size it needs with the terminator,
    // otherwise the length without it. A path of 300 units gives 301 first, then 300 in a buffer
    // of 301.
    if (units >= final.size()) {
        final.resize(units);
        units = GetFinalPathNameByHandleW(h, final.data(), static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
    }
    CloseHandle(h);
    // Zero is a failure; a count that still does not fit means the path grew between the two
    // calls.
    if (!units || units >= final.size())
        return false;
    final.resize(units);
    out = FromWide(final);
    if (out.compare(0, 4, "\\\\?\\") == 0)
        out.erase(0, 4);
    return true;
}

// The path with every link in its existing part resolved, so that a link
// inside a permitted folder cannot stand for a place outside it. The part
// that does not exist yet is kept as written.
std::string Resolved(const std::string& win)
{
    // Components move from the end of existing to the front of rest until something opens. If
    // "C:\a" leads to "D:\b", then "C:\a\new\f.txt" with no "new" in it fails twice and ends as
    // "D:\b\new\f.txt".
    std::string existing = win, rest;
    for (;;) {
        std::string r;
        if (FinalPath(existing, r)) {
            if (!rest.empty())
                r += (r.empty() || r.back() == '\\' ? "" : "\\") + rest;
            return r;
        }
        const size_t sep = existing.find_last_of("\\/");
        const bool driveRoot = sep == 2 && existing[1] == ':';
        // A root that does not resolve: nothing on the way does.
        if (sep == std::string::npos || sep == 0 || (driveRoot && existing.size() == 3))
            return win;
        const std::string last = existing.substr(sep + 1);
        rest = rest.empty() ? last : last + "\\" + rest;
        // A drive root keeps its separator, because "C:" alone means the current folder of that
        // drive.
        existing.resize(driveRoot ? 3 : sep);
    }
}

}  // namespace

namespace {

// The path with the links of its folders resolved and its last component kept
// as written: where an entry itself (a link rather than what it leads to)
// stands. A path whose last component is empty or "." names its folder and
// is resolved whole.
std::string ResolvedFolders(const std::string& win)
{
    const size_t sep = win.find_last_of("\\/");
    if (sep == std::string::npos)
        return Resolved(win);
    const std::string name = win.substr(sep + 1);
    if (name.empty() || name == ".")
        return Resolved(win);
    // A root keeps its separator ("W:\\", "\\").
    const bool root = sep == 0 || (sep == 2 && win[1] == ':');
    // Only the folder is resolved: if "C:\a" leads to "D:\b", the entry "C:\a\link" becomes
    // "D:\b\link", wherever that link itself leads.
    std::string folder = Resolved(win.substr(0, root ? sep + 1 : sep));
    if (folder.empty() || (folder.back() != '\\' && folder.back() != '/'))
        folder += '\\';
    return folder + name;
}

// The caller passes where already resolved; the root is resolved here, so a root that is itself a
// link still matches. A root of "." becomes the current directory, and ".\src" the "src" below it.
bool IsUnderRootText(const std::string& where, std::string root)
{
    if (!root.empty() && root[0] == '.')
        root = CurrentDirectoryText() + root.substr(1);
    std::unique_ptr<PathSys> p = PathSys::CreatePtr();
    p->Set(where.c_str());
    std::string r = Resolved(root);
    return p->IsUnderRoot(StrPtr(r.data(), static_cast<int>(r.size())));
}

}  // namespace

// Judges a link by what it leads to, whereas EntryIsUnder judges it by where it stands. A link in
// a listed folder that points elsewhere fails here and passes there. The length is needed because
// an entry is a slice of the list with no terminator.
bool PathIsUnder(const char* path, const char* entry, int entryLength)
{
    return IsUnderRootText(Resolved(path), std::string(entry, entryLength));
}

bool EntryIsUnder(const char* path, const char* entry, int entryLength)
{
    return IsUnderRootText(ResolvedFolders(path), std::string(entry, entryLength));
}

// The list holds roots separated by semicolons, and one match is enough. An empty list permits
// every path, but a list of semicolons alone permits none, as empty entries are skipped.
bool FileSys::IsUnderPaths(const StrPtr& list, bool entryItself)
{
    FileSys* file = this;
    if (!list.Length())
        return true;
    // Resolved keeps the missing part of a path as written, so a ".." there would survive into the
    // comparison; such paths are refused before that.
    if (HasDotDot(file->path))
        return false;
    // A relative path is tested as the place it names below the current
    // directory: a link on its way may lead elsewhere.
    std::string text(file->path.Text(), file->path.Length());
    if (IsRelativePath(file->path))
        text = text.empty() ? CurrentDirectoryText() : CurrentDirectoryText() + "\\" + text;
    const char* s = list.Text();
    const char* end = s + list.Length();
    while (s < end) {
        const char* semi = static_cast<const char*>(std::memchr(s, ';', end - s));
        const char* stop = semi ? semi : end;
        const int n = static_cast<int>(stop - s);
        if (stop > s && (entryItself ? EntryIsUnder(text.c_str(), s, n) : PathIsUnder(text.c_str(), s, n)))
            return true;
        s = stop + 1;
    }
    return false;
}

namespace {

// A view of the bytes read by DetectType, which owns the buffer. StartsWith is false for a sample
// shorter than the signature, so callers need no length test first.
struct Sample {
    const unsigned char* p;
    int n;
    bool StartsWith(const char* sig, int len) const { return n >= len && !std::memcmp(p, sig, len); }
};

bool ValidUtf8(const Sample& s, bool cutBySampleEnd)
{
    CharSetUTF8Valid v;
    const char* pos = nullptr;
    int r = v.Check(reinterpret_cast<const char*>(s.p), s.n, &pos);
    // A character cut off by the end of the sample does not count against it.
    return r == CharSetValid::VALID || (r == CharSetValid::PARTIAL && cutBySampleEnd);
}

// Verdicts of the content tests: kBinary sends DetectType on to choose among the binary types, and
// kFinal keeps the type found so far.
enum { kBinary = -1, kFinal = -2 };

// Converts the sample to UTF-8 and looks at how much white space it holds.
int ConvertedSampleTest(const Sample& s, int charSet)
{
    std::unique_ptr<CharSetCvt> cvt(CharSetCvt::Create(charSet, CharSetApi::UTF8));
    if (!cvt)
        return kFinal;
    cvt->ClearError();
    // Two output bytes per input byte are enough for the UTF-16 and UTF-32 sets tested this way: a
    // UTF-16 unit of 2 bytes becomes at most 3, a UTF-32 one of 4 at most 4. The spare bytes hold
    // the terminator.
    std::unique_ptr<char[]> out(new char[2 * size_t(s.n) + 2]);
    const char* ss = reinterpret_cast<const char*>(s.p);
    char* ts = out.get();
    cvt->ConvertStep(ss, ss + s.n, ts, out.get() + 2 * size_t(s.n));
    if (cvt->LastError() == CharSetCvt::NOMAPPING)
        return kBinary;
    *ts = 0;
    int all = 0, white = 0;
    CharStepUTF8 step(out.get());
    while (step.Ptr() < ts) {
        unsigned char c = static_cast<unsigned char>(*step.Ptr());
        ++all;
        if (c < 0x80 && std::isspace(c))
            ++white;
        step.Next();
    }
    // Fewer than one white-space character in 40 is taken as binary. Of 1000 characters, 24 white
    // ones give 960 and binary, while 25 give 1000 and pass. An empty conversion passes too.
    return 40 * white < all ? kBinary : kFinal;
}

// The range test depends on the order of the CharSetApi constants, so a set inserted between these
// two would be treated as UTF-16. IsUtf32Set has the same dependence.
bool IsUtf16Set(int cs)
{
    return cs == CharSetApi::UTF16_NOBOM || (cs >= CharSetApi::UTF16LE && cs <= CharSetApi::UTF16);
}

bool IsUtf32Set(int cs)
{
    return cs >= CharSetApi::UTF32_NOBOM && cs <= CharSetApi::UTF32;
}

// Reads the 16-bit unit at index i, low byte first: the bytes FF FE give 0xFEFF. A sample too
// short for it gives 0xFFFF, which the callers' tests for zero and for a byte-order mark do not
// match.
uint16_t Word(const Sample& s, int i)
{
    return s.n >= 2 * i + 2 ? uint16_t(s.p[2 * i] | (s.p[2 * i + 1] << 8)) : 0xFFFF;
}

}  // namespace

FileSysType FileSys::DetectType(int scanSize)
{
    int sampleSize = scanSize;
    // A tunable that is set wins even over a size given by the caller; a negative size asks for
    // the tunable's value.
    if (scanSize < 0 || Tunables::IsSet(TUN_FILESYS_BINARYSCAN))
        sampleSize = Tunables::Get(TUN_FILESYS_BINARYSCAN);

    FileStatBits st = Stat();
    // Links are tested before existence, so a link whose target is missing is reported as a link.
    if (st & FSF_SYMLINK)
        return FST_SYMLINK;
    if (!(st & FSF_EXISTS))
        return FST_MISSING;
    if (st & FSF_DIRECTORY)
        return FST_DIRECTORY;
    if (st & FSF_SPECIAL)
        return FST_SPECIAL;
    if (st & FSF_EMPTY)
        return FST_EMPTY;
    bool exec = st & FSF_EXECUTABLE;

    Error e;
    Open(FOM_READ, &e);
    if (e.Test())
        return FST_CANTTELL;
    std::unique_ptr<unsigned char[]> buf(new unsigned char[size_t(sampleSize) + 1]);
    int n = Read(reinterpret_cast<char*>(buf.get()), sampleSize, &e);
    Close(&e);
    if (e.Test() || n <= 0)
        return FST_EMPTY;

    Sample s{buf.get(), n};
    // A full sample may have more after it; a file of exactly sampleSize bytes counts as cut too.
    bool cut = n == sampleSize;
    bool ctrl = false, nul = false, high = false;
    // White space such as tabs and line ends does not count as control characters. A zero byte
    // sets both ctrl and nul.
    for (int i = 0; i < n; ++i) {
        unsigned char c = s.p[i];
        if (c >= 0x80)
            high = true;
        else if (std::iscntrl(c) && !std::isspace(c))
            ctrl = true;
        if (!c)
            nul = true;
    }

    int detectUtf8 = Tunables::Get(TUN_FILESYS_DETECTUTF8);
    int d = FST_TEXT;
    int next = kFinal;
    bool bom8 = s.StartsWith("\xEF\xBB\xBF", 3);
    int cs = contentCharSet;

    // This signature decides at once, since the start of such a file may hold no control
    // characters.
    if (s.StartsWith("%PDF-", 5)) {
        next = kBinary;
    } else if (bom8 && ctrl) {
        next = kBinary;
    } else if (!bom8 && n >= 2 && (s.StartsWith("\xFF\xFE", 2) || s.StartsWith("\xFE\xFF", 2)) &&
               !(n >= 4 && !s.p[2] && !s.p[3])) {
        d = FST_UTF16;
        // This changes the object: contentCharSet keeps the new value after the call, even when
        // the sample then proves binary.
        contentCharSet = CharSetApi::UTF16_NOBOM;
        next = ConvertedSampleTest(s, CharSetApi::UTF16_NOBOM);
    } else {
        // Samples with both the mark and control characters were taken above, so FST_UTF8 set here
        // is left alone by the branches below.
        if (bom8 && (detectUtf8 == 1 || detectUtf8 == 2) && ValidUtf8(s, cut))
            d = FST_UTF8;
        if (cs == CharSetApi::NONE) {
            next = ctrl ? kBinary : kFinal;
        } else if (cs == CharSetApi::UTF8 || cs == CharSetApi::UTF8_BOM) {
            if (ctrl)
                next = kBinary;
            else if (high && d == FST_TEXT && ValidUtf8(s, cut))
                d = FST_UNICODE;
        } else if (IsUtf16Set(cs)) {
            // A sample of plain ASCII bytes alone skips these tests and stays FST_TEXT despite the
            // UTF-16 setting.
            if ((nul || high || ctrl) && !bom8) {
                d = FST_UNICODE;
                uint16_t w = Word(s, 0);
                if (w == 0xFEFF || w == 0xFFFE)
                    next = Word(s, 1) == 0 ? kBinary : kFinal;
                else if (w == 0)
                    next = kBinary;
                else
                    next = ConvertedSampleTest(s, cs);
            }
        } else if (IsUtf32Set(cs)) {
            if ((nul || high || ctrl) && !bom8) {
                d = FST_UNICODE;
                uint16_t w = Word(s, 0);
                // This has to come before the test of w: FF FE 00 00 also starts with the bytes
                // that Word reads as 0xFEFF, and would be called binary there.
                if (s.StartsWith("\xFF\xFE\0\0", 4) || s.StartsWith("\0\0\xFE\xFF", 4))
                    next = kFinal;
                else if (w == 0xFEFF || w == 0xFFFE)
                    next = kBinary;
                else
                    next = ConvertedSampleTest(s, cs);
            }
        } else if (ctrl) {
            next = kBinary;
        } else if (!bom8 && high) {
            std::unique_ptr<CharSetCvt> cvt(CharSetCvt::Create(cs, CharSetApi::UTF8));
            if (cvt) {
                // A single byte can need three in UTF-8, as the euro sign of Windows-1252 does.
                std::unique_ptr<char[]> out(new char[3 * size_t(n) + 2]);
                const char* ss = reinterpret_cast<const char*>(s.p);
                char* ts = out.get();
                cvt->ClearError();
                cvt->ConvertStep(ss, ss + n, ts, out.get() + 3 * size_t(n));
                if (cvt->LastError() != CharSetCvt::NOMAPPING)
                    d = FST_UNICODE;
            }
        }
    }

    if (next == kBinary) {
        if (exec)
            return FST_XBINARY;
        static const struct {
            const char* sig;
            int len;
        } compressed[] = {{"GIF", 3},         {"\xFF\xD8\xFF\xEE", 4}, {"\xFF\xD8\xFF\xE0", 4}, {"\xFF\xD8\xFF\xE1", 4},
                          {"\x1F\x8B", 2},    {"PK\3\4", 4},           {"\xFF\x1F", 2},         {"\x1F\x9D", 2}};
        // A signature match gives FST_UBINARY, so "GIF89a" ends here; samples under 5 bytes skip
        // the table and become FST_BINARY.
        if (n >= 5)
            for (const auto& c : compressed)
                if (s.StartsWith(c.sig, c.len))
                    return FST_UBINARY;
        return FST_BINARY;
    }

    // Only a charset branch above sets FST_UNICODE, so with a set of NONE high bytes remain
    // FST_TEXT. Valid UTF-8 is tried first; what is left falls back to text when the Unicode
    // tunable is 0.
    if (d == FST_UNICODE) {
        if (high && detectUtf8 == 1 && ValidUtf8(s, cut))
            d = FST_UTF8;
        if (d == FST_UNICODE && Tunables::Get(TUN_FILESYS_DETECTUNICODE) == 0)
            d = FST_TEXT;
    }
    return d | (exec ? FST_M_EXEC : 0);
}
