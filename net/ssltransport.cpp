/*
 * Builds and shares the process's two TLS contexts, one for connecting and one for accepting
 * transports, and sets up the socket and credentials of each transport. SslClientInit and
 * SslServerInit make their context on first need, both through SslInit, which turns tunables into
 * protocol limits and options. Each context sits in an atomic pointer with its own mutex: a plain
 * load serves the fast path, and the lock covers creation and replacement. The client context,
 * once published, stays for the life of the process. The server context can be replaced after
 * RequestServerContextReload, so its users take a reference through HoldServerContext.
 */
#include "net/ssltransport.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

#include "net/netutils.h"
#include "net/sslcredentials.h"
#include "net/sslsystemstores.h"
#include "platform/win32/drives.h"
#include "platform/win32/winsock.h"
#include "support/base/debug.h"
#include "support/base/error.h"
#include "support/env/errorlog.h"
#include "support/files/filesys.h"
#include "net/msgs_net.h"
#include "support/base/tunables.h"

namespace sslutil {

bool Trace(int level) { return DebugLevel(DT_SSL) >= level; }

// Code 0 gives an empty text, because the buffer starts empty and the library is then not asked.
// Longer texts are cut to fit the 256 bytes.
void ErrorText(unsigned long code, StrBuf& out)
{
    char text[256] = "";
    if (code)
        ERR_error_string_n(code, text, sizeof text);
    out.Set(text);
}

// Peeks at the error queue without removing anything, so the caller can still read the error
// afterwards. The result is only as good as the queue was empty before the traced call, which is
// why Call clears it first.
void TraceCall(const char* what)
{
    unsigned long code = ERR_peek_error();
    if (code > 1) {
        if (Trace(1)) {
            StrBuf text;
            ErrorText(code, text);
            DebugOutput::Printf("%s Failed: %s\n", what, text.Text());
        }
    } else if (Trace(3)) {
        DebugOutput::Printf("%s: Successfully called\n", what);
    }
}

int SocketError() { return WSAGetLastError(); }

}  // namespace sslutil

using sslutil::Trace;
using sslutil::TraceCall;

namespace {

struct TlsVersionOption {
    int version;
    uint64_t option;
    const char* name;
};

// Versions are written as major times ten plus minor, so 12 is TLS 1.2, the same scale as the
// version tunables. The loops in SslInit stop at the row with version 0, so new rows must go
// before it.
const TlsVersionOption TlsVersionOptions[] = {
    {10, SSL_OP_NO_TLSv1, "NO_TLSv1.0"},
    {11, SSL_OP_NO_TLSv1_1, "NO_TLSv1.1"},
    {12, SSL_OP_NO_TLSv1_2, "NO_TLSv1.2"},
    {13, SSL_OP_NO_TLSv1_3, "NO_TLSv1.3"},
    {0, 0, nullptr},
};

// Read before the lock is taken (the double check), so atomic; a context
// is published only once it is complete.
std::atomic<SSL_CTX*> clientContext{nullptr};
std::atomic<SSL_CTX*> serverContext{nullptr};
// Set without the lock by RequestServerContextReload; SslServerInit acts on it and clears it under
// serverContextMutex.
std::atomic<bool> serverContextReload{false};
// Never given up on: work done unguarded could free one context twice or
// publish one half made.
std::mutex clientContextMutex;
// Held while the server context is built, replaced or given another reference, so that no thread
// adds a reference to a context being freed.
std::mutex serverContextMutex;

// One library call of the context set-up, traced under its description.
template <typename F>
auto Call(const char* format, const char* side, F&& call)
{
    char what[160];
    snprintf(what, sizeof what, format, side);
    // Errors left by earlier calls on this thread would otherwise be reported as this call's
    // failure.
    ERR_clear_error();
    auto r = call();
    TraceCall(what);
    return r;
}

// Values outside the table are pulled to its ends: 0 becomes 10 and 99 becomes 13.
int ClampVersion(int v) { return v < 10 ? 10 : v > 13 ? 13 : v; }

// The key-log file of the calling thread, made on first use.
thread_local std::unique_ptr<FileSys> keyLogFile;

}  // namespace

NetSslTransport::NetSslTransport(int fd, bool isAccepted)
    : NetTcpTransport(fd, isAccepted), ownsCredentials(true), credentials(new NetSslCredentials)
{
    // Inside a constructor the virtual call reaches this class's SetupSocket, not that of a class
    // derived from it.
    SetupSocket();
}

// Credentials that are given stay borrowed, since ownsCredentials keeps its default of false. With
// null the transport makes its own and must free them, so credentials is non-null after either
// constructor.
NetSslTransport::NetSslTransport(int fd, bool isAccepted, NetSslCredentials* given)
    : NetTcpTransport(fd, isAccepted), credentials(given)
{
    if (!credentials) {
        credentials = new NetSslCredentials;
        ownsCredentials = true;
        DebugOutput::Printf("NetSslTransport ctor: NULL credentials given\n");
    }
    SetupSocket();
}

NetSslTransport::~NetSslTransport()
{
    // Close comes first, while the credentials are still there; FreeConnection at the end copes
    // with a connection that is already gone.
    Close();
    // An accepting transport borrows the endpoint's credentials: they stay
    // whole for the endpoint and the next connection.
    if (ownsCredentials) {
        credentials->ReleaseCredentials(true, true);
        delete credentials;
    }
    FreeConnection();
}

void NetSslTransport::FreeConnection()
{
    if (tlsConnection)
        SSL_free(tlsConnection);
    // Nulled so that a second call does nothing; the destructor, a reload and a failed server
    // set-up may each come here.
    tlsConnection = nullptr;
    sslBio = nullptr;
}

void NetSslTransport::SetupSocket()
{
    if (DebugLevel(DT_NET) >= 1)
        DebugOutput::Printf("%s NetSslTransport::SetupSocket(fd=%d, reload=%d)\n", Side(), socket, reload);
    NetTcpTransport::SetupSocket();
}

void NetSslTransport::MoreSetupSocket()
{
    if (DebugLevel(DT_NET) >= 1)
        DebugOutput::Printf("%s NetSslTransport::MoreSetupSocket(fd=%d, reload=%d)\n", Side(), socket, reload);
    NetTcpTransport::MoreSetupSocket();
    encryptionType.Set("encrypted");
    cipherList = Tunables::GetString(TUN_SSL_CIPHER_LIST);
    // A client-only tunable wins over the general one, but only on a connecting transport and only
    // when it was set. The cipher suites below follow the same rule.
    if (!accepted && Tunables::IsSet(TUN_SSL_CLIENT_CIPHER_LIST))
        cipherList = Tunables::GetString(TUN_SSL_CLIENT_CIPHER_LIST);
    cipherSuites = Tunables::GetString(TUN_SSL_CIPHER_SUITES);
    if (!accepted && Tunables::IsSet(TUN_SSL_CLIENT_CIPHER_SUITES))
        cipherSuites = Tunables::GetString(TUN_SSL_CLIENT_CIPHER_SUITES);
    SetNagle(Tunables::Get(TUN_NET_NAGLE));
}

void NetSslTransport::SetNagle(int mode)
{
    if (DebugLevel(DT_NET) >= 1)
        DebugOutput::Printf("%s NetSslTransport::SetNagle(fd=%d, reload=%d, enable=%d)\n", Side(), socket, reload,
                            mode);
    // The tunable's default value means off here; another mode is passed on as it is.
    NetUtils::SetNagle(socket, mode == NetUtils::NAGLE_TUNABLE_DEFAULT ? NetUtils::NAGLE_OFF : mode);
}

// Hands back the result of the peek. A time-out (0) is traced but sets no error, so the caller may
// go on; only 2, a peer not speaking TLS, sets the error and the plain fallback.
int NetSslTransport::CheckSslMismatch(Error* e)
{
    int r = PeekSslSignature(this, socket);
    if (r == 0) {
        if (Trace(1))
            DebugOutput::Printf("%s Handshake peek from %s timed out.\n\n", Side(), GetPeerAddress(2)->Text());
    } else if (r == 2) {
        if (Trace(1))
            DebugOutput::Printf("%s Handshake peek appears not to be for SSL.\n", Side());
        e->Set(MsgNet::SslNoSsl);
        // The reply that carries this message goes out in plain TCP.
        plainFallback = true;
    }
    return r;
}

void NetSslTransport::GetPeerFingerprint(StrBuf& out)
{
    out.Clear();
    // On an accepting transport the credentials describe this endpoint, not the peer, so the
    // result stays empty there.
    if (!accepted && credentials->GetFingerprint().Length())
        out.Set(credentials->GetFingerprint());
}

// Only raises the flag. The old context remains in use until the next SslServerInit sees the flag
// and rebuilds.
void NetSslTransport::RequestServerContextReload() { serverContextReload = true; }

void NetSslTransport::VersionText(unsigned long version, StrBuf& out)
{
    out.Clear();
    out << static_cast<int>((version >> 28) & 0xF) << "." << static_cast<int>((version >> 20) & 0xFF) << "."
        << static_cast<int>((version >> 12) & 0xFF);
}

// The compile-time version is only traced; the error depends on the runtime version alone.
void NetSslTransport::CheckVersion(Error* e)
{
    StrBuf text;
    unsigned long runtime = OpenSSL_version_num();
    VersionText(runtime, text);
    if (Trace(1))
        DebugOutput::Printf("%s OpenSSL runtime version %s\n", "", text.Text());
    VersionText(OPENSSL_VERSION_NUMBER, text);
    if (Trace(1))
        DebugOutput::Printf("%s OpenSSL compile version %s\n", "", text.Text());
    // Shifting by 12 drops the low bits, so only the upper fields count: 0x0090819F becomes 0x908,
    // below 0x10000, and is refused.
    if ((runtime >> 12) < (0x10000000UL >> 12))
        e->Set(MsgNet::SslVersion) << "1.0.0";
}

// The side must be "Client" or "Server": its first letter selects the tunables, and the word is
// put into the trace texts. The caller owns the returned context, which has no certificates yet;
// null means it could not be created.
SSL_CTX* NetSslTransport::SslInit(const char* side)
{
    bool server = side[0] == 'S';
    const char* arrow = server ? "-> " : "<- ";
    if (Trace(3)) {
        char what[96];
        snprintf(what, sizeof what, "NetSslTransport::Ssl%sInit - Initializing CTX structure.", side);
        DebugOutput::Printf("%s %s\n", arrow, what);
    }
    SSL_CTX* ctx = Call("NetSslTransport::Ssl%sInit SSL_CTX_new", side,
                        [] { return SSL_CTX_new_ex(nullptr, nullptr, TLS_method()); });
    if (Trace(3)) {
        char what[96];
        snprintf(what, sizeof what, "NetSslTransport::Ssl%sInit SSL_CTX_new", side);
        DebugOutput::Printf("%s %s\n", arrow, what);
    }
    if (!ctx)
        return nullptr;
    // With partial writes SSL_write may return after sending part of the data, and a moving buffer
    // lets a retried write pass the same bytes at another address.
    Call("NetSslTransport::Ssl%sInit SSL_CTX_set_mode", side, [ctx] {
        return SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    });
    // SSL 2 is gone from the library: its option bit is 0.
    Call("NetSslTransport::Ssl%sInit SSL_CTX_set_options(NO_SSLv2)", side, [ctx] { return SSL_CTX_get_options(ctx); });
    Call("NetSslTransport::Ssl%sInit SSL_CTX_set_options(NO_SSLv3)", side,
         [ctx] { return SSL_CTX_set_options(ctx, SSL_OP_NO_SSLv3); });

    int min, max;
    if (server) {
        min = Tunables::Get(TUN_SSL_TLS_VERSION_MIN);
        max = Tunables::Get(TUN_SSL_TLS_VERSION_MAX);
    } else {
        // The general tunable stands in only when it is set and the client's own is not. With
        // neither set, the client tunable supplies its default. The maximum is chosen separately,
        // so one limit may come from each source.
        bool useGeneral = !Tunables::IsSet(TUN_SSL_CLIENT_TLS_VERSION_MIN) && Tunables::IsSet(TUN_SSL_TLS_VERSION_MIN);
        min = Tunables::Get(useGeneral ? TUN_SSL_TLS_VERSION_MIN : TUN_SSL_CLIENT_TLS_VERSION_MIN);
        useGeneral = !Tunables::IsSet(TUN_SSL_CLIENT_TLS_VERSION_MAX) && Tunables::IsSet(TUN_SSL_TLS_VERSION_MAX);
        max = Tunables::Get(useGeneral ? TUN_SSL_TLS_VERSION_MAX : TUN_SSL_CLIENT_TLS_VERSION_MAX);
    }
    int tlsmin = ClampVersion(min);
    int tlsmax = ClampVersion(max);
    // A maximum below the minimum is raised to it. A minimum of 12 with a maximum of 11 gives 12
    // for both, and the loops below then disable 10, 11 and 13, leaving TLS 1.2 alone.
    if (tlsmax < tlsmin)
        tlsmax = tlsmin;
    if (Trace(3))
        DebugOutput::Printf("NetSslTransport::Ssl%sInit tlsmin=%d, tlsmax=%d\n", side, tlsmin, tlsmax);
    // OpenSSL 3 refuses the signatures TLS 1.0 and 1.1 depend on at security level 1 and above, so
    // those versions need level 0 to complete a handshake. The level applies to the whole context,
    // newer versions included.
    if (tlsmin < 12 || tlsmax < 12)
        Call("NetSslTransport::Ssl%sInit SSL_CTX_set_security_level(0)", side, [ctx] {
            SSL_CTX_set_security_level(ctx, 0);
            return 1;
        });
    auto disable = [ctx, side](const TlsVersionOption& row) {
        char format[96];
        // The doubled percent sign leaves a %s in the result, which Call then fills with the side.
        snprintf(format, sizeof format, "NetSslTransport::Ssl%%sInit SSL_CTX_set_options(%s)", row.name);
        Call(format, side, [ctx, &row] { return SSL_CTX_set_options(ctx, row.option); });
    };
    for (const TlsVersionOption* row = TlsVersionOptions; row->version; ++row)
        if (row->version < tlsmin)
            disable(*row);
    for (const TlsVersionOption* row = TlsVersionOptions; row->version; ++row)
        if (row->version > tlsmax)
            disable(*row);
    if (!Tunables::Get(TUN_SSL_ENABLE_ETM))
        Call("NetSslTransport::Ssl%sInit SSL_CTX_set_options(SSL_OP_NO_ENCRYPT_THEN_MAC)", side,
             [ctx] { return SSL_CTX_set_options(ctx, SSL_OP_NO_ENCRYPT_THEN_MAC); });
    // Session keys go to a file only when asked for, and that tunable is
    // refused from configuration files found upward.
    if (Tunables::GetString(TUN_SSL_KEYLOG_FILE).Length())
        Call("NetSslTransport::Ssl%sInit SSL_CTX_set_keylog_callback()", side, [ctx] {
            SSL_CTX_set_keylog_callback(ctx, &NetSslTransport::KeyLogCallback);
            return 1;
        });
    return ctx;
}

// OpenSSL calls this during a handshake with one line that lacks its line end, so a newline is
// written after it. A failure is reported to the error log and does not stop the handshake.
void NetSslTransport::KeyLogCallback(const SSL*, const char* line)
{
    StrBuf name = Tunables::GetString(TUN_SSL_KEYLOG_FILE);
    if (!name.Length())
        return;
    // The name is fixed when the thread writes its first line; a later change of the tunable does
    // not move that thread to another file, though emptying it stops the logging.
    if (!keyLogFile) {
        keyLogFile.reset(FileSys::Create(FST_ATEXT));
        keyLogFile->Set(name);
        keyLogFile->perms = FPM_RW;
    }
    Error e;
    keyLogFile->Open(FOM_WRITE, &e);
    if (!e.Test()) {
        keyLogFile->Write(line, static_cast<int>(strlen(line)), &e);
        keyLogFile->Write("\n", 1, &e);
        keyLogFile->Close(&e);
    }
    if (e.GetSeverity() >= E_WARN)
        ErrorLogger::Report(e, 3);
}

void NetSslTransport::SslClientInit(Error* e)
{
    if (clientContext)
        return;
    std::lock_guard<std::mutex> lock(clientContextMutex);
    // Another thread may have built the context while this one waited for the lock; without this
    // second check it would be replaced and leaked.
    if (clientContext)
        return;
    CheckVersion(e);
    if (e->Test()) {
        if (Trace(1))
            DebugOutput::Printf("%s Version mismatch between compile OpenSSL version and runtime OpenSSL version.\n",
                                Side());
        return;
    }
    if (Trace(3))
        DebugOutput::Printf("NetSslTransport::SslClientInit(): Creating client SSL context\n");
    SSL_CTX* ctx = SslInit("Client");
    // Nothing has been published at this point, so a later call tries again from the start.
    if (!ctx) {
        e->Set(MsgNet::SslCtxFailed) << "the connecting client";
        return;
    }
    // Its trusted roots first: a connection on another thread that finds
    // the context verifies against the full store.
    LoadSystemCACerts(ctx);
    clientContext = ctx;
}

// Returns 1 when OpenSSL accepted the path, and 0 when the path does not exist, has no host form
// or was refused.
int NetSslTransport::LoadCAPath(SSL_CTX* ctx, const StrPtr& path)
{
    std::unique_ptr<FileSys> f(FileSys::Create(FST_BINARY));
    f->Set(path);
    FileStatBits bits = f->Stat();
    if (!(bits & FSF_EXISTS))
        return 0;
    std::string hostPath;
    if (!platform::HostPath(path.Text(), hostPath))
        return 0;
    bool dir = bits & FSF_DIRECTORY;
    ERR_clear_error();
    // A file goes in the second argument and a directory in the third, with null for the other.
    // OpenSSL searches a directory only when a certificate is needed, so 1 for a directory does
    // not show that it holds one.
    int r = SSL_CTX_load_verify_locations(ctx, dir ? nullptr : hostPath.c_str(),
                                          dir ? hostPath.c_str() : nullptr);
    const char* what = dir ? "NetSslTransport::LoadSystemCACerts SSL_CTX_load_verify_locations path"
                           : "NetSslTransport::LoadSystemCACerts SSL_CTX_load_verify_locations file";
    unsigned long code = ERR_peek_error();
    if (code > 1) {
        if (Trace(1)) {
            StrBuf text;
            sslutil::ErrorText(code, text);
            DebugOutput::Printf("%s Failed: %s\n", what, text.Text());
        }
    } else if (r == 1 && Trace(3)) {
        DebugOutput::Printf("%s Successfully called.\n", what);
    }
    return r;
}

void NetSslTransport::LoadSystemCACerts()
{
    // SslClientInit already holds this mutex, which is not recursive, so it must call the overload
    // that takes a context. Before a client context exists this does nothing.
    std::lock_guard<std::mutex> lock(clientContextMutex);
    if (clientContext)
        LoadSystemCACerts(clientContext);
}

void NetSslTransport::LoadSystemCACerts(SSL_CTX* ctx)
{
    StrBuf path = Tunables::GetString(TUN_SSL_CLIENT_CA_PATH);
    // A configured path that loads replaces the system stores; if it is empty or fails to load,
    // the stores are used instead.
    if (path.Length() && LoadCAPath(ctx, path) == 1)
        return;
    sslutil::AddSystemStores(SSL_CTX_get_cert_store(ctx));
}

void NetSslTransport::SslServerInit(Error* e)
{
    if (!serverContextReload && serverContext)
        return;
    std::lock_guard<std::mutex> lock(serverContextMutex);
    // Remembered because the flag is cleared before the new context is known to work; the failure
    // path puts it back.
    bool reloadAtEntry = serverContextReload;
    if (serverContextReload) {
        FreeConnection();
        // Drops only the process's reference. A context that HoldServerContext handed out lives on
        // until its holder frees it.
        SSL_CTX_free(serverContext);
        serverContext = nullptr;
        credentials->ReleaseCredentials(true, true);
        // Cleared before the credentials are read, so that a request arriving during a successful
        // build stays set and causes another rebuild.
        serverContextReload = false;
    }
    if (serverContext)
        return;
    SSL_CTX* ctx = nullptr;
    credentials->ReadCredentials(e);
    if (e->Test()) {
        if (Trace(1)) {
            StrBuf text;
            StrUtil::LastErrorText(text);
            DebugOutput::Printf("%s Failed: %s\n", "NetSslTransport::SslServerInit ReadCredentials", text.Text());
        }
    } else {
        if (Trace(3))
            DebugOutput::Printf("NetSslTransport::SslServerInit(): Creating server SSL context\n");
        ctx = SslInit("Server");
    }
    // The context takes references of its own to the key, the certificate
    // and the chain: the credentials keep theirs, so neither side can free
    // what the other still uses, whichever goes first.
    bool ok = ctx != nullptr;
    if (ok)
        ok = Call("%sNetSslTransport::SslServerInit SSL_CTX_use_PrivateKey", "", [&] {
            return SSL_CTX_use_PrivateKey(ctx, credentials->GetPrivateKey());
        }) == 1;
    if (ok)
        ok = Call("%sNetSslTransport::SslServerInit SSL_CTX_use_certificate", "", [&] {
            return SSL_CTX_use_certificate(ctx, credentials->GetCertificate());
        }) == 1;
    // Stops at the first certificate that fails, as ok is part of the loop condition.
    for (int i = 0; ok && i < credentials->GetChainCount(); ++i) {
        X509* cert = credentials->GetChainCert(i);
        ok = Call("%sNetSslTransport::SslServerInit SSL_CTX_add_extra_chain_cert", "", [&] {
            // Unlike the two calls above, SSL_CTX_add_extra_chain_cert takes over the caller's
            // reference on success. The extra one is made for it to keep, and is given back here
            // if the call fails.
            X509_up_ref(cert);
            long r = SSL_CTX_add_extra_chain_cert(ctx, cert);
            if (r != 1)
                X509_free(cert);
            return r;
        }) == 1;
    }
    if (ok) {
        Call("%sNetSslTransport::SslServerInit SSL_CTX_set_verify server ctx", "", [&] {
            // The server asks connecting clients for no certificate.
            SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
            return 1;
        });
        serverContext = ctx;
        return;
    }
    FreeConnection();
    // Also reached when no context was made; SSL_CTX_free ignores null. The shared pointer is
    // still null here, so the next accepting transport tries again.
    SSL_CTX_free(ctx);
    credentials->ReleaseCredentials(true, true);
    serverContextReload = reloadAtEntry;
    e->Set(MsgNet::SslCtxFailed) << "the accepting server";
}

std::atomic<SSL_CTX*>& NetSslTransport::ClientContext() { return clientContext; }

SSL_CTX* NetSslTransport::HoldServerContext()
{
    std::lock_guard<std::mutex> lock(serverContextMutex);
    if (!serverContext) {
        if (Trace(3))
            DebugOutput::Printf("NetSslTransport::DoHandshake(): Re-creating server SSL context\n");
        serverContext = SslInit("Server");
    }
    SSL_CTX* ctx = serverContext;
    // The reference is taken under the lock, so a reload cannot free the context between the load
    // and the increment. A fresh context goes from one reference to two, and a reload then leaves
    // the caller's one. Null is returned when creation failed, so the caller must check.
    if (ctx)
        SSL_CTX_up_ref(ctx);
    return ctx;
}
