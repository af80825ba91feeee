// A connected byte stream. Every transport is itself a KeepAlive; callers
// hand their own KeepAlive to it with SetBreak.
#pragma once

#include "net/keepalive.h"
#include "net/netiopointers.h"
#include "support/base/strbuf.h"

class Error;
class NetSslCredentials;

class NetTransport : public KeepAlive {
public:
    ~NetTransport() override = default;
    // Non-zero while the connection is usable.
    int IsAlive() override = 0;

    virtual void SetupSocket() {}
    virtual void MoreSetupSocket() {}
    virtual int CheckSslMismatch(Error*) { return 0; }
    virtual void SetMaxWait(int) {}
    virtual void DoHandshake(Error*) {}
    virtual bool HasSocket() { return false; }
    virtual const StrPtr* GetAddress(int flags) = 0;
    virtual const StrPtr* GetPeerAddress(int flags) = 0;
    virtual int GetPortNum() { return -1; }
    virtual bool IsSockIPv6() { return false; }
    virtual bool IsAccepted() = 0;
    virtual void Send(const char* data, int length, Error* e) = 0;
    virtual int Receive(char* buffer, int length, Error* e) = 0;
    virtual void Close() = 0;
    virtual void SetBreak(KeepAlive* keepAlive) = 0;
    virtual int GetSendBuffering() = 0;
    virtual int GetRecvBuffering() = 0;
    virtual void Shutdown() {}
    virtual void GetEncryptionType(StrBuf&) {}
    virtual void GetPeerFingerprint(StrBuf&) {}
    virtual NetSslCredentials* GetPeerCredentials() { return nullptr; }
    virtual int SendOrReceive(NetIoPtrs& io, Error* sendError, Error* recvError);
    virtual int WantsReadAhead() { return 1; }
    // Whether input waits to be read, so that a read now would not wait for
    // the peer; false when the transport cannot tell.
    virtual bool InputReady() { return false; }
    virtual int GetTcpInfo(StrBuf&) { return 0; }
    virtual int GetFd() { return -1; }
    virtual int Peek(int, char*, int) { return -1; }
};
