/*
 * Writes and reads gzip data through zlib's raw deflate and inflate, handling the gzip header and
 * trailer itself. Each direction is a state machine that can stop wherever a window runs out and
 * resume on the next call. Every turn of its loop first moves the pending bytes in scratch,
 * outward when compressing and inward when uncompressing, and only then runs the current state.
 * Both directions share the state number, scratch and pending pointers, so one object must serve
 * one direction and one stream.
 */
#include "support/files/gzipstream.h"

#include <cstring>
#include <zlib.h>

#include "support/base/error.h"
#include "support/base/msgs_support.h"
#include "support/base/tunables.h"

namespace {

// Both lists begin at 0, the initial value of state, so a new object can start in either
// direction.
enum CompressState { C_START, C_DEFLATING, C_FINISHING, C_TRAILER, C_DONE };
enum UncompressState { U_START, U_HEADER, U_OPTIONS, U_EXTRALENGTH, U_EXTRASKIP, U_NAMEORCOMMENT, U_INFLATING, U_DONE };

// Byte 3, which the reader takes as the flags, is zero, so no optional field follows and the
// deflate data starts right after these ten bytes.
constexpr unsigned char kHeader[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};

// Bits of the header's flags byte. The reader clears each one as it takes up that field, so the
// bits left are the fields still to come.
constexpr int FHCRC = 0x02;
constexpr int FEXTRA = 0x04;
constexpr int FNAME = 0x08;
constexpr int FCOMMENT = 0x10;

Bytef* B(char* p) { return reinterpret_cast<Bytef*>(p); }

// Stores the low byte first whatever the byte order of the machine: 0x01020304 becomes 04 03 02
// 01.
void PutLE32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

GzipStream::GzipStream() : stream(std::make_unique<z_stream_s>())
{
    // Zeroed allocator fields make zlib use its own allocation functions; they must be set before
    // either init call.
    std::memset(stream.get(), 0, sizeof(z_stream));
}

GzipStream::~GzipStream()
{
    // The flags tell which zlib state is still held. Compress clears its flag when it ends the
    // stream itself, so that stream is not ended twice.
    if (deflateStarted)
        deflateEnd(stream.get());
    if (inflateStarted)
        inflateEnd(stream.get());
}

// Header or trailer bytes to hand out before anything else (compressing).
void GzipStream::Emit(const unsigned char* bytes, int n)
{
    // n must not exceed the ten bytes of scratch, and earlier pending bytes must be gone, which
    // the loop in Compress ensures before it runs a state.
    std::memcpy(scratch, bytes, n);
    pendingNext = scratch;
    pendingEnd = scratch + n;
}

// Bytes of the input to gather into scratch before the next step (uncompressing).
void GzipStream::Collect(int n)
{
    // Here the pending range is room to be filled. The state set after this call runs only once
    // all n bytes are in scratch.
    pendingNext = scratch;
    pendingEnd = scratch + n;
}

// True when every pending byte has gone out.
bool GzipStream::MovePendingOut()
{
    size_t n = pendingEnd - pendingNext;
    if (!n)
        return true;
    size_t room = outEnd - outNext;
    if (room < n)
        n = room;
    // With 3 bytes of room for an 8-byte trailer, 3 go out and the result is false; the next call
    // continues with the other 5.
    std::memcpy(outNext, pendingNext, n);
    outNext += n;
    pendingNext += n;
    return pendingNext == pendingEnd;
}

// True when every byte asked for has been gathered.
bool GzipStream::CollectPendingIn()
{
    size_t n = pendingEnd - pendingNext;
    if (!n)
        return true;
    size_t avail = inEnd - inNext;
    if (avail < n)
        n = avail;
    // The range keeps its place between calls, so a header split over several input windows is
    // pieced together.
    std::memcpy(pendingNext, inNext, n);
    inNext += n;
    pendingNext += n;
    return pendingNext == pendingEnd;
}

int GzipStream::Compress(Error* e)
{
    z_stream* z = stream.get();
    for (;;) {
        // Pending bytes go first, which puts the header before the deflate output and the trailer
        // after it.
        if (!MovePendingOut())
            return 1;

        switch (state) {
        case C_START:
            deflateStarted = 1;
            crc = crc32(0L, Z_NULL, 0);
            // Negative window bits ask zlib for raw deflate data without a wrapper of its own,
            // since the gzip header and trailer are made here.
            if (deflateInit2_(z, Tunables::Get(TUN_ZLIB_COMPRESSION_LEVEL), Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, ZLIB_VERSION,
                              static_cast<int>(sizeof(z_stream))) != Z_OK) {
                e->Set(MsgSupport::DeflateInit);
                return 0;
            }
            Emit(kHeader, sizeof kHeader);
            state = C_DEFLATING;
            break;

        case C_DEFLATING: {
            // Only a null pointer ends the input. A window that is empty but not null just brings
            // another request for data.
            if (!inNext) {
                state = C_FINISHING;
                break;
            }
            z->next_in = B(inNext);
            z->avail_in = static_cast<uInt>(inEnd - inNext);
            z->next_out = B(outNext);
            z->avail_out = static_cast<uInt>(outEnd - outNext);
            int r = deflate(z, Z_NO_FLUSH);
            char* consumed = reinterpret_cast<char*>(z->next_in);
            // The checksum covers the uncompressed bytes that deflate consumed, so it must be
            // taken before inNext moves past them.
            crc = crc32(crc, B(inNext), static_cast<uInt>(consumed - inNext));
            inNext = consumed;
            outNext = reinterpret_cast<char*>(z->next_out);
            // No room or no input is not an error: the caller acts and calls again.
            if (r != Z_OK && r != Z_BUF_ERROR) {
                e->Set(MsgSupport::Deflate);
                return 0;
            }
            return 1;
        }

        case C_FINISHING: {
            z->next_in = Z_NULL;
            z->avail_in = 0;
            z->next_out = B(outNext);
            z->avail_out = static_cast<uInt>(outEnd - outNext);
            int r = deflate(z, Z_FINISH);
            outNext = reinterpret_cast<char*>(z->next_out);
            // deflate still holds output, so the state stays and the next call continues with
            // fresh room.
            if (r == Z_OK || (r == Z_BUF_ERROR && outNext == outEnd))
                return 1;
            if (r != Z_STREAM_END) {
                e->Set(MsgSupport::Deflate);
                return 0;
            }
            uLong total = z->total_in;
            // Cleared before the call so that the destructor does not end the stream again, even
            // when deflateEnd reports an error.
            deflateStarted = 0;
            if (deflateEnd(z) != Z_OK) {
                e->Set(MsgSupport::DeflateEnd);
                return 0;
            }
            unsigned char trailer[8];
            PutLE32(trailer, crc);
            // The size field holds the low 32 bits only: an input of 4 GiB and 5 bytes is recorded
            // as 5.
            PutLE32(trailer + 4, static_cast<uint32_t>(total));
            Emit(trailer, 8);
            state = C_TRAILER;
            break;
        }

        case C_TRAILER:
            // The trailer has gone out with the pending bytes above.
            state = C_DONE;
            finished = true;
            break;

        default:
            return 0;
        }
    }
}

int GzipStream::Uncompress(Error* e)
{
    z_stream* z = stream.get();
    for (;;) {
        if (!CollectPendingIn())
            return 1;

        switch (state) {
        case U_START:
            inflateStarted = 1;
            if (inflateInit2_(z, -MAX_WBITS, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) != Z_OK) {
                e->Set(MsgSupport::InflateInit);
                return 0;
            }
            Collect(10);
            state = U_HEADER;
            break;

        case U_HEADER:
            if (scratch[0] != 0x1f || scratch[1] != 0x8b || scratch[2] != 8) {
                e->Set(MsgSupport::MagicHeader);
                return 0;
            }
            flags = scratch[3];
            state = U_OPTIONS;
            break;

        case U_OPTIONS:
            // Takes one optional field per turn, in the order the header stores them: extra data,
            // name, comment, header checksum. Flags 0x18 lead to the name, then the comment, then
            // inflating.
            if (flags & FEXTRA) {
                flags &= ~FEXTRA;
                Collect(2);
                state = U_EXTRALENGTH;
            } else if (flags & (FNAME | FCOMMENT)) {
                flags &= (flags & FNAME) ? ~FNAME : ~FCOMMENT;
                state = U_NAMEORCOMMENT;
            } else if (flags & FHCRC) {
                flags &= ~FHCRC;
                // The state stays U_OPTIONS, so once these two bytes are gathered the next turn
                // finds no flags left and goes on to inflating.
                Collect(2);
            } else {
                state = U_INFLATING;
            }
            break;

        case U_EXTRALENGTH:
            // The length is stored low byte first: bytes 05 01 mean 261.
            skipCount = scratch[0] | (scratch[1] << 8);
            state = U_EXTRASKIP;
            break;

        case U_EXTRASKIP: {
            long avail = inEnd - inNext;
            // With 261 bytes to skip and 100 in the window, all 100 are dropped and 161 remain for
            // the next call.
            if (avail < skipCount) {
                inNext = inEnd;
                skipCount -= static_cast<int>(avail);
                return 1;
            }
            inNext += skipCount;
            skipCount = 0;
            state = U_OPTIONS;
            break;
        }

        case U_NAMEORCOMMENT: {
            // The text ends at a zero byte and is discarded. If the zero is not in this window,
            // the search goes on in the next one.
            void* zero = std::memchr(inNext, 0, inEnd - inNext);
            if (!zero) {
                inNext = inEnd;
                return 1;
            }
            inNext = static_cast<char*>(zero) + 1;
            state = U_OPTIONS;
            break;
        }

        case U_INFLATING: {
            z->next_in = B(inNext);
            z->avail_in = static_cast<uInt>(inEnd - inNext);
            z->next_out = B(outNext);
            z->avail_out = static_cast<uInt>(outEnd - outNext);
            int r = inflate(z, Z_NO_FLUSH);
            // At the end of the stream inNext stands just after the deflate data, so the trailer
            // bytes are left in the caller's window.
            inNext = reinterpret_cast<char*>(z->next_in);
            outNext = reinterpret_cast<char*>(z->next_out);
            if (r == Z_OK)
                return 1;
            if (r == Z_STREAM_END) {
                state = U_DONE;
                finished = true;
                return 0;
            }
            // No input left or no room: not a fault, the caller acts and calls again.
            if (r == Z_BUF_ERROR)
                return 1;
            e->Set(MsgSupport::Inflate);
            return 0;
        }

        default:
            return 0;
        }
    }
}
