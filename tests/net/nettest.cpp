/*
 * Gives the network tests tunables that are put back afterwards, error codes, elapsed times and
 * connected loopback pairs. MakeLoopback listens, learns the system-chosen port through
 * ListenPort, connects a client to it and only then accepts, so a single thread can play both
 * sides. Its gtest ASSERT macros return early on failure, which leaves the Loopback partly filled;
 * a caller has to check for that before using the transports.
 */
#include "nettest.h"

#include "net/netutils.h"
#include "platform/win32/winsock.h"
#include "support/base/tunables.h"

namespace nettest {

ScopedTunables::ScopedTunables(const char* set, const char* restore) : restore(restore) { Tunables::SetList(set); }

ScopedTunables::~ScopedTunables() { Tunables::SetList(restore.c_str()); }

int Code(const Error& e, int i)
{
    const ErrorId* id = e.GetId(i);
    return e.GetSeverity() != E_EMPTY && id ? id->UniqueCode() : -1;
}

int LastCode(const Error& e) { return Code(e, e.GetErrorCount() - 1); }

int64_t ElapsedMs(std::chrono::steady_clock::time_point since)
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now() - since).count();
}

bool HaveIPv6Loopback()
{
    SOCKET s = socket(AF_INET6, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET)
        return false;
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    // Setting the last of the 16 address bytes to 1 gives ::1. The port stays 0, so the system
    // picks a free one.
    a.sin6_addr.s6_addr[15] = 1;
    bool ok = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    closesocket(s);
    return ok;
}

int ListenPort(NetEndPoint* ep)
{
    sockaddr_storage a;
    int len = sizeof(a);
    if (getsockname(ep->GetFd(), reinterpret_cast<sockaddr*>(&a), &len))
        return -1;
    return NetUtils::PortOf(reinterpret_cast<sockaddr*>(&a));
}

void MakeLoopback(Loopback& l, const char* listenAddress, const char* connectHost, const char* connectPrefix)
{
    Error e;
    l.server.reset(NetEndPoint::Create(listenAddress, &e));
    ASSERT_TRUE(l.server);
    l.server->Listen(&e);
    ASSERT_FALSE(e.Test()) << "listen on " << listenAddress;
    l.port = ListenPort(l.server.get());
    ASSERT_GT(l.port, 0);

    // With connectPrefix "tcp46:", connectHost "localhost" and port 5000 this gives
    // "tcp46:localhost:5000".
    std::string target = std::string(connectPrefix) + connectHost + ":" + std::to_string(l.port);
    std::unique_ptr<NetEndPoint> client(NetEndPoint::Create(target.c_str(), &e));
    ASSERT_TRUE(client);
    l.client.reset(client->Connect(&e));
    ASSERT_TRUE(l.client) << "connect to " << target;
    ASSERT_FALSE(e.Test());

    // The connection is already queued, so this accept does not wait; the
    // keep-alive bounds it all the same.
    TestKeepAlive alive(10);
    l.accepted.reset(l.server->Accept(&alive, &e));
    ASSERT_TRUE(l.accepted);
    ASSERT_FALSE(e.Test());
}

}  // namespace nettest
