// The endpoint of the TLS address kinds: the TCP endpoint's socket work
// with the server's credentials, read when it starts to listen, and TLS
// transports for every connection it makes or accepts.
#pragma once

#include "net/tcpendpoint.h"

class NetSslCredentials;

class NetSslEndPoint : public NetTcpEndPoint {
public:
    explicit NetSslEndPoint(Error* e) : NetTcpEndPoint(e) {}
    ~NetSslEndPoint() override;

    void GetExpiration(StrBuf& out) override;
    void GetFingerprint(StrBuf& out) override;
    void ReloadCredentials() override;
    void Listen(Error* e) override;
    int ListenCheck(Error* e) override;
    NetTransport* Connect(Error* e) override;
    NetTransport* Accept(KeepAlive* keepAlive, Error* e) override;
    int IsSsl() override { return 1; }

    void ApplyNagle(int fd) override;
    void SetNagle(int fd, int mode) override;
    void MoreSocketSetup(int fd, int purpose, Error* e) override;

    NetSslCredentials* GetCredentials() const { return credentials; }

private:
    NetSslCredentials* credentials = nullptr;
};
