/*
 * Runs address strings through NetPortParser and checks how they split into transport, host, port
 * and zone, and which IP families each form allows. The parser reports two kinds, numbered 0 to
 * 12: the written one comes from the prefix, and the effective one can narrow it when the host is
 * an address literal. The later tests cover the literal checks in NetUtils and hosts given as MAC
 * addresses, which are looked up through a replaceable adapter lister that a fixture swaps for a
 * fixed list.
 */
#include "net/netportparser.h"

#include <gtest/gtest.h>

#include <cstring>

#include "net/netutils.h"
#include "nettest.h"
#include "support/base/error.h"
#include "net/msgs_net.h"
#include "net/msgs_server.h"

namespace {

struct ParseCase {
    const char* text;
    const char* transport;
    const char* host;
    const char* port;
    const char* hostPort;
    const char* zone;
    bool separator;
    int written;
    int effective;
};

const ParseCase parseCases[] = {
    {"1666", "", "", "1666", "1666", "", false, 0, 0},
    {"myhost:1666", "", "myhost", "1666", "myhost:1666", "", true, 0, 0},
    {"TCP:myhost:1666", "tcp", "myhost", "1666", "myhost:1666", "", true, 3, 3},
    {"ssl:10.0.0.1:1666", "ssl4", "10.0.0.1", "1666", "10.0.0.1:1666", "", true, 8, 9},
    {"tcp:127.0.0.1:1666", "tcp4", "127.0.0.1", "1666", "127.0.0.1:1666", "", true, 3, 4},
    {"[fe80::1%eth0]:1666", "tcp6", "fe80::1%eth0", "1666", "[fe80::1%eth0]:1666", "%eth0", true, 0, 5},
    {"ssl:[::1]:1666", "ssl6", "::1", "1666", "[::1]:1666", "", true, 8, 10},
    {"tcp64:[::1]:1666", "tcp64", "::1", "1666", "[::1]:1666", "", true, 7, 7},
    {"::1", "", ":", "1", "::1", "", true, 0, 0},
    {"[::1]", "tcp6", "::1", "", "[::1]", "", false, 0, 5},
    {"myhost:", "", "myhost", "", "myhost:", "", true, 0, 0},
    {"tcp:", "tcp", "", "", "", "", false, 3, 3},
    {"tcp7:myhost:1666", "", "tcp7:myhost", "1666", "tcp7:myhost:1666", "", true, 0, 0},
    {"rsh:cmd -p x:y", "rsh", "cmd -p x:y", "", "cmd -p x:y", "", false, 2, 2},
    {"JSH:cmd", "jsh", "cmd", "", "cmd", "", false, 1, 1},
    {"jsh", "jsh", "jsh", "", "jsh", "", false, 1, 1},
    {"JSH", "", "", "JSH", "JSH", "", false, 0, 0},
    {"127.0.0.1", "", "", "127.0.0.1", "127.0.0.1", "", false, 0, 0},
    {"Ssl46:host:1666", "ssl46", "host", "1666", "host:1666", "", true, 11, 11},
    {"tcp4:[::1]:1666", "tcp4", "::1", "1666", "[::1]:1666", "", true, 4, 4},
    {"ssl64:h:http", "ssl64", "h", "http", "h:http", "", true, 12, 12},
    {"[a]b]:7", "", "a]b", "7", "[a]b]:7", "", true, 0, 0},
};

TEST(NetPortParser, SplitsAddresses)
{
    for (const ParseCase& c : parseCases) {
        SCOPED_TRACE(c.text);
        NetPortParser p(c.text);
        EXPECT_EQ(p.Text(), c.text);
        EXPECT_EQ(p.Transport(), c.transport);
        EXPECT_EQ(p.Host(), c.host);
        EXPECT_EQ(p.Port(), c.port);
        EXPECT_EQ(p.HostPort(), c.hostPort);
        EXPECT_EQ(p.Zone(), c.zone);
        EXPECT_EQ(p.HasPortSeparator(), c.separator);
        EXPECT_EQ(p.Written().kind, c.written);
        EXPECT_EQ(p.Effective().kind, c.effective);
    }
}

TEST(NetPortParser, IsValidAndItsMessages)
{
    // The separator counts, not the port: "myhost:" passes, "[::1]" and "tcp:" do not. A comma is
    // refused in a host but not in an rsh command. LastCode gives -1 for an Error that was not
    // set, so one field serves both checks.
    struct {
        const char* text;
        int code;  // -1: valid
    } cases[] = {
        {"1666", -1},
        {"myhost:", -1},
        {"rsh:a,b:1666", -1},
        {"jsh", -1},
        {"[::1]", MsgServer::AddressNoPort.UniqueCode()},
        {"tcp:", MsgServer::AddressNoPort.UniqueCode()},
        {"a,b:1666", MsgNet::PortNotValid.UniqueCode()},
        {"ssl:a,b:1666", MsgNet::PortNotValid.UniqueCode()},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        Error e;
        NetPortParser p(c.text);
        EXPECT_EQ(p.IsValid(&e), c.code == -1);
        EXPECT_EQ(nettest::LastCode(e), c.code);
    }
    Error e;
    NetPortParser("a,b:1").IsValid(&e);
    EXPECT_TRUE(e.IsFatal());
    Error e2;
    NetPortParser("tcp:").IsValid(&e2);
    EXPECT_EQ(e2.GetSeverity(), E_FAILED);
}

// The match ignores case and must cover the whole length given: tcp466 does not fall back to tcp46
// or tcp. No match yields kind 0 with an empty name.
TEST(NetPortParser, FindPrefix)
{
    EXPECT_EQ(NetPortParser::FindPrefix("SSL64:x", 5).kind, 12);
    EXPECT_EQ(NetPortParser::FindPrefix("tcp", 3).kind, 3);
    EXPECT_EQ(NetPortParser::FindPrefix("tcp4", 3).kind, 3);  // only the first `length` characters count
    EXPECT_EQ(NetPortParser::FindPrefix("tc", 2).kind, 0);
    EXPECT_EQ(NetPortParser::FindPrefix("tcp466", 6).kind, 0);
    EXPECT_EQ(NetPortParser::FindPrefix("tcp7", 4).kind, 0);
    EXPECT_STREQ(NetPortParser::FindPrefix("xyz", 3).name, "");
}

// Bit per kind 0..12.
constexpr unsigned Kinds(std::initializer_list<int> ks)
{
    unsigned m = 0;
    for (int k : ks)
        m |= 1u << k;
    return m;
}

TEST(NetPortParser, FamilyPredicatesByKind)
{
    // The position in this array is the kind number, so the order must follow the parser's own
    // numbering.
    const char* prefixes[] = {"", "jsh:", "rsh:", "tcp:", "tcp4:", "tcp6:", "tcp46:",
                              "tcp64:", "ssl:", "ssl4:", "ssl6:", "ssl46:", "ssl64:"};
    for (int rfc = 0; rfc <= 1; ++rfc) {
        nettest::ScopedTunables t(rfc ? "net.rfc3484=1" : "net.rfc3484=0", "net.rfc3484=0");
        // Kinds 0, 3 and 8 name no IP version, so the tunable decides for them: off, they prefer
        // IPv4; on, they may use IPv6 and follow the resolver's order. The other kinds answer the
        // same in both passes.
        unsigned unnamed = Kinds({0, 3, 8});
        unsigned mayIPv6 = Kinds({5, 6, 7, 10, 11, 12}) | (rfc ? unnamed : 0);
        unsigned preferIPv4 = Kinds({4, 9}) | (rfc ? 0 : unnamed);
        unsigned resolver = rfc ? unnamed : 0;
        for (int k = 0; k <= 12; ++k) {
            SCOPED_TRACE(testing::Message() << "kind " << k << " rfc3484 " << rfc);
            std::string text = std::string(prefixes[k]) + "host:1666";
            NetPortParser p(text.c_str());
            ASSERT_EQ(p.Effective().kind, k);
            unsigned bit = 1u << k;
            EXPECT_EQ(p.IsJsh(), k == 1);
            EXPECT_EQ(p.IsRsh(), k == 2);
            EXPECT_EQ(p.IsSsl(), k >= 8);
            EXPECT_EQ(p.MayIPv4(), !(Kinds({1, 2, 5, 10}) & bit));
            EXPECT_EQ(p.MayIPv6(), !!(mayIPv6 & bit));
            EXPECT_EQ(p.PreferIPv4(), !!(preferIPv4 & bit));
            EXPECT_EQ(p.MustIPv6(), !!(Kinds({5, 10}) & bit));
            EXPECT_EQ(p.UseResolverOrder(), !!(resolver & bit));
            EXPECT_EQ(p.TryIPv6First(), !!(Kinds({5, 7, 10, 12}) & bit));
            // Unlike MayIPv6 this ignores the tunable: kind 3 stays false even with rfc3484 set.
            EXPECT_EQ(p.PrefixAllowsIPv6(), !!(Kinds({5, 6, 7, 10, 11, 12}) & bit));
        }
    }
}

TEST(NetPortParser, CopyEqualsAndDiffers)
{
    // An IPv6 literal with a zone shows that the copy carries the derived parts as well as the
    // text: ssl (8) has become ssl6 (10).
    NetPortParser a("ssl:[fe80::1%eth0]:1666");
    NetPortParser b;
    EXPECT_TRUE(a.Differs(b));
    b.Assign(a);
    EXPECT_TRUE(a.Equals(b));
    EXPECT_EQ(b.Zone(), "%eth0");
    EXPECT_EQ(b.Effective().kind, 10);
    EXPECT_TRUE(a.Equals(a));
    EXPECT_TRUE(NetPortParser("tcp:h:1").Differs(NetPortParser("TCP:h:1")));  // the text differs
    EXPECT_TRUE(NetPortParser("h:1").Differs(NetPortParser("h:2")));
    NetPortParser empty;
    EXPECT_EQ(empty.Effective().kind, 0);
    EXPECT_EQ(empty.Text(), "");
}

TEST(NetPortParser, PortNum)
{
    EXPECT_EQ(NetPortParser("h:1666").PortNum(), 1666);
    EXPECT_EQ(NetPortParser("h:http").PortNum(), 0);
    EXPECT_EQ(NetPortParser("1666").PortNum(), 1666);
}

struct LiteralCase {
    const char* text;
    bool ipv4, ipv6, mac;
};

TEST(NetUtils, AddressLiteralTests)
{
    // An IPv4 literal needs exactly three dots but not a digit in each group, so 1..2. passes and
    // 1.2.3 does not. An IPv6 literal without :: needs eight groups, and brackets count only as a
    // pair. A MAC address needs two hex digits in each of its first five groups, while the last
    // may have two, one or none.
    const LiteralCase cases[] = {
        {"", false, false, false},
        {"10.0.0.1", true, false, false},
        {"1..2.", true, false, false},
        {"1.2.3", false, false, false},
        {"1.2.3.4.5", false, false, false},
        {"1.2.3.x", false, false, false},
        {"::1", false, true, false},
        {"[::1]", false, true, false},
        {"[::1]x", false, false, false},
        {"[", false, false, false},
        {"::1]", false, false, false},
        {"fe80::1%eth0", false, true, false},
        {"fe80::1%eth-0", false, false, false},
        {"1:2:3:4:5:6:7:8", false, true, false},
        {"1:2:3:4:5:6:7", false, false, false},
        {"::ffff:10.1.2.3", false, true, false},
        {"::ffff:10.1.2", false, false, false},
        {"1.2.3.4::", false, false, false},
        {"::g", false, false, false},
        {":", false, false, false},
        {"00:11:22:33:44:55", false, false, true},
        {"00:11:22:33:44:5", false, false, true},
        {"00:11:22:33:44:", false, false, true},
        {"[00:11:22:33:44:55]", false, false, true},
        {"00:11:22:33:44:55]", false, false, false},
        {"[00:11:22:33:44:55]x", false, false, false},
        {"00:11:22:33:44:555", false, false, false},
        {"0:11:22:33:44:55", false, false, false},
        {"00:11:22:33:44:55:66", false, false, false},
        {"aA:bB:cC:dD:eE:fF", false, false, true},
    };
    for (const LiteralCase& c : cases) {
        SCOPED_TRACE(c.text);
        StrView t(c.text);
        bool bracketed;
        EXPECT_EQ(NetUtils::IsIPv4Literal(t), c.ipv4);
        EXPECT_EQ(NetUtils::IsIPv6Literal(t), c.ipv6);
        EXPECT_EQ(NetUtils::IsMacAddress(t, bracketed), c.mac);
        // The flag follows the first character even when the text is no MAC address, as for a lone
        // bracket; it is not checked for empty text.
        if (*c.text) {
            EXPECT_EQ(bracketed, c.text[0] == '[');
        }
    }
}

// A fixed adapter list in place of the system's.
bool FakeAdapters(std::vector<NetAdapter>& out)
{
    auto add = [&](int type, int status, const unsigned char (&mac)[6], const char* v4, const char* v6) {
        NetAdapter a;
        a.type = type;
        a.operStatus = status;
        a.physicalLength = 6;
        std::memcpy(a.physical, mac, 6);
        for (const char* v : {v4, v6}) {
            if (!v)
                continue;
            sockaddr_storage s{};
            // Compares the pointers, not the text, to tell which of the two parameters this pass
            // of the loop holds.
            if (v == v4) {
                auto* s4 = reinterpret_cast<sockaddr_in*>(&s);
                s4->sin_family = AF_INET;
                inet_pton(AF_INET, v, &s4->sin_addr);
            } else {
                auto* s6 = reinterpret_cast<sockaddr_in6*>(&s);
                s6->sin6_family = AF_INET6;
                inet_pton(AF_INET6, v, &s6->sin6_addr);
            }
            a.unicast.push_back(s);
        }
        out.push_back(a);
    };
    // The first two entries have addresses that must not turn up, since the lookup skips adapters
    // that are down or not Ethernet. The other three have both families, IPv6 only, and no
    // address.
    add(NetAdapter::ETHERNET, 2, {0, 0x11, 0x22, 0x33, 0x44, 0x55}, "10.9.9.9", nullptr);  // down
    add(71, NetAdapter::OPER_UP, {0, 0x11, 0x22, 0x33, 0x44, 0x56}, "10.9.9.8", nullptr);  // not Ethernet
    add(NetAdapter::ETHERNET, NetAdapter::OPER_UP, {0, 0x11, 0x22, 0x33, 0x44, 0xAA}, "10.1.2.3", "fe80::5");
    add(NetAdapter::ETHERNET, NetAdapter::OPER_UP, {0, 0x11, 0x22, 0x33, 0x44, 0xBB}, nullptr, "fe80::6");
    add(NetAdapter::ETHERNET, NetAdapter::OPER_UP, {0, 0x11, 0x22, 0x33, 0x44, 0xCC}, nullptr, nullptr);
    return true;
}

// The lister is shared by the whole process; TearDown restores it even when an assertion ends a
// test early.
class AdapterHost : public testing::Test {
protected:
    void SetUp() override { previous = NetUtils::SetAdapterLister(&FakeAdapters); }
    void TearDown() override { NetUtils::SetAdapterLister(previous); }
    NetAdapterLister previous = nullptr;
};

TEST_F(AdapterHost, MacHostBecomesTheAdaptersAddress)
{
    // The prefix picks between an adapter's two addresses: tcp64 and ssl6 take the IPv6 one, tcp46
    // and no prefix the IPv4 one. The bb adapter has only IPv6, so that is used and the kind moves
    // from 0 to 5. When no address is found, the host stays the MAC text.
    struct {
        const char* text;
        const char* host;
        int effective;
    } cases[] = {
        // The colon count of the written text decides the literal test: five colons never make it tcp4.
        {"00:11:22:33:44:aa:1666", "10.1.2.3", 0},
        {"tcp64:[00:11:22:33:44:AA]:1666", "fe80::5", 7},
        {"ssl6:00:11:22:33:44:aa:1666", "fe80::5", 10},
        {"tcp46:00:11:22:33:44:aa:1666", "10.1.2.3", 6},
        {"00:11:22:33:44:bb:1666", "fe80::6", 5},
        {"00:11:22:33:44:cc:1666", "00:11:22:33:44:cc", 0},   // found, but without addresses
        {"00:11:22:33:44:55:1666", "00:11:22:33:44:55", 0},   // down
        {"00:11:22:33:44:56:1666", "00:11:22:33:44:56", 0},   // not Ethernet
        {"00:11:22:33:44:77:1666", "00:11:22:33:44:77", 0},   // unknown
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        NetPortParser p(c.text);
        EXPECT_EQ(p.Host(), c.host);
        EXPECT_EQ(p.Port(), "1666");
        EXPECT_EQ(p.Effective().kind, c.effective);
    }
}

TEST_F(AdapterHost, AddressesOfMac)
{
    // The outputs start with junk to show that they are overwritten. True means an adapter
    // matched, even one without addresses; for one that is down the result is false and v4 is
    // still emptied.
    StrBuf v4("x"), v6("y");
    EXPECT_TRUE(NetUtils::AddressesOfMac("00:11:22:33:44:aa", v4, v6));
    EXPECT_EQ(v4, "10.1.2.3");
    EXPECT_EQ(v6, "fe80::5");
    EXPECT_TRUE(NetUtils::AddressesOfMac("00:11:22:33:44:CC", v4, v6));
    EXPECT_EQ(v4, "");
    EXPECT_EQ(v6, "");
    v4.Set("x");
    EXPECT_FALSE(NetUtils::AddressesOfMac("00:11:22:33:44:55", v4, v6));
    EXPECT_EQ(v4, "");
}

}  // namespace
