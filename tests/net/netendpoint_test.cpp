/*
 * Exercises the transport base operations and the endpoint factory with in-memory data and
 * unconnected endpoints. The SendOrReceive and SSL peek tests read the queued input, recorded
 * output and call counts of a scripted transport directly. The endpoint tests go through
 * NetEndPoint::Create, which picks a maker from a shared table by address family. A test that
 * changes the table keeps the maker SetMaker returns and puts it back at the end, since later
 * tests use the same table.
 */
#include "net/netendpoint.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "net/tcpendpoint.h"
#include "net/tcptransport.h"
#include "nettest.h"
#include "net/msgs_net.h"

namespace {

// A transport over fixed bytes, counting the calls the base operations make.
class ScriptedTransport : public NetTransport {
public:
    int IsAlive() override { return 1; }
    const StrPtr* GetAddress(int) override { return &unknown; }
    const StrPtr* GetPeerAddress(int) override { return &unknown; }
    bool IsAccepted() override { return false; }
    // The call is counted before the failure check, so a refused send still shows in `sends`,
    // while `sent` holds only accepted bytes.
    void Send(const char* data, int length, Error* e) override
    {
        ++sends;
        if (failSend)
            e->Set(MsgNet::TcpSendFailed);
        else
            sent.append(data, length);
    }
    // Hands out at most `length` bytes and removes them, so "xy" with room for 8 gives 2 and the
    // next call gives 0. An empty queue sets no error.
    int Receive(char* buffer, int length, Error*) override
    {
        ++receives;
        int n = std::min<int>(length, static_cast<int>(incoming.size()));
        std::memcpy(buffer, incoming.data(), n);
        incoming.erase(0, n);
        return n;
    }
    void Close() override {}
    void SetBreak(KeepAlive*) override {}
    int GetSendBuffering() override { return 2048; }
    int GetRecvBuffering() override { return 2048; }
    int Peek(int, char* buffer, int length) override
    {
        int n = std::min<int>(length, static_cast<int>(incoming.size()));
        std::memcpy(buffer, incoming.data(), n);
        return n;
    }

    StrBuf unknown{"unknown"};
    std::string incoming, sent;
    bool failSend = false;
    int sends = 0, receives = 0;
};

TEST(NetTransport, BaseSendOrReceive)
{
    ScriptedTransport t;
    Error se, re;
    NetIoPtrs io;
    EXPECT_EQ(t.SendOrReceive(io, &se, &re), 0);
    EXPECT_EQ(t.sends + t.receives, 0);

    // Bytes to send go first, and alone.
    const char out[] = "abc";
    char room[8];
    t.incoming = "xy";
    io = {out, out + 3, room, room + sizeof(room)};
    EXPECT_EQ(t.SendOrReceive(io, &se, &re), 1);
    EXPECT_EQ(t.sent, "abc");
    EXPECT_EQ(io.sendBegin, io.sendEnd);
    EXPECT_EQ(io.recvPtr, room);
    EXPECT_EQ(t.SendOrReceive(io, &se, &re), 1);
    EXPECT_EQ(io.recvPtr, room + 2);
    EXPECT_EQ(std::string(room, 2), "xy");
    EXPECT_EQ(t.SendOrReceive(io, &se, &re), 0);  // nothing more arrives

    // A failed send still receives.
    ScriptedTransport f;
    f.failSend = true;
    f.incoming = "z";
    io = {out, out + 3, room, room + sizeof(room)};
    // The result is 1 because the receive made progress; sendBegin stays at the start, so the
    // three unsent bytes are not lost.
    EXPECT_EQ(f.SendOrReceive(io, &se, &re), 1);
    EXPECT_TRUE(se.Test());
    EXPECT_EQ(io.sendBegin, out);
    EXPECT_EQ(io.recvPtr, room + 1);

    // A set receive error stops receiving.
    Error se2, re2;
    re2.Set(MsgNet::TcpRecvFailed);
    f.incoming = "z";
    io = {nullptr, nullptr, room, room + sizeof(room)};
    EXPECT_EQ(f.SendOrReceive(io, &se2, &re2), 0);
    EXPECT_EQ(f.incoming, "z");
}

TEST(NetTransport, PeekSslSignature)
{
    // Results are 1 for a signature, 2 for other data and 0 while fewer than three bytes are there
    // to judge. Explicit lengths keep the zero bytes, which would otherwise end the strings early.
    struct {
        std::string bytes;
        int result;
    } cases[] = {
        {std::string("\x16\x03\x01", 3), 1}, {std::string("\x16\x03\x04\x00", 4), 1},
        {std::string("\x16\x03\x05", 3), 2}, {std::string("\x16\x02\x01", 3), 2},
        {std::string("\x16\x03\x00", 3), 2}, {"GET", 2},
        {std::string("\x16\x03", 2), 0},     {"", 0},
    };
    for (auto& c : cases) {
        ScriptedTransport t;
        t.incoming = c.bytes;
        EXPECT_EQ(NetTcpTransport::PeekSslSignature(&t, 0), c.result) << testing::PrintToString(c.bytes);
        EXPECT_EQ(t.incoming, c.bytes);  // peeking takes nothing
    }
}

class MarkedEndPoint : public NetTcpEndPoint {
public:
    MarkedEndPoint(int kind, Error* e) : NetTcpEndPoint(e), kind(kind) {}
    int IsStdio() override { return kind == NEK_STDIO; }
    int IsSsl() override { return kind == NEK_SSL; }
    int kind;
};

NetEndPoint* MakeSsl(const NetPortParser&, Error* e) { return new MarkedEndPoint(NEK_SSL, e); }
// Serves both jsh and rsh addresses, since they share the NEK_STDIO slot; as with MakeSsl, the
// caller owns the new object.
NetEndPoint* MakeStdio(const NetPortParser& p, Error* e)
{
    EXPECT_TRUE(p.IsJsh() || p.IsRsh());
    return new MarkedEndPoint(NEK_STDIO, e);
}

TEST(NetEndPoint, CreateChoosesTheFamily)
{
    NetEndPointMaker oldSsl = NetEndPoint::SetMaker(NEK_SSL, &MakeSsl);
    NetEndPointMaker oldStdio = NetEndPoint::SetMaker(NEK_STDIO, &MakeStdio);
    // The unknown prefix tcp7 ends up at the plain TCP endpoint instead of failing. Prefixes match
    // in either case, while Text() keeps the spelling given.
    struct {
        const char* address;
        int stdio, ssl;
    } cases[] = {
        {"1666", 0, 0}, {"tcp7:h:1", 0, 0}, {"tcp64:h:1", 0, 0}, {"ssl46:h:1", 0, 1},
        {"SSL:h:1", 0, 1}, {"RSH:cmd", 1, 0}, {"jsh", 1, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.address);
        Error e;
        std::unique_ptr<NetEndPoint> p(NetEndPoint::Create(c.address, &e));
        ASSERT_TRUE(p);
        EXPECT_FALSE(e.Test());
        EXPECT_EQ(p->IsStdio(), c.stdio);
        EXPECT_EQ(p->IsSsl(), c.ssl);
        EXPECT_EQ(p->GetPortParser().Text(), c.address);
    }
    NetEndPoint::SetMaker(NEK_SSL, oldSsl);
    NetEndPoint::SetMaker(NEK_STDIO, oldStdio);
}

TEST(NetEndPoint, EmptySlotRefusesTheAddress)
{
    // With no maker in the slot, Create must return null and give the reason in the Error.
    NetEndPointMaker old = NetEndPoint::SetMaker(NEK_SSL, nullptr);
    Error e;
    EXPECT_EQ(NetEndPoint::Create("ssl:h:1666", &e), nullptr);
    EXPECT_EQ(nettest::LastCode(e), MsgNet::PortNotValid.UniqueCode());
    NetEndPoint::SetMaker(NEK_SSL, old);
}

TEST(NetTcpEndPoint, PrintableHostAndHost)
{
    // The printable form puts an IPv6 host in one pair of brackets, zone included, even when the
    // address had two pairs.
    struct {
        const char* address;
        const char* printable;
    } cases[] = {
        {"[::1]:1666", "[::1]"}, {"tcp6:[fe80::1%eth0]:1", "[fe80::1%eth0]"}, {"myhost:1666", "myhost"},
        {"1666", ""},            {"[[::1]]:1", "[::1]"},
    };
    for (auto& c : cases) {
        Error e;
        std::unique_ptr<NetEndPoint> p(NetEndPoint::Create(c.address, &e));
        EXPECT_EQ(p->GetPrintableHost(), c.printable) << c.address;
        EXPECT_EQ(*p->GetHost(), p->GetPortParser().Host());
        EXPECT_EQ(p->GetFd(), -1);
        EXPECT_EQ(*p->GetAddress(2), "unknown");
    }
}

// CheckPort returns 0 when the given address has this endpoint's port and 1 otherwise. The host
// plays no part, and 67202 - 65536 = 1666 matches. The invalid a,b:1666 gives 1 although its port
// is the same, and so does an address without a port.
TEST(NetTcpEndPoint, CheckPort)
{
    Error e;
    std::unique_ptr<NetEndPoint> p(NetEndPoint::Create("127.0.0.1:1666", &e));
    EXPECT_EQ(p->CheckPort("1666"), 0);
    EXPECT_EQ(p->CheckPort("otherhost:1666"), 0);
    EXPECT_EQ(p->CheckPort("1667"), 1);
    EXPECT_EQ(p->CheckPort("67202"), 0);  // taken modulo 65536
    EXPECT_EQ(p->CheckPort("a,b:1666"), 1);
    EXPECT_EQ(p->CheckPort("[::1]"), 1);
}

}  // namespace
