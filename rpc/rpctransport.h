// RpcTransport: the buffered link with message framing. A frame is a check
// byte (the xor of the next four), the body length (4 bytes, little-endian)
// and the body.
#pragma once

#include "platform/win32/win32.h"  // keeps the SDK's SendMessage macro off the method
#include <vector>

#include "rpc/netbuffer.h"

class RpcSendBuffer;
class RpcRecvBuffer;

class RpcTransport : public NetBuffer {
public:
    static constexpr uint32_t MinBody = 11;  // "func" with a one-byte value
    static constexpr uint32_t MaxBody = 0x1FFFFFFE;

    using NetBuffer::NetBuffer;

    // Refuses (in se) a body outside MinBody..MaxBody; nothing is written.
    void SendMessage(RpcSendBuffer* body, Error* re, Error* se);
    // 1: a message was appended to the buffer; 0: no header (the link ended
    // or the transport failed); -1: a bad or short message (re set), after
    // which nothing more is read from the link.
    int ReceiveMessage(RpcRecvBuffer* into, Error* re, Error* se);

private:
    std::vector<NetIoPiece> pieces;  // kept for its storage
};
