// A symbolic link whose content is its target followed by a newline.
#pragma once

#include "support/files/fileioplain.h"

class FileIOSymlink : public FileIO {
public:
    ~FileIOSymlink() override;

    void Open(FileOpenMode mode, Error* e) override;
    void Write(const char* buf, int len, Error* e) override;
    int Read(char* buf, int len, Error* e) override;
    void Close(Error* e) override;
    int64_t StatModeTime() override;
    // Skips FileIO's version and runs the FileSys one; StatListed takes the same way and ignores
    // the listed entry.
    FileStatBits StatAndModTime(int64_t* modTime) override { return FileSys::StatAndModTime(modTime); }
    FileStatBits StatListed(const PathEntry&, int64_t* modTime) override { return StatAndModTime(modTime); }
    int64_t StatAccessTime() override;
    void Truncate(int64_t, Error*) override {}
    void Truncate(Error*) override {}
    void Chmod(FilePermKind, Error*) override {}
    void SetModTime(int64_t, Error*) override {}

private:
    // The target text: loaded by Open for reading, or gathered by Write until Close uses it.
    StrBuf value;
    // Byte offset in value where the next Read starts.
    int readPosition = 0;
};
