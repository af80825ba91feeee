// A NetTransport over one connected TCP socket. The socket stays
// non-blocking for the transport's whole life; every wait is bounded so
// that long transfers can poll the caller's KeepAlive and give up after
// the configured maximum time.
#pragma once

#include <cstdint>

#include "net/netportparser.h"
#include "net/nettransport.h"
#include "platform/win32/winsock.h"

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
    bool InputReady() override;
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
    // What a transfer step of SendOrReceive leaves the call to do next.
    enum class Next { Return, Receive, Send, Wait };
    // The state of one transfer between two waits.
    struct Transfer {
        bool readable = false;
        bool deferredSend = false;  // a receive goes first, then the send
        bool moved = false;         // bytes went out in this call
        int result = 0;
    };

    const char* Side() const { return accepted ? "-> " : "<- "; }
    // The limit of the next wait of a SendOrReceive call: the keep-alive's
    // poll interval (else pollStep) when the call is bounded or a keep-alive
    // watches a receive; without either, none (-1).
    int WaitLimit(bool watchingReceive, int64_t maxWaitMs, int pollStep);
    // One wait for the socket; false when the wait failed (recvError set).
    bool WaitForSocket(bool forRead, bool forWrite, int limitMs, bool& readable, bool& writable,
                       Error* recvError);
    // Whether a call started at startedMs has used up maxWaitMs; if so the
    // call's error names the operation and lastRead is cleared.
    bool MaxWaitExpired(int64_t startedMs, int64_t maxWaitMs, bool receiving, Error* e);
    // Whether the caller's keep-alive stops a receive (recvError set).
    bool ReceiveStopped(bool receiving, Error* recvError);
    Next ReceiveStep(NetIoPtrs& io, Transfer& t, bool recvErrorSet, Error* recvError);
    Next SendStep(NetIoPtrs& io, Transfer& t, bool autotune, bool& wantSend, Error* sendError);
    // One write of the current piece and those after it (at most
    // GatherLimit); the bytes written, or -1 (the socket's last error set).
    int SendGathered(const NetIoPtrs& io);
    static constexpr int GatherLimit = 16;
    static int64_t NowMs();
    // Whether a byte waits to be read, without taking it.
    bool PeekOne();
    // The socket's own address; traces when it cannot be read.
    bool OwnAddress(sockaddr_storage& a);
    void CloseFd();

    int socket;
    KeepAlive* keepAlive = nullptr;
    bool lastRead = false;
    WSAPOLLFD waitSet;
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
