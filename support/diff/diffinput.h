// DiffInput: the buffered reader under one diff sequence. Tokens are never
// stored, only their offsets, so the comparison and the output re-read token
// text through this reader by seeking to an offset and reading forward.
#pragma once

#include <cstdint>

#include "support/base/error.h"

class FileSys;

class DiffInput {
public:
    DiffInput() = default;
    ~DiffInput();
    DiffInput(const DiffInput&) = delete;
    DiffInput& operator=(const DiffInput&) = delete;

    void Open(FileSys* f, Error* e);
    void Close();

    // Reads the next buffer; 0 at the end (or after a read error).
    int Fill();

    // The next byte, or -1 at the end. A NUL byte is data like any other.
    int Get()
    {
        if (readPos == dataEnd && Fill() <= 0)
            return -1;
        return static_cast<unsigned char>(*readPos++);
    }
    // The next byte without taking it, or -1 at the end.
    int Peek()
    {
        if (readPos == dataEnd && Fill() <= 0)
            return -1;
        return static_cast<unsigned char>(*readPos);
    }

    // The bytes buffered from the read position on, filling the buffer
    // when it is spent; none at the end. Skip takes n of them.
    const char* Buffered(int* n)
    {
        if (readPos == dataEnd && Fill() <= 0) {
            *n = 0;
            return nullptr;
        }
        *n = static_cast<int>(dataEnd - readPos);
        return readPos;
    }
    void Skip(int n) { readPos += n; }

    // The absolute file offset of the read position.
    int64_t Tell() const { return bytesRead - (dataEnd - readPos); }
    void Seek(int64_t offset);

    // Copies up to n bytes, stopping after the first stop byte.
    int CopyUntil(char* dest, int stop, int n);
    // Compares the next n bytes of both inputs (memcmp sign), advancing both;
    // 0 also when either ends early.
    int CompareBytes(DiffInput* other, int64_t n);
    // Copies min(room, n) bytes with the line-end mode's translation of CR:
    // 1 turns every CR into LF, 2 and 3 turn CR LF into LF (both consumed
    // and counted in n). Returns the bytes written.
    int CopyText(char* dest, int room, int64_t n, int lineEndMode);

    int64_t FileSize() const { return fileSize; }
    const Error& ReadError() const { return readError; }
    bool IsOpen() const { return file != nullptr; }

private:
    bool Translated() const;

    char* readPos = nullptr;
    char* buffer = nullptr;
    char* dataEnd = nullptr;
    int64_t fileSize = 0;
    int64_t bytesRead = 0;
    int bufferSize = 0;
    FileSys* file = nullptr;
    Error readError;
    // The end was reached; a seek that re-reads the file clears it.
    bool atEnd = false;
};
