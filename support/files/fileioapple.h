// A Macintosh file kept as two Windows files: the data fork in the file
// itself and every other entry in an AppleDouble header file beside it,
// named "%" and the file's name. The caller reads and writes one AppleSingle
// stream.
#pragma once

#include <memory>

#include "support/files/applefork.h"
#include "support/files/fileioplain.h"

class FileIOApple : public FileIO {
public:
    FileIOApple();
    ~FileIOApple() override;

    void SetChecked(const StrPtr& path, Error* e) override;
    void Set(const StrPtr& path) override;
    void Open(FileOpenMode mode, Error* e) override;
    void Write(const char* buf, int len, Error* e) override;
    int Read(char* buf, int len, Error* e) override;
    void Close(Error* e) override;
    FileStatBits Stat() override;
    int64_t StatModeTime() override;
    FileStatBits StatAndModTime(int64_t* modTime) override { return FileSys::StatAndModTime(modTime); }
    FileStatBits StatListed(const PathEntry&, int64_t* modTime) override { return StatAndModTime(modTime); }
    int64_t StatAccessTime() override;
    PreciseTime StatModeTimePrecise() override;
    void Truncate(int64_t, Error*) override {}
    void Truncate(Error* e) override;
    void Unlink(Error* e) override;
    void Rename(FileSys* target, Error* e) override;
    void Chmod(FilePermKind kind, Error* e) override;
    void ChmodTimePrecise(const PreciseTime& t, Error* e) override;
    bool PermsMatch(FilePermKind kind) override;
    OsFileHandle* GetHandle() override { return nullptr; }
    int64_t GetSize() override { return 0; }
    void Seek(int64_t, Error*) override {}
    int64_t Tell() override { return 0; }
    void GetSizeOffset(int64_t*) override {}
    bool OpenBlocked() override { return false; }
    void SetModTime(int64_t seconds, Error* e) override;

private:
    std::unique_ptr<AppleForkSplit> splitter;
    std::unique_ptr<AppleForkCombine> combiner;
    std::unique_ptr<DataFork> dataFork;
    std::unique_ptr<FileIOBinary> dataFile;
    std::unique_ptr<FileIOBinary> headerFile;
};
