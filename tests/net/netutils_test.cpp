/*
 * Checks how NetUtils formats addresses and MAC bytes, reads ports, sets socket options and lists
 * adapters. The formatting tests build a sockaddr_storage with V4 or V6 and compare the resulting
 * text. The SocketOptions tests each get a new TCP socket from the fixture and read an option back
 * with GetInt after NetUtils has changed it, so they observe the system's state and not only
 * return values.
 */
#include "net/netutils.h"

#include <gtest/gtest.h>

#include "nettest.h"
#include "platform/win32/winsock.h"

namespace {

sockaddr_storage V4(const char* text, int port)
{
    sockaddr_storage s{};
    auto* a = reinterpret_cast<sockaddr_in*>(&s);
    a->sin_family = AF_INET;
    a->sin_port = htons(port);
    inet_pton(AF_INET, text, &a->sin_addr);
    return s;
}

sockaddr_storage V6(const char* text, int port)
{
    sockaddr_storage s{};
    auto* a = reinterpret_cast<sockaddr_in6*>(&s);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(port);
    inet_pton(AF_INET6, text, &a->sin6_addr);
    return s;
}

std::string Text(const sockaddr_storage& s, int flags, int family = -1)
{
    // The buffer starts with other text, so an AddressText that appended instead of replacing
    // would fail each comparison.
    StrBuf out("stale");
    NetUtils::AddressText(family == -1 ? s.ss_family : family, reinterpret_cast<const sockaddr*>(&s), flags, out);
    return std::string(out.Text(), out.Length());
}

TEST(NetUtils, AddressText)
{
    // In the flags, 2 adds the port and 1 asks for the host name; 3 does both.
    EXPECT_EQ(Text(V4("127.0.0.1", 1666), 2), "127.0.0.1:1666");
    EXPECT_EQ(Text(V4("127.0.0.1", 1666), 0), "127.0.0.1");
    EXPECT_EQ(Text(V6("::1", 1666), 2), "[::1]:1666");
    // An IPv4 address mapped into IPv6 is expected in plain IPv4 form, and without brackets when
    // the port follows.
    EXPECT_EQ(Text(V6("::ffff:10.1.2.3", 5), 0), "10.1.2.3");
    EXPECT_EQ(Text(V6("::ffff:10.1.2.3", 5), 2), "10.1.2.3:5");
    // The wildcard is printed without asking the resolver.
    EXPECT_EQ(Text(V4("0.0.0.0", 7), 3), "0.0.0.0:7");
    EXPECT_EQ(Text(V6("::", 7), 3), "[::]:7");
    sockaddr_storage unix{};
    unix.ss_family = AF_UNIX;
    EXPECT_EQ(Text(unix, 0), "unknown");
    EXPECT_EQ(Text(unix, 2), "unknown");
}

TEST(NetUtils, AddressTextWithNameAgreesWithResolver)
{
    sockaddr_storage s = V4("127.0.0.1", 1);
    char name[1025];
    ASSERT_EQ(getnameinfo(reinterpret_cast<sockaddr*>(&s), sizeof(sockaddr_in), name, sizeof(name), nullptr, 0, 0), 0);
    EXPECT_EQ(Text(s, 1), name);
    EXPECT_EQ(Text(s, 3), std::string(name) + ":1");
}

TEST(NetUtils, PortRawTextAndNtop)
{
    // 65535 is the highest port. Passed through a signed 16-bit value it would become -1, the
    // result expected below for a family without a port.
    sockaddr_storage s4 = V4("10.0.0.1", 65535), s6 = V6("fe80::1", 80);
    EXPECT_EQ(NetUtils::PortOf(reinterpret_cast<sockaddr*>(&s4)), 65535);
    EXPECT_EQ(NetUtils::PortOf(reinterpret_cast<sockaddr*>(&s6)), 80);
    EXPECT_TRUE(NetUtils::IsIPv6Address(reinterpret_cast<sockaddr*>(&s6)));
    sockaddr_storage other{};
    other.ss_family = AF_UNIX;
    EXPECT_EQ(NetUtils::PortOf(reinterpret_cast<sockaddr*>(&other)), -1);

    StrBuf out;
    NetUtils::RawAddressText(&reinterpret_cast<sockaddr_in*>(&s4)->sin_addr, false, out);
    EXPECT_EQ(out, "10.0.0.1");
    NetUtils::RawAddressText(&reinterpret_cast<sockaddr_in6*>(&s6)->sin6_addr, true, out);
    EXPECT_EQ(out, "fe80::1");

    char buf[65];
    // Clearing the last error ensures that the code checked below was set by this InetNtop call.
    WSASetLastError(0);
    EXPECT_EQ(NetUtils::InetNtop(AF_UNIX, buf, buf, sizeof(buf)), nullptr);
    EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAEAFNOSUPPORT));
}

TEST(NetUtils, MacText)
{
    // The bytes 0x00, 0x0b and 0x01 need a leading zero, while 0x1a, 0xff and 0xc0 show the
    // upper-case digits.
    const unsigned char mac[6] = {0x00, 0x1a, 0xff, 0x0b, 0xc0, 0x01};
    StrBuf out;
    NetUtils::MacText(mac, out);
    EXPECT_EQ(out, "00:1A:FF:0B:C0:01");
}

// Winsock may fill less than an int: Wine gives TCP_NODELAY as one byte.
int GetInt(int fd, int level, int option)
{
    // Bytes that a shorter answer doesn't write must read as 0, or the comparisons would see
    // leftovers from the stack.
    int v = 0;
    int len = sizeof(v);
    EXPECT_EQ(getsockopt(fd, level, option, reinterpret_cast<char*>(&v), &len), 0);
    EXPECT_LE(len, static_cast<int>(sizeof(v)));
    return v;
}

class SocketOptions : public testing::Test {
protected:
    // Windows makes no socket before Winsock is started.
    void SetUp() override
    {
        ASSERT_EQ(NetUtils::InitWinsock(), 0);
        fd = static_cast<int>(socket(AF_INET, SOCK_STREAM, 0));
        ASSERT_GE(fd, 0);
    }
    void TearDown() override
    {
        // The socket has to be closed while Winsock is still started, so the cleanup comes second.
        closesocket(fd);
        NetUtils::CleanupWinsock();
    }
    int fd = -1;
};

TEST_F(SocketOptions, NagleModes)
{
    NetUtils::SetNagle(fd, 0);
    EXPECT_NE(GetInt(fd, IPPROTO_TCP, TCP_NODELAY), 0);
    NetUtils::SetNagle(fd, 1);
    EXPECT_EQ(GetInt(fd, IPPROTO_TCP, TCP_NODELAY), 0);
    // Mode 0 turns TCP_NODELAY on again. Without it the 0 expected after mode 2 could be left over
    // from mode 1.
    NetUtils::SetNagle(fd, 0);
    NetUtils::SetNagle(fd, 2);
    EXPECT_EQ(GetInt(fd, IPPROTO_TCP, TCP_NODELAY), 0);
}

TEST_F(SocketOptions, QuickAckAndFailedOption)
{
    // The effect of the acknowledgement frequency is the stand-in's test.
    EXPECT_EQ(NetUtils::SetQuickAck(fd, true), 0);
    int v = 1;
    EXPECT_LT(NetUtils::SetSockOpt("test", -1, SOL_SOCKET, SO_KEEPALIVE, &v, sizeof(v), "SO_KEEPALIVE"), 0);
    EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAENOTSOCK));
}

TEST_F(SocketOptions, SocketSizesOnlyRise)
{
    // Default buffer sizes vary between systems, so the blocks below compare with the values of
    // this new socket.
    int snd = GetInt(fd, SOL_SOCKET, SO_SNDBUF);
    int rcv = GetInt(fd, SOL_SOCKET, SO_RCVBUF);
    {
        // A request below the current sizes changes nothing.
        nettest::ScopedTunables t("net.tcpsize=1024,net.autotune=0", "net.tcpsize=524288,net.autotune=1");
        NetUtils::SetupSocketSizes(fd, 0);
        EXPECT_EQ(GetInt(fd, SOL_SOCKET, SO_SNDBUF), snd);
        EXPECT_EQ(GetInt(fd, SOL_SOCKET, SO_RCVBUF), rcv);
    }
    {
        // Auto-tuning leaves the receive buffer to the system.
        nettest::ScopedTunables t("net.tcpsize=4194304", "net.tcpsize=524288");
        // The send buffer stays raised on this socket, so the next block can compare only the
        // receive buffer with its starting value.
        NetUtils::SetupSocketSizes(fd, 0);
        EXPECT_GT(GetInt(fd, SOL_SOCKET, SO_SNDBUF), snd);
        EXPECT_EQ(GetInt(fd, SOL_SOCKET, SO_RCVBUF), rcv);
    }
    {
        nettest::ScopedTunables t("net.tcpsize=4194304,net.autotune=0", "net.tcpsize=524288,net.autotune=1");
        NetUtils::SetupSocketSizes(fd, 0);
        EXPECT_GT(GetInt(fd, SOL_SOCKET, SO_RCVBUF), rcv);
    }
}

TEST(NetUtils, SystemAdapterListHasLoopbackOnlyAsNonEthernet)
{
    std::vector<NetAdapter> adapters;
    ASSERT_TRUE(NetUtils::SystemAdapters(adapters));
    // Every machine has a loopback interface with 127.0.0.1, and it is never Ethernet.
    bool sawLoopback = false;
    for (const NetAdapter& a : adapters) {
        for (const sockaddr_storage& s : a.unicast) {
            if (s.ss_family == AF_INET &&
                reinterpret_cast<const sockaddr_in*>(&s)->sin_addr.s_addr == htonl(INADDR_LOOPBACK)) {
                sawLoopback = true;
                EXPECT_NE(a.type, NetAdapter::ETHERNET);
            }
        }
    }
    // Without this check an empty adapter list would pass, because the loop would test nothing.
    EXPECT_TRUE(sawLoopback);
}

}  // namespace
