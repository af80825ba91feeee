// A NetTransport over one connected TCP socket. The socket stays
// non-blocking for the transport's whole life; every wait is bounded so
// that long transfers can poll the caller's KeepAlive and give up after
// the configured maximum time.
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <cstdint>

#include "net/netportparser.h"
#include "net/nettransport.h"

class NetTcpTransport : public NetTransport {
public:
    class AddrInfo;

    NetTcpTransport(int socket, bool accepted);
    ~NetTcpTransport() override;
    NetTcpTransport(const NetTcpTransport&) = delete;
    NetTcpTransport& operator=(const NetTcpTransport&) = delete;

    int IsAlive() override;
    void SetupSocket() override;
    void MoreSetupSocket() override;
    int CheckSslMismatch(Error* e) override;
    void SetMaxWait(int milliseconds) override { maxWait = milliseconds; }
    void DoHandshake(Error*) override {}
    bool HasSocket() override { return true; }
    const StrPtr* GetAddress(int flags) override;
    const StrPtr* GetPeerAddress(int flags) override;
    int GetPortNum() override;
    bool IsSockIPv6() override;
    bool IsAccepted() override { return accepted; }
    void Send(const char* data, int length, Error* e) override;
    int Receive(char* buffer, int length, Error* e) override;
    void Close() override;
    void SetBreak(KeepAlive* k) override { keepAlive = k; }
    int GetSendBuffering() override;
    int GetRecvBuffering() override;
    void Shutdown() override;
    int SendOrReceive(NetIoPtrs& io, Error* sendError, Error* recvError) override;
    int WantsReadAhead() override;
    int GetTcpInfo(StrBuf&) override { return 0; }
    int GetFd() override { return socket; }
    int Peek(int fd, char* buffer, int length) override;

    virtual void SetSockBlocking(int fd, bool blocking);
    virtual void SetupKeepAlives(int fd);
    virtual void SetNagle(int mode);
    virtual void AfterReceive() {}
    virtual int ApplyQuickAck(int fd) { return SetQuickAck(fd, quickAck); }
    virtual int SetQuickAck(int fd, bool enable);

    // The limit of one SendOrReceive call in milliseconds (0: none), taken
    // from net.maxwait when it was never set.
    int64_t GetMaxWait();
    const NetPortParser& GetPortParser() const { return parser; }
    void SetPortParser(const NetPortParser& p) { parser.Assign(p); }
    void CloseSocket();
    bool SetKeepAliveValues(int fd, int idle, int interval);

    static bool IsRetryableError(int code);
    // 1: a TLS handshake is waiting on fd; 2: other bytes; 0: fewer than three.
    static int PeekSslSignature(NetTransport* transport, int fd);

protected:
    const char* Side() const { return accepted ? "-> " : "<- "; }
    // Whether a byte waits to be read, without taking it.
    bool PeekOne();
    // The socket's own address; traces when it cannot be read.
    bool OwnAddress(sockaddr_storage& a);
    void CloseFd();

    int socket;
    KeepAlive* keepAlive = nullptr;
    bool lastRead = false;
    pollfd waitSet;
    bool accepted;
    bool shutdownCalled = false;
    StrBuf ownAddressText;
    StrBuf peerAddressText;
    NetPortParser parser;
    // 64-bit: net.maxwait may name more milliseconds than an int holds.
    int64_t maxWait = -1;
    bool quickAck = false;
    bool reload = false;
};
