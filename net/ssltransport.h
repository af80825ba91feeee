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
    // Into a client context before it is published; without one, again into
    // the published one (under its lock).
    static void LoadSystemCACerts(SSL_CTX* ctx);
    static void LoadSystemCACerts();
    static int LoadCAPath(SSL_CTX* ctx, const StrPtr& path);
    static void KeyLogCallback(const SSL* connection, const char* line);
    static void RequestServerContextReload();
    // "major.minor.patch" of a library version number.
    static void VersionText(unsigned long version, StrBuf& out);

    bool SslHandshake(Error* e);
    bool IsPlainFallback() const { return plainFallback; }
    SSL* GetConnection() const { return tlsConnection; }

private:
    // Where a handshake stands after one library call.
    enum class HandshakeState { Done, Waiting, Failed };
    // The time budget of one handshake, in milliseconds.
    struct HandshakeClock {
        int64_t limit = 0;
        int step = 500;
        int64_t counter = 0;
    };
    // One SSL_accept or SSL_connect; adds what the socket must become
    // ready for to wantRead and wantWrite, and leaves the library's error
    // class in code. A failure is in e.
    HandshakeState HandshakeCall(bool& wantRead, bool& wantWrite, int& code, Error* e);
    // Waits for the socket within the budget; false on time-out or failure (e set).
    bool HandshakeWait(HandshakeClock& clock, bool& wantRead, bool& wantWrite, int code, Error* e);
    // A failure with a reason and, when asked, the library's text as detail.
    void HandshakeFailure(const char* reason, bool detail, unsigned long code, Error* e);
    // A protocol or other failure, its text from the library's or the socket's last word.
    void HandshakeReport(int code, const char* reason, unsigned long err, int sockErr, Error* e);

    // The four waits of the data path: a read or a write that the library
    // could not finish until the socket is readable or writable.
    struct TlsWaits {
        bool writeOnRead = false;
        bool writeOnWrite = false;
        bool readOnWrite = false;
        bool readOnRead = false;
    };
    // One SSL_read into the room: returns with the call's result, goes on
    // to the send, or waits again.
    Next TlsReceive(NetIoPtrs& io, TlsWaits& waits, bool doWrite, int& result, Error* recvError);
    // One SSL_write of what is left: returns with the call's result or waits again.
    Next TlsSend(NetIoPtrs& io, TlsWaits& waits, int& result, Error* sendError);
    void TraceWaitState(int sslPending, bool readable, bool writable, bool doRead, bool doWrite,
                        const TlsWaits& waits);

    // The process-wide context of connecting transports (never freed).
    static std::atomic<SSL_CTX*>& ClientContext();
    // The process-wide context of accepting transports, made when there is
    // none, with a reference the caller frees: a reload may free the
    // process's own at any time.
    static SSL_CTX* HoldServerContext();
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
// The socket error of the last failed call.
int SocketError();
}  // namespace sslutil
