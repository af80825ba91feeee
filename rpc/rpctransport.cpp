/*
 * Sends RpcSendBuffer bodies as frames and reads frames back into an RpcRecvBuffer. Both
 * directions apply the same length limits. A bad or cut-off frame ends receiving, because the
 * start of the next one can no longer be found.
 */
#include "rpc/rpctransport.h"

#include <algorithm>

#include "rpc/rpcbuffer.h"
#include "support/base/error.h"
#include "support/base/tunables.h"
#include "net/msgs_net.h"

void RpcTransport::SendMessage(RpcSendBuffer* body, Error* re, Error* se)
{
    const int64_t bodyLength = body->FrameLength() - RpcSendBuffer::HeaderRoom;
    if (bodyLength > MaxBody) {
        se->Set(MsgNet::RpcTooBig);
        return;
    }
    // Every reader refuses it, and the link would end there.
    if (bodyLength < MinBody) {
        se->Set(MsgNet::RpcTooSmall);
        return;
    }
    const uint32_t length = static_cast<uint32_t>(bodyLength);
    static_assert(RpcSendBuffer::HeaderRoom == 5, "check byte and four length bytes");
    body->GetFramePieces(pieces);
    // The first piece starts with the five bytes of HeaderRoom; a body of 300 bytes makes them 2D
    // 2C 01 00 00 in hex.
    char* header = const_cast<char*>(pieces.front().begin);
    for (int i = 0; i < 4; ++i)
        header[i + 1] = static_cast<char>(length >> (8 * i));
    header[0] = header[1] ^ header[2] ^ header[3] ^ header[4];
    SendPieces(pieces.data(), static_cast<int>(pieces.size()), re, se);
}

int RpcTransport::ReceiveMessage(RpcRecvBuffer* into, Error* re, Error* se)
{
    unsigned char header[5];
    if (!ReceiveBytes(reinterpret_cast<char*>(header), 5, re, se))
        return 0;
    uint32_t length = uint32_t(header[1]) | uint32_t(header[2]) << 8 | uint32_t(header[3]) << 16 |
                      uint32_t(header[4]) << 24;
    if (header[0] != (header[1] ^ header[2] ^ header[3] ^ header[4]) || length < MinBody || length > MaxBody) {
        re->Set(MsgNet::RpcNotPartner);
        EndReceiving();
        return -1;
    }
    // Grow only as data really arrives, so a lying length costs little.
    StrBuf* b = into->GetBuffer();
    // At least 1, since a piece of 0 would keep the loop below from ever finishing.
    uint32_t piece = static_cast<uint32_t>(std::max(1, Tunables::Get(TUN_NET_RCVBUFSIZE)));
    while (length) {
        int n = static_cast<int>(std::min(length, piece));
        char* at = b->Alloc(static_cast<unsigned>(n));
        if (!ReceiveBytes(at, n, re, se)) {
            // Takes back only the piece that did not fill; earlier pieces stay in the buffer.
            b->SetLength(b->Length() - n);
            re->Set(MsgNet::RpcPartialRead);
            EndReceiving();
            return -1;
        }
        length -= static_cast<uint32_t>(n);
    }
    b->Terminate();
    return 1;
}
