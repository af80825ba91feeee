// Buffered text files: line endings translated between the caller's LF and
// the form on disk, whole lines delivered, and text that arrives as a gzip
// stream written inflated and translated.
#pragma once

#include "support/files/fileiocompress.h"


class FileIOBuffer : public FileIOCompress {
public:
    explicit FileIOBuffer(LineEndMode lineEndMode);
    ~FileIOBuffer() override;

    void SetBufferSize(int size) override;
    void SetDigest(MD5* md5) override;
    void Open(FileOpenMode mode, Error* e) override;
    void Write(const char* buf, int len, Error* e) override;
    int Read(char* buf, int len, Error* e) override;
    void Close(Error* e) override;
    void Seek(int64_t offset, Error* e) override;
    int64_t Tell() override;
    int ReadLine(StrBuf* line, Error* e) override;

    virtual void Flush(Error* e);
    virtual void Fill(Error* e);

    // The line writer: translates LF by the mode into the buffer. The gzip
    // layer feeds it the inflated stream and sets `final` on the last block.
    void WriteLines(const char* buf, int len, bool final, Error* e);

protected:
    // Flushes until nothing is pending, an error is held, or no progress.
    void FlushAll(Error* e);
    // For destructors: a buffered file destroyed while open is closed without
    // writing out what it still holds (nor what the gzip layer holds, which
    // must not call back into a half-destroyed object).
    void CloseUnbuffered();
    virtual void DropBuffered();
    // The buffer is made on first use: most file objects a command makes are
    // only looked at, never read or written.
    void MakeBuffer();

    char* readCursor = nullptr;
    int available = 0;
    int pending = 0;
    LineEndMode lineEndMode;
    FixedBuffer buffer;
    int bufferSize;
    MD5* streamDigest = nullptr;

private:
    bool IsGzipStream() const { return (type & 0xC00) == 0xC00; }

    bool heldCR = false;
    bool heldLF = false;
};
