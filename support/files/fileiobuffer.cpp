/*
 * Puts one buffer between callers and the file beneath, and translates line ends on the way. Reads
 * hand out text from the buffer; plain writes gather in it until it is full, flushed or closed.
 * The same memory serves both directions: available counts unread bytes from readCursor, pending
 * counts unwritten bytes from the start. heldCR and heldLF carry half of a CR LF pair over a
 * buffer edge.
 */
#include "support/files/fileiobuffer.h"

#include <cassert>
#include <cstring>

#include "support/files/digest.h"
#include "support/base/error.h"

namespace {

const char* FindCRorLF(const char* p, int n)
{
    for (const char* end = p + n; p < end; ++p)
        if (*p == '\r' || *p == '\n')
            return p;
    return nullptr;
}

}  // namespace

FileIOBuffer::FileIOBuffer(LineEndMode lineEndMode) : lineEndMode(lineEndMode), bufferSize(BufferSize()) {}

void FileIOBuffer::MakeBuffer()
{
    if (buffer.Size() != bufferSize) {
        assert(!pending && !available);
        buffer.SetSize(bufferSize);
        readCursor = buffer.Data();
    }
}

FileIOBuffer::~FileIOBuffer()
{
    CloseUnbuffered();
}

// Pending bytes are thrown away here, not written; Close is the path that saves them.
void FileIOBuffer::DropBuffered()
{
    lineWriter = nullptr;
    DropGzip();
    pending = available = 0;
    heldCR = heldLF = false;
}

void FileIOBuffer::CloseUnbuffered()
{
    LeaveInterruptList();
    DropBuffered();
    CloseAndDiscard();
}

void FileIOBuffer::SetBufferSize(int size)
{
    // The size is fixed while a file is open. Without a buffer only the number is recorded, and
    // MakeBuffer allocates later.
    if (GetHandle() || size == bufferSize || size <= 0)
        return;
    bufferSize = size;
    if (buffer.Data())
        buffer.SetSize(size);
    readCursor = buffer.Data();
    available = pending = 0;
}

void FileIOBuffer::SetDigest(MD5* md5)
{
    // A gzip stream has its digest updated in WriteLines, from the text before line end
    // translation.
    if (IsGzipStream())
        streamDigest = md5;
    else
        FileIOCompress::SetDigest(md5);
}

void FileIOBuffer::Open(FileOpenMode m, Error* e)
{
    lineWriter = IsGzipStream() ? this : nullptr;
    FileIOCompress::Open(m, e);
    available = pending = 0;
    MakeBuffer();
    readCursor = buffer.Data();
    heldCR = heldLF = false;
}

void FileIOBuffer::Fill(Error* e)
{
    MakeBuffer();
    int n = FileIOCompress::Read(buffer.Data(), buffer.Size(), e);
    available = n > 0 ? n : 0;
}

void FileIOBuffer::Flush(Error* e)
{
    WriteRaw(buffer.Data(), pending, e);
    pending = 0;
}

void FileIOBuffer::FlushAll(Error* e)
{
    while (pending && !e->Test()) {
        int before = pending;
        Flush(e);
        if (pending >= before)
            break;
    }
}

int FileIOBuffer::Read(char* buf, int len, Error* e)
{
    char* out = buf;
    bool last = false;  // the CR just delivered still waits for its next byte
    // The loop goes on with len at 0 while a CR awaits its next byte. In LEM_CRLF, reading a CR LF
    // b with len 2 copies a and CR, then consumes the LF and puts it over the CR, returning 2.
    // Stopping earlier would leave the LF for the next call as an extra byte.
    while (len > 0 || last) {
        if (!available) {
            readCursor = buffer.Data();
            Fill(e);
            if (e->Test())
                return -1;
            if (!available)
                break;
        }
        if (last) {
            if (*readCursor == '\n') {
                ++readCursor;
                --available;
                out[-1] = '\n';
            }
            last = false;
            continue;
        }
        int n = available < len ? available : len;
        const char* cr = lineEndMode == LEM_LF ? nullptr : static_cast<const char*>(std::memchr(readCursor, '\r', n));
        if (cr)
            n = static_cast<int>(cr - readCursor) + 1;
        std::memcpy(out, readCursor, n);
        if (cr) {
            // LEM_CRLF keeps the CR until an LF is seen to follow, so a lone CR survives.
            if (lineEndMode != LEM_CRLF)
                out[n - 1] = '\n';
            last = lineEndMode != LEM_CR;
        }
        out += n;
        len -= n;
        readCursor += n;
        available -= n;
    }
    return static_cast<int>(out - buf);
}

// Gives 1 for a line whose end was found, -1 for text without one, and 0 when nothing is left. The
// limit is tested only between chunks, so a line can grow past it by almost a full buffer.
int FileIOBuffer::ReadLine(StrBuf* line, Error* e)
{
    line->Clear();
    const int limit = bufferSize;
    bool ended = false;
    while ((!ended && line->Length() < limit) || heldCR) {
        if (!available) {
            readCursor = buffer.Data();
            Fill(e);
            if (e->Test() || !available) {
                if (heldCR) {
                    line->AppendChar('\r');
                    heldCR = false;
                }
                if (!ended && !line->Length()) {
                    line->Terminate();
                    return 0;
                }
                break;
            }
        }
        if (heldCR) {
            heldCR = false;
            if (*readCursor == '\n') {
                ++readCursor;
                --available;
                ended = true;
            } else {
                line->AppendChar('\r');
            }
            continue;
        }

        int take = available;
        int keep = take;  // bytes appended to the line
        int used = take;  // bytes consumed
        const char* hit = nullptr;
        switch (lineEndMode) {
        case LEM_LF:
            hit = static_cast<const char*>(std::memchr(readCursor, '\n', take));
            break;
        case LEM_CR:
            hit = FindCRorLF(readCursor, take);
            break;
        default:
            hit = static_cast<const char*>(std::memchr(readCursor, '\n', take));
            // A CR as the last buffered byte may be half of a pair, so it is judged after the next
            // fill. The loop runs past the limit for it, which leaves heldCR false on return.
            if (!hit && readCursor[take - 1] == '\r') {
                keep = take - 1;
                heldCR = true;
            }
            break;
        }
        if (hit) {
            // For ab CR LF cd the hit is at 3: keep drops to 2 without the CR, used is 4, and cd
            // stays buffered.
            keep = static_cast<int>(hit - readCursor);
            used = keep + 1;
            if (lineEndMode >= LEM_CRLF && keep && hit[-1] == '\r')
                --keep;
            ended = true;
        }
        line->Append(readCursor, keep);
        readCursor += used;
        available -= used;
    }
    line->Terminate();
    return ended ? 1 : -1;
}

void FileIOBuffer::WriteLines(const char* buf, int len, bool final, Error* e)
{
    const char* src = buf;
    int left = len;
    MakeBuffer();
    const int size = buffer.Size();
    char* data = buffer.Data();
    while (left > 0 || heldLF) {
        if (pending == size) {
            Flush(e);
            if (e->Test())
                return;
            if (pending == size)
                return;  // nothing could be written out
        }
        if (heldLF) {
            data[pending++] = '\n';
            heldLF = false;
            continue;
        }
        int n = size - pending < left ? size - pending : left;
        const char* lf = nullptr;
        if (lineEndMode == LEM_CR || lineEndMode == LEM_CRLF) {
            lf = static_cast<const char*>(std::memchr(src, '\n', n));
            if (lf)
                n = static_cast<int>(lf - src) + 1;
        }
        std::memcpy(data + pending, src, n);
        // The LF is changed in the buffer, not in the caller's text. In LEM_CRLF it follows on the
        // next pass, so a pair may straddle a flush: with size 4, abc LF is stored as abc CR, and
        // LF starts the next buffer.
        if (lf) {
            data[pending + n - 1] = '\r';
            heldLF = lineEndMode == LEM_CRLF;
        }
        pending += n;
        src += n;
        left -= n;
    }
    if (final)
        FlushAll(e);
    if (streamDigest && len > 0)
        streamDigest->Update(buf, len);
}

void FileIOBuffer::Write(const char* buf, int len, Error* e)
{
    if (IsGzipStream())
        FileIOCompress::Write(buf, len, e);
    else
        WriteLines(buf, len, false, e);
}

void FileIOBuffer::Close(Error* e)
{
    // Gzip work ends before the flush, so anything it adds to the buffer is still written.
    FinishGzip(e);
    FlushAll(e);
    heldCR = heldLF = false;
    available = pending = 0;
    FileIOCompress::Close(e);
}

void FileIOBuffer::Seek(int64_t offset, Error* e)
{
    // Pending bytes belong at the old position, so they go out before the move; if that fails the
    // seek is skipped.
    if (pending > 0)
        Flush(e);
    if (!e->Test())
        FileIOCompress::Seek(offset, e);
    available = pending = 0;
    heldCR = heldLF = false;
}

int64_t FileIOBuffer::Tell()
{
    // The file position runs ahead of a reader and behind a writer: 4096 with 1000 available gives
    // 3096, 100 with 20 pending gives 120.
    int64_t pos = FileIOBinary::Tell();
    return mode == FOM_READ ? pos - available : pos + pending;
}
