// The TLS handshake of NetSslTransport: the connection object, cipher
// choice, server name and the non-blocking handshake loop with its limit.
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <thread>

#include "net/sslcredentials.h"
#include "net/ssltransport.h"
#include "platform/win32/winsock.h"
#include "support/base/debug.h"
#include "support/base/error.h"
#include "support/env/errorlog.h"
#include "net/msgs_net.h"
#include "support/base/tunables.h"

using sslutil::Trace;
using sslutil::TraceCall;

namespace {

// These are names for SSL_set_cipher_list, which governs TLS 1.2 and below. The TLS 1.3 suites
// form a separate list that DoHandshake sets from cipherSuites.
const char* const PrimaryCipher = "ECDHE-RSA-AES128-GCM-SHA256";
const char* const LegacyCipher = "AES256-SHA";
const char* const SecondaryCipher = "CAMELLIA256-SHA";

// Indexed by the result of SSL_get_error, so the order must follow the values of the SSL_ERROR_
// constants: 0 is None, 2 is Want_Read, 5 is Syscall and 12, the last entry, is Want_Retry_Verify.
// KindName answers "(unknown)" for 13 and above.
const char* const SslErrorKindNames[] = {
    " (None)",        " (SSL_Protocol)",    " (Want_Read)",   " (Want_Write)",           " (Want_X509_Lookup)",
    " (Syscall)",     " (Zero_Return)",     " (Want_Connect)", " (Want_Accept)",         " (Want_Async)",
    " (Want_Async_Job)", " (Want_Client_Hello_CB)", " (Want_Retry_Verify)",
};

const char* KindName(int code)
{
    return code >= 0 && code < static_cast<int>(sizeof SslErrorKindNames / sizeof *SslErrorKindNames)
               ? SslErrorKindNames[code]
               : "(unknown)";
}

// The library's socket stream with its reads and writes made through the
// socket calls, so that a failure leaves its code where WSAGetLastError
// reads it.
int SocketWrite(BIO* bio, const char* data, int length)
{
    int fd = -1;
    BIO_get_fd(bio, &fd);
    int r = send(fd, data, length, 0);
    // Flags left by an earlier call are dropped first, then the write flag is raised only for a
    // retryable error. SSL_get_error depends on it: with the flag it answers WANT_WRITE, without
    // it the same -1 counts as a failed system call.
    BIO_clear_retry_flags(bio);
    if (r == SOCKET_ERROR && NetTcpTransport::IsRetryableError(WSAGetLastError()))
        BIO_set_retry_write(bio);
    return r;
}

int SocketRead(BIO* bio, char* data, int length)
{
    int fd = -1;
    BIO_get_fd(bio, &fd);
    int r = recv(fd, data, length, 0);
    BIO_clear_retry_flags(bio);
    // A result of 0 means the peer has closed its sending side. The flag records this as end of
    // file, so the library does not take it for a read to be retried.
    if (r == 0)
        BIO_set_flags(bio, BIO_FLAGS_IN_EOF);
    else if (r == SOCKET_ERROR && NetTcpTransport::IsRetryableError(WSAGetLastError()))
        BIO_set_retry_read(bio);
    return r;
}

BIO_METHOD* MakeSocketMethod()
{
    const BIO_METHOD* base = BIO_s_socket();
    BIO_METHOD* m = BIO_meth_new(BIO_TYPE_SOCKET, "Winsock socket");
    BIO_meth_set_write(m, SocketWrite);
    BIO_meth_set_read(m, SocketRead);
    // Apart from read and write, the behaviour is borrowed from the library's socket method, so
    // creation, destruction and the control calls that store and return the descriptor work as
    // they do there.
    BIO_meth_set_puts(m, BIO_meth_get_puts(base));
    BIO_meth_set_ctrl(m, BIO_meth_get_ctrl(base));
    BIO_meth_set_create(m, BIO_meth_get_create(base));
    BIO_meth_set_destroy(m, BIO_meth_get_destroy(base));
    return m;
}

// A stream over the socket that does not close it.
BIO* NewSocketStream(int fd)
{
    // Built on the first call and kept for the life of the process, because streams go on
    // referring to their method table. Initialisation of a local static is thread-safe, so two
    // transports connecting at once share one table.
    static BIO_METHOD* method = MakeSocketMethod();
    BIO* bio = BIO_new(method);
    if (bio)
        BIO_set_fd(bio, fd, BIO_NOCLOSE);
    return bio;
}

// The text of the calling thread's last socket error, else its last system error.
void LastSocketText(StrBuf& out)
{
    if (HasNetError())
        StrUtil::NetErrorText(out);
    else
        StrUtil::LastErrorText(out);
}

}  // namespace

// Does its work once per connection object and returns at once when one exists. It creates the
// object, chooses ciphers, names the server (client only), attaches the socket stream, runs
// SslHandshake and, on the client, passes the peer's certificates to the credentials. Failures
// leave through HandshakeFailed, which frees the connection and makes sure e holds a message.
void NetSslTransport::DoHandshake(Error* e)
{
    if (tlsConnection)
        return;
    auto fail = [this, e] { HandshakeFailed(e); };
    auto newConnection = [this, e](SSL_CTX* ctx) {
        // The library's error queue belongs to the thread and keeps old entries. Clearing it
        // before a call means that an error peeked afterwards comes from that call.
        ERR_clear_error();
        tlsConnection = ctx ? SSL_new(ctx) : nullptr;
        TraceCall("NetSslTransport::DoHandshake SSL_new");
        if (!tlsConnection) {
            StrBuf text;
            sslutil::ErrorText(ERR_peek_error(), text);
            e->SetNetError("NetSslTransport::DoHandshake SSL_new", text.Text());
        }
        return tlsConnection != nullptr;
    };
    auto setCiphers = [this](const char* list, const char* name) {
        StrBuf what("NetSslTransport::DoHandshake SSL_set_cipher_list ");
        what << name;
        ERR_clear_error();
        SSL_set_cipher_list(tlsConnection, list);
        TraceCall(what.Text());
    };

    if (accepted) {
        SSL_CTX* ctx = HoldServerContext();
        const bool made = newConnection(ctx);
        // Freed whether or not SSL_new worked, since HoldServerContext's reference was needed only
        // for that call. A null context makes newConnection fail, and SSL_CTX_free ignores null.
        SSL_CTX_free(ctx);  // the connection holds a reference of its own
        if (!made)
            return fail();
        StrBuf list;
        // The first match wins: a custom list, then the secondary suite, then a minimum version
        // above 11, which offers the primary cipher alone. Otherwise the list becomes
        // "ECDHE-RSA-AES128-GCM-SHA256:AES256-SHA".
        if (cipherList.Length())
            setCiphers(cipherList.Text(), "custom");
        else if (Tunables::Get(TUN_SSL_SECONDARY_SUITE))
            setCiphers(SecondaryCipher, "secondary");
        else if (Tunables::Get(TUN_SSL_TLS_VERSION_MIN) > 11)
            setCiphers(PrimaryCipher, "primary");
        else {
            list << PrimaryCipher << ":" << LegacyCipher;
            setCiphers(list.Text(), "primary+legacy");
        }
        ERR_clear_error();
        // A TLS 1.3 server sends session tickets after the handshake by default. With none sent,
        // the client does not find records without application data waiting right after it
        // connects.
        SSL_set_num_tickets(tlsConnection, 0);
        TraceCall("NetSslTransport::DoHandshake SSL_set_num_tickets");
    } else {
        // Unlike the server's held context, the pointer from ClientContext is not freed here.
        if (!newConnection(ClientContext()))
            return fail();
        if (cipherList.Length()) {
            setCiphers(cipherList.Text(), "custom");
        } else {
            // The order is the client's preference. HIGH expands to the library's own group of
            // strong ciphers, and one that was already listed keeps its earlier place, so the
            // primary cipher stays first.
            StrBuf list;
            list << PrimaryCipher << ":HIGH:" << LegacyCipher << ":" << SecondaryCipher;
            setCiphers(list.Text(), "primary+secondary+high");
        }
    }
    // When cipherSuites is empty the TLS 1.3 suites stay as the context has them, whatever cipher
    // list was set above.
    if (cipherSuites.Length()) {
        ERR_clear_error();
        SSL_set_ciphersuites(tlsConnection, cipherSuites.Text());
        TraceCall("NetSslTransport::DoHandshake SSL_set_ciphersuites custom");
    }
    if (!accepted) {
        // The name travels in the client's first handshake message, so it has to be set before
        // SslHandshake. An address without a host part is announced as "localhost".
        StrBuf host(parser.Host());
        if (!host.Length())
            host.Set("localhost");
        StrBuf what("NetSslTransport::DoHandshake SSL_set_tlsext_host_name: \"");
        what << host << "\"";
        ERR_clear_error();
        SSL_set_tlsext_host_name(tlsConnection, host.Text());
        TraceCall(what.Text());
    }
    if (Trace(2)) {
        DebugOutput::Printf("List of Cipher Suites supported:\n");
        STACK_OF(SSL_CIPHER)* ciphers = SSL_get_ciphers(tlsConnection);
        for (int i = 0; ciphers && i < sk_SSL_CIPHER_num(ciphers); ++i)
            DebugOutput::Printf("  Priority %d: %s\n", i + 1, SSL_CIPHER_get_name(sk_SSL_CIPHER_value(ciphers, i)));
    }

    ERR_clear_error();
    sslBio = NewSocketStream(socket);
    TraceCall("NetSslTransport::DoHandshake BIO_new_socket");
    if (!sslBio) {
        StrBuf text;
        sslutil::ErrorText(ERR_peek_error(), text);
        e->SetNetError("NetSslTransport::DoHandshake BIO_new_socket", text.Text());
        return fail();
    }
    ERR_clear_error();
    // Given the same stream for both directions, the connection takes over the single reference
    // and frees it in SSL_free. From here sslBio is only a borrowed pointer and must not be freed
    // separately.
    SSL_set_bio(tlsConnection, sslBio, sslBio);
    TraceCall("NetSslTransport::DoHandshake SSL_set_bio");

    bool blocking = Tunables::Get(TUN_SSL_HANDSHAKE_BLOCKING) != 0;
    if (blocking)
        SetSockBlocking(socket, true);
    // The result is kept and tested only after the socket is non-blocking again, so a failed
    // handshake restores the mode as well. SendOrReceive relies on non-blocking calls later.
    bool done = SslHandshake(e);
    if (blocking)
        SetSockBlocking(socket, false);
    if (!done)
        return fail();
    if (accepted)
        return;

    // This call returns a reference that has to be freed here, on the credential failure path as
    // well as at the end. The chain and the store are borrowed from the connection and its context
    // and must not be freed.
    X509* peer = SSL_get1_peer_certificate(tlsConnection);
    STACK_OF(X509)* chain = SSL_get_peer_cert_chain(tlsConnection);
    X509_STORE* store = SSL_CTX_get_cert_store(SSL_get_SSL_CTX(tlsConnection));
    credentials->SetPeerCertificate(peer, chain, store, e);
    if (e->Test()) {
        X509_free(peer);
        if (Trace(2))
            DebugOutput::Printf("(a) connect: Credential error");
        return fail();
    }
    if (Trace(3))
        DebugOutput::Printf("%s: Successfully called\n", credentials->GetFingerprint().Text());
    if (Trace(1))
        DebugOutput::Printf("NetSslTransport::DoHandshake %s certificate received\n",
                            credentials->IsSelfSigned() ? "self-signed" : "chain");
    if (Trace(2)) {
        StrBuf subject, issuer;
        NetSslCredentials::OneLineName(X509_get_subject_name(peer), subject);
        NetSslCredentials::OneLineName(X509_get_issuer_name(peer), issuer);
        DebugOutput::Printf("Server certificate:\n");
        DebugOutput::Printf("\t subject: %s\n", subject.Text());
        DebugOutput::Printf("\t issuer: %s\n", issuer.Text());
    }
    ERR_clear_error();
    X509_free(peer);
    TraceCall("X509_free");
}

// The common exit for a failed DoHandshake. The general message at the end is set only when e is
// still empty, so a more specific reason recorded by HandshakeCall or HandshakeWait is kept.
void NetSslTransport::HandshakeFailed(Error* e)
{
    // Close then drains what the peer still sends.
    lastRead = true;
    if (Trace(1))
        DebugOutput::Printf("%s NetSslTransport::DoHandshake In fail error code.\n", Side());
    ERR_clear_error();
    FreeConnection();
    TraceCall("NetSslTransport::DoHandshake SSL_free");
    if (Trace(1))
        DebugOutput::Printf(accepted ? "%s NetSslTransport::DoHandshake failed on server side.\n"
                                     : "%s NetSslTransport::DoHandshake failed on client side.\n",
                            Side());
    if (e->Test())
        return;
    if (accepted)
        e->Set(MsgNet::SslAcceptFailedReason) << parser.Text() << "";
    else
        e->Set(MsgNet::SslConnectFailed) << parser.Text() << "" << "";
}

// Records the accept or connect message with a reason and a detail text. A non-zero code is a
// library error, whose text is added only if detail is true; callers pass false when they have
// already put that text into an SslProtocol message. A zero code means the library queued nothing,
// so the detail comes from the thread's last socket or system error, whatever detail says, and a
// network error is recorded as well.
void NetSslTransport::HandshakeFailure(const char* reason, bool detail, unsigned long code, Error* e)
{
    StrBuf d;
    if (code) {
        if (detail)
            sslutil::ErrorText(code, d);
        if (Trace(1))
            DebugOutput::Printf(accepted ? "%s (8a) SslHandshake failed on server side: SSL_accept error %s: {%s}\n"
                                         : "%s (8b) SslHandshake failed on client side: SSL_connect error %s: <%s>\n",
                                Side(), reason, d.Text());
    } else {
        LastSocketText(d);
        e->SetNetError(accepted ? "accept" : "connect", d.Text());
        if (Trace(1))
            DebugOutput::Printf(accepted ? "%s (8c) SslHandshake: SSL_accept error %s: <%s>\n"
                                         : "%s (8d) SslHandshake: SSL_connect error %s: <%s>\n",
                                Side(), reason, d.Text());
    }
    if (accepted)
        e->Set(MsgNet::SslAcceptFailedReason) << reason << d;
    else
        e->Set(MsgNet::SslConnectFailed) << parser.Text() << reason << d;
}

// Builds one text from the classification and the queued error. For text T and error 5,
// SSL_ERROR_SSL gives " (SSL protocol error) [T {5}]", while Want_Async gives "{ (Want_Async): T:
// 5} [T {5}]". With no queued error the socket or system text in parentheses takes the place of
// the bracketed part.
void NetSslTransport::HandshakeReport(int code, const char* reason, unsigned long err, int sockErr, Error* e)
{
    StrBuf f, text;
    if (code == SSL_ERROR_SSL)
        f << " (SSL protocol error)";
    else if (err)
        f << "{" << KindName(code) << ": ";
    if (err) {
        sslutil::ErrorText(err, text);
        if (code != SSL_ERROR_SSL)
            f << text << ": " << static_cast<int64_t>(err) << "}";
        f << " [" << text << " {" << static_cast<int64_t>(err) << "}]";
    } else {
        LastSocketText(text);
        f << " (" << text << ")";
    }
    if (Trace(1))
        DebugOutput::Printf(accepted ? "%s (6a) NetSslTransport::SslHandshake failed on server side: %d %s, errno=%d\n"
                                     : "%s (6b) NetSslTransport::SslHandshake failed on client side: %d %s, errno=%d\n",
                            Side(), code, f.Text(), sockErr);
    if (accepted)
        e->Set(MsgNet::SslAcceptFailedReason) << reason << f;
    else
        e->Set(MsgNet::SslConnectFailed) << parser.Text() << reason << f;
}

// Makes one attempt at the handshake. Waiting asks SslHandshake to poll and call again; Failed
// means a message is already in e. The want flags are only raised here, never lowered, so one that
// HandshakeWait left true is polled again beside the new one.
NetSslTransport::HandshakeState NetSslTransport::HandshakeCall(bool& wantRead, bool& wantWrite, int& code, Error* e)
{
    // Both error sources are cleared because both are read after the call. SSL_get_error looks at
    // the queue too, and a stale entry there would turn an ordinary retry into a protocol failure.
    ERR_clear_error();
    WSASetLastError(0);
    int r = accepted ? SSL_accept(tlsConnection) : SSL_connect(tlsConnection);
    // Read straight after the call, before tracing or another library call can change it. The
    // library error below is peeked and not removed, because SSL_get_error still has to see it.
    int sockErr = WSAGetLastError();
    unsigned long err = ERR_peek_error();
    bool finished = SSL_is_init_finished(tlsConnection);
    bool wouldBlock = sockErr && IsRetryableError(sockErr);
    if (!finished && Trace(1) && !wouldBlock) {
        StrBuf sockText;
        StrUtil::ErrorText(sockText, sockErr);
        DebugOutput::Printf("%s (0) SslHandshake ret=%d, errno=%d (%s), state=%d (%s) [%s], finished=%s\n", Side(), r,
                            sockErr, sockText.Text(), static_cast<int>(SSL_get_state(tlsConnection)),
                            SSL_state_string(tlsConnection), SSL_state_string_long(tlsConnection),
                            finished ? "true" : "false");
    }
    if (finished != (r == 1))
        DebugOutput::Printf("(0a) SslHandshake: done=%d, ret=%d\n", finished, r);
    if (finished || r == 1)
        return HandshakeState::Done;

    code = SSL_get_error(tlsConnection, r);
    StrBuf errText;
    sslutil::ErrorText(err, errText);
    switch (code) {
    case SSL_ERROR_NONE:
        if (Trace(1))
            DebugOutput::Printf("%s (1) NetSslTransport::SslHandshake protocol=%s\n", Side(),
                                SSL_get_version(tlsConnection));
        return HandshakeState::Done;
    case SSL_ERROR_WANT_READ:
        wantRead = true;
        if (Trace(3))
            DebugOutput::Printf("%s (3a) NetSslTransport::SslHandshake WANT_READ ret=%d\n", Side(), r);
        return HandshakeState::Waiting;
    case SSL_ERROR_WANT_WRITE:
        wantWrite = true;
        if (Trace(3))
            DebugOutput::Printf("%s (3b) NetSslTransport::SslHandshake WANT_WRITE ret=%d\n", Side(), r);
        return HandshakeState::Waiting;
    case SSL_ERROR_WANT_CONNECT:
    case SSL_ERROR_WANT_ACCEPT:
        return HandshakeState::Waiting;
    case SSL_ERROR_SYSCALL:
        // The socket asked for a retry although the library reports a failed system call. The
        // library is then asked which direction it is waiting for, and only when it names neither
        // does the handshake fail.
        if (r == -1 && wouldBlock) {
            if (SSL_want_read(tlsConnection)) {
                wantRead = true;
                return HandshakeState::Waiting;
            }
            if (SSL_want_write(tlsConnection)) {
                wantWrite = true;
                return HandshakeState::Waiting;
            }
            if (Trace(1))
                DebugOutput::Printf("%s (4) NetSslTransport::SslHandshake SYSCALL %s ret=%d\n", Side(),
                                    "(syscall failed: not readable or writable)", -1);
            HandshakeFailure("(syscall failed: not readable or writable)", true, err, e);
            return HandshakeState::Failed;
        }
        if (Trace(1))
            DebugOutput::Printf("%s (4a) NetSslTransport::SslHandshake %s %s ret=%d\n", Side(),
                                "(syscall failed: no retry)", errText.Text(), r);
        // A version mismatch may also arrive under the system-call classification. Testing the
        // queued reason lets it be reported as a TLS protocol problem with the library's text, not
        // as a bare I/O failure.
        if (err && ERR_GET_LIB(err) == ERR_LIB_SSL &&
            (ERR_GET_REASON(err) == SSL_R_NO_PROTOCOLS_AVAILABLE || ERR_GET_REASON(err) == SSL_R_UNSUPPORTED_PROTOCOL)) {
            e->Set(MsgNet::SslProtocol) << parser.Text() << errText;
            HandshakeFailure("(TLS protocol)", false, err, e);
            return HandshakeState::Failed;
        }
        HandshakeFailure("(syscall failed: no retry)", true, err, e);
        return HandshakeState::Failed;
    case SSL_ERROR_ZERO_RETURN:
        if (Trace(1)) {
            DebugOutput::Printf(accepted ? "%s (2a) SSL_accept returned SSL_ERROR_ZERO_RETURN\n"
                                         : "%s (2b) SSL_connect returned SSL_ERROR_ZERO_RETURN\n",
                                Side());
            DebugOutput::Printf("%s Handshake Failed: %s\n", Side(), errText.Text());
        }
        e->Set(MsgNet::SslProtocol) << parser.Text() << errText;
        e->Set(MsgNet::SslEof) << GetPeerAddress(2);
        HandshakeFailure("(connection closed)", false, err, e);
        return HandshakeState::Failed;
    case SSL_ERROR_SSL:
        if (err) {
            if (Trace(1))
                DebugOutput::Printf("%s (5) SSL Handshake Failed: %s\n", Side(), errText.Text());
            StrBuf text(errText);
            text << " {" << static_cast<int64_t>(err) << "}";
            e->Set(MsgNet::SslProtocol) << parser.Text() << text;
        } else {
            e->Set(MsgNet::SslProtocol) << parser.Text() << "";
        }
        HandshakeReport(code, "(SSL protocol error)", err, sockErr, e);
        return HandshakeState::Failed;
    default:
        HandshakeReport(code, "", err, sockErr, e);
        return HandshakeState::Failed;
    }
}

// Polls for the directions the last attempt asked for and charges the time to the clock. True
// means try again; false means e holds the poll error or the timeout. With a step of 500 and a
// limit of 30000, a silent peer costs about 501 ms a round, 500 polling and 1 sleeping, and times
// out in round 60.
bool NetSslTransport::HandshakeWait(HandshakeClock& clock, bool& wantRead, bool& wantWrite, int code, Error* e)
{
    WSAPOLLFD p = {static_cast<SOCKET>(socket),
                   static_cast<short>((wantRead ? POLLIN : 0) | (wantWrite ? POLLOUT : 0)), 0};
    int64_t before = NowMs();
    int n = WSAPoll(&p, 1, clock.step);
    if (n == SOCKET_ERROR) {
        e->SetSystemError("select", "socket");
        return false;
    }
    // The flags now say what the poll found. SslHandshake calls the library again whatever they
    // hold, so they only choose what the following poll watches, and after a poll that timed out
    // both are false.
    wantRead = n > 0 && (p.revents & (POLLIN | POLLERR | POLLHUP));
    wantWrite = n > 0 && (p.revents & (POLLOUT | POLLERR | POLLHUP));
    int64_t spent = NowMs() - before;
    clock.counter += spent;
    if (Trace(1))
        DebugOutput::Printf("%s (7) NetSslTransport::SslHandshake select=%dms, tv=%dms, counter=%dms, timeout=%dms)\n",
                            Side(), static_cast<int>(spent), clock.step, static_cast<int>(clock.counter),
                            static_cast<int>(clock.limit));
    // Until 10 ms of waiting have added up, a retry follows at once, so a quick handshake never
    // sleeps. After that each round adds at least 1 ms: a counter of 12 leaves here as 13, which
    // moves the clock towards the limit even if the poll returns immediately.
    if (clock.counter <= 10) {
        if (Trace(3))
            DebugOutput::Printf("%s (7c) NetSslTransport::SslHandshake WANT_READ with EAGAIN or EWOULDBLOCK\n", Side());
        return true;
    }
    if (clock.counter > clock.limit) {
        if (Trace(1))
            DebugOutput::Printf("%s (7a) NetSslTransport::SslHandshake failed on %s side: %d (timeout after "
                                "%dms, timeout=%dms)\n",
                                Side(), accepted ? "server" : "client", code, static_cast<int>(clock.counter),
                                static_cast<int>(clock.limit));
        if (accepted)
            e->Set(MsgNet::SslAcceptTimeout) << parser.Text();
        else
            e->Set(MsgNet::SslConnectTimeout) << parser.Text();
        return false;
    }
    if (Trace(1))
        DebugOutput::Printf("%s (7b) NetSslTransport::SslHandshake sleeping: limit=%d, counter=%d, timeout=%dms\n",
                            Side(), 10, static_cast<int>(clock.counter), static_cast<int>(clock.limit));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    clock.counter += 1;
    return true;
}

bool NetSslTransport::SslHandshake(Error* e)
{
    HandshakeClock clock;
    // The tunable counts seconds and the clock milliseconds, so 30 becomes 30000. The cast comes
    // first so that the product is computed in 64 bits. The server side uses the same limit.
    clock.limit = static_cast<int64_t>(Tunables::Get(TUN_SSL_CLIENT_TIMEOUT)) * 1000;
    int64_t w = GetMaxWait();
    if (w) {
        // A maximum wait can lengthen the limit but not shorten it. With a limit of 30000, a wait
        // of 60000 raises it to 60000, while a wait of 200 leaves it alone and only cuts the poll
        // step to 200.
        if (w > clock.limit)
            clock.limit = w;
        clock.step = w <= 500 ? static_cast<int>(w) : 500;
    }
    bool wantRead = false, wantWrite = false;
    for (;;) {
        int code = SSL_ERROR_NONE;
        HandshakeState state = HandshakeCall(wantRead, wantWrite, code, e);
        if (state != HandshakeState::Waiting)
            return state == HandshakeState::Done;
        if (!HandshakeWait(clock, wantRead, wantWrite, code, e))
            return false;
    }
}
