// The two byte ranges of one NetTransport::SendOrReceive call: the bytes
// still to send and the free room for received bytes. A call advances
// sendBegin past what it sent and recvPtr past what it received.
#pragma once

struct NetIoPtrs {
    const char* sendBegin = nullptr;
    const char* sendEnd = nullptr;
    char* recvPtr = nullptr;
    char* recvEnd = nullptr;
};
