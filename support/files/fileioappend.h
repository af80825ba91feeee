// A text file that many writers append to: each write goes straight to the
// end of the file under the exclusive one-byte lock, so writers never
// interleave inside a write. Renaming is a copy followed by a truncation, so
// that writers holding the file open keep a valid file.
#pragma once

#include "support/files/fileiobuffer.h"

class FileIOAppend : public FileIOBuffer {
public:
    explicit FileIOAppend(LineEndMode lineEndMode) : FileIOBuffer(lineEndMode) {}
    ~FileIOAppend() override;

    void Open(FileOpenMode mode, Error* e) override;
    void Write(const char* buf, int len, Error* e) override;
    void Close(Error* e) override;
    void Rename(FileSys* target, Error* e) override;
    int64_t GetSize() override;
    int64_t GetCurrentSize() override;
};
