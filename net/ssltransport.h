// A NetTcpTransport with TLS on top. The socket work (waits, options,
// addresses) is the TCP transport's; this class adds the process-wide TLS
// contexts, the handshake (sslhandshake.cpp) and the encrypted data path
// and orderly close (sslio.cpp).
#pragma once

#include <openssl/types.h>

#include <atomic>

#include "net/tcptransport.h"

class NetSslCredentials;

class NetSslTransport : public NetTcpTransport {
public:
    // Client side: makes its own credentials, filled with the peer's
    // certificate after the handshake.
    NetSslTransport(int fd, bool isAccepted);
    // Server side: the endpoint's credentials (borrowed).
    NetSslTransport(int fd, bool isAccepted, NetSslCredentials* credentials);
    ~NetSslTransport() override;

    void SetupSocket() override;
    void MoreSetupSocket() override;
    int CheckSslMismatch(Error* e) override;
    void DoHandshake(Error* e) override;
    void Close() override;
    void GetEncryptionType(StrBuf& out) override { out.Set(encryptionType); }
    void GetPeerFingerprint(StrBuf& out) override;
    NetSslCredentials* GetPeerCredentials() override { return credentials; }
    int SendOrReceive(NetIoPtrs& io, Error* sendError, Error* recvError) override;
    void SetNagle(int mode) override;

    void SslClientInit(Error* e);
    void SslServerInit(Error* e);
    static SSL_CTX* SslInit(const char* side);
    static void CheckVersion(Error* e);
    static void LoadSystemCACerts();
    static int LoadCAPath(const StrPtr& path);
    static void KeyLogCallback(const SSL* connection, const char* line);
    static void RequestServerContextReload();
    // "major.minor.patch" of a library version number.
    static void VersionText(unsigned long version, StrBuf& out);

    bool SslHandshake(Error* e);
    bool IsPlainFallback() const { return plainFallback; }
    SSL* GetConnection() const { return tlsConnection; }

private:
    // The process-wide contexts of connecting and accepting transports.
    static std::atomic<SSL_CTX*>& ClientContext();
    static std::atomic<SSL_CTX*>& ServerContext();
    void FreeConnection();
    void HandshakeFailed(Error* e);

    BIO* sslBio = nullptr;
    SSL* tlsConnection = nullptr;
    StrBuf encryptionType;
    bool plainFallback = false;
    bool ownsCredentials = false;
    NetSslCredentials* credentials = nullptr;
    StrBuf cipherList;
    StrBuf cipherSuites;
};

// Helpers shared by the TLS sources.
namespace sslutil {
bool Trace(int level);
// The text of a library error code ("" for 0).
void ErrorText(unsigned long code, StrBuf& out);
// Traces one library call: success at ssl 3, a queued error at ssl 1.
void TraceCall(const char* what);
// The socket error of the last failed call, as a WSA code.
int SocketError();
}  // namespace sslutil
