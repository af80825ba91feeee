#include "net/nettransport.h"

#include "support/base/error.h"

// For transports without a socket to wait on: send everything, or else
// receive once.
int NetTransport::SendOrReceive(NetIoPtrs& io, Error* sendError, Error* recvError)
{
    if (io.sendBegin < io.sendEnd && !sendError->Test()) {
        Send(io.sendBegin, static_cast<int>(io.sendEnd - io.sendBegin), sendError);
        if (!sendError->Test()) {
            io.sendBegin = io.sendEnd;
            return 1;
        }
    }
    if (io.recvPtr >= io.recvEnd || recvError->Test())
        return 0;
    int n = Receive(io.recvPtr, static_cast<int>(io.recvEnd - io.recvPtr), recvError);
    if (n <= 0)
        return 0;
    io.recvPtr += n;
    return 1;
}
