/*
 * Opens TCP sockets for an address held in the parser and wraps connected ones in transports.
 * Connect, Listen and ListenCheck all go through BindOrConnect, which resolves the host with
 * GetAddrInfo and lets CreateSocket try one address family and, if that fails, possibly a second.
 * Listen keeps its descriptor in socket, which Accept, GetAddress and Unlisten then use, so Listen
 * must succeed before Accept. Descriptors from Connect and Accept go to the new transport and are
 * not kept here.
 */
#include "net/tcpendpoint.h"

#include "net/addrinfo.h"
#include "net/netutils.h"
#include "platform/win32/win32.h"
#include "support/base/debug.h"
#include "support/base/error.h"
#include "support/env/errorlog.h"
#include "net/msgs_net.h"
#include "support/base/tunables.h"

namespace {

bool Trace() { return DebugLevel(DT_NET) >= 1; }

// The first record of the family asked for; with neither family nor
// fallback the first record; with fallback the first of another family
// than the first record's.
const addrinfo* PickRecord(const addrinfo* list, int family, bool fallback)
{
    if (!list)
        return nullptr;
    if (!family && !fallback)
        return list;
    // With fallback and a list of IPv6, IPv6, IPv4, the third record is picked. A list of a single
    // family gives null, so there is no second attempt.
    for (const addrinfo* a = list; a; a = a->ai_next) {
        if (family ? a->ai_family == family : a->ai_family != list->ai_family)
            return a;
    }
    return nullptr;
}

}  // namespace

NetTcpEndPoint::NetTcpEndPoint(Error* e)
{
    int r = NetUtils::InitWinsock();
    if (r) {
        StrBuf code;
        code << r;
        e->SetNetError("Network initialization failure", code.Text());
    }
}

NetTcpEndPoint::~NetTcpEndPoint()
{
    // The socket has to be closed while Winsock is still up, so this comes before the cleanup.
    if (socket >= 0)
        closesocket(socket);
    NetUtils::CleanupWinsock();
}

const StrPtr* NetTcpEndPoint::GetAddress(int flags)
{
    // The text lives in a member: the next call overwrites what an earlier pointer shows, so
    // callers that need it longer copy it.
    NetUtils::LocalAddressText(socket, flags, addressText);
    return &addressText;
}

const StrPtr* NetTcpEndPoint::GetHost()
{
    hostText.Set(parser.Host());
    return &hostText;
}

StrBuf NetTcpEndPoint::GetPrintableHost()
{
    StrBuf out;
    const StrPtr& host = parser.Host();
    // Brackets keep the colons of an IPv6 literal apart from the one before a port: "::1" becomes
    // "[::1]". A host already in brackets is left alone.
    bool bracket = !host.StartsWith("[", 1) && NetUtils::IsIPv6Literal(host);
    if (bracket)
        out.Append("[");
    out.Append(host);
    if (bracket)
        out.Append("]");
    return out;
}

int NetTcpEndPoint::SocketFamily(int fd)
{
    sockaddr_storage a;
    int len = sizeof(a);
    // 0 is AF_UNSPEC, so after a failure SetupSocket simply skips its IPv6 step.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len))
        return 0;
    return a.ss_family;
}

// Resolves the lookup's host and port, with up to two further attempts under looser flags. On
// success the records are in lookup; on failure e holds the error of the last attempt.
bool NetTcpEndPoint::GetAddrInfo(int purpose, NetTcpTransport::AddrInfo& lookup, Error* e)
{
    StrBuf shown;
    shown << "[" << lookup.Host() << "]:" << lookup.Port();

    const StrPtr& port = lookup.Port();
    // Only numbers are checked for range, so 70000 is refused here, while a service name goes on
    // to the resolver.
    if (port.IsNumeric()) {
        int64_t value = port.Atoi64();
        if (value < 0 || value > 65535) {
            e->Set(MsgNet::TcpPortOutOfRange) << port;
            return false;
        }
    }

    int family = parser.PreferIPv4() ? AF_INET : parser.MustIPv6() ? AF_INET6 : 0;
    // AI_ADDRCONFIG limits the answer to families this machine has addresses for. It is left out
    // when the prefix allows IPv6.
    int flags = parser.PrefixAllowsIPv6() ? AI_ALL : AI_ALL | AI_ADDRCONFIG;
    bool passive = purpose == LISTEN || purpose == CHECK;
    if (passive) {
        // For binding, an empty host has to resolve to the wildcard address and not to loopback,
        // which is what AI_PASSIVE asks for.
        flags |= AI_PASSIVE;
        if (parser.MayIPv4() && parser.MayIPv6())
            flags |= AI_V4MAPPED;
    }
    lookup.SetFamily(family);
    lookup.SetFlags(flags);
    if (Trace())
        DebugOutput::Printf("NetTcpEndPoint::GetAddrInfo(port=%s, family=%d, flags=0x%x)\n", shown.Text(), family,
                            flags);
    if (lookup.Lookup(e))
        return true;

    // The resolver rejected an argument, so the second attempt drops AI_ALL and AI_V4MAPPED and
    // keeps the rest.
    if (lookup.LastError() == static_cast<int>(WSAEINVAL)) {
        flags = (parser.PrefixAllowsIPv6() ? 0 : AI_ADDRCONFIG) | (passive ? AI_PASSIVE : 0);
        lookup.SetFlags(flags);
        if (Trace())
            DebugOutput::Printf("%s NetTcpEndPoint::GetAddrInfo(port=%s, family=%d, flags=0x%x) [retry]\n", Side(),
                                shown.Text(), family, flags);
        // The failed attempt has left its error in e, which would otherwise outlive a retry that
        // succeeds.
        e->Clear();
        if (lookup.Lookup(e))
            return true;
    }

    // AI_ADDRCONFIG can hide a host whose family is not configured here, so the name is asked for
    // once more without it. The flags are those of the latest attempt, so this can follow either
    // of the two above.
    if (lookup.LastError() == static_cast<int>(WSAHOST_NOT_FOUND) && (flags & AI_ADDRCONFIG)) {
        flags &= ~AI_ADDRCONFIG;
        lookup.SetFlags(flags);
        if (Trace())
            DebugOutput::Printf("%s NetTcpEndPoint::GetAddrInfo(port=%s, family=%d, flags=0x%x) [retry-2]\n", Side(),
                                shown.Text(), family, flags);
        e->Clear();
        return lookup.Lookup(e);
    }
    return false;
}

// Tries a single record, the one PickRecord chooses, and returns an open descriptor or -1. When no
// record fits, e is left untouched; the other failures set it.
int NetTcpEndPoint::CreateSocket(int purpose, NetTcpTransport::AddrInfo& lookup, int family, bool fallback, Error* e)
{
    const addrinfo* a = PickRecord(lookup.Result(), family, fallback);
    if (!a)
        return -1;

    StrBuf where;
    NetUtils::AddressText(a->ai_family, a->ai_addr, 2, where);
    if (Trace())
        DebugOutput::Printf("%s NetTcpEndPoint try socket(%d, %d, %d, %s)\n", Side(), a->ai_family, a->ai_socktype,
                            a->ai_protocol, where.Text());

    SOCKET s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s == INVALID_SOCKET) {
        e->SetNetError("socket", "create");
        if (Trace()) {
            StrBuf text;
            StrUtil::ErrorText(text, WSAGetLastError());
            DebugOutput::Printf("%s NetTcpEndPoint socket(%d, %d, %d) failed, error = %s\n", Side(), a->ai_family,
                                a->ai_socktype, a->ai_protocol, text.Text());
        }
        return -1;
    }

    int fd = static_cast<int>(s);
    // Options come before bind or connect, because IPV6_V6ONLY cannot be changed once the socket
    // is bound and buffer sizes affect what a connection negotiates.
    SetupSocket(fd, a->ai_family, purpose, e);

    bool connecting = purpose == CONNECT;
    int length = static_cast<int>(a->ai_addrlen);
    int r = connecting ? connect(s, a->ai_addr, length) : bind(s, a->ai_addr, length);
    if (r == SOCKET_ERROR) {
        // Formatting the address may change the thread's last error, so the code is saved and put
        // back for the error report to pick up.
        int code = WSAGetLastError();
        StrBuf text;
        NetUtils::AddressText(a->ai_family, a->ai_addr, 2, text);
        WSASetLastError(code);
        if (a->ai_family == AF_INET6)
            e->SetNetErrorSecond(connecting ? "connect (IPv6)" : "bind (IPv6)", text.Text());
        else
            e->SetNetError(connecting ? "connect" : "bind", text.Text());
        closesocket(s);
        return -1;
    }
    return fd;
}

// Returns a descriptor that the caller must close or hand on, or -1. CONNECT connects it; LISTEN
// and CHECK only bind it.
int NetTcpEndPoint::BindOrConnect(int purpose, Error* e)
{
    StrBuf host(parser.Host());
    StrBuf port(parser.Port());
    if (purpose == CHECK) {
        // The check binds the host with a port of the system's choosing.
        port.Clear();
        if (!host.Length())
            host.Set(parser.HostPort());
    } else if (!parser.IsValid(e)) {
        return -1;
    }

    NetTcpTransport::AddrInfo lookup(host, port);
    if (!GetAddrInfo(purpose, lookup, e))
        return -1;

    // 0 takes the resolver's first record as it comes. Otherwise the prefix decides which family
    // goes first.
    int first = parser.UseResolverOrder() ? 0 : parser.TryIPv6First() ? AF_INET6 : AF_INET;
    int fd = CreateSocket(purpose, lookup, first, false, e);
    if (fd < 0) {
        // There is at most one more attempt, and it needs a prefix that permits the other family.
        // With IPv6 first and IPv4 allowed, a failed IPv6 attempt is followed by one for IPv4.
        if (parser.UseResolverOrder())
            fd = CreateSocket(purpose, lookup, 0, true, e);
        else if (first == AF_INET6 && parser.MayIPv4())
            fd = CreateSocket(purpose, lookup, AF_INET, false, e);
        else if (first == AF_INET && parser.MayIPv6())
            fd = CreateSocket(purpose, lookup, AF_INET6, false, e);
    }
    // An error from the first family no longer matters once the second has worked.
    if (fd >= 0)
        e->Clear();
    return fd;
}

void NetTcpEndPoint::SetupSocket(int fd, int family, int purpose, Error* e)
{
    if (Trace())
        DebugOutput::Printf("%s NetTcpEndPoint::SetupSocket(%d)\n", Side(), fd);
    NetUtils::SetupSocketSizes(fd, 0);
    if (purpose == LISTEN && family == AF_INET6) {
        // A dual-stack listener also takes IPv4 clients unless the prefix demands IPv6.
        int v6only = parser.MustIPv6() ? 1 : 0;
        if (Trace())
            DebugOutput::Printf("%s NetTcpEndPoint setsockopt(IPV6_V6ONLY, %d)\n", Side(), v6only);
        NetUtils::SetSockOpt("NetTcpEndPoint", fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof(v6only),
                             "IPV6_V6ONLY");
    }
    MoreSocketSetup(fd, purpose, e);
}

void NetTcpEndPoint::MoreSocketSetup(int fd, int, Error*)
{
    if (Trace())
        DebugOutput::Printf("%s NetTcpEndPoint::MoreSocketSetup(%d)\n", Side(), fd);
    ApplyNagle(fd);
    NetUtils::SetQuickAck(fd);
}

// The tunable is read for each socket as it is set up, so a changed value reaches new sockets
// only.
void NetTcpEndPoint::ApplyNagle(int fd) { SetNagle(fd, Tunables::Get(TUN_NET_NAGLE) ? 1 : 0); }

void NetTcpEndPoint::SetNagle(int fd, int mode)
{
    if (Trace())
        DebugOutput::Printf("%s NetTcpEndPoint::SetNagle(fd=%d, mode=%d)\n", Side(), fd, mode);
    NetUtils::SetNagle(fd, mode);
}

int NetTcpEndPoint::ApplyQuickAck(int fd) { return NetUtils::SetQuickAck(fd, Tunables::Get(TUN_NET_QUICKACK) != 0); }

int NetTcpEndPoint::SetQuickAck(int fd, bool enable) { return NetUtils::SetQuickAck(fd, enable); }

NetTransport* NetTcpEndPoint::Connect(Error* e)
{
    int fd = BindOrConnect(CONNECT, e);
    if (fd < 0) {
        // Added after the errors of the attempts, so e also names the address as the user gave it.
        e->Set(MsgNet::TcpConnectFailed) << parser.HostPort();
        return nullptr;
    }
    if (Trace())
        DebugOutput::Printf("%s NetTcpEndpoint connect on %d\n", Side(), fd);
    auto* t = new NetTcpTransport(fd, false);
    // The transport gets the parsed address as well, as it may be used apart from this endpoint.
    t->SetPortParser(parser);
    return t;
}

void NetTcpEndPoint::Listen(Error* e)
{
    listening = true;
    int backlog = Tunables::Get(TUN_NET_BACKLOG);
    socket = BindOrConnect(LISTEN, e);
    if (socket < 0) {
        e->Set(MsgNet::TcpListenFailed) << parser.HostPort();
        return;
    }
    if (listen(socket, backlog) == SOCKET_ERROR) {
        // The order matters: the system error is reported before other calls can replace it, and
        // the local address is copied while the socket is still open to be asked.
        e->SetNetError("listen", parser.Text().Text());
        StrBuf own(*GetAddress(2));
        closesocket(socket);
        socket = -1;
        e->Set(MsgNet::TcpListenFailed) << own;
        return;
    }
    if (Trace())
        DebugOutput::Printf("%s NetTcpEndPoint %s listening\n", Side(), GetAddress(2)->Text());
}

// Tests whether the host can be bound on this machine, without listening. Returns 0 when it can
// and a negative value otherwise; the trial socket is closed at once.
int NetTcpEndPoint::ListenCheck(Error* e)
{
    int fd = BindOrConnect(CHECK, e);
    if (fd < 0)
        return fd;
    return closesocket(fd);
}

int NetTcpEndPoint::Unlisten()
{
    if (socket < 0)
        return socket;
    int r = closesocket(socket);
    // Marks the socket as closed, so the destructor does not close the same descriptor again.
    socket = -1;
    return r;
}

// Waits for one client and returns its transport, which the caller owns. The listening socket
// stays open, so it can be called again for the next client.
NetTransport* NetTcpEndPoint::Accept(KeepAlive* keepAlive, Error* e)
{
    if (Trace())
        DebugOutput::Printf("%s NetTcpEndpoint accept on %d\n", Side(), socket);
    // With a keep-alive, the wait runs in steps of 500 ms so that it can be broken off between
    // them; a timeout returns 0 and goes round again. Without one, the loop is skipped and accept
    // itself blocks.
    while (keepAlive) {
        if (!keepAlive->IsAlive()) {
            e->Set(MsgNet::TcpRecvInterrupted);
            return nullptr;
        }
        WSAPOLLFD p = {static_cast<SOCKET>(socket), POLLIN, 0};
        int r = WSAPoll(&p, 1, 500);
        if (r > 0)
            break;
        if (r == SOCKET_ERROR) {
            e->SetSystemError("select", "accept");
            return nullptr;
        }
    }
    SOCKET s = accept(socket, nullptr, nullptr);
    if (s == INVALID_SOCKET) {
        e->SetNetError("accept", "socket");
        e->Set(MsgNet::TcpAcceptFailed);
        return nullptr;
    }
    int fd = static_cast<int>(s);
    SetupSocket(fd, SocketFamily(fd), LISTEN, e);
    auto* t = new NetTcpTransport(fd, true);
    t->SetPortParser(parser);
    return t;
}

// Compares the port of this endpoint with that of another address. Returns 0 when they agree and 1
// when they differ or either address cannot be worked out; lookup errors are dropped and show only
// as 1.
int NetTcpEndPoint::CheckPort(const char* address)
{
    NetPortParser other(address);
    Error ignored;
    if (!other.IsValid(&ignored))
        return 1;

    const StrPtr& host = parser.Host();
    StrPtr none;
    NetTcpTransport::AddrInfo lookup(host.Length() ? host : parser.Port(), host.Length() ? parser.Port() : none);
    if (!GetAddrInfo(CHECK, lookup, &ignored))
        return 1;

    const addrinfo* a;
    // Follows the family preference of BindOrConnect, so that the port comes from the record that
    // would be tried first.
    if (parser.UseResolverOrder()) {
        a = lookup.Result();
    } else {
        int family = parser.TryIPv6First() ? AF_INET6 : AF_INET;
        a = PickRecord(lookup.Result(), family, false);
        if (!a && family == AF_INET6 && parser.MayIPv4())
            a = PickRecord(lookup.Result(), AF_INET, false);
        else if (!a && family == AF_INET && parser.MayIPv6())
            a = PickRecord(lookup.Result(), AF_INET6, false);
    }
    if (!a)
        return 1;
    int port = NetUtils::PortOf(a->ai_addr);
    if (port == -1)
        return 1;
    // A resolved port of 0 fits any other. The other number is reduced to 16 bits first: 67202 %
    // 65536 is 1666, so it agrees with port 1666.
    return port != 0 && port != other.PortNum() % 65536 ? 1 : 0;
}
