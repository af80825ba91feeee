/*
 * Moves bytes between callers and a raw transport through two buffers, with optional zlib streams
 * in between. The pointers in io are the shared state: output waits between sendBegin and sendEnd,
 * input between recvRead and recvPtr, and one Io call may advance both directions. Sending
 * therefore first makes room for input, and receiving flushes compressed output before it waits.
 * Small writes gather until SendLimit, and Flush pushes out what remains. Large ones bypass the
 * buffer when neither older output nor a deflater stands in the way.
 */
#include "rpc/netbuffer.h"

#include <cassert>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "support/base/debug.h"
#include "support/base/error.h"
#include "support/base/tunables.h"
#include "support/base/msgs_support.h"

namespace {

// A buffer whose length is exactly its allocated size.
void SizeExactly(StrBuf& b, int size)
{
    b.Clear();
    b.AllocExact(static_cast<unsigned>(size));
}

// Reallocates to exactly size bytes, keeping the contents; the two pointers
// into the buffer move with it.
template <typename P>
void Resize(StrBuf& buffer, int size, P& a, P& b)
{
    StrBuf bigger;
    SizeExactly(bigger, size);
    std::memcpy(bigger.Text(), buffer.Text(), buffer.Length());
    // Offsets are taken against the old buffer, so it must stay in place until both pointers are
    // moved: a pointer 100 bytes in ends up 100 bytes into the new one.
    a = bigger.Text() + (a - buffer.Text());
    b = bigger.Text() + (b - buffer.Text());
    buffer = std::move(bigger);
}

}  // namespace

NetBuffer::NetBuffer(NetTransport* t) : transport(t)
{
    SizeExactly(sendBuffer, Tunables::Get(TUN_NET_BUFSIZE));
    SizeExactly(recvBuffer, Tunables::Get(TUN_NET_RCVBUFSIZE));
    io.sendBegin = io.sendEnd = sendBuffer.Text();
    ResetRecv();
}

NetBuffer::~NetBuffer()
{
    if (inflater) {
        // zlib's own state goes before the struct that points to it; the transport is owned here
        // and goes last.
        inflateEnd(inflater);
        delete inflater;
    }
    if (deflater) {
        deflateEnd(deflater);
        delete deflater;
    }
    delete transport;
}

void NetBuffer::ResetRecv()
{
    recvRead = io.recvPtr = recvBuffer.Text();
    io.recvEnd = recvBuffer.End();
}

int NetBuffer::Io(Error* re, Error* se)
{
    const NetIoPtrs before = io;
    int moved = transport->SendOrReceive(io, se, re);
    if (DebugLevel(DT_NET) >= 5) {
        TraceGathered(before);
        if (io.recvPtr != before.recvPtr)
            recvTrace.Trace("rcv", before.recvPtr, io.recvPtr, inflater != nullptr);
    }
    return moved;
}

void NetBuffer::TraceGathered(const NetIoPtrs& before)
{
    const bool compressed = deflater != nullptr;
    if (io.sendRest == before.sendRest) {
        if (io.sendBegin != before.sendBegin)
            sendTrace.Trace("snd", before.sendBegin, io.sendBegin, compressed);
        return;
    }
    // The transport stepped into later pieces: the first one went whole.
    sendTrace.Trace("snd", before.sendBegin, before.sendEnd, compressed);
    // sendRest points one past the piece being sent. If it went from A to C in a list A, B, C,
    // then A left whole and B is the current one.
    const NetIoPiece* current = io.sendRest - 1;
    for (const NetIoPiece* p = before.sendRest; p < current; ++p)
        if (p->begin != p->end)
            sendTrace.Trace("snd", p->begin, p->end, compressed);
    if (io.sendBegin != current->begin)
        sendTrace.Trace("snd", current->begin, io.sendBegin, compressed);
}

int NetBuffer::SendLimit() const { return std::min(Tunables::Get(TUN_NET_SENDLIMIT), sendBuffer.Length()); }

void NetBuffer::SendPieces(const NetIoPiece* pieces, int count, Error* re, Error* se)
{
    const int limit = SendLimit();
    auto large = [limit](const NetIoPiece& p) { return p.end - p.begin >= limit; };
    if (count > 1 && !deflater && std::any_of(pieces, pieces + count, large)) {
        SendGathered(pieces, count, re, se);
        return;
    }
    for (int i = 0; i < count && !se->Test(); ++i)
        SendBytes(pieces[i].begin, static_cast<int>(pieces[i].end - pieces[i].begin), re, se);
}

void NetBuffer::SendGathered(const NetIoPiece* pieces, int count, Error* re, Error* se)
{
    // The pending output leaves first; the caller's list needs no copy of its own.
    io.sendRest = pieces;
    io.sendRestCount = count;
    io.NextSendPiece();
    while (io.sendBegin != io.sendEnd) {
        CompactOrGrow(RecvCompaction::Needed);
        if (!Io(re, se) || se->Test())
            break;
        io.NextSendPiece();
    }
    // What a failed link did not take is dropped, as by SendBytes.
    io.sendBegin = io.sendEnd = sendBuffer.Text();
    // The list belongs to the caller, so no pointer to it may stay behind in io.
    io.sendRest = nullptr;
    io.sendRestCount = 0;
}

void NetBuffer::SendBytes(const char* data, int length, Error* re, Error* se)
{
    int limit = SendLimit();
    // Both stay valid through the loop, since only the receive buffer can be reallocated in it.
    char* start = sendBuffer.Text();
    char* end = sendBuffer.End();
    while (length > 0) {
        int pending = static_cast<int>(io.sendEnd - io.sendBegin);
        // Older output must be gone first or these bytes would overtake it. With a limit of 4000,
        // a write of 10000 of which the transport takes 7000 leaves 3000, which the next round
        // buffers.
        if (!pending && length >= limit && !deflater) {
            // Large writes go straight from the caller's memory.
            io.sendBegin = data;
            io.sendEnd = data + length;
            CompactOrGrow(RecvCompaction::Needed);
            int moved = Io(re, se);
            int sent = static_cast<int>(io.sendBegin - data);
            // io goes back to the object's own buffer even on failure, because the caller's memory
            // is only lent for this call.
            io.sendBegin = io.sendEnd = start;
            if (!moved)
                return;
            data += sent;
            length -= sent;
            continue;
        }
        if (pending >= limit) {
            CompactOrGrow(RecvCompaction::Needed);
            if (!Io(re, se))
                return;
            continue;
        }
        CompactSend();
        // Less than the send limit, itself at most the buffer, is pending:
        // a full buffer would copy nothing and never end the loop.
        assert(io.sendEnd < end && "room in the send buffer after compaction");
        if (deflater) {
            deflater->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
            deflater->avail_in = static_cast<uInt>(length);
            deflater->next_out = reinterpret_cast<Bytef*>(const_cast<char*>(io.sendEnd));
            deflater->avail_out = static_cast<uInt>(end - io.sendEnd);
            int r = deflate(deflater, Z_NO_FLUSH);
            // Z_BUF_ERROR only says that no progress was possible, which is no failure of the
            // stream.
            if (r != Z_OK && r != Z_BUF_ERROR) {
                se->Set(MsgSupport::Deflate);
                return;
            }
            io.sendEnd = reinterpret_cast<char*>(deflater->next_out);
            int used = length - static_cast<int>(deflater->avail_in);
            data += used;
            length -= used;
            // The deflater may hold input without having produced output, so Flush must run it
            // even when the send buffer is empty.
            deflatePending = 1;
        } else {
            int n = std::min(length, static_cast<int>(end - io.sendEnd));
            std::memcpy(const_cast<char*>(io.sendEnd), data, n);
            io.sendEnd += n;
            data += n;
            length -= n;
        }
    }
}

// Returns length once every byte has arrived, otherwise 0, and data may then be partly filled.
// Each round uses unread bytes before it asks the transport for more.
int NetBuffer::ReceiveBytes(char* data, int length, Error* re, Error* se)
{
    assert(length >= 0 && "a byte count, never an error code");
    if (receiveEnded)
        return 0;
    int wanted = length;
    while (wanted > 0) {
        int unread = UnreadBytes();
        if (!inflater && unread) {
            int n = std::min(wanted, unread);
            std::memcpy(data, recvRead, n);
            recvRead += n;
            data += n;
            wanted -= n;
            continue;
        }
        if (!inflater && wanted >= recvBuffer.Length()) {
            // A buffer's worth or more: straight into the caller's memory.
            io.recvPtr = data;
            // wanted is at least this much, so the range stays inside the caller's memory; nothing
            // is unread here, so redirecting the pointers loses no input.
            io.recvEnd = data + recvBuffer.Length();
            int moved = Io(re, se);
            int got = static_cast<int>(io.recvPtr - data);
            ResetRecv();
            if (!moved)
                return 0;
            data += got;
            wanted -= got;
            continue;
        }
        if (inflater && unread) {
            inflater->next_in = reinterpret_cast<Bytef*>(recvRead);
            inflater->avail_in = static_cast<uInt>(unread);
            inflater->next_out = reinterpret_cast<Bytef*>(data);
            inflater->avail_out = static_cast<uInt>(wanted);
            int r = inflate(inflater, Z_NO_FLUSH);
            recvRead = reinterpret_cast<char*>(inflater->next_in);
            data = reinterpret_cast<char*>(inflater->next_out);
            wanted = static_cast<int>(inflater->avail_out);
            // The peer never ends its stream: an end is the link ending,
            // and bytes still wanted will never come. Nothing after an end
            // or bad data can be read, so the rest of the input goes too.
            if (r == Z_STREAM_END && wanted) {
                EndReceiving();
                return 0;
            }
            // Input and output room are both above zero here, so zlib can make progress and even
            // Z_BUF_ERROR counts as bad data.
            if (r != Z_OK && r != Z_STREAM_END) {
                re->Set(MsgSupport::Inflate);
                EndReceiving();
                return 0;
            }
            continue;
        }
        if (deflater) {
            // Push our own pending output first, so a request never waits
            // behind data still held in the deflater.
            Flush(re, se);
            // Flush may have taken in input through Io; the reset below would throw it away.
            if (UnreadBytes())
                continue;
        }
        ResetRecv();
        if (!Io(re, se))
            return 0;
    }
    return length;
}

void NetBuffer::EndReceiving()
{
    receiveEnded = true;
    ResetRecv();
}

void NetBuffer::Flush(Error* re, Error* se)
{
    if (DebugLevel(DT_NET) >= 1)
        DebugOutput::Printf("NetBuffer flush\n");
    char* end = sendBuffer.End();
    for (;;) {
        if (io.sendEnd == io.sendBegin && !deflatePending)
            return;
        CompactSend();
        if (deflatePending && io.sendEnd < end) {
            deflater->next_in = nullptr;
            deflater->avail_in = 0;
            deflater->next_out = reinterpret_cast<Bytef*>(const_cast<char*>(io.sendEnd));
            deflater->avail_out = static_cast<uInt>(end - io.sendEnd);
            int r = deflate(deflater, Z_FULL_FLUSH);
            if (r != Z_OK && r != Z_BUF_ERROR) {
                se->Set(MsgSupport::Deflate);
                return;
            }
            io.sendEnd = reinterpret_cast<char*>(deflater->next_out);
            // A completely filled output area may mean more is still inside, so the next round
            // drains the buffer and calls deflate again.
            deflatePending = deflater->avail_out == 0;
        }
        CompactRecv(RecvCompaction::Needed);
        if (io.sendEnd == io.sendBegin && !deflatePending)
            return;
        if (!Io(re, se))
            return;
    }
}

void NetBuffer::CompactSend()
{
    char* start = sendBuffer.Text();
    int pending = static_cast<int>(io.sendEnd - io.sendBegin);
    if (!pending) {
        io.sendBegin = io.sendEnd = start;
    } else if (io.sendEnd == sendBuffer.End() && io.sendBegin != start) {
        // Only output that reaches the buffer's end is moved: in a buffer of 100 bytes with output
        // at 60 to 100, the 40 bytes go to the front and 60 become free.
        std::memmove(start, io.sendBegin, pending);
        io.sendBegin = start;
        io.sendEnd = start + pending;
    }
}

bool NetBuffer::CompactRecv(RecvCompaction how)
{
    char* start = recvBuffer.Text();
    if (recvRead == start)
        return false;
    const int unread = UnreadBytes();
    // With 3000 bytes consumed and 1000 unread the move is cheap; with 1000 consumed and 3000
    // unread it is not.
    const bool cheap = unread <= recvRead - start;
    if (!unread) {
        recvRead = io.recvPtr = start;
    } else if (io.recvPtr == io.recvEnd && (how == RecvCompaction::Needed || cheap)) {
        std::memmove(start, recvRead, unread);
        recvRead = start;
        io.recvPtr = start + unread;
    }
    // True even when nothing was moved: the reader has consumed something, so CompactOrGrow does
    // not enlarge the buffer yet.
    return true;
}

void NetBuffer::CompactOrGrow(RecvCompaction how)
{
    if (CompactRecv(how))
        return;
    if (!Tunables::Get(TUN_NET_AUTOTUNE))
        return;
    if (io.recvEnd - io.recvPtr > Tunables::Get(TUN_NET_RCVBUFLOWMARK))
        return;
    int size = recvBuffer.Length();
    // The step is cut at the maximum: size 6000, step 4000 and maximum 8000 give 2000, and at 8000
    // growth stops.
    int grow = std::min(Tunables::Get(TUN_NET_RCVBUFSIZE), Tunables::Get(TUN_NET_RCVBUFMAXSIZE) - size);
    if (grow <= 0)
        return;
    Resize(recvBuffer, size + grow, recvRead, io.recvPtr);
    // Resize moves only the two pointers it is given, so the end must be set anew.
    io.recvEnd = recvBuffer.End();
    if (DebugLevel(DT_NET) >= 2)
        DebugOutput::Printf("NetBuffer grow to %d\n", size + grow);
}

void NetBuffer::ResizeBuffers(int recvSize, int sendSize)
{
    // Buffers only grow here; a smaller size is ignored.
    if (recvSize > recvBuffer.Length()) {
        Resize(recvBuffer, recvSize, recvRead, io.recvPtr);
        io.recvEnd = recvBuffer.End();
    }
    if (sendSize > sendBuffer.Length()) {
        Resize(sendBuffer, sendSize, io.sendBegin, io.sendEnd);
    }
}

void NetBuffer::SendCompressing(Error* e)
{
    if (deflater)
        return;
    if (DebugLevel(DT_NET) >= 4)
        DebugOutput::Printf("NetBuffer send compressing\n");
    // The parentheses zero the struct, which makes zlib use its default allocators.
    auto* z = new z_stream_s();
    if (deflateInit2(z, Tunables::Get(TUN_ZLIB_COMPRESSION_LEVEL), Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        delete z;
        e->Set(MsgSupport::DeflateInit);
        return;
    }
    // Stored only after a successful init, since the destructor ends whatever stream it finds.
    // Output already buffered stays uncompressed; only later bytes go through the deflater.
    deflater = z;
}

void NetBuffer::RecvCompressing(Error* e)
{
    if (inflater)
        return;
    if (DebugLevel(DT_NET) >= 4)
        DebugOutput::Printf("NetBuffer recv compressing\n");
    auto* z = new z_stream_s();
    if (inflateInit2(z, -15) != Z_OK) {
        delete z;
        e->Set(MsgSupport::InflateInit);
        return;
    }
    // From here on bytes already unread in the buffer are inflated too, so the call must come
    // exactly where the peer's compressed stream begins.
    inflater = z;
}

int NetBuffer::IsAlive()
{
    int alive = transport->IsAlive();
    if (!alive)
        ResetRecv();
    return alive;
}

int NetBuffer::WantsReadAhead()
{
    if (UnreadBytes())
        return 1;
    return transport->WantsReadAhead() ? 1 : 0;
}
