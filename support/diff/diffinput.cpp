/*
 * Buffers a file's bytes and lets a caller move to an offset of the content. The member bytesRead
 * is the offset of dataEnd, so the read position lies at bytesRead less the unread bytes, and
 * every refill or seek has to keep that true. Open comes first; afterwards Seek chooses a place
 * and the copy and compare routines read on from there, calling Fill whenever the buffer is spent.
 */
#include "support/diff/diffinput.h"

#include <algorithm>
#include <cstring>

#include "support/files/filesys.h"

DiffInput::~DiffInput() { Close(); }

void DiffInput::Open(FileSys* f, Error* e)
{
    file = f;
    file->Open(FOM_READ, e);
    if (e->Test()) {
        file = nullptr;  // nothing to read or close
        return;
    }
    fileSize = std::max<int64_t>(file->GetSize(), 0);
    bytesRead = 0;
    atEnd = false;
    readError.Clear();
    bufferSize = FileSys::BufferSize();
    delete[] buffer;
    buffer = new char[bufferSize];
    readPos = dataEnd = buffer;
}

void DiffInput::Close()
{
    // Clearing the three pointers and file makes a repeated call, such as the destructor's after
    // an explicit Close, do nothing more.
    delete[] buffer;
    buffer = readPos = dataEnd = nullptr;
    if (file)
        file->Close(&readError);
    file = nullptr;
}

int DiffInput::Fill()
{
    // The end is where Read says so, not at the size on disk: translated
    // files can be longer than what they occupy.
    if (atEnd || !file)
        return 0;
    int n = file->Read(buffer, bufferSize, &readError);
    if (readError.Test() || n <= 0) {
        // The end is sticky, so later calls return at once, and the size becomes what was really
        // delivered. The buffer pointers stay, so Seek can still go back within the last buffer.
        atEnd = true;
        fileSize = bytesRead;
        return 0;
    }
    readPos = buffer;
    dataEnd = buffer + n;
    bytesRead += n;
    return n;
}

bool DiffInput::Translated() const
{
    switch (file->type & 0xF) {
    case FST_TEXT:
    case FST_UNICODE:
    case FST_UTF16:
    case FST_UTF8: return true;
    default: return false;
    }
}

void DiffInput::Seek(int64_t offset)
{
    if (!file)
        return;
    int64_t back = bytesRead - offset;
    // With bytesRead 300 and 100 bytes buffered, offset 250 gives back = 50 and needs no file
    // access, while offset 150 gives 150 and falls through. An offset equal to bytesRead counts as
    // buffered, with nothing left unread.
    if (back >= 0 && back <= dataEnd - buffer) {
        readPos = dataEnd - back;
        return;
    }
    if (!Translated()) {
        file->Seek(offset, &readError);
        readPos = dataEnd = buffer;
        bytesRead = offset;
        atEnd = false;
        return;
    }
    // Offsets of translated content cannot be sought on disk: read forward
    // from the start (or from here) until the buffer holds the offset.
    if (back > 0) {
        file->Seek(0, &readError);
        readPos = dataEnd = buffer;
        bytesRead = 0;
        atEnd = false;
    }
    while (bytesRead < offset && Fill() > 0) {
    }
    back = bytesRead - offset;
    // If the content ended before the offset, the position is left at the end of the data.
    readPos = back >= 0 && back <= dataEnd - buffer ? dataEnd - back : dataEnd;
}

int DiffInput::CopyUntil(char* dest, int stop, int n)
{
    int count = 0;
    while (count < n) {
        if (readPos == dataEnd && Fill() <= 0)
            break;
        int take = static_cast<int>(std::min<int64_t>(n - count, dataEnd - readPos));
        const void* hit = std::memchr(readPos, stop, take);
        // The stop byte is copied too, and no terminating NUL is added.
        if (hit)
            take = static_cast<int>(static_cast<const char*>(hit) - readPos) + 1;
        std::memcpy(dest + count, readPos, take);
        readPos += take;
        count += take;
        if (hit)
            break;
    }
    return count;
}

int DiffInput::CompareBytes(DiffInput* other, int64_t n)
{
    while (n > 0) {
        if (readPos == dataEnd && Fill() <= 0)
            return 0;
        if (other->readPos == other->dataEnd && other->Fill() <= 0)
            return 0;
        // The two buffers run out at different places, so each round compares only what both hold:
        // with 10 bytes left here and 4 there, it takes 4.
        int64_t take = std::min({n, static_cast<int64_t>(dataEnd - readPos),
                                  static_cast<int64_t>(other->dataEnd - other->readPos)});
        int r = std::memcmp(readPos, other->readPos, static_cast<size_t>(take));
        readPos += take;
        other->readPos += take;
        n -= take;
        // Both inputs are already past the whole block here, not at the differing byte.
        if (r)
            return r < 0 ? -1 : 1;
    }
    return 0;
}

int DiffInput::CopyText(char* dest, int room, int64_t n, int lineEndMode)
{
    int written = 0;
    if (lineEndMode < LEM_CR || lineEndMode > LEM_LFCRLF) {
        while (written < room && n > 0) {
            if (readPos == dataEnd && Fill() <= 0)
                break;
            int take = static_cast<int>(std::min<int64_t>({room - written, n, dataEnd - readPos}));
            std::memcpy(dest + written, readPos, take);
            readPos += take;
            written += take;
            n -= take;
        }
        return written;
    }
    while (written < room && n > 0) {
        // The bytes before the next CR go as they are.
        if (readPos == dataEnd && Fill() <= 0)
            break;
        const int take = static_cast<int>(std::min<int64_t>({room - written, n, dataEnd - readPos}));
        const char* cr = static_cast<const char*>(std::memchr(readPos, '\r', take));
        const int plain = cr ? static_cast<int>(cr - readPos) : take;
        std::memcpy(dest + written, readPos, plain);
        readPos += plain;
        written += plain;
        n -= plain;
        if (!cr)
            continue;
        // A CR was found within take, so at least one byte of room and of n is left for it.
        int c = Get();
        --n;
        // When the CR uses up n, an LF after it lies outside the range: it is neither read nor
        // merged, and the CR goes out unchanged unless the mode is LEM_CR.
        if (c == '\r') {
            if (lineEndMode == LEM_CR) {
                c = '\n';
            } else if (n > 0 && Peek() == '\n') {
                Get();
                --n;
                c = '\n';
            }
        }
        dest[written++] = static_cast<char>(c);
    }
    return written;
}
