// FileSys: the abstract file object behind every file the library reads or
// writes, its type values and bits, open modes, status bits, permission
// kinds and line-end modes, and the factory that picks a class by type.
#pragma once

#include <cstdint>
#include <memory>

#include "support/base/datetime.h"
#include "support/base/strbuf.h"

class Error;
class MD5;
class StrDict;
class StrArray;
class CharSetCvt;
class PathSys;
struct OsFileHandle;
struct PathEntry;

// The low part (type & FST_MASK) picks the class; the rest are modifiers.
using FileSysType = int32_t;
enum : int32_t {
    FST_TEXT = 1,
    FST_BINARY = 2,
    FST_DIRECTORY = 5,
    FST_SYMLINK = 6,
    FST_RESOURCE = 7,
    FST_SPECIAL = 8,
    FST_MISSING = 9,
    FST_CANTTELL = 10,
    FST_EMPTY = 11,
    FST_UNICODE = 12,
    FST_UTF16 = 14,
    FST_UTF8 = 15,
    FST_ATEXT = 17,
    FST_APPLETEXT = 0x201,
    FST_APPLEFILE = 0x202,
    FST_XTEXT = 0x101,
    FST_XBINARY = 0x102,
    FST_UBINARY = 0x402,

    FST_MASK = 0x21f,
    FST_M_EXCL = 0x20,
    FST_M_PRECLOSE = 0x40,
    FST_M_EXEC = 0x100,
    FST_M_APPLE = 0x200,
    FST_C_ASIS = 0x400,
    FST_C_GZIP = 0x800,
    FST_C_GUNZIP = 0xC00,
    FST_C_MASK = 0xC00,
    FST_L_MASK = 0xF000,
};

using FileOpenMode = int32_t;
enum : int32_t { FOM_READ = 0, FOM_WRITE = 1, FOM_RW = 2, FOM_UWRITE = 3 };

using FileStatBits = int32_t;
enum : int32_t {
    FSF_EXISTS = 0x01,
    FSF_WRITEABLE = 0x02,
    FSF_DIRECTORY = 0x04,
    FSF_SYMLINK = 0x08,
    FSF_SPECIAL = 0x10,
    FSF_EXECUTABLE = 0x20,
    FSF_EMPTY = 0x40,
};

using FilePermKind = int32_t;
enum : int32_t { FPM_RO = 0, FPM_RW = 1, FPM_ROO = 2, FPM_RXO = 3, FPM_RWO = 4, FPM_RWXO = 5 };

using LineEndMode = int32_t;
enum : int32_t { LEM_LF = 0, LEM_CR = 1, LEM_CRLF = 2, LEM_LFCRLF = 3 };

// Kinds of FileSys::DigestOfType: MD5 of the content; SHA-1 of a blob
// header and the content, its size counted by reading (GitText) or taken
// from GetSize (GitBinary); SHA-256 of the content. kDigestNone digests nothing.
enum DigestKind : int { kDigestNone = 0, kDigestMd5 = 1, kDigestGitText = 2, kDigestGitBinary = 3, kDigestSha256 = 4 };

// The line-end mode a type asks for (its bits 0xF000).
LineEndMode LineEndModeOf(FileSysType type);

// The operation text of a failed open and the open flags of a mode.
const char* OpenModeText(FileOpenMode mode);
int OpenModeFlags(FileOpenMode mode, bool appending);

// A file named by Set (a Windows-form path) and used between Open and
// Close. Every operation that takes an Error* needs one; a failure adds
// its message there and leaves the object fit for Close and destruction.
// Read and Write need an open file; Stat and the other lookups go by path
// and need none. One thread uses an object at a time.
class FileSys {
public:
    FileSys();

    // Slots in their fixed order.
    virtual void SetBufferSize(int) {}
    virtual void SetHint() {}
    virtual void SetDigest(MD5* m) { digest = m; }
    virtual MD5* GetDigest() { return digest; }
    virtual ~FileSys();
    virtual void SetPathFlags(const StrPtr& path);
    virtual int GetPathFlags() { return pathFlags; }
    virtual void SetAtomicRename() {}
    virtual void SetChecked(const StrPtr& path, Error* e);
    virtual void Set(const StrPtr& path);
    virtual StrBuf* Path() { return &path; }
    virtual bool IsDiskFile() { return true; }
    virtual void SetCharSetCvt(CharSetCvt*) {}
    virtual void Open(FileOpenMode mode, Error* e) = 0;
    virtual void Write(const char* buf, int len, Error* e) = 0;
    virtual int Read(char* buf, int len, Error* e) = 0;
    virtual void Close(Error* e) = 0;
    virtual FileStatBits Stat() = 0;
    virtual int StatOther() { return -1; }
    virtual int64_t StatModeTime() = 0;
    // Stat() and StatModeTime() in one look at the file where the kind of
    // file allows it (a scan asks both of every file).
    virtual FileStatBits StatAndModTime(int64_t* modTime)
    {
        const FileStatBits bits = Stat();
        *modTime = StatModeTime();
        return bits;
    }
    // StatAndModTime() answered from the file's entry as a listing of its
    // folder gave it, where the kind of file allows it; otherwise a look of
    // its own.
    virtual FileStatBits StatListed(const PathEntry&, int64_t* modTime) { return StatAndModTime(modTime); }
    virtual int64_t StatAccessTime() = 0;
    virtual PreciseTime StatModeTimePrecise() { return PreciseTime(); }
    virtual void Truncate(int64_t size, Error* e) = 0;
    virtual void Truncate(Error* e) = 0;
    virtual void Unlink(Error* e) = 0;
    virtual void UnlinkOnce(Error* e) { Unlink(e); }
    virtual void Rename(FileSys* target, Error* e) = 0;
    virtual void Chmod(FilePermKind kind, Error* e) = 0;
    virtual void ChmodTime(Error* e) = 0;
    virtual void ChmodTimePrecise(const PreciseTime&, Error*) {}
    virtual void SetAttribute(int, Error*) {}
    virtual void SetExtendedAttribute(const StrPtr&, const StrPtr*, Error*) {}
    virtual void SetExtendedAttributes(StrDict*, Error*) {}
    virtual void GetExtendedAttribute(const StrPtr&, StrBuf*, Error*) {}
    virtual void GetExtendedAttributes(StrDict*, Error*) {}
    virtual void PreClose() {}
    virtual bool PermsMatch(FilePermKind) { return true; }
    virtual OsFileHandle* GetHandle() { return nullptr; }
    virtual int GetOwner() { return 0; }
    virtual int64_t GetSize() { return 0; }
    virtual int64_t GetCurrentSize() { return 0; }
    virtual void Seek(int64_t, Error*) {}
    virtual int64_t Tell() { return 0; }
    virtual void GetSizeOffset(int64_t* out) { *out = -1; }
    virtual void MakeTempBeside(const char* path);
    virtual void MarkDeleteOnClose() { deleteOnClose = 1; }
    virtual void UnmarkDeleteOnClose() { deleteOnClose = 0; }
    virtual bool OpenBlocked() { return false; }
    virtual StrArray* ListDir();
    virtual void MakeParentDirs(const StrPtr& path, Error* e);
    virtual void RemoveTree(const char* dir, Error* e);
    virtual void RemoveEmptyParents(const StrPtr& path, Error* e);
    virtual int ReadLine(StrBuf* line, Error* e);
    virtual int64_t Md5Digest(StrBuf* digestOut, Error* e);
    virtual void CloseAndDiscard();
    virtual void DigestOfType(int kind, StrBuf* out, Error* e);

    // The factory: null when the type's low part has no class.
    static FileSys* Create(FileSysType type);
    static std::unique_ptr<FileSys> CreatePtr(FileSysType type);
    static int BufferSize();
    static bool Exists(const char* path);
    static void InterruptCleanup(FileSys* file);
    // A temporary file name "t<pid>t<tid>t<16 random hex digits>.tmp" into out.
    static void TempFileName(char* out);

    // Helpers built on the slots above.
    // A temporary name, not yet taken, in the temporary directory (TEMP, else TMP, else ".").
    void MakeTempInTempDir();
    // Makes a new temporary file, opened for writing and marked
    // delete-on-close: beside `beside`, or in the temporary directory when it
    // is null. The create is exclusive and retried under a new name when the
    // name is taken, so a planted link is never written through; later
    // opens of the object are plain ones.
    void CreateTempFile(const char* beside, Error* e);
    // Creates and opens the lock file of the path (the path and ".lck"); the
    // caller holds the lock until it deletes the returned object. Null when
    // the lock could not be taken (the reason is in e).
    FileSys* CreateLockFile(Error* e);
    void ChmodOrCopy(FilePermKind kind, Error* e);
    // Copies the content to target (named, not open) and gives it the kind.
    void CopyTo(FileSys* target, FilePermKind kind, Error* e);
    // count bytes from offset `from` of this (open) file to offset `at` of
    // the open target; offsets and count are not negative.
    void CopyRange(int64_t from, int64_t count, FileSys* target, int64_t at, Error* e);
    bool ContentDiffers(FileSys* other, Error* e);
    void ReadAll(StrBuf* out, Error* e);
    void WriteAll(const StrPtr& text, Error* e);
    // The FileSysType of the file named by the path.
    FileSysType DetectType(int scanSize);
    // True when the path lies under one of the ';'-separated directories;
    // with entryItself, judged by where the entry stands (its folders'
    // links resolved) rather than where a link in its last component leads.
    bool IsUnderPaths(const StrPtr& list, bool entryItself = false);

    // Public state (callers set several fields between Set and Open/Close).
    int32_t mode = 0;
    int32_t perms = 0;
    int64_t modTime = 0;
    int64_t sizeHint = 0;
    StrBuf path;
    int32_t type = FST_TEXT;
    MD5* digest = nullptr;
    int32_t pathFlags = 0;
    int32_t deleteOnClose = 0;
    int32_t stopAtCwd = 0;
    StrBuf stopDir;
    int32_t pathCharSet;
    int32_t contentCharSet;

protected:
    // Every class that has a destructor calls this first, so that an
    // interrupt can never reach an object whose derived part is gone.
    void LeaveInterruptList();
    // Wide calls: the path charset is Unicode.
    bool Unicode() const;

private:
    // The parent directory of p for the directory walks; false at the root
    // or after a length error.
    bool CheckedParent(const StrPtr& p, Error* e, PathSys& parent);

    bool registered = false;
    void EnterInterruptList();
};

// An always-empty placeholder.
class FileIOEmpty : public FileSys {
public:
    ~FileIOEmpty() override;
    void Open(FileOpenMode, Error*) override {}
    void Write(const char*, int, Error*) override {}
    int Read(char*, int, Error*) override { return 0; }
    void Close(Error*) override {}
    FileStatBits Stat() override { return FSF_EMPTY; }
    int64_t StatModeTime() override { return 0; }
    int64_t StatAccessTime() override { return 0; }
    void Truncate(int64_t, Error*) override {}
    void Truncate(Error*) override {}
    void Unlink(Error*) override {}
    void Rename(FileSys*, Error*) override {}
    void Chmod(FilePermKind, Error*) override {}
    void ChmodTime(Error*) override {}
    // Its own slot after the shared ones; it does nothing.
    virtual void EmptySlot() {}
};
