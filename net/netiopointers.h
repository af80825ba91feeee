// The two byte ranges of one NetTransport::SendOrReceive call: the bytes
// still to send and the free room for received bytes. A call advances
// sendBegin past what it sent and recvPtr past what it received.
//
// The bytes to send may be a gather list: [sendBegin, sendEnd) is the
// current piece and sendRest the pieces after it, in order. A transport
// that writes several pieces in one call steps through them (SendAdvance);
// one that writes only the current piece leaves the rest to its caller,
// who moves on with NextSendPiece.
#pragma once

#include <cassert>
#include <cstddef>

struct NetIoPiece {
    const char* begin;
    const char* end;
};

struct NetIoPtrs {
    const char* sendBegin = nullptr;
    const char* sendEnd = nullptr;
    char* recvPtr = nullptr;
    char* recvEnd = nullptr;
    const NetIoPiece* sendRest = nullptr;
    int sendRestCount = 0;

    // The first unsent piece becomes the current one once it is done.
    void NextSendPiece()
    {
        while (sendBegin == sendEnd && sendRestCount > 0) {
            sendBegin = sendRest->begin;
            sendEnd = sendRest->end;
            ++sendRest;
            --sendRestCount;
        }
    }

    // Past n bytes sent from the current piece onwards.
    void SendAdvance(size_t n)
    {
        for (;;) {
            size_t here = static_cast<size_t>(sendEnd - sendBegin);
            if (n < here || !sendRestCount) {
                assert(n <= here);
                sendBegin += n;
                return;
            }
            n -= here;
            sendBegin = sendEnd;
            NextSendPiece();
        }
    }
};
