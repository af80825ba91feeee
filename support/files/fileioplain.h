// Plain files: FileIO (operations on a path), FileIOBinary (an open OS
// handle, with "-" for the standard streams), FileIODir and FileIOResource,
// over the file primitives.
#pragma once

#include "support/files/fileprim.h"
#include "support/files/filesys.h"

class FileIO : public FileSys {
public:
    FileIO();

    FileStatBits Stat() override;
    int64_t StatModeTime() override;
    FileStatBits StatAndModTime(int64_t* modTime) override;
    FileStatBits StatListed(const PathEntry& entry, int64_t* modTime) override;
    int64_t StatAccessTime() override;
    PreciseTime StatModeTimePrecise() override;
    void Truncate(int64_t size, Error* e) override;
    void Truncate(Error* e) override;
    void Unlink(Error* e) override;
    void UnlinkOnce(Error* e) override;
    void Rename(FileSys* target, Error* e) override;
    void Chmod(FilePermKind kind, Error* e) override;
    void ChmodTime(Error* e) override;
    void ChmodTimePrecise(const PreciseTime& t, Error* e) override;
    void SetAttribute(int bits, Error* e) override;
    void SetExtendedAttribute(const StrPtr& name, const StrPtr* value, Error* e) override;
    void SetExtendedAttributes(StrDict* vars, Error* e) override;
    void GetExtendedAttribute(const StrPtr& name, StrBuf* out, Error* e) override;
    void GetExtendedAttributes(StrDict* vars, Error* e) override;
    int GetOwner() override;
    void GetSizeOffset(int64_t*) override {}

    virtual void SetModTime(int64_t seconds, Error* e);
    virtual void RenameMkDir(StrBuf& tempPath, FileSys* target, Error* e);
    virtual int RenameRmDir(StrBuf& tempPath, FileSys* target, Error* e);
    virtual int RenamePath(const StrPtr& from, const StrPtr& to, FileSys* target);

protected:
    // The mode bits a permission kind gives this file, the umask applied.
    int PermMode(FilePermKind kind) const;
    // Stat of the path, a link followed to its target.
    bool StatFollow(struct _stat64* st, bool* isLink);
    // StatAndModTime through StatFollow, for entries that are no plain file.
    FileStatBits StatFollowAndModTime(int64_t* modTime);
    static FileStatBits StatBits(bool found, const struct _stat64& st, bool isLink);
    void UnlinkAttempt(Error* e, bool retry);
    int ExtendedAttributeFlags() const;
};

class FileIOBinary : public FileIO {
public:
    ~FileIOBinary() override;

    void Open(FileOpenMode mode, Error* e) override;
    void Write(const char* buf, int len, Error* e) override;
    int Read(char* buf, int len, Error* e) override;
    void Close(Error* e) override;
    OsFileHandle* GetHandle() override { return handle; }
    int64_t GetSize() override;
    void Seek(int64_t offset, Error* e) override;
    int64_t Tell() override { return position; }
    void GetSizeOffset(int64_t* out) override { *out = GetSize(); }
    bool OpenBlocked() override;
    void Truncate(int64_t size, Error* e) override;
    using FileIO::Truncate;

protected:
    OsFileHandle* handle = nullptr;
    int isStdStream = 0;
    int64_t position = 0;
    int lastOpenError = 0;

private:
    static constexpr FilePermKind kNotCreated = -1;

    int ReadText(char* buf, int len);
    bool SetFileTimeOnHandle();
    // Sizes the file to sizeHint, the position kept.
    void PreSize(Error* e);

    // The permission a file made new by the open was created with.
    FilePermKind createdPerms = kNotCreated;
    // The size hint is yet to be applied, at the first write or the close.
    bool presizePending = false;
};

class FileIOResource : public FileIOBinary {};

class FileIODir : public FileIOBinary {
public:
    ~FileIODir() override;
    void Open(FileOpenMode, Error*) override {}
    void Write(const char*, int, Error*) override {}
    int Read(char*, int, Error*) override { return 0; }
    void Close(Error*) override {}
    OsFileHandle* GetHandle() override { return nullptr; }
    int64_t GetSize() override { return 0; }
    void Seek(int64_t, Error*) override {}
    int64_t Tell() override { return 0; }
    void CloseAndDiscard() override;
};

