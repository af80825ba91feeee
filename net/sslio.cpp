// The encrypted data path of NetSslTransport and its orderly close. A TLS
// read may need the socket writable (and a write readable) while records
// of the handshake or a key update go by, and the library may hold
// decrypted bytes no wait announces: four wait flags follow these cases.
#include <openssl/err.h>
#include <openssl/ssl.h>

#include "net/ssltransport.h"
#include "platform/win32/winsock.h"
#include "support/base/datetime.h"
#include "support/base/debug.h"
#include "support/base/error.h"
#include "support/env/errorlog.h"
#include "net/msgs_net.h"
#include "support/base/tunables.h"

using sslutil::Trace;

namespace {

void LastSocketText(StrBuf& out)
{
    StrUtil::ErrorText(out, WSAGetLastError());
}

// The outcome of one library read or write.
struct IoResult {
    // Bytes moved when positive; zero or less has to be read together with code.
    int n;
    int code;           // the library's classification
    unsigned long err;  // first queued library error
    bool wouldBlock;    // the socket error asks for a retry
    StrBuf errText;
};

// One library read or write with what the decisions after it need to know.
IoResult RunIo(SSL* connection, bool reading, char* to, const char* from, int length)
{
    IoResult r;
    // SSL_get_error consults the queue, so an entry left from earlier work on this thread would
    // spoil the classification. The socket error is reset for the same reason: wouldBlock must
    // reflect this call alone.
    ERR_clear_error();
    WSASetLastError(0);
    r.n = reading ? SSL_read(connection, to, length) : SSL_write(connection, from, length);
    int sockErr = WSAGetLastError();
    // Peeked, not removed, because the SSL_get_error call that follows still needs the queue as
    // the operation left it.
    r.err = ERR_peek_error();
    r.code = SSL_get_error(connection, r.n);
    r.wouldBlock = sockErr && NetTcpTransport::IsRetryableError(sockErr);
    sslutil::ErrorText(r.err, r.errText);
    const char* what = reading ? "NetSslTransport::SendOrReceive SSL_read" : "NetSslTransport::SendOrReceive SSL_write";
    if (r.err > 1) {
        if (Trace(1))
            DebugOutput::Printf("%s Failed: %s\n", what, r.errText.Text());
    } else if (Trace(3)) {
        DebugOutput::Printf("%s: Successfully called\n", what);
    }
    return r;
}

// A read or write that the library says a system call failed: 0 or 1 is the
// call's result; -1 when bytes came through after all.
int SyscallFailure(const IoResult& r, bool reading, const char* side, Error* err)
{
    const char* op = reading ? "read" : "write";
    const char* call = reading ? "SSL_read" : "SSL_write";
    // A queued library error is reported first and ends the call with 0. End of file and a socket
    // error end it with 1, the same value as after moved bytes, so the caller has to look at the
    // error before it takes 1 for progress.
    if (r.err) {
        err->SetNetError(op, r.errText.Text());
        if (Trace(1))
            DebugOutput::Printf("%s %s encountered a syscall ERR: %s\n", side, call, r.errText.Text());
        err->Set(reading ? MsgNet::SslRecvFailed : MsgNet::SslSendFailed);
        return 0;
    }
    if (r.n == 0) {
        err->SetNetError(op, reading ? "SSL_read encountered an EOF." : "SSL_write encountered an EOF.");
        if (Trace(1))
            DebugOutput::Printf("%s %s encountered an EOF.\n", side, call);
        return 1;
    }
    if (r.n < 0) {
        StrBuf text;
        LastSocketText(text);
        err->SetNetError(op, text.Text());
        if (Trace(1))
            DebugOutput::Printf("%s %s encountered a system error: %s\n", side, call, text.Text());
        return 1;
    }
    return -1;
}

// The protocol-error message of a failed read or write, naming the port.
void ProtocolFailure(const IoResult& r, const char* trace, const char* side, const StrPtr& port, Error* err)
{
    // The default branches also receive codes other than SSL_ERROR_SSL. Those get no protocol
    // message here, only what the caller adds.
    if (r.code != SSL_ERROR_SSL)
        return;
    if (r.err && Trace(1))
        DebugOutput::Printf(trace, side, r.errText.Text());
    err->Set(MsgNet::SslProtocol) << port << (r.err ? r.errText.Text() : "");
}

}  // namespace

// Makes one SSL_read into the free part of the receive buffer. Return ends SendOrReceive with
// result, Send lets the write half of the same round run, and Wait starts a new round.
// SendOrReceive calls it only when doRead holds, so there is room for at least one byte.
NetTcpTransport::Next NetSslTransport::TlsReceive(NetIoPtrs& io, TlsWaits& waits, bool doWrite, int& result,
                                                  Error* recvError)
{
    // The two read flags describe the latest SSL_read only. Left standing, they would keep the
    // loop polling for a direction that no longer matters.
    waits.readOnRead = waits.readOnWrite = false;
    IoResult r = RunIo(tlsConnection, true, io.recvPtr, nullptr, static_cast<int>(io.recvEnd - io.recvPtr));
    if (r.n >= 0)
        AfterReceive();
    auto finish = [&result](int value) {
        result = value;
        return Next::Return;
    };
    switch (r.code) {
    case SSL_ERROR_NONE:
        // Remembers that the last transfer was a receive. TlsSend clears it, and Close uses it to
        // decide whether to wait for the peer.
        lastRead = true;
        if (r.n <= 0)
            return Next::Send;
        if (Trace(4))
            DebugOutput::Printf("%s NetSslTransport::SendOrReceive recv %d bytes\n", Side(), r.n);
        io.recvPtr += r.n;
        return finish(1);
    case SSL_ERROR_WANT_READ:
        if (Trace(1))
            DebugOutput::Printf("%s SSL_read returned SSL_ERROR_WANT_READ\n", Side());
        waits.readOnRead = true;
        return Next::Wait;
    case SSL_ERROR_WANT_WRITE:
        if (Trace(1))
            DebugOutput::Printf("%s SSL_read returned SSL_ERROR_WANT_WRITE\n", Side());
        // Makes the next round poll for writing even with nothing to send, and lets a writable
        // socket start the read again.
        waits.readOnWrite = true;
        return Next::Wait;
    case SSL_ERROR_SYSCALL: {
        // No error is recorded: the write half gets its turn, and a later round polls again.
        if (r.wouldBlock)
            return Next::Send;
        int failure = SyscallFailure(r, true, Side(), recvError);
        if (failure >= 0)
            return finish(failure);
        if (Trace(3))
            DebugOutput::Printf("%s SSL_read claims SSL_ERROR_SYSCALL but returns data.\n", Side());
        lastRead = true;
        if (Trace(4))
            DebugOutput::Printf("%s NetSslTransport::SendOrReceive recv %d bytes\n\n", Side(), r.n);
        io.recvPtr += r.n;
        AfterReceive();
        return finish(1);
    }
    // The peer has closed its TLS side in an orderly way. The result is 0 with no error set here,
    // which sets this apart from a failed read.
    case SSL_ERROR_ZERO_RETURN:
        if (Trace(1))
            DebugOutput::Printf("%s SSL_read returned SSL_ERROR_ZERO_RETURN\n", Side());
        return finish(0);
    default:
        ProtocolFailure(r, "%s SSL protocol failed during write: %s\n", Side(), parser.Text(), recvError);
        if (r.n == 0) {
            // A closed connection gets the receive error only when bytes are still waiting to be
            // sent. With nothing to send, the call ends with 0 and at most the protocol message
            // from above.
            if (doWrite) {
                recvError->SetNetError("read", "socket");
                recvError->Set(MsgNet::SslRecvFailed);
            }
            if (Trace(3))
                DebugOutput::Printf("%s SSL_read attempted on closed connection.\n", Side());
            return finish(0);
        }
        recvError->SetNetError("read", "socket");
        recvError->Set(MsgNet::SslRecvFailed);
        if (Trace(1))
            DebugOutput::Printf("%s SSL_read returned unknown error: %d\n", Side(), r.code);
        return finish(0);
    }
}

// The write counterpart of TlsReceive, which answers only Return or Wait. A partial write is fine:
// sendBegin moves by the bytes taken and a later call sends the rest.
NetTcpTransport::Next NetSslTransport::TlsSend(NetIoPtrs& io, TlsWaits& waits, int& result, Error* sendError)
{
    waits.writeOnRead = waits.writeOnWrite = false;
    IoResult r = RunIo(tlsConnection, false, nullptr, io.sendBegin, static_cast<int>(io.sendEnd - io.sendBegin));
    auto finish = [&result](int value) {
        result = value;
        return Next::Return;
    };
    switch (r.code) {
    case SSL_ERROR_NONE:
        lastRead = false;
        if (r.n <= 0)
            return Next::Wait;
        if (Trace(4))
            DebugOutput::Printf("%s NetSslTransport send %d bytes\n\n", Side(), r.n);
        io.sendBegin += r.n;
        return finish(1);
    case SSL_ERROR_WANT_READ:
        if (Trace(1))
            DebugOutput::Printf("%s SSL_write returned SSL_ERROR_WANT_READ\n", Side());
        // OpenSSL expects an interrupted SSL_write to be repeated with the same data. sendBegin
        // stays where it is, and while either write flag is set SendOrReceive starts no read in
        // between.
        waits.writeOnRead = true;
        return Next::Wait;
    case SSL_ERROR_WANT_WRITE:
        if (Trace(1))
            DebugOutput::Printf("%s SSL_write returned SSL_ERROR_WANT_WRITE\n", Side());
        waits.writeOnWrite = true;
        return Next::Wait;
    case SSL_ERROR_SYSCALL: {
        if (r.wouldBlock)
            return Next::Wait;
        int failure = SyscallFailure(r, false, Side(), sendError);
        if (failure >= 0)
            return finish(failure);
        if (Trace(1))
            DebugOutput::Printf("%s SSL_write claims SSL_ERROR_SYSCALL but returns data.\n", Side());
        lastRead = false;
        if (Trace(4))
            DebugOutput::Printf("%s NetSslTransport send %d bytes\n", Side(), r.n);
        io.sendBegin += r.n;
        return finish(1);
    }
    case SSL_ERROR_ZERO_RETURN:
        if (Trace(1))
            DebugOutput::Printf("%s SSL_write returned SSL_ERROR_ZERO_RETURN\n", Side());
        return finish(0);
    default:
        ProtocolFailure(r, "%s SSL write failed: %s\n", Side(), parser.Text(), sendError);
        if (r.n == 0) {
            if (Trace(3))
                DebugOutput::Printf("%s SSL_write attempted on closed connection.\n", Side());
            return finish(0);
        }
        sendError->SetNetError("write", "socket");
        sendError->Set(MsgNet::SslSendFailed);
        if (Trace(1))
            DebugOutput::Printf("%s SSL_write returned unknown error: %d\n", Side(), r.code);
        return finish(0);
    }
}

void NetSslTransport::TraceWaitState(int sslPending, bool readable, bool writable, bool doRead, bool doWrite,
                                     const TlsWaits& waits)
{
    StrBuf now;
    PreciseTime::Now().Format(now);
    DebugOutput::Printf(
        "State status:      time: %s\n\tsslPending         %d - is something in the SSL read buffer?\n"
        "\treadable           %d - is something in the OS read buffer?\n"
        "\twritable           %d - is there available room OS write buffer?\n"
        "\tdoRead             %d - we have room in Tarnrpc read buffer\n"
        "\tdoWrite            %d - we have stuff to write in Tarnrpc write buffer\n"
        "\twrite_waiton_write %d - ssl write buffer not available, try again when net net write buffer ready\n"
        "\twrite_waiton_read  %d - ssl write buffer not available due to handshake, try again when net read "
        "buffer ready\n"
        "\tread_waiton_write  %d - ssl read buffer not available due to handshake, try again when net write "
        "buffer ready\n"
        "\tread_waiton_read   %d - ssl read buffer not available, try again when net read buffer ready\n",
        now.Text(), sslPending, readable, writable, doRead, doWrite, waits.writeOnWrite, waits.writeOnRead,
        waits.readOnWrite, waits.readOnRead);
}

// Returns after one successful read or write, or with 0 when nothing can be done, the wait has
// expired or an error has ended it. Each round works out which directions are wanted, polls the
// socket, checks the limits, then tries a read before a write.
int NetSslTransport::SendOrReceive(NetIoPtrs& io, Error* sendError, Error* recvError)
{
    if (plainFallback)
        return NetTcpTransport::SendOrReceive(io, sendError, recvError);
    if (socket < 0) {
        if (Trace(1))
            DebugOutput::Printf("%s NetSslTransport::SendOrReceive connection closed, returning w/o doing anything.\n",
                                Side());
        return 0;
    }
    int64_t w = GetMaxWait();
    if (!tlsConnection) {
        // The handshake runs on first use if nothing has started it before. Its errors land in
        // sendError even when the caller only wants to receive.
        DoHandshake(sendError);
        if (sendError->Test())
            return 0;
    }
    int64_t started = w ? NowMs() : 0;
    // The poll step is the maximum wait when that is below 500, otherwise 500: a wait of 200 gives
    // 200, while 2000 or no wait at all gives 500.
    int pollStep = w && w < 500 ? static_cast<int>(w) : 500;
    TlsWaits waits;

    for (;;) {
        // An error recorded for one direction stops that direction only, and the other goes on
        // until its buffer is done.
        bool doRead = io.recvPtr < io.recvEnd && !recvError->Test();
        bool doWrite = io.sendBegin < io.sendEnd && !sendError->Test();
        if (!doRead && !doWrite)
            return 0;
        // Decrypted bytes inside the library do not make the socket readable. If a record of 16384
        // bytes is read into a 4096-byte buffer, 12288 stay behind, and a poll could wait on a
        // silent socket while they are ready. The limit of 0 below avoids that.
        int sslPending = SSL_pending(tlsConnection);
        bool selectRead = doRead || waits.writeOnRead || waits.readOnRead;
        bool selectWrite = doWrite || waits.writeOnWrite || waits.readOnWrite;
        // Bytes the library already holds need no wait.
        int limit = selectRead && sslPending > 0 ? 0 : WaitLimit(selectRead, w, pollStep);

        bool readable, writable;
        if (!WaitForSocket(selectRead, selectWrite, limit, readable, writable, recvError))
            return 0;
        if (MaxWaitExpired(started, w, doRead, doRead ? recvError : sendError)) {
            if (Trace(1))
                DebugOutput::Printf("%s SSL SendOrReceive maxwait expired.\n", Side());
            return 0;
        }
        if (ReceiveStopped(doRead, recvError))
            return 0;
        if (Trace(5))
            TraceWaitState(sslPending, readable, writable, doRead, doWrite, waits);

        int result = 0;
        // An unfinished write holds reading back. Otherwise a read runs for bytes the library
        // holds, for a readable socket, or for a writable one when the last SSL_read asked to
        // write.
        bool readNow = !waits.writeOnRead && !waits.writeOnWrite && doRead &&
                       (sslPending > 0 || readable || (writable && waits.readOnWrite));
        if (readNow) {
            Next next = TlsReceive(io, waits, doWrite, result, recvError);
            if (next == Next::Return)
                return result;
            if (next == Next::Wait)
                continue;
        } else if ((waits.readOnWrite || waits.readOnRead) && !(doWrite && writable)) {
            // A read waits for the socket; bytes to send still go out, or a
            // record that needed no reply (a session ticket) would stall them.
            continue;
        }

        // A readable socket is enough for a write only when the previous SSL_write had to read
        // first.
        if (!(doWrite && (writable || (readable && waits.writeOnRead))))
            continue;
        if (TlsSend(io, waits, result, sendError) == Next::Return)
            return result;
    }
}

// Takes the TLS state down first, then gives the peer a chance to finish, and closes the socket
// last. The stream was made with BIO_NOCLOSE, so SSL_free leaves the socket open for the steps
// after it.
void NetSslTransport::Close()
{
    if (socket < 0)
        return;
    if (Trace(1))
        DebugOutput::Printf("%s NetSslTransport %s closing %s\n", Side(), GetAddress(2)->Text(),
                            GetPeerAddress(2)->Text());
    if (tlsConnection) {
        ERR_clear_error();
        // If the peer's close notice has arrived, SSL_shutdown answers it with ours. If not,
        // SSL_clear resets the object without sending one, so closing does not wait for a TLS
        // reply.
        if (SSL_get_shutdown(tlsConnection) & SSL_RECEIVED_SHUTDOWN) {
            SSL_shutdown(tlsConnection);
            sslutil::TraceCall("NetSslTransport::Close SSL_shutdown");
        } else {
            SSL_clear(tlsConnection);
            sslutil::TraceCall("NetSslTransport::Close SSL_clear");
        }
        ERR_clear_error();
        sslutil::TraceCall("NetSslTransport::Close BIO_pop");
        SSL_free(tlsConnection);
        sslutil::TraceCall("NetSslTransport::Close SSL_free");
    }
    // The stream was freed together with the connection, so the pointer is only dropped.
    sslBio = nullptr;
    tlsConnection = nullptr;
    if (Trace(4))
        DebugOutput::Printf("%s NetSslTransport lastRead=%d\n", Side(), lastRead);
    // True after a receive or a failed handshake. The poll waits at most TUN_NET_MAXCLOSEWAIT for
    // the peer to send or close, and a single one-byte read takes what arrived. Zero means the
    // peer has closed, and an error is traced but changes nothing.
    if (lastRead) {
        waitSet.events = POLLIN;
        if (WSAPoll(&waitSet, 1, Tunables::Get(TUN_NET_MAXCLOSEWAIT)) > 0) {
            char c;
            if (recv(socket, &c, 1, 0) < 0 && Trace(1)) {
                StrBuf text;
                LastSocketText(text);
                DebugOutput::Printf("%s NetSslTransport::Close: read of FIN packet failed (ignored): %s\n", Side(),
                                    text.Text());
            }
            AfterReceive();
        }
    }
    CloseSocket();
}
