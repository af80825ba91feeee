// The NetEndPoint for every address that is not a child process: resolves
// the parsed host and port, creates a socket of the family the address
// allows, and connects it, or binds, listens and accepts.
#pragma once

#include "net/netendpoint.h"
#include "net/tcptransport.h"

class NetTcpEndPoint : public NetEndPoint {
public:
    // Purposes of one socket creation.
    enum Purpose { LISTEN = 0, CHECK = 1, CONNECT = 2 };

    explicit NetTcpEndPoint(Error* e);
    ~NetTcpEndPoint() override;
    NetTcpEndPoint(const NetTcpEndPoint&) = delete;
    NetTcpEndPoint& operator=(const NetTcpEndPoint&) = delete;

    const StrPtr* GetAddress(int flags) override;
    const StrPtr* GetHost() override;
    StrBuf GetPrintableHost() override;
    bool IsAccepted() override { return listening; }
    void Listen(Error* e) override;
    int ListenCheck(Error* e) override;
    int CheckPort(const char* address) override;
    int Unlisten() override;
    NetTransport* Connect(Error* e) override;
    NetTransport* Accept(KeepAlive* keepAlive, Error* e) override;
    int IsStdio() override { return 0; }
    int GetFd() override { return socket; }

    virtual void ApplyNagleOwn() { ApplyNagle(socket); }
    virtual void ApplyNagle(int fd);
    virtual void SetNagle(int fd, int mode);
    virtual int ApplyQuickAckOwn() { return ApplyQuickAck(socket); }
    virtual int ApplyQuickAck(int fd);
    virtual int SetQuickAck(int fd, bool enable);
    virtual void MoreSocketSetup(int fd, int purpose, Error* e);

    int BindOrConnect(int purpose, Error* e);
    int CreateSocket(int purpose, NetTcpTransport::AddrInfo& lookup, int family, bool fallback, Error* e);
    bool GetAddrInfo(int purpose, NetTcpTransport::AddrInfo& lookup, Error* e);
    void SetupSocket(int fd, int family, int purpose, Error* e);
    static int SocketFamily(int fd);

protected:
    const char* Side() const { return listening ? "-> " : "<- "; }

    int socket = -1;
    StrBuf addressText;
    StrBuf hostText;
    bool listening = false;
};
