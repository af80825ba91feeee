/*
 * Runs a file's bytes through a gzip stream on the way to or from disk, in either direction, or
 * passes them straight to the plain binary file. Open picks the mode from the type and makes the
 * stream with one staging block, which is the input block when reading and the output window when
 * writing. Read pulls through Pump; Write fills the window and hands it on when full. Close must
 * finish the stream before the file closes, since output may still wait in the staging block.
 */
#include "support/files/fileiocompress.h"

#include "support/base/error.h"
#include "support/files/fileiobuffer.h"
#include "support/files/gzipstream.h"
#include "support/base/msgs_support.h"

namespace {

int GzipModeOf(int type)
{
    switch (type & FST_C_MASK) {
    case FST_C_GZIP:
        return FileIOCompress::GZIP_ON_DISK;
    case FST_C_GUNZIP:
        return FileIOCompress::GZIP_TO_CALLER;
    default:
        return FileIOCompress::GZIP_OFF;
    }
}

// Fills the output window of `gz` from a file read through `read`, by
// inflating (mode 1) or deflating (mode 2) it. Stops when the window is full,
// the run has ended, or an error is held.
template <class ReadFn>
void Pump(GzipStream& gz, int gzipMode, FixedBuffer& in, ReadFn read, Error* e)
{
    for (;;) {
        // Refills when the last block is used up and the stream has not ended. A null inNext skips
        // this: the compressor has already been told that the input ended, so the file is not read
        // again.
        if (gz.inNext && gz.inNext == gz.inEnd && !gz.Finished()) {
            int n = read(in.Data(), in.Size(), e);
            if (n < 0)
                return;
            // The compressed stream has not reached its end, so a file that stops here, even an
            // empty one, is cut short. When deflating, the same zero is the normal end.
            if (n == 0 && gzipMode == FileIOCompress::GZIP_ON_DISK) {
                e->Set(MsgSupport::UnexpectedEof);
                return;
            }
            // For the compressor a null input is the end of the file.
            gz.inNext = n ? in.Data() : nullptr;
            gz.inEnd = n ? in.Data() + n : nullptr;
        }
        int more = gzipMode == FileIOCompress::GZIP_ON_DISK ? gz.Uncompress(e) : gz.Compress(e);
        if (e->Test() || !more || gz.outNext == gz.outEnd)
            return;
    }
}

}  // namespace

FileIOCompress::FileIOCompress() = default;

FileIOCompress::~FileIOCompress()
{
    LeaveInterruptList();
    CloseAndDiscard();
}

void FileIOCompress::Open(FileOpenMode m, Error* e)
{
    gzipMode = GzipModeOf(type);
    DropGzip();
    if (gzipMode) {
        gzip = std::make_unique<GzipStream>();
        staging = std::make_unique<FixedBuffer>();
        staging->SetSize(BufferSize());
        // Input empty but not null (null would mean "input ended").
        gzip->inNext = gzip->inEnd = staging->Data();
        gzip->outNext = staging->Data();
        gzip->outEnd = staging->Data() + staging->Size();
    }
    readPosition = 0;
    dataSize = -1;
    // The stream is set up before the file opens and dropped again when the open fails. gzipMode
    // stays set then, which is why Read and Write test gzip as well.
    FileIOBinary::Open(m, e);
    if (e->Test())
        DropGzip();
}

void FileIOCompress::DropGzip()
{
    gzip.reset();
    staging.reset();
}

void FileIOCompress::FlushStaging(bool final, Error* e)
{
    int n = static_cast<int>(gzip->outNext - staging->Data());
    // The line writer is called even for zero bytes, because it must still learn that this was the
    // last block. The plain branch names FileIOBinary so that the bytes do not enter the gzip
    // layer again.
    if (lineWriter)
        lineWriter->WriteLines(staging->Data(), n, final, e);
    else if (n)
        FileIOBinary::Write(staging->Data(), n, e);
    gzip->outNext = staging->Data();
}

int FileIOCompress::Read(char* buf, int len, Error* e)
{
    if (!gzipMode || !gzip)
        return FileIOBinary::Read(buf, len, e);

    GzipStream& gz = *gzip;
    gz.outNext = buf;
    gz.outEnd = buf + len;
    Pump(gz, gzipMode, *staging, [this](char* b, int n, Error* err) { return FileIOBinary::Read(b, n, err); }, e);
    int produced = static_cast<int>(gz.outNext - buf);
    // Leave the output window on our own block, never on the caller's buffer.
    gz.outNext = gz.outEnd = staging->Data();
    if (e->Test())
        return -1;
    readPosition += produced;
    return produced;
}

void FileIOCompress::Write(const char* buf, int len, Error* e)
{
    if (!gzipMode || !gzip) {
        FileIOBinary::Write(buf, len, e);
        return;
    }
    if (gzipMode == GZIP_ON_DISK && buf && !len)
        return;

    GzipStream& gz = *gzip;
    gz.inNext = const_cast<char*>(buf);
    gz.inEnd = buf ? const_cast<char*>(buf) + len : nullptr;
    char* outEnd = staging->Data() + staging->Size();
    gz.outEnd = outEnd;
    for (;;) {
        if (gz.outNext == outEnd)
            FlushStaging(false, e);
        if (e->Test())
            break;
        int more = gzipMode == GZIP_ON_DISK ? gz.Compress(e) : gz.Uncompress(e);
        // With a buffer the loop ends once the input is used up, leaving output in the window for
        // a later call; with null it runs until the stream has no more to give.
        if (e->Test() || !more || (buf && gz.inNext == gz.inEnd))
            break;
    }
    // The caller's buffer is gone after this call.
    gz.inNext = gz.inEnd = staging->Data();
}

void FileIOCompress::FinishGzip(Error* e)
{
    if (!gzip)
        return;
    if (mode == FOM_WRITE && !e->Test()) {
        GzipStream& gz = *gzip;
        if (gzipMode == GZIP_ON_DISK) {
            // The null buffer ends the compressor's input. Naming the class keeps the call from
            // going to an override in a derived class.
            FileIOCompress::Write(nullptr, 0, e);
        } else {
            // inflate may still hold output it could not place in a full
            // window: drain it before the last block goes out.
            gz.inNext = gz.inEnd = staging->Data();
            gz.outEnd = staging->Data() + staging->Size();
            while (!e->Test()) {
                if (gz.outNext == gz.outEnd)
                    FlushStaging(false, e);
                char* before = gz.outNext;
                if (e->Test() || !gz.Uncompress(e) || gz.outNext == before)
                    break;
            }
        }
        if (!e->Test())
            FlushStaging(gzipMode == GZIP_TO_CALLER, e);
    }
    DropGzip();
}

void FileIOCompress::Close(Error* e)
{
    FinishGzip(e);
    FileIOBinary::Close(e);
}

void FileIOCompress::Seek(int64_t offset, Error* e)
{
    if (!gzipMode) {
        FileIOBinary::Seek(offset, e);
        return;
    }
    // Moving forward means reading and discarding: from 40 to 100 it reads 60 bytes, in pieces no
    // larger than the scratch block. An offset at or behind the current position changes nothing.
    if (offset <= readPosition)
        return;
    FixedBuffer scratch;
    scratch.SetSize(BufferSize());
    while (readPosition < offset) {
        int64_t want = offset - readPosition;
        int n = Read(scratch.Data(), want < scratch.Size() ? static_cast<int>(want) : scratch.Size(), e);
        if (n <= 0)
            break;
    }
}

int64_t FileIOCompress::Tell()
{
    return readPosition;
}

void FileIOCompress::WriteRaw(const char* buf, int len, Error* e)
{
    FileIOBinary::Write(buf, len, e);
}

int64_t FileIOCompress::UncompressedSize()
{
    if (dataSize != -1)
        return dataSize;
    int m = GzipModeOf(type);
    int64_t size = FileIOBinary::GetSize();
    // A size of -1 is returned but not cached, so a file that cannot be looked up now is measured
    // again next time.
    if (!m || size == -1) {
        if (!m)
            dataSize = size;
        return size;
    }
    int64_t n = CountUncompressed();
    if (n >= 0)
        dataSize = n;
    return n;
}

// Runs the whole file through a private gzip run, counting its output.
int64_t FileIOCompress::CountUncompressed()
{
    int m = GzipModeOf(type);
    // A second file object on the same path leaves the handle, position and stream of this one
    // untouched.
    FileIOBinary file;
    file.pathCharSet = pathCharSet;
    file.Set(path);
    Error e;
    file.Open(FOM_READ, &e);
    if (e.Test())
        return -1;

    GzipStream gz;
    FixedBuffer in, out;
    in.SetSize(BufferSize());
    out.SetSize(BufferSize());
    gz.inNext = gz.inEnd = in.Data();
    int64_t count = 0;
    for (;;) {
        gz.outNext = out.Data();
        gz.outEnd = out.Data() + out.Size();
        Pump(gz, m, in, [&file](char* b, int n, Error* err) { return file.Read(b, n, err); }, &e);
        int produced = static_cast<int>(gz.outNext - out.Data());
        count += produced;
        if (!produced || e.Test())
            break;
    }
    file.Close(&e);
    return count;
}
