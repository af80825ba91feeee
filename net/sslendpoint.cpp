/*
 * Adds TLS to the TCP endpoint's socket work. The first successful Listen loads the server's
 * credentials, and each accepted socket is then wrapped in a server-side transport that is handed
 * that same object. Connect wraps its socket in a client-side transport and passes no credentials.
 * Connect and Accept both return the transport even when its TLS setup has put an error in e, so a
 * caller has to look at e as well as the pointer. The endpoint owns the credentials until its
 * destructor deletes them.
 */
#include "net/sslendpoint.h"

#include "net/netutils.h"
#include "net/sslcredentials.h"
#include "net/ssltransport.h"
#include "platform/win32/winsock.h"
#include "support/base/debug.h"
#include "support/base/error.h"
#include "support/env/errorlog.h"
#include "net/msgs_net.h"
#include "support/base/tunables.h"

NetSslEndPoint::~NetSslEndPoint() { delete credentials; }

void NetSslEndPoint::GetExpiration(StrBuf& out)
{
    out.Clear();
    if (credentials)
        credentials->GetExpiration(out);
}

void NetSslEndPoint::GetFingerprint(StrBuf& out)
{
    out.Clear();
    if (credentials && credentials->GetFingerprint().Length())
        out.Set(credentials->GetFingerprint());
}

void NetSslEndPoint::ReloadCredentials()
{
    if (credentials) {
        credentials->SetOwnsCertificate(true);
        credentials->SetOwnsKey(true);
    }
    NetSslTransport::RequestServerContextReload();
}

void NetSslEndPoint::Listen(Error* e)
{
    listening = false;
    // A later Listen reuses the credentials already held. A new object stays in a local until
    // ReadCredentials succeeds, so a failed read leaves the member null and the next Listen tries
    // again.
    if (!credentials) {
        auto* fresh = new NetSslCredentials;
        fresh->ReadCredentials(e);
        if (e->Test()) {
            delete fresh;
            return;
        }
        credentials = fresh;
        if (credentials->CheckCertChainOrder(credentials->GetCertificate(), e))
            DebugOutput::Printf("NetSslEndPoint::Listen() - invalid certificate chain\n");
    }
    // A chain-order failure stays in e for the caller; listening goes on.
    Error listenError;
    // Uses an Error of its own because e may already carry the chain-order failure, which a test
    // of e would mistake for a socket failure.
    NetTcpEndPoint::Listen(&listenError);
    if (listenError.Test())
        e->Merge(listenError);
}

int NetSslEndPoint::ListenCheck(Error* e)
{
    e->Set(MsgNet::SslInvalid) << parser.Text();
    return -1;
}

NetTransport* NetSslEndPoint::Connect(Error* e)
{
    int fd = BindOrConnect(CONNECT, e);
    if (fd < 0) {
        if (DebugLevel(DT_SSL) >= 1)
            DebugOutput::Printf("%s NetSslEndpoint::Connect In fail error code.\n", Side());
        e->Set(MsgNet::TcpConnectFailed) << parser.HostPort();
        return nullptr;
    }
    if (DebugLevel(DT_SSL) >= 4)
        DebugOutput::Printf("%s NetSslEndpoint setup connect socket on %d\n", Side(), fd);
    auto* t = new NetSslTransport(fd, false);
    t->SetPortParser(parser);
    t->SslClientInit(e);
    return t;
}

NetTransport* NetSslEndPoint::Accept(KeepAlive*, Error* e)
{
    if (DebugLevel(DT_SSL) >= 4)
        DebugOutput::Printf("%s NetSslEndpoint accept on %d\n", Side(), socket);
    sockaddr_storage peer;
    int length = 128;
    SOCKET s = accept(socket, reinterpret_cast<sockaddr*>(&peer), &length);
    if (s == INVALID_SOCKET) {
        // Fetched before anything else runs, since later calls may change the thread's last socket
        // error.
        int code = WSAGetLastError();
        e->SetNetError("accept", "socket");
        // WSAEBADF is left with the plain network error; other codes also get the message that
        // names the port.
        if (code != static_cast<int>(WSAEBADF)) {
            StrBuf text;
            StrUtil::ErrorText(text, code);
            if (DebugLevel(DT_SSL) >= 1)
                DebugOutput::Printf("NetSslEndpoint::Accept(): In fail error code: error=%d (\"%s\")\n", code,
                                    text.Text());
            StrBuf detail(parser.Text());
            detail << " : " << text;
            e->Set(MsgNet::SslAcceptFailed) << detail;
        }
        return nullptr;
    }
    int fd = static_cast<int>(s);
    SetupSocket(fd, SocketFamily(fd), LISTEN, e);
    auto* t = new NetSslTransport(fd, true, credentials);
    t->SetPortParser(parser);
    t->SslServerInit(e);
    return t;
}

void NetSslEndPoint::ApplyNagle(int fd) { SetNagle(fd, Tunables::Get(TUN_NET_NAGLE)); }

void NetSslEndPoint::SetNagle(int fd, int mode)
{
    // Resolved before the trace, so the trace shows the mode that is really applied.
    if (mode == NetUtils::NAGLE_TUNABLE_DEFAULT)
        mode = NetUtils::NAGLE_OFF;
    if (DebugLevel(DT_NET) >= 1)
        DebugOutput::Printf("%s NetSslEndPoint::SetNagle(fd=%d, mode=%d)\n", Side(), fd, mode);
    NetUtils::SetNagle(fd, mode);
}

void NetSslEndPoint::MoreSocketSetup(int fd, int purpose, Error* e)
{
    if (DebugLevel(DT_NET) >= 1)
        DebugOutput::Printf("%s NetSslEndPoint::MoreSocketSetup(%d)\n", Side(), fd);
    // The TCP setup goes first so that the Nagle mode chosen here is the last one applied.
    NetTcpEndPoint::MoreSocketSetup(fd, purpose, e);
    ApplyNagle(fd);
}
