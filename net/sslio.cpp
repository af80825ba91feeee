// The encrypted data path of NetSslTransport and its orderly close. A TLS
// read may need the socket writable (and a write readable) while records
// of the handshake or a key update go by, and the library may hold
// decrypted bytes no wait announces: four wait flags follow these cases.
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>

#include "net/ssltransport.h"
#include "platform/win32.h"
#include "support/datetime.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/errorlog.h"
#include "support/msgs_net.h"
#include "support/tunables.h"

using sslutil::Trace;

namespace {

int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void LastSocketText(StrBuf& out)
{
    StrUtil::ErrorText(out, WSAGetLastError());
}

// The outcome of one library read or write.
struct IoResult {
    int n;
    int code;           // the library's classification
    unsigned long err;  // first queued library error
    bool wouldBlock;    // the socket error asks for a retry
    StrBuf errText;
};

// A read or write that the library says a system call failed: 0 or 1 is the
// call's result; -1 when bytes came through after all.
int SyscallFailure(const IoResult& r, bool reading, const char* side, Error* err)
{
    const char* op = reading ? "read" : "write";
    const char* call = reading ? "SSL_read" : "SSL_write";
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
    if (r.code != SSL_ERROR_SSL)
        return;
    if (r.err && Trace(1))
        DebugOutput::Printf(trace, side, r.errText.Text());
    err->Set(MsgNet::SslProtocol) << port << (r.err ? r.errText.Text() : "");
}

}  // namespace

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
        DoHandshake(sendError);
        if (sendError->Test())
            return 0;
    }
    int64_t started = w ? NowMs() : 0;
    bool writeWaitonRead = false, writeWaitonWrite = false;
    bool readWaitonWrite = false, readWaitonRead = false;

    // One library call with what the decisions below need to know.
    auto run = [this](bool reading, char* to, const char* from, int length) {
        IoResult r;
        ERR_clear_error();
        errno = 0;
        r.n = reading ? SSL_read(tlsConnection, to, length) : SSL_write(tlsConnection, from, length);
        int savedErrno = errno;
        r.err = ERR_peek_error();
        r.code = SSL_get_error(tlsConnection, r.n);
        int sockErr = savedErrno ? sslutil::SocketError() : 0;
        r.wouldBlock = sockErr && IsRetryableError(sockErr);
        sslutil::ErrorText(r.err, r.errText);
        const char* what = reading ? "NetSslTransport::SendOrReceive SSL_read" : "NetSslTransport::SendOrReceive SSL_write";
        if (r.err > 1) {
            if (Trace(1))
                DebugOutput::Printf("%s Failed: %s\n", what, r.errText.Text());
        } else if (Trace(3)) {
            DebugOutput::Printf("%s: Successfully called\n", what);
        }
        return r;
    };

    for (;;) {
        bool doRead = io.recvPtr < io.recvEnd && !recvError->Test();
        bool doWrite = io.sendBegin < io.sendEnd && !sendError->Test();
        if (!doRead && !doWrite)
            return 0;
        int sslPending = SSL_pending(tlsConnection);
        bool selectRead = doRead || writeWaitonRead || readWaitonRead;
        bool selectWrite = doWrite || writeWaitonWrite || readWaitonWrite;

        int t;
        if (selectRead && sslPending > 0) {
            t = 0;
        } else if (!w && !(selectRead && keepAlive)) {
            t = -1;
        } else {
            t = w && w < 500 ? static_cast<int>(w) : 500;
            if (keepAlive && keepAlive->PollInterval() >= 1)
                t = keepAlive->PollInterval();
        }

        waitSet.events = static_cast<short>((selectRead ? POLLIN : 0) | (selectWrite ? POLLOUT : 0));
        int ready;
        while ((ready = poll(&waitSet, 1, t)) < 0 && errno == EINTR) {
        }
        if (ready < 0) {
            platform::SetLastErrorFromErrno(errno);
            recvError->SetSystemError("select", "socket");
            return 0;
        }
        // An error or hang-up counts as ready, as select reports it, so that
        // the library call meets the failure.
        short ev = ready > 0 ? waitSet.revents : 0;
        bool readable = selectRead && (ev & (POLLIN | POLLERR | POLLHUP | POLLNVAL));
        bool writable = selectWrite && (ev & (POLLOUT | POLLERR | POLLHUP | POLLNVAL));

        if (w && NowMs() - started >= w) {
            lastRead = false;
            if (Trace(1))
                DebugOutput::Printf("%s SSL SendOrReceive maxwait expired.\n", Side());
            if (doRead)
                recvError->Set(MsgNet::TcpMaxWaitExceeded) << "receive" << static_cast<int>(w / 1000);
            else
                sendError->Set(MsgNet::TcpMaxWaitExceeded) << "send" << static_cast<int>(w / 1000);
            return 0;
        }
        if (doRead && keepAlive && !keepAlive->IsAlive()) {
            lastRead = false;
            recvError->Set(MsgNet::TcpRecvInterrupted);
            return 0;
        }
        if (Trace(5)) {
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
                now.Text(), sslPending, readable, writable, doRead, doWrite, writeWaitonWrite, writeWaitonRead,
                readWaitonWrite, readWaitonRead);
        }

        bool readNow = !writeWaitonRead && !writeWaitonWrite && doRead &&
                       (sslPending > 0 || readable || (writable && readWaitonWrite));
        if (readNow) {
            readWaitonRead = readWaitonWrite = false;
            int room = static_cast<int>(io.recvEnd - io.recvPtr);
            IoResult r = run(true, io.recvPtr, nullptr, room);
            if (r.n >= 0)
                AfterReceive();
            switch (r.code) {
            case SSL_ERROR_NONE:
                lastRead = true;
                if (r.n > 0) {
                    if (Trace(4))
                        DebugOutput::Printf("%s NetSslTransport::SendOrReceive recv %d bytes\n", Side(), r.n);
                    io.recvPtr += r.n;
                    return 1;
                }
                break;
            case SSL_ERROR_WANT_READ:
                if (Trace(1))
                    DebugOutput::Printf("%s SSL_read returned SSL_ERROR_WANT_READ\n", Side());
                readWaitonRead = true;
                continue;
            case SSL_ERROR_WANT_WRITE:
                if (Trace(1))
                    DebugOutput::Printf("%s SSL_read returned SSL_ERROR_WANT_WRITE\n", Side());
                readWaitonWrite = true;
                continue;
            case SSL_ERROR_SYSCALL: {
                if (r.wouldBlock)
                    break;
                int result = SyscallFailure(r, true, Side(), recvError);
                if (result >= 0)
                    return result;
                if (Trace(3))
                    DebugOutput::Printf("%s SSL_read claims SSL_ERROR_SYSCALL but returns data.\n", Side());
                lastRead = true;
                if (Trace(4))
                    DebugOutput::Printf("%s NetSslTransport::SendOrReceive recv %d bytes\n\n", Side(), r.n);
                io.recvPtr += r.n;
                AfterReceive();
                return 1;
            }
            case SSL_ERROR_ZERO_RETURN:
                if (Trace(1))
                    DebugOutput::Printf("%s SSL_read returned SSL_ERROR_ZERO_RETURN\n", Side());
                return 0;
            default:
                ProtocolFailure(r, "%s SSL protocol failed during write: %s\n", Side(), parser.Text(), recvError);
                if (r.n == 0) {
                    if (doWrite) {
                        recvError->SetNetError("read", "socket");
                        recvError->Set(MsgNet::SslRecvFailed);
                    }
                    if (Trace(3))
                        DebugOutput::Printf("%s SSL_read attempted on closed connection.\n", Side());
                    return 0;
                }
                recvError->SetNetError("read", "socket");
                recvError->Set(MsgNet::SslRecvFailed);
                if (Trace(1))
                    DebugOutput::Printf("%s SSL_read returned unknown error: %d\n", Side(), r.code);
                return 0;
            }
        } else if ((readWaitonWrite || readWaitonRead) && !(doWrite && writable)) {
            // A read waits for the socket; bytes to send still go out, or a
            // record that needed no reply (a session ticket) would stall them.
            continue;
        }

        if (!(doWrite && (writable || (readable && writeWaitonRead))))
            continue;
        writeWaitonRead = writeWaitonWrite = false;
        IoResult r = run(false, nullptr, io.sendBegin, static_cast<int>(io.sendEnd - io.sendBegin));
        switch (r.code) {
        case SSL_ERROR_NONE:
            lastRead = false;
            if (r.n > 0) {
                if (Trace(4))
                    DebugOutput::Printf("%s NetSslTransport send %d bytes\n\n", Side(), r.n);
                io.sendBegin += r.n;
                return 1;
            }
            continue;
        case SSL_ERROR_WANT_READ:
            if (Trace(1))
                DebugOutput::Printf("%s SSL_write returned SSL_ERROR_WANT_READ\n", Side());
            writeWaitonRead = true;
            continue;
        case SSL_ERROR_WANT_WRITE:
            if (Trace(1))
                DebugOutput::Printf("%s SSL_write returned SSL_ERROR_WANT_WRITE\n", Side());
            writeWaitonWrite = true;
            continue;
        case SSL_ERROR_SYSCALL: {
            if (r.wouldBlock)
                continue;
            int result = SyscallFailure(r, false, Side(), sendError);
            if (result >= 0)
                return result;
            if (Trace(1))
                DebugOutput::Printf("%s SSL_write claims SSL_ERROR_SYSCALL but returns data.\n", Side());
            lastRead = false;
            if (Trace(4))
                DebugOutput::Printf("%s NetSslTransport send %d bytes\n", Side(), r.n);
            io.sendBegin += r.n;
            return 1;
        }
        case SSL_ERROR_ZERO_RETURN:
            if (Trace(1))
                DebugOutput::Printf("%s SSL_write returned SSL_ERROR_ZERO_RETURN\n", Side());
            return 0;
        default:
            ProtocolFailure(r, "%s SSL write failed: %s\n", Side(), parser.Text(), sendError);
            if (r.n == 0) {
                if (Trace(3))
                    DebugOutput::Printf("%s SSL_write attempted on closed connection.\n", Side());
                return 0;
            }
            sendError->SetNetError("write", "socket");
            sendError->Set(MsgNet::SslSendFailed);
            if (Trace(1))
                DebugOutput::Printf("%s SSL_write returned unknown error: %d\n", Side(), r.code);
            return 0;
        }
    }
}

void NetSslTransport::Close()
{
    if (socket < 0)
        return;
    if (Trace(1))
        DebugOutput::Printf("%s NetSslTransport %s closing %s\n", Side(), GetAddress(2)->Text(),
                            GetPeerAddress(2)->Text());
    if (tlsConnection) {
        ERR_clear_error();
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
    sslBio = nullptr;
    tlsConnection = nullptr;
    if (Trace(4))
        DebugOutput::Printf("%s NetSslTransport lastRead=%d\n", Side(), lastRead);
    if (lastRead) {
        int r;
        waitSet.events = POLLIN;
        while ((r = poll(&waitSet, 1, Tunables::Get(TUN_NET_MAXCLOSEWAIT))) < 0 && errno == EINTR) {
        }
        if (r > 0) {
            char c;
            if (recv(socket, &c, 1, 0) < 0 && Trace(1)) {
                sslutil::SocketError();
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
