// A binary file kept gzip-compressed on disk while the caller sees plain
// bytes (GZIP_ON_DISK), or kept plain on disk while the caller sees a gzip
// stream (GZIP_TO_CALLER); GZIP_OFF passes everything through.
#pragma once

#include <cstdint>
#include <memory>

#include "support/files/fileioplain.h"
#include "support/base/strbuf.h"

class GzipStream;
class FileIOBuffer;

class FileIOCompress : public FileIOBinary {
public:
    enum GzipMode : int { GZIP_OFF = 0, GZIP_ON_DISK = 1, GZIP_TO_CALLER = 2 };

    FileIOCompress();
    ~FileIOCompress() override;

    void Open(FileOpenMode mode, Error* e) override;
    void Write(const char* buf, int len, Error* e) override;
    int Read(char* buf, int len, Error* e) override;
    void Close(Error* e) override;
    void Seek(int64_t offset, Error* e) override;
    int64_t Tell() override;

    // The length a reader of this file would receive; -1 when it cannot be
    // opened. Cached until the next open.
    virtual int64_t UncompressedSize();
    // Writes below the gzip layer.
    virtual void WriteRaw(const char* buf, int len, Error* e);

protected:
    // Hands the output the gzip layer still holds to the file (or the line
    // writer) when the file was written; then drops the run.
    void FinishGzip(Error* e);
    void DropGzip();

    int gzipMode = GZIP_OFF;
    std::unique_ptr<GzipStream> gzip;
    std::unique_ptr<FixedBuffer> staging;
    int64_t readPosition = 0;
    int64_t dataSize = -1;
    FileIOBuffer* lineWriter = nullptr;

private:
    void FlushStaging(bool final, Error* e);
    int64_t CountUncompressed();
};
