/*
 * Exercises the plain TCP endpoint and transport over loopback: address family choice, failure
 * messages, time limits, keep-alive polling, closing, recognition of TLS clients, and partial
 * writes. MakeLoopback supplies a listening server, a connected client and the accepted transport,
 * and bytes then pass between the last two. Most waits are judged by elapsed time with a lower and
 * an upper bound, loose enough for a busy machine. Tunables are changed through scoped objects
 * placed before the connection or call that reads them. Break objects must be detached before they
 * are destroyed, since the transport keeps using the pointer.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "net/tcpendpoint.h"
#include "net/tcptransport.h"
#include "nettest.h"
#include "net/msgs_net.h"
#include "platform/win32/winsock.h"
#include "testlib/testlib.h"

using nettest::ElapsedMs;
using nettest::LastCode;
using nettest::Loopback;
using nettest::MakeLoopback;
using nettest::TestKeepAlive;
using Clock = std::chrono::steady_clock;

namespace {

// The keep-alive times read back. The SDK's names (TCP_KEEPALIVE and
// TCP_KEEPINTVL of ws2ipdef.h, Windows 10 1709) are missing from older
// mingw-w64 headers.
#ifdef _WIN32
constexpr int kKeepIdle = 3;
constexpr int kKeepInterval = 17;
#else
// Elsewhere the system headers supply the option names, so both branches give the tests the same
// two constants.
constexpr int kKeepIdle = TCP_KEEPIDLE;
constexpr int kKeepInterval = TCP_KEEPINTVL;
#endif

// Receives exactly n bytes, failing the test on an error or an early end.
std::string ReceiveAll(NetTransport* t, int n)
{
    std::string got(n, '\0');
    int have = 0;
    Error e;
    // TCP may deliver any part of what was asked for, so the loop continues from the bytes already
    // held. For 5 bytes arriving as 2 and 3, the second call asks for 3 at offset 2.
    while (have < n) {
        int r = t->Receive(got.data() + have, n - have, &e);
        if (r <= 0) {
            ADD_FAILURE() << "receive ended after " << have << " bytes";
            break;
        }
        have += r;
    }
    // After an early end only the received bytes remain, so the caller's comparison shows how far
    // the stream got.
    got.resize(have);
    return got;
}

// Connects over the given addresses, passes a message each way and checks what both ends report
// about addresses and ports. The ipv6 flag selects the expected spelling, with brackets around an
// IPv6 address.
void ExchangeOver(const char* listen, const char* host, const char* prefix, bool ipv6)
{
    nettest::ScopedTunables t("net.maxwait=5", "net.maxwait=0");  // a stuck test fails instead of hanging
    Loopback l;
    MakeLoopback(l, listen, host, prefix);
    // A failed ASSERT inside MakeLoopback leaves only that function. Without this check the code
    // below would use null transports.
    if (testing::Test::HasFatalFailure())
        return;
    Error e;
    l.client->Send("hello", 5, &e);
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(ReceiveAll(l.accepted.get(), 5), "hello");
    l.accepted->Send("world!", 6, &e);
    EXPECT_EQ(ReceiveAll(l.client.get(), 6), "world!");

    EXPECT_TRUE(l.accepted->IsAccepted());
    EXPECT_FALSE(l.client->IsAccepted());
    EXPECT_TRUE(l.server->IsAccepted());
    EXPECT_EQ(l.client->IsSockIPv6(), ipv6);
    EXPECT_EQ(l.accepted->GetPortNum(), l.port);
    // The client's peer and the accepted transport's own address are the same endpoint seen from
    // both sides, so one string serves for both. Flag 2 asks for the port as well.
    std::string serverSide = std::string(ipv6 ? "[::1]" : "127.0.0.1") + ":" + std::to_string(l.port);
    EXPECT_EQ(l.client->GetPeerAddress(2)->Text(), serverSide);
    EXPECT_EQ(l.accepted->GetAddress(2)->Text(), serverSide);
    EXPECT_EQ(*l.server->GetAddress(2), serverSide.c_str());
    // The client's port is chosen by the system, so the expected peer address can be built only
    // after connecting.
    std::string clientPort = std::to_string(l.client->GetPortNum());
    EXPECT_EQ(l.accepted->GetPeerAddress(2)->Text(),
              std::string(ipv6 ? "[::1]" : "127.0.0.1") + ":" + clientPort);
    // Flag 4 reports the configured address instead of the socket's.
    EXPECT_EQ(*l.client->GetPeerAddress(4), host[0] == '[' ? std::string(host, 1, strlen(host) - 2).c_str() : host);
    EXPECT_GE(l.client->GetSendBuffering(), 1);
    EXPECT_GE(l.client->GetRecvBuffering(), 1);
}

// A connected pair over 127.0.0.1, made afresh for each test.
class NetTcpPair : public testing::Test {
protected:
    // Port 0 lets the system choose a free port, so tests do not collide with each other or with
    // other programs.
    void SetUp() override { MakeLoopback(l, "127.0.0.1:0", "127.0.0.1"); }
    Loopback l;
};

TEST(NetTcp, ExchangeOverIPv4Loopback) { ExchangeOver("127.0.0.1:0", "127.0.0.1", "", false); }

TEST(NetTcp, ExchangeOverIPv6Loopback)
{
    if (!nettest::HaveIPv6Loopback())
        GTEST_SKIP() << "this machine has no IPv6 loopback";
    ExchangeOver("[::1]:0", "[::1]", "", true);
}

TEST(NetTcp, Tcp46FallsBackToIPv6WithoutError)
{
    if (!nettest::HaveIPv6Loopback())
        GTEST_SKIP() << "this machine has no IPv6 loopback";
    // The IPv4 attempt finds no record of its family and records nothing.
    ExchangeOver("tcp6:[::1]:0", "[::1]", "tcp46:", true);
}

TEST(NetTcp, DualStackListenerTakesIPv4Clients)
{
    if (!nettest::HaveIPv6Loopback())
        GTEST_SKIP() << "this machine has no IPv6 loopback";
    nettest::ScopedTunables t("net.maxwait=5", "net.maxwait=0");
    Loopback l;
    // A v4-mapped loopback keeps the listener off every other interface.
    MakeLoopback(l, "tcp64:[::ffff:127.0.0.1]:0", "127.0.0.1", "");
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(l.accepted->IsSockIPv6());
    // The IPv6 socket sees its IPv4 client as a mapped address; the report must show the plain
    // IPv4 form, here without a port.
    EXPECT_EQ(l.accepted->GetPeerAddress(0)->Text(), std::string("127.0.0.1"));
}

TEST_F(NetTcpPair, FamilyOrderOfAttempts)
{
    std::string port = std::to_string(l.port);
    struct {
        const char* prefix;
        bool connects;
        // Counts the sockets tried, taken from the trace. A family without an address record is
        // passed over before a socket is made, so it adds nothing.
        int tries;
    } cases[] = {
        {"tcp64:", true, 1},  // the IPv6 attempt finds no record and records nothing
        {"tcp46:", true, 1},
        {"tcp4:", true, 1},
        {"tcp6:", false, 0},  // an IPv4 literal has no IPv6 record
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        std::string address = std::string(c.prefix) + "127.0.0.1:" + port;
        Error e;
        std::unique_ptr<NetEndPoint> ep(NetEndPoint::Create(address.c_str(), &e));
        // Installed after Create and before Connect, so the counts cover the connection attempt
        // alone.
        nettest::TraceCapture traces;
        std::unique_ptr<NetTransport> t(ep->Connect(&e));
        EXPECT_EQ(!!t, c.connects);
        EXPECT_EQ(e.Test(), !c.connects);
        EXPECT_EQ(traces.Count("NetTcpEndPoint try socket("), c.tries) << traces.lines;
        EXPECT_EQ(traces.Count("NetTcpEndPoint::GetAddrInfo(port=[127.0.0.1]:" + port), 1) << traces.lines;
        if (t) {
            // Takes this round's connection off the listener's queue; otherwise the next Accept
            // would return it in place of its own.
            std::unique_ptr<NetTransport> accepted(l.server->Accept(nullptr, &e));
            ASSERT_TRUE(accepted);
        }
    }

    // With net.rfc3484 a name without prefix takes the resolver's first record.
    nettest::ScopedTunables rfc("net.rfc3484=1", "net.rfc3484=0");
    Error e;
    std::unique_ptr<NetEndPoint> ep(NetEndPoint::Create(("localhost:" + port).c_str(), &e));
    EXPECT_TRUE(ep->GetPortParser().UseResolverOrder());
    std::unique_ptr<NetTransport> t(ep->Connect(&e));
    ASSERT_TRUE(t);
    EXPECT_FALSE(e.Test());
    std::unique_ptr<NetTransport> accepted(l.server->Accept(nullptr, &e));
    EXPECT_TRUE(accepted);
}

TEST(NetTcp, ConnectFailures)
{
    // A port nobody listens on: bind one, note it, close it.
    SOCKET fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    int len = sizeof(a);
    // The bind used port 0, so the structure is filled with the port the system picked. It is
    // still in network byte order, hence ntohs below.
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    closesocket(fd);
    std::string refused = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));

    struct {
        std::string address;
        // Number of entries in the error: the specific cause plus the general connect failure
        // added on top of it.
        int count;
        int first;  // unique code of the first entry, -1 for a system error entry
        std::string text;
    } cases[] = {
        {refused, 2, -1,
         "TCP connect to " + refused + " failed.\nconnect: " + refused + ": WSAECONNREFUSED, "},
        {"127.0.0.1:70000", 2, MsgNet::TcpPortOutOfRange.UniqueCode(),
         "TCP connect to 127.0.0.1:70000 failed.\nTCP port number 70000 is out of range."},
        {"127.0.0.1:-1", 2, MsgNet::TcpPortOutOfRange.UniqueCode(),
         "TCP connect to 127.0.0.1:-1 failed.\nTCP port number -1 is out of range."},
        {"a,b:1666", 2, MsgNet::PortNotValid.UniqueCode(),
         "TCP connect to a,b:1666 failed.\nTARNPORT for this server is not valid: a,b:1666."},
        {"127.0.0.1:nosuchservice", 2, MsgNet::AddrLookupFailed.UniqueCode(),
         "TCP connect to 127.0.0.1:nosuchservice failed.\n"},
        {"tcp:", 2, 7 * 1024 + 672,
         "TCP connect to  failed.\nThis network address 'tcp:' does not include a port name or number."},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.address);
        Error e;
        std::unique_ptr<NetEndPoint> ep(NetEndPoint::Create(c.address.c_str(), &e));
        EXPECT_EQ(ep->Connect(&e), nullptr);
        // The general failure is added last, so it has the highest index, yet the formatted text
        // shows it first.
        EXPECT_EQ(LastCode(e), MsgNet::TcpConnectFailed.UniqueCode());
        EXPECT_EQ(e.GetErrorCount(), c.count);
        // System errors have no message code of their own to compare, so for them only the
        // subsystem is checked.
        if (c.first == -1)
            EXPECT_EQ(e.GetId(0)->SubSystem(), 0);
        else
            EXPECT_EQ(nettest::Code(e, 0), c.first);
        // Only the beginning is compared, because the rest may hold wording from the system or the
        // resolver that differs between machines.
        EXPECT_EQ(nettest::ErrorText(e).substr(0, c.text.size()), c.text);
    }
}

TEST_F(NetTcpPair, ListenFailureAndListenCheck)
{
    std::string taken = "127.0.0.1:" + std::to_string(l.port);
    Error e;
    // The fixture's server still holds this port, so a second listener on it must fail and leave
    // no descriptor open.
    std::unique_ptr<NetEndPoint> again(NetEndPoint::Create(taken.c_str(), &e));
    again->Listen(&e);
    EXPECT_EQ(LastCode(e), MsgNet::TcpListenFailed.UniqueCode());
    EXPECT_EQ(again->GetFd(), -1);

    // The check binds the host with a port of the system's choosing.
    Error c;
    // Succeeds although the configured port is taken, which shows that the check does not bind
    // that port.
    EXPECT_EQ(again->ListenCheck(&c), 0);
    EXPECT_FALSE(c.Test());
    EXPECT_EQ(l.server->Unlisten(), 0);
    EXPECT_EQ(l.server->GetFd(), -1);
    // Nothing is left to close the second time, and the call says so with -1 instead of closing a
    // descriptor twice.
    EXPECT_EQ(l.server->Unlisten(), -1);
}

TEST(NetTcp, AcceptStopsWhenKeepAliveSaysSo)
{
    Error e;
    std::unique_ptr<NetEndPoint> ep(NetEndPoint::Create("127.0.0.1:0", &e));
    ep->Listen(&e);
    ASSERT_FALSE(e.Test());
    // With a count of 0 the first poll already says stop, so Accept must return well before a
    // usual half-second wait has passed.
    TestKeepAlive stop(0);
    auto t0 = Clock::now();
    EXPECT_EQ(ep->Accept(&stop, &e), nullptr);
    EXPECT_LT(ElapsedMs(t0), 500);
    EXPECT_EQ(LastCode(e), MsgNet::TcpRecvInterrupted.UniqueCode());

    // Alive for two polls: two waits of half a second, then the stop.
    Error e2;
    TestKeepAlive twice(2);
    t0 = Clock::now();
    EXPECT_EQ(ep->Accept(&twice, &e2), nullptr);
    // Two waits come to about 1000 ms; the bound of 900 leaves room for timers that fire slightly
    // early.
    EXPECT_GE(ElapsedMs(t0), 900);
    EXPECT_LT(ElapsedMs(t0), 3000);
    EXPECT_EQ(LastCode(e2), MsgNet::TcpRecvInterrupted.UniqueCode());
}

TEST_F(NetTcpPair, MaxWaitEndsASilentReceive)
{
    char buf[16];
    Error e;
    // The message gives whole seconds, so 200 ms divided by 1000 appears as 0.
    l.client->SetMaxWait(200);
    auto t0 = Clock::now();
    EXPECT_EQ(l.client->Receive(buf, sizeof(buf), &e), -1);
    EXPECT_GE(ElapsedMs(t0), 190);
    EXPECT_LT(ElapsedMs(t0), 2000);
    EXPECT_EQ(nettest::ErrorText(e), "TCP receive exceeded maximum configured duration of 0 seconds.");

    // With a keep-alive the waits follow its poll interval until maxWait has passed.
    Error e2;
    TestKeepAlive alive;
    l.client->SetBreak(&alive);
    // The poll interval is half a second, so 1000 ms takes two waits: one poll falls between them,
    // and the limit ends the call after the second.
    l.client->SetMaxWait(1000);
    t0 = Clock::now();
    EXPECT_EQ(l.client->Receive(buf, sizeof(buf), &e2), -1);
    EXPECT_GE(ElapsedMs(t0), 990);
    EXPECT_LT(ElapsedMs(t0), 3000);
    EXPECT_EQ(nettest::ErrorText(e2), "TCP receive exceeded maximum configured duration of 1 seconds.");
    EXPECT_EQ(alive.polls.load(), 1);  // after the first wait; the second ends the call
    l.client->SetBreak(nullptr);
}

TEST(NetTcp, MaxWaitBoundsASendToAPeerThatStoppedReading)
{
    // A small socket buffer makes the sender run out of room soon, since nothing reads on the
    // accepted side.
    nettest::ScopedTunables t("net.tcpsize=1024", "net.tcpsize=524288");
    Loopback l;
    MakeLoopback(l, "127.0.0.1:0", "127.0.0.1");
    if (HasFatalFailure())
        return;
    // 67108864 bytes are far more than both socket buffers take, yet still fit the int length that
    // Send expects.
    std::string big(64 << 20, 'x');
    Error e;
    l.client->SetMaxWait(300);
    auto t0 = Clock::now();
    l.client->Send(big.data(), static_cast<int>(big.size()), &e);
    EXPECT_LT(ElapsedMs(t0), 4000);
    EXPECT_EQ(nettest::ErrorText(e), "TCP send exceeded maximum configured duration of 0 seconds.");
}

TEST_F(NetTcpPair, MaxWaitFromTunableIn64Bits)
{
    auto* tcp = static_cast<NetTcpTransport*>(l.client.get());
    auto* other = static_cast<NetTcpTransport*>(l.accepted.get());
    {
        nettest::ScopedTunables t("net.maxwait=2147483647", "net.maxwait=0");
        // In milliseconds the largest 32-bit second count becomes 2147483647000, which an int
        // could not hold.
        EXPECT_EQ(tcp->GetMaxWait(), 2147483647000LL);
    }
    EXPECT_EQ(tcp->GetMaxWait(), 2147483647000LL);  // taken once, then kept
    // An explicit value replaces the one taken from the tunable, and 0 is a real setting here, not
    // a request to read the tunable again.
    tcp->SetMaxWait(0);
    EXPECT_EQ(tcp->GetMaxWait(), 0);
    nettest::ScopedTunables t("net.maxwait=3", "net.maxwait=0");
    // This transport has not been asked before, so it takes the tunable now in force: 3 seconds,
    // or 3000 ms.
    EXPECT_EQ(other->GetMaxWait(), 3000);
}

TEST_F(NetTcpPair, KeepAliveStopsAWait)
{
    char buf[16];

    // No maxWait: the wait goes on until the keep-alive says stop.
    TestKeepAlive twice(2);
    l.client->SetBreak(&twice);
    // Zero means no limit, which leaves the keep-alive as the only way out of the wait.
    l.client->SetMaxWait(0);
    Error e;
    auto t0 = Clock::now();
    EXPECT_EQ(l.client->Receive(buf, sizeof(buf), &e), -1);
    EXPECT_GE(ElapsedMs(t0), 900);
    EXPECT_LT(ElapsedMs(t0), 3000);
    EXPECT_EQ(LastCode(e), MsgNet::TcpRecvInterrupted.UniqueCode());

    // Polled after every wait, so data that is waiting does not keep it going.
    Error se;
    l.accepted->Send("data", 4, &se);
    TestKeepAlive stopped(0);
    l.client->SetBreak(&stopped);
    Error e2;
    // The four bytes have been sent, yet the call fails: a stop from the keep-alive wins over data
    // ready to be read.
    EXPECT_EQ(l.client->Receive(buf, sizeof(buf), &e2), -1);
    EXPECT_EQ(LastCode(e2), MsgNet::TcpRecvInterrupted.UniqueCode());
    // The keep-alive objects live in this function and the connection in the fixture, so the
    // pointer must be cleared before they go out of scope.
    l.client->SetBreak(nullptr);
}

TEST_F(NetTcpPair, PeerCloseEndsTheStream)
{
    Error e;
    l.client->Send("bye", 3, &e);
    l.client->Send("", 0, &e);  // nothing to do
    EXPECT_TRUE(l.accepted->IsAlive());
    auto t0 = Clock::now();
    l.client->Close();  // after a send: no wait for the peer
    EXPECT_LT(ElapsedMs(t0), 500);
    EXPECT_EQ(l.client->GetFd(), -1);
    // The bytes sent before the close are still delivered; the end of the stream follows behind
    // them.
    EXPECT_EQ(ReceiveAll(l.accepted.get(), 3), "bye");
    char buf[4];
    Error r;
    // An orderly close gives 0 without an error, which callers can tell from the -1 of a failed or
    // interrupted receive.
    EXPECT_EQ(l.accepted->Receive(buf, sizeof(buf), &r), 0);
    EXPECT_FALSE(r.Test());
    EXPECT_EQ(l.accepted->IsAlive(), 0);
    l.client->Close();  // closing twice is harmless
    // Nothing to send and four bytes of room to receive. On a closed transport the call must
    // return 0 at once and leave the error unset.
    NetIoPtrs io{nullptr, nullptr, buf, buf + 4};
    EXPECT_EQ(l.client->SendOrReceive(io, &r, &r), 0);
}

TEST(NetTcp, CloseAfterReceiveWaitsBoundedForThePeer)
{
    nettest::ScopedTunables t("net.maxclosewait=300", "net.maxclosewait=1000");
    Loopback l;
    MakeLoopback(l, "127.0.0.1:0", "127.0.0.1");
    if (HasFatalFailure())
        return;
    Error e;
    l.accepted->Send("x", 1, &e);
    // Having received last is what makes Close wait for the peer; after a send it returns at once.
    EXPECT_EQ(ReceiveAll(l.client.get(), 1), "x");
    // The server stays silent and open: the client waits net.maxclosewait, no longer.
    auto t0 = Clock::now();
    l.client->Close();
    // Slightly under the configured 300 ms, to allow for timer granularity.
    EXPECT_GE(ElapsedMs(t0), 280);
    EXPECT_LT(ElapsedMs(t0), 1500);

    // The accepting side never shuts down its sending direction itself.
    Loopback m;
    MakeLoopback(m, "127.0.0.1:0", "127.0.0.1");
    if (HasFatalFailure())
        return;
    m.accepted->Shutdown();
    // The client still sees a live connection, so the call on the accepted side sent no end of
    // stream.
    EXPECT_EQ(m.client->IsAlive(), 1);
    m.client->Shutdown();
    char buf[2];
    Error r;
    // From the connecting side the same call does end the stream, and the accepted side reads that
    // as 0.
    EXPECT_EQ(m.accepted->Receive(buf, sizeof(buf), &r), 0);
}

TEST_F(NetTcpPair, TlsHelloOnPlainPortIsRefused)
{
    Error e;
    const char hello[] = {0x16, 0x03, 0x01, 0x00, 0x05};
    l.client->Send(hello, sizeof(hello), &e);
    Error c;
    // The result 1 means the peer speaks TLS. The refusal closes the accepted socket itself, so
    // the caller must not go on using it.
    EXPECT_EQ(l.accepted->CheckSslMismatch(&c), 1);
    EXPECT_EQ(LastCode(c), MsgNet::SslMismatchNoSsl.UniqueCode());
    EXPECT_EQ(l.accepted->GetFd(), -1);

    // Plain bytes pass and stay to be read.
    Loopback m;
    MakeLoopback(m, "127.0.0.1:0", "127.0.0.1");
    if (HasFatalFailure())
        return;
    m.client->Send("abcd", 4, &e);
    Error c2;
    EXPECT_EQ(m.accepted->CheckSslMismatch(&c2), 2);
    EXPECT_FALSE(c2.Test());
    // The check only peeked, so the first real receive still gets all four bytes.
    EXPECT_EQ(ReceiveAll(m.accepted.get(), 4), "abcd");
}

TEST(NetTcp, RealTlsClientIsRefused)
{
    nettest::ScopedTunables t("net.maxwait=5", "net.maxwait=0");
    Error e;
    std::unique_ptr<NetEndPoint> ep(NetEndPoint::Create("127.0.0.1:0", &e));
    ep->Listen(&e);
    ASSERT_FALSE(e.Test());
    std::string port = std::to_string(nettest::ListenPort(ep.get()));
    testlib::ToolResult tool;
    // The tool runs until its handshake ends one way or the other, so it needs a thread while this
    // one accepts.
    std::thread client([&] {
        tool = testlib::RunTool("timeout 10 openssl s_client -connect 127.0.0.1:" + port + " 2>&1");
    });
    TestKeepAlive alive(20);  // at most ten seconds
    std::unique_ptr<NetTransport> accepted(ep->Accept(&alive, &e));
    ASSERT_TRUE(accepted);
    Error c;
    EXPECT_EQ(accepted->CheckSslMismatch(&c), 1);
    EXPECT_EQ(LastCode(c), MsgNet::SslMismatchNoSsl.UniqueCode());
    // Joined only after the check has refused the connection, since that refusal is what lets the
    // client finish; its status may be read from here on.
    client.join();
    EXPECT_NE(tool.status, 0);  // the client saw its handshake fail
}

TEST(NetTcp, BothDirectionsAtOnce)
{
    nettest::ScopedTunables t("net.maxwait=10", "net.maxwait=0");
    Loopback l;
    MakeLoopback(l, "127.0.0.1:0", "127.0.0.1");
    if (HasFatalFailure())
        return;
    // Each side sends 8 MB while receiving the other's: far more than the
    // socket buffers hold, so a side that only sent would deadlock.
    const int size = 8 << 20;
    // Drives one side to completion. Each call moves whatever is possible in either direction, and
    // the loop ends when both ranges are used up or either error is set.
    auto run = [size](NetTransport* t, char fill, std::string* got, bool* ok) {
        std::string out(size, fill);
        // Sized before io takes pointers into it; a later change of size would leave those
        // pointers dangling.
        got->assign(size, '\0');
        NetIoPtrs io{out.data(), out.data() + size, got->data(), got->data() + size};
        Error se, re;
        while ((io.sendBegin < io.sendEnd || io.recvPtr < io.recvEnd) && !se.Test() && !re.Test())
            t->SendOrReceive(io, &se, &re);
        *ok = !se.Test() && !re.Test();
    };
    std::string a, b;
    bool okA = false, okB = false;
    std::thread server([&] { run(l.accepted.get(), 's', &b, &okB); });
    run(l.client.get(), 'c', &a, &okA);
    // The thread writes b and okB through references, so neither may be read before this join.
    server.join();
    EXPECT_TRUE(okA);
    EXPECT_TRUE(okB);
    EXPECT_EQ(a, std::string(size, 's'));
    EXPECT_EQ(b, std::string(size, 'c'));
}

// A gather list: the small pieces at its head leave with the first write,
// a list longer than one write takes carries on in the next call, and a
// small send buffer cuts the large pieces at arbitrary bytes.
TEST(NetTcp, AGatherListLeavesInOrderAcrossPartialWrites)
{
    nettest::ScopedTunables t("net.maxwait=10", "net.maxwait=0");
    Loopback l;
    MakeLoopback(l, "127.0.0.1:0", "127.0.0.1");
    if (HasFatalFailure())
        return;
    int small = 4096;
    // Set on the connected socket so that the large pieces cannot leave in one write.
    ASSERT_EQ(setsockopt(l.client->GetFd(), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<char*>(&small), sizeof small), 0);
    std::vector<std::string> parts;
    for (int i = 0; i < 10; ++i)
        parts.push_back(std::string(size_t(i + 1), char('a' + i)));
    // Twelve pieces from 100000 to 187109 bytes, each with a pattern shifted by its index, so
    // pieces swapped or cut wrongly would not compare equal.
    for (int i = 0; i < 12; ++i) {
        std::string big(size_t(100000 + 7919 * i), '\0');
        for (size_t j = 0; j < big.size(); ++j)
            big[j] = char((j * 13 + size_t(i)) & 0xFF);
        parts.push_back(big);
    }
    // Holds pointers into the strings of parts, so it is filled only once parts is complete:
    // growing that vector could move the short strings.
    std::vector<NetIoPiece> rest;
    std::string all = parts[0];
    for (size_t i = 1; i < parts.size(); ++i) {
        rest.push_back({parts[i].data(), parts[i].data() + parts[i].size()});
        all += parts[i];
    }
    std::string got;
    // Reads at the same time as the send below, which would otherwise stall when the buffers fill.
    std::thread reader([&] { got = ReceiveAll(l.accepted.get(), int(all.size())); });
    NetIoPtrs io;
    // The first piece goes in the ordinary send range and the others in the rest list. Together
    // they make up the order in which the bytes must arrive.
    io.sendBegin = parts[0].data();
    io.sendEnd = parts[0].data() + parts[0].size();
    io.sendRest = rest.data();
    io.sendRestCount = int(rest.size());
    Error se, re;
    int calls = 0;
    ptrdiff_t firstCallPieces = 0;
    // Checking the current range is enough, because the transport refills it from the rest list;
    // it is empty only when no piece is left.
    while (io.sendBegin < io.sendEnd && !se.Test() && !re.Test()) {
        l.client->SendOrReceive(io, &se, &re);
        if (++calls == 1)
            firstCallPieces = io.sendRest - rest.data();
    }
    reader.join();
    EXPECT_FALSE(se.Test());
    EXPECT_EQ(io.sendRestCount, 0);
    // Nine small pieces stand at the head of the rest list, so reaching 10 means the first call
    // also got to a large one.
    EXPECT_GE(firstCallPieces, 10);
    // More than two calls proves that the send really was split and resumed, which is the case
    // under test.
    EXPECT_GT(calls, 2);
    EXPECT_TRUE(got == all) << got.size() << " of " << all.size();
}

TEST(NetTcp, KeepAliveValuesAndSocketSetup)
{
    nettest::ScopedTunables t("net.keepalive.idle=77,net.keepalive.interval=11,net.nagle=0",
                              "net.keepalive.idle=180,net.keepalive.interval=20,net.nagle=2");
    Loopback l;
    MakeLoopback(l, "127.0.0.1:0", "127.0.0.1");
    if (HasFatalFailure())
        return;
    int fd = l.client->GetFd();
    // Reads one integer option. The starting value -1 remains if the call fails, so a missing
    // option does not pass for a setting of 0.
    auto get = [fd](int level, int option) {
        int v = -1;
        int len = sizeof(v);
        getsockopt(fd, level, option, reinterpret_cast<char*>(&v), &len);
        return v;
    };
    EXPECT_EQ(get(SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(get(IPPROTO_TCP, kKeepIdle), 77);
    EXPECT_EQ(get(IPPROTO_TCP, kKeepInterval), 11);
    // Turning Nagle off means TCP_NODELAY is on; its value is only required to be nonzero, as
    // systems may report different numbers.
    EXPECT_NE(get(IPPROTO_TCP, TCP_NODELAY), 0);

    auto* tcp = static_cast<NetTcpTransport*>(l.client.get());
    // Two zeros are accepted and change nothing, while a zero or negative idle time with an
    // interval of 20 is refused. The idle time read afterwards is therefore still 77.
    EXPECT_TRUE(tcp->SetKeepAliveValues(fd, 0, 0));
    EXPECT_FALSE(tcp->SetKeepAliveValues(fd, 0, 20));
    EXPECT_FALSE(tcp->SetKeepAliveValues(fd, -1, 20));
    EXPECT_EQ(get(IPPROTO_TCP, kKeepIdle), 77);
    EXPECT_TRUE(tcp->SetKeepAliveValues(fd, 30, 5));
    EXPECT_EQ(get(IPPROTO_TCP, kKeepIdle), 30);

    nettest::ScopedTunables off("net.keepalive.disable=1", "net.keepalive.disable=0");
    // Setup can be repeated on a connected socket; it reads the tunables again and must switch the
    // option off, not just skip switching it on.
    l.client->SetupSocket();
    EXPECT_EQ(get(SOL_SOCKET, SO_KEEPALIVE), 0);
}

}  // namespace
