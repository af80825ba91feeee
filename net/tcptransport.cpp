/*
 * Moves bytes over one connected Winsock TCP socket and looks after that socket from setup to
 * close. Receive and Send put their buffer in a NetIoPtrs and call SendOrReceive, which waits in
 * WaitForSocket and then alternates ReceiveStep and SendStep until one of them asks to return or
 * to wait again. The field lastRead links transfers to closing: a receive normally sets it, a send
 * or an aborted wait clears it, and Close waits for the peer only while it is set. A negative
 * socket means closed, which makes a repeated Close harmless.
 */
#include "net/tcptransport.h"

#include <cassert>
#include <chrono>

#include "net/netutils.h"
#include "platform/win32/win32.h"
#include "support/base/debug.h"
#include "support/base/error.h"
#include "support/env/errorlog.h"
#include "net/msgs_net.h"
#include "support/base/tunables.h"

namespace {

bool Trace(int level = 1) { return DebugLevel(DT_NET) >= level; }

}  // namespace

// Uses the steady clock, so a change of the system time neither shortens nor stretches a running
// maximum wait.
int64_t NetTcpTransport::NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Takes over the socket: the destructor closes it. The virtual calls in this body reach this
// class's versions, not overrides in a derived class.
NetTcpTransport::NetTcpTransport(int socket, bool accepted) : socket(socket), waitSet{static_cast<SOCKET>(socket), 0, 0}, accepted(accepted)
{
    // Must come before any transfer, because PeekOne and the transfer steps count on recv and send
    // returning at once.
    SetSockBlocking(socket, false);
    if (Trace()) {
        GetPeerAddress(2);
        GetAddress(2);
        DebugOutput::Printf("%s NetTcpTransport %s connected to %s\n", Side(), ownAddressText.Text(),
                            peerAddressText.Text());
    }
    SetupSocket();
    // Set only after the first SetupSocket, so that call passes reload as false and any later one
    // on this transport passes true.
    reload = true;
}

// During destruction this resolves to this class's Close, whatever a derived class overrides. It
// does nothing if the socket was closed earlier.
NetTcpTransport::~NetTcpTransport() { Close(); }

// Both copies of the handle are reset together, since waitSet keeps its own for WSAPoll. Nothing
// is flushed or shut down here; callers do that first.
void NetTcpTransport::CloseFd()
{
    closesocket(socket);
    socket = -1;
    waitSet.fd = INVALID_SOCKET;
}

// End of stream (0) and errors (-1) both give false, so true means that real data is waiting.
bool NetTcpTransport::PeekOne()
{
    char c;
    return recv(socket, &c, 1, MSG_PEEK) == 1;
}

int NetTcpTransport::IsAlive()
{
    if (socket < 0)
        return 0;
    waitSet.events = POLLIN;
    int r = WSAPoll(&waitSet, 1, 0);
    if (r == SOCKET_ERROR)
        return 0;
    // A quiet socket counts as alive. One that reports an event is alive only if a byte can be
    // peeked; an event without data means that the peer closed or the connection failed.
    return r == 0 || PeekOne() ? 1 : 0;
}

bool NetTcpTransport::InputReady()
{
    if (socket < 0)
        return false;
    waitSet.events = POLLIN;
    return WSAPoll(&waitSet, 1, 0) > 0 && (waitSet.revents & POLLIN);
}

void NetTcpTransport::SetupSocket()
{
    int autotune = Tunables::Get(TUN_NET_AUTOTUNE);
    if (Trace()) {
        DebugOutput::Printf("%s NetTcpTransport::SetupSocket(fd=%d, reload=%d)\n", Side(), socket, reload);
        DebugOutput::Printf("%s NetTcpTransport::SetupSocket(fd=%d, reload=%d, autotune=%d)\n", Side(), socket,
                            reload, autotune);
    }
    SetupKeepAlives(socket);
    NetUtils::SetupSocketSizes(socket, reload);
    int nagle = Tunables::Get(TUN_NET_NAGLE);
    if (Trace())
        DebugOutput::Printf("%s NetTcpTransport: reload=%d, nagle=%d\n", Side(), reload, nagle);
    SetNagle(nagle);
    // Kept in the field as well as applied, because ApplyQuickAck later sets the same choice
    // again.
    quickAck = Tunables::Get(TUN_NET_QUICKACK) != 0;
    if (Trace())
        DebugOutput::Printf("%s NetTcpTransport: reload=%d, quickAck=%d\n", Side(), reload, quickAck);
    SetQuickAck(socket, quickAck);
    MoreSetupSocket();
}

void NetTcpTransport::MoreSetupSocket()
{
    if (Trace())
        DebugOutput::Printf("%s NetTcpTransport::MoreSetupSocket(fd=%d, reload=%d)\n", Side(), socket, reload);
}

void NetTcpTransport::SetupKeepAlives(int fd)
{
    char on;
    if (Tunables::Get(TUN_NET_KEEPALIVE_DISABLE)) {
        if (Trace())
            DebugOutput::Printf("%s NetTcpTransport: disabling TCP keepalives\n", Side());
        on = 0;
        NetUtils::SetSockOpt("NetTcpTransport", fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on), "SO_KEEPALIVE");
        // Idle time and interval are left alone here, because SetKeepAliveValues would switch
        // keepalives on again.
        return;
    }
    if (Trace())
        DebugOutput::Printf("%s NetTcpTransport: enabling TCP keepalives\n", Side());
    on = 1;
    NetUtils::SetSockOpt("NetTcpTransport", fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on), "SO_KEEPALIVE");
    SetKeepAliveValues(fd, Tunables::Get(TUN_NET_KEEPALIVE_IDLE), Tunables::Get(TUN_NET_KEEPALIVE_INTERVAL));
}

// Two zeros mean that the system's own timing stays in force, which counts as success. Any other
// pair must have both values positive: 60 and 0, for example, is refused with false and the socket
// is left as it was.
bool NetTcpTransport::SetKeepAliveValues(int fd, int idle, int interval)
{
    if (idle == 0 && interval == 0)
        return true;
    if (idle <= 0 || interval <= 0) {
        if (Trace())
            DebugOutput::Printf("%s NetTcpTransport: not setting TCP keepalive idle = %d secs, interval = %d secs "
                                "because both must be positive\n",
                                Side(), idle, interval);
        return false;
    }
    if (Trace())
        DebugOutput::Printf("%s NetTcpTransport: setting TCP keepalive idle = %d secs, interval = %d secs\n", Side(),
                            idle, interval);
    // The first member turns keepalives on; the times go from seconds to milliseconds, so idle 60
    // and interval 5 become 60000 and 5000.
    tcp_keepalive values = {1, static_cast<ULONG>(idle) * 1000, static_cast<ULONG>(interval) * 1000};
    DWORD returned = 0;
    if (WSAIoctl(fd, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr, nullptr) ==
        SOCKET_ERROR) {
        StrBuf text;
        StrUtil::ErrorText(text, WSAGetLastError());
        DebugOutput::Printf("NetTcpTransport WSAIoctl(idle=%lld, interval=%lld) failed, error = %s\n",
                            static_cast<long long>(idle) * 1000, static_cast<long long>(interval) * 1000,
                            text.Text());
        return false;
    }
    return true;
}

// A failure is only logged, so callers cannot tell from here that the mode did not change.
void NetTcpTransport::SetSockBlocking(int fd, bool blocking)
{
    // FIONBIO asks whether to be non-blocking, the reverse of the parameter.
    ULONG nonBlocking = blocking ? 0 : 1;
    if (ioctlsocket(fd, FIONBIO, &nonBlocking) == SOCKET_ERROR) {
        // Read at once, before another call can replace the thread's last error.
        int code = WSAGetLastError();
        StrBuf text;
        StrUtil::ErrorText(text, code);
        DebugOutput::Printf("NetTcpTransport::SetSockBlocking: FIONBIO failed, error=\"%s\" (%d)\n", text.Text(),
                            code);
    }
}

void NetTcpTransport::SetNagle(int mode)
{
    if (Trace())
        DebugOutput::Printf("%s NetTcpTransport::SetNagle(fd=%d, reload=%d, enable=%d)\n", Side(), socket, reload,
                            mode);
    NetUtils::SetNagle(socket, mode);
}

int NetTcpTransport::SetQuickAck(int fd, bool enable)
{
    if (Trace(2))
        DebugOutput::Printf("%s NetTcpTransport::SetQuickAck(fd=%d, TCP_QUICKACK, enable=%d, reload=%d)\n", Side(),
                            fd, enable, reload);
    return NetUtils::SetQuickAck(fd, enable);
}

// The result points into this object, and the next call overwrites its text. Copy it if it must
// last.
const StrPtr* NetTcpTransport::GetAddress(int flags)
{
    NetUtils::LocalAddressText(socket, flags, ownAddressText);
    return &ownAddressText;
}

const StrPtr* NetTcpTransport::GetPeerAddress(int flags)
{
    // Flag 4 answers from the parsed address without asking the socket, so it also works after
    // closing. Flag 2 then picks HostPort() over Host().
    if (flags & 4) {
        peerAddressText.Set((flags & 2) ? parser.HostPort() : parser.Host());
        return &peerAddressText;
    }
    sockaddr_storage a;
    int len = sizeof(a);
    if (socket >= 0 && !getpeername(socket, reinterpret_cast<sockaddr*>(&a), &len)) {
        if (len > 128) {
            if (Trace())
                DebugOutput::Printf("Unable to get peer address since addrlen > sizeof addr.\n");
            peerAddressText.Set("unknown");
        } else {
            NetUtils::AddressText(a.ss_family, reinterpret_cast<sockaddr*>(&a), flags, peerAddressText);
        }
    } else {
        if (Trace()) {
            StrBuf text;
            StrUtil::ErrorText(text, WSAGetLastError());
            DebugOutput::Printf("Unable to get peer address: %s\n", text.Text());
        }
        peerAddressText.Set("unknown");
    }
    return &peerAddressText;
}

// The address in a is meaningful only when this returns true. A closed socket fails without a
// system call.
bool NetTcpTransport::OwnAddress(sockaddr_storage& a)
{
    int len = sizeof(a);
    if (socket >= 0 && !getsockname(socket, reinterpret_cast<sockaddr*>(&a), &len))
        return true;
    if (Trace()) {
        StrBuf text;
        StrUtil::ErrorText(text, WSAGetLastError());
        DebugOutput::Printf("Unable to get sockname: %s\n", text.Text());
    }
    return false;
}

int NetTcpTransport::GetPortNum()
{
    sockaddr_storage a;
    return OwnAddress(a) ? NetUtils::PortOf(reinterpret_cast<sockaddr*>(&a)) : -1;
}

bool NetTcpTransport::IsSockIPv6()
{
    sockaddr_storage a;
    return OwnAddress(a) && a.ss_family == AF_INET6;
}

// Gives the send buffer size less the low-water mark: 65536 with a mark of 2048 yields 63488. If
// the mark cannot be read, the whole size is returned; if the size cannot be read, 4096 stands in
// for it.
int NetTcpTransport::GetSendBuffering()
{
    int size = 0, lowat = 0;
    int len = sizeof(size);
    if (getsockopt(socket, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<char*>(&size), &len))
        size = 4096;
    len = sizeof(lowat);
    if (!getsockopt(socket, SOL_SOCKET, SO_SNDLOWAT, reinterpret_cast<char*>(&lowat), &len))
        size -= lowat;
    return size;
}

int NetTcpTransport::GetRecvBuffering()
{
    int size = 0;
    int len = sizeof(size);
    if (getsockopt(socket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&size), &len))
        size = 4096;
    return size;
}

int NetTcpTransport::WantsReadAhead() { return Tunables::Get(TUN_NET_AUTOTUNE) < 2; }

int64_t NetTcpTransport::GetMaxWait()
{
    // The value -1 means not set yet. The tunable, in seconds, is read once and then kept, so
    // later changes to it do not affect this transport.
    if (maxWait == -1)
        maxWait = static_cast<int64_t>(Tunables::Get(TUN_NET_MAXWAIT)) * 1000;
    return maxWait;
}

// These codes mean that nothing moved this time but the connection still stands, so the transfer
// steps wait again instead of reporting an error.
bool NetTcpTransport::IsRetryableError(int code)
{
    return code == static_cast<int>(WSAEWOULDBLOCK) || code == static_cast<int>(WSATRY_AGAIN) ||
           code == static_cast<int>(WSAEINTR);
}

int NetTcpTransport::WaitLimit(bool watchingReceive, int64_t maxWaitMs, int pollStep)
{
    // With neither a time limit nor a watched receive there is nothing to check between waits, so
    // the poll may block until the socket is ready.
    if (!(watchingReceive && keepAlive) && !maxWaitMs)
        return -1;
    int interval = keepAlive ? keepAlive->PollInterval() : 0;
    return interval >= 1 ? interval : pollStep;
}

bool NetTcpTransport::WaitForSocket(bool forRead, bool forWrite, int limitMs, bool& readable, bool& writable,
                                    Error* recvError)
{
    waitSet.events = static_cast<short>((forRead ? POLLIN : 0) | (forWrite ? POLLOUT : 0));
    waitSet.revents = 0;
    int r = WSAPoll(&waitSet, 1, limitMs);
    if (r == SOCKET_ERROR) {
        recvError->SetSystemError("select", "socket");
        // The output flags are not written on this path, so the caller must not read them.
        return false;
    }
    // A socket with an error or a hang-up counts as ready, as select reports
    // it, so that the next call meets the failure.
    short ready = r > 0 ? waitSet.revents : 0;
    // Each flag can be true only if that direction was asked for. A hang-up while waiting for both
    // sets both.
    readable = forRead && (ready & (POLLIN | POLLERR | POLLHUP | POLLNVAL));
    writable = forWrite && (ready & (POLLOUT | POLLERR | POLLHUP | POLLNVAL));
    return true;
}

// Tested only after a wait that found nothing ready, so a call can overrun its limit by up to one
// wait. With a limit of 1200 ms and steps of 500 ms, it gives up after about 1500 ms.
bool NetTcpTransport::MaxWaitExpired(int64_t startedMs, int64_t maxWaitMs, bool receiving, Error* e)
{
    if (!maxWaitMs || NowMs() - startedMs < maxWaitMs)
        return false;
    // Cleared so that Close does not go on to wait for a peer that has already kept this call
    // waiting.
    lastRead = false;
    e->Set(MsgNet::TcpMaxWaitExceeded) << (receiving ? "receive" : "send") << static_cast<int>(maxWaitMs / 1000);
    return true;
}

bool NetTcpTransport::ReceiveStopped(bool receiving, Error* recvError)
{
    // A null keepAlive never stops a receive. Otherwise it is asked after each wait, even when
    // data is ready.
    if (!receiving || !keepAlive || keepAlive->IsAlive())
        return false;
    lastRead = false;
    recvError->Set(MsgNet::TcpRecvInterrupted);
    return true;
}

// Takes one read from the socket and decides what follows. A result of 1 means that the call made
// progress in either direction; 0 means that it made none, and recvError tells whether that was a
// failure.
NetTcpTransport::Next NetTcpTransport::ReceiveStep(NetIoPtrs& io, Transfer& t, bool recvErrorSet, Error* recvError)
{
    auto finish = [&t](int result) {
        t.result = result;
        return Next::Return;
    };
    if (!t.readable)
        return finish(t.moved);
    int n = recv(socket, io.recvPtr, static_cast<int>(io.recvEnd - io.recvPtr), 0);
    if (n > 0) {
        if (Trace(4))
            DebugOutput::Printf("%s NetTcpTransport recv %d bytes\n", Side(), n);
        AfterReceive();
        // If an error was already set on entry, this call is only draining leftover bytes, so
        // lastRead stays true only while more of them wait.
        lastRead = recvErrorSet ? PeekOne() : true;
        io.recvPtr += n;
        if (!t.deferredSend)
            return finish(1);
        t.moved = true;
        t.deferredSend = false;
        // Marks the input as used, so that SendStep returns after its write instead of reading a
        // second time.
        t.readable = false;
        return Next::Send;
    }
    // The peer closed its side in order. No error is set, which is how callers tell this from a
    // failure.
    if (n == 0) {
        AfterReceive();
        return finish(t.moved);
    }
    int code = WSAGetLastError();
    // A failed receive before a deferred send is not recorded: the send goes on.
    if (t.deferredSend) {
        // The readable flag stays true, so a send that moves bytes comes back to the receive, and
        // a lasting failure is recorded then.
        t.deferredSend = false;
        return Next::Send;
    }
    // If a send already went out, that progress is reported now; otherwise the call polls again.
    if (IsRetryableError(code))
        return t.moved ? finish(1) : Next::Wait;
    recvError->SetNetError("read", "socket");
    recvError->Set(MsgNet::TcpRecvFailed);
    return finish(t.moved);
}

// Makes one write, which may take only part of the data; SendAdvance moves the pointers past what
// was accepted.
NetTcpTransport::Next NetTcpTransport::SendStep(NetIoPtrs& io, Transfer& t, bool autotune, bool& wantSend,
                                                Error* sendError)
{
    int n = io.sendRestCount ? SendGathered(io)
                             : send(socket, io.sendBegin, static_cast<int>(io.sendEnd - io.sendBegin), 0);
    t.deferredSend = false;
    if (n > 0) {
        if (Trace(4))
            DebugOutput::Printf("%s NetTcpTransport send %d bytes\n", Side(), n);
        lastRead = false;
        io.SendAdvance(static_cast<size_t>(n));
        // With auto-tuning and no input left to take, the call ends here. Otherwise control goes
        // to ReceiveStep, which returns 1 at once if nothing is readable.
        if (autotune && !t.readable) {
            t.result = 1;
            return Next::Return;
        }
        t.moved = true;
        return Next::Receive;
    }
    if (n == 0)
        return Next::Receive;
    int code = WSAGetLastError();
    if (IsRetryableError(code)) {
        if (!t.moved)
            return Next::Wait;
        t.result = 1;
        return Next::Return;
    }
    sendError->SetNetError("write", "socket");
    sendError->Set(MsgNet::TcpSendFailed);
    // Changes the caller's flag, so if the receive has to wait again, the poll no longer asks for
    // write readiness on a failed direction.
    wantSend = false;
    return Next::Receive;
}

int NetTcpTransport::SendGathered(const NetIoPtrs& io)
{
    // The rest of a longer list goes in the next call.
    WSABUF pieces[GatherLimit];
    int count = 0;
    // The current piece takes the first of the 16 slots, so at most 15 of the rest go along. The
    // const_cast is needed because WSABUF has no const form; sending only reads the bytes.
    pieces[count++] = {static_cast<ULONG>(io.sendEnd - io.sendBegin), const_cast<char*>(io.sendBegin)};
    for (int i = 0; i < io.sendRestCount && count < GatherLimit; ++i) {
        const NetIoPiece& p = io.sendRest[i];
        assert(p.begin <= p.end && "a piece runs forward: its length is unsigned to Winsock");
        pieces[count++] = {static_cast<ULONG>(p.end - p.begin), const_cast<char*>(p.begin)};
    }
    DWORD sent = 0;
    if (WSASend(socket, pieces, static_cast<DWORD>(count), &sent, 0, nullptr, nullptr) == SOCKET_ERROR)
        return -1;
    return static_cast<int>(sent);
}

// Returns 1 once bytes have moved either way, and 0 at end of stream, on failure, or when there is
// nothing to do. Callers loop on it and check their Error after a 0.
int NetTcpTransport::SendOrReceive(NetIoPtrs& io, Error* sendError, Error* recvError)
{
    bool recvErrorSet = recvError->Test();
    // An earlier receive error does not discard data that already arrived: reading goes on as long
    // as a byte can be peeked.
    bool wantRecv = io.recvPtr < io.recvEnd && socket >= 0 && (!recvErrorSet || PeekOne());
    bool wantSend = io.sendBegin < io.sendEnd && !sendError->Test();
    int64_t limitMs = GetMaxWait();
    bool autotune = Tunables::Get(TUN_NET_AUTOTUNE) != 0;
    if (socket < 0)
        return 0;
    int64_t started = limitMs ? NowMs() : 0;
    if (!wantRecv && !wantSend)
        return 0;
    // Short limits become the step itself: 200 ms polls in steps of 200, while 30000 ms polls in
    // steps of 500.
    int pollStep = limitMs && limitMs <= 500 ? static_cast<int>(limitMs) : 500;

    for (;;) {
        bool readable, writable;
        if (!WaitForSocket(wantRecv, wantSend, WaitLimit(wantRecv, limitMs, pollStep), readable, writable,
                           recvError))
            return 0;
        if (!readable && !writable && MaxWaitExpired(started, limitMs, wantRecv, recvError))
            return 0;
        if (ReceiveStopped(wantRecv, recvError))
            return 0;
        if (!readable && !writable)
            continue;

        // With auto-tuning, take what arrived before sending more.
        Transfer t;
        t.readable = readable;
        t.deferredSend = autotune && readable && writable;
        // Without auto-tuning a writable socket is written first and read after; with it, waiting
        // input goes first.
        Next next = (autotune && readable) || !writable ? Next::Receive : Next::Send;
        while (next == Next::Receive || next == Next::Send)
            next = next == Next::Receive ? ReceiveStep(io, t, recvErrorSet, recvError)
                                         : SendStep(io, t, autotune, wantSend, sendError);
        // The remaining case is Next::Wait: the loop polls again with a fresh Transfer, while the
        // start time stays the same.
        if (next == Next::Return)
            return t.result;
    }
}

// Returns the bytes read, possibly fewer than length, 0 at an orderly end, or -1 with e set. One
// Error serves both directions.
int NetTcpTransport::Receive(char* buffer, int length, Error* e)
{
    NetIoPtrs io;
    io.recvPtr = buffer;
    io.recvEnd = buffer + length;
    if (SendOrReceive(io, e, e))
        return static_cast<int>(io.recvPtr - buffer);
    return e->Test() ? -1 : 0;
}

void NetTcpTransport::Send(const char* data, int length, Error* e)
{
    NetIoPtrs io;
    io.sendBegin = data;
    io.sendEnd = data + length;
    // Repeats because one write may take only part of the data. A 0 ends the loop with bytes
    // unsent, so the caller must check e.
    while (io.sendBegin < io.sendEnd && SendOrReceive(io, e, e)) {
    }
}

// Waits, without a time limit, for data, a close or an error, and leaves what it sees in the
// socket's buffer for the real read. Only for this call is the socket blocking.
int NetTcpTransport::Peek(int fd, char* buffer, int length)
{
    SetSockBlocking(fd, true);
    int n = recv(fd, buffer, length, MSG_PEEK);
    // Saved before the mode is switched back, as that call may replace the last error.
    int code = n < 0 ? WSAGetLastError() : 0;
    SetSockBlocking(fd, false);
    if (n < 0 && DebugLevel(DT_SSL) >= 1)
        DebugOutput::Printf("%s Peek error is: %d\n", Side(), code);
    return n;
}

// Static and given a transport, so the virtual Peek of that object does the reading. Bytes 16 03
// 01 in hex give 1; the text GET, 47 45 54, gives 2.
int NetTcpTransport::PeekSslSignature(NetTransport* transport, int fd)
{
    unsigned char b[3];
    int n = transport->Peek(fd, reinterpret_cast<char*>(b), 3);
    if (n < 3) {
        if (DebugLevel(DT_SSL) >= 1)
            DebugOutput::Printf("Peek return %d bytes.\n", n);
        return 0;
    }
    // A TLS handshake record, versions 1.0 to 1.3.
    if (b[0] == 0x16 && b[1] == 0x03 && b[2] >= 0x01 && b[2] <= 0x04)
        return 1;
    if (DebugLevel(DT_SSL) >= 1)
        DebugOutput::Printf("Peek signature not SSL.\n");
    return 2;
}

int NetTcpTransport::CheckSslMismatch(Error* e)
{
    int r = PeekSslSignature(this, socket);
    // Only 1 is a mismatch here: the peer started TLS on a plain connection. With 0 or 2 the
    // socket stays open and nothing was consumed.
    if (r != 1)
        return r;
    e->SetNetError("accept", "socket");
    e->Set(MsgNet::SslMismatchNoSsl);
    Shutdown();
    CloseFd();
    return r;
}

void NetTcpTransport::Shutdown()
{
    if (Trace())
        DebugOutput::Printf("%s *** NetTcpTransport::Shutdown(): t=%d, shutdownCalled=%d, %s <--> %s\n", Side(),
                            socket, shutdownCalled, GetAddress(2)->Text(), GetPeerAddress(2)->Text());
    // Only the connecting side half-closes, and only once. An accepted socket goes straight to
    // CloseFd in the callers.
    if (shutdownCalled || socket < 0 || accepted)
        return;
    if (Trace())
        DebugOutput::Printf("%s NetTcpTransport shutting down connection: %s <--> %s\n", Side(),
                            ownAddressText.Text(), peerAddressText.Text());
    shutdownCalled = true;
    // Ends sending only: the peer reads end of stream, while this side could still receive.
    shutdown(socket, SD_SEND);
}

// The order matters: the wait for the peer, the addresses and GetTcpInfo need an open socket, so
// Shutdown and CloseFd come last.
void NetTcpTransport::Close()
{
    if (socket < 0)
        return;
    if (Trace()) {
        DebugOutput::Printf("%s NetTcpTransport %s closing %s\n", Side(), GetAddress(2)->Text(),
                            GetPeerAddress(2)->Text());
        DebugOutput::Printf("%s NetTcpTransport lastRead=%d\n", Side(), lastRead);
    }
    if (lastRead) {
        // Give the peer the chance to close first.
        waitSet.events = POLLIN;
        if (WSAPoll(&waitSet, 1, Tunables::Get(TUN_NET_MAXCLOSEWAIT)) > 0) {
            char c;
            // Takes the peer's end of stream or one stray byte; the result changes nothing, since
            // the socket is closed either way.
            if (recv(socket, &c, 1, 0) < 0 && DebugLevel(DT_SSL) >= 1) {
                StrBuf text;
                StrUtil::ErrorText(text, WSAGetLastError());
                DebugOutput::Printf("%s NetTcpTransport::Close: read of FIN packet failed (ignored): %s\n", Side(),
                                    text.Text());
            }
            AfterReceive();
        }
    }
    StrBuf info;
    if (Trace(2) && GetTcpInfo(info))
        DebugOutput::Printf("tcp info: %s", info.Text());
    Shutdown();
    CloseFd();
}

// Closes like Close but without waiting for the peer, whatever lastRead says.
void NetTcpTransport::CloseSocket()
{
    if (socket < 0)
        return;
    Shutdown();
    CloseFd();
}
