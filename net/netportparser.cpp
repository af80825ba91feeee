/*
 * Splits an address into prefix, host, port and zone, and answers which address families it
 * allows. The constructor stores the text and calls Parse, which looks up the prefix and leaves
 * the rest to Split, except for jsh and rsh, whose remainder is a command. Two table rows come out
 * of it: the prefix as written, and the effective one, which a literal IP host can narrow to one
 * family. The family questions read the effective row, and for addresses that name no family some
 * also depend on the TUN_NET_RFC3484 tunable.
 */
#include "net/netportparser.h"

#include "net/netutils.h"
#include "support/base/error.h"
#include "net/msgs_net.h"
#include "net/msgs_server.h"
#include "support/base/tunables.h"

namespace {

// Searched in this order; the empty row ends the table and stands for "no prefix".
constexpr NetPortPrefix prefixes[] = {
    {"jsh", 1},   {"rsh", 2},   {"tcp", 3},    {"tcp4", 4},  {"tcp6", 5},  {"tcp46", 6},  {"tcp64", 7},
    {"ssl", 8},   {"ssl4", 9},  {"ssl6", 10},  {"ssl46", 11}, {"ssl64", 12}, {"", 0},
};
// Stands for "no prefix", so the written and effective pointers are never null.
constexpr const NetPortPrefix* terminator = &prefixes[sizeof(prefixes) / sizeof(prefixes[0]) - 1];

}  // namespace

NetPortParser::NetPortParser() : written(terminator), effective(terminator) {}

NetPortParser::NetPortParser(const char* address) : NetPortParser()
{
    text.Set(address ? address : "");
    Parse();
}

NetPortParser::NetPortParser(const NetPortParser& other) : NetPortParser() { Assign(other); }

NetPortParser& NetPortParser::operator=(const NetPortParser& other)
{
    Assign(other);
    return *this;
}

void NetPortParser::Assign(const NetPortParser& other)
{
    if (&other == this)
        return;
    text = other.text;
    transport = other.transport;
    host = other.host;
    port = other.port;
    hostPort = other.hostPort;
    zone = other.zone;
    hasPortSeparator = other.hasPortSeparator;
    written = other.written;
    effective = other.effective;
}

bool NetPortParser::Equals(const NetPortParser& other) const
{
    if (&other == this)
        return true;
    // The rows are compared by kind, and the zone is not compared on its own; it is also part of
    // the text.
    return text == other.text && transport == other.transport && host == other.host && port == other.port &&
           hostPort == other.hostPort && hasPortSeparator == other.hasPortSeparator &&
           written->kind == other.written->kind && effective->kind == other.effective->kind;
}

const NetPortPrefix& NetPortParser::FindPrefix(const char* name, int length)
{
    // The names in the table are 3 to 5 characters long, from "tcp" to "tcp46".
    if (length < 3 || length > 5)
        return *terminator;
    for (const NetPortPrefix* p = prefixes; p != terminator; ++p) {
        // The equal length is needed because the comparison covers only length characters: "tcp"
        // would otherwise match the start of "tcp4".
        if (static_cast<int>(std::strlen(p->name)) == length && !StrPtr::CompareFoldedN(p->name, name, length))
            return *p;
    }
    return *terminator;
}

// Runs once, from the constructor, on empty pieces; it does not clear host, port or zone, so a
// second run could leave old values behind.
void NetPortParser::Parse()
{
    written = effective = terminator;
    const char* t = text.Text();
    const char* colon = std::strchr(t, ':');

    if (!colon) {
        if (text == "jsh" || text == "rsh") {
            written = effective = &FindPrefix(t, text.Length());
            host.Set(text);
            hostPort.Set(text);
        } else {
            Split(t);
        }
    } else {
        // The text before the first colon may be a host: in "myhost:1666" it matches no row, and
        // the whole text is split.
        const NetPortPrefix& p = FindPrefix(t, static_cast<int>(colon - t));
        if (p.kind == K_NONE) {
            Split(t);
        } else if (p.kind == K_JSH || p.kind == K_RSH) {
            // Everything after the prefix is a command line, colons included.
            written = effective = &p;
            host.Set(colon + 1);
            hostPort.Set(colon + 1);
        } else {
            written = &p;
            Split(colon + 1);
        }
    }
    transport.Set(effective->name);
}

void NetPortParser::Split(const char* r)
{
    const char* close = nullptr;
    // Brackets keep the colons of an IPv6 host apart from the port's. The last ']' closes the
    // host.
    if (*r == '[')
        close = std::strrchr(r, ']');
    const char* open = r;
    if (close)
        ++r;

    int colons = 0;
    const char* lastColon = nullptr;
    for (const char* c = r; *c; ++c) {
        if (*c == ':') {
            ++colons;
            lastColon = c;
        }
    }

    if (close) {
        host.Set(r, static_cast<int>(close - r));
        hostPort.Set(open);
        if (close[1] == ':') {
            hasPortSeparator = true;
            --colons;
            port.Set(close + 2);
        } else {
            port.Set(close + 1);
        }
    } else if (lastColon) {
        port.Set(lastColon + 1);
        host.Set(r, static_cast<int>(lastColon - r));
        hostPort.Set(r);
        hasPortSeparator = true;
        --colons;
    } else {
        // Without a colon the text is a port alone: "1666" leaves the host empty.
        port.Set(r);
        hostPort.Set(r);
    }

    bool bracketed;
    // A MAC address is replaced before the literal tests below, so they judge the address found
    // for it. If none is found, the host stays as written.
    if (NetUtils::IsMacAddress(host, bracketed)) {
        StrBuf mac;
        if (bracketed)
            mac.Set(host.Text() + 1, host.Length() - (host.EndsWith("]", 1) ? 2 : 1));
        else
            mac.Set(host);
        StrBuf ipv4, ipv6;
        if (NetUtils::AddressesOfMac(mac.Text(), ipv4, ipv6)) {
            int k = written->kind;
            // Reads the written row because the effective one is not set until further down.
            bool wantsIPv6 = k == K_TCP6 || k == K_TCP64 || k == K_SSL6 || k == K_SSL64;
            if (ipv4.Length())
                host.Set(ipv6.Length() && wantsIPv6 ? ipv6 : ipv4);
            else if (ipv6.Length())
                host.Set(ipv6);
        }
    }

    if (NetUtils::IsIPv6Literal(host)) {
        // The zone keeps its '%' and also stays in the host: "fe80::1%eth0" gives "%eth0".
        for (int i = host.Length() - 1; i > 0; --i) {
            if (host[i] == '%') {
                zone.Set(host.Text() + i);
                break;
            }
        }
    }

    effective = written;
    int k = written->kind;
    if (k == K_NONE || k == K_TCP || k == K_SSL) {
        if (colons >= 2 && NetUtils::IsIPv6Literal(host))
            effective = k == K_SSL ? &FindPrefix("ssl6", 4) : &FindPrefix("tcp6", 4);
        else if (colons < 2 && NetUtils::IsIPv4Literal(host))
            effective = k == K_SSL ? &FindPrefix("ssl4", 4) : &FindPrefix("tcp4", 4);
    }
}

int NetPortParser::PortNum() const { return static_cast<int>(port.Atoi64()); }

bool NetPortParser::IsValid(Error* e) const
{
    // Commands are exempt, since a command line may hold commas.
    if (!IsJsh() && !IsRsh() && std::strchr(host.Text(), ',')) {
        e->Set(MsgNet::PortNotValid) << text;
        return false;
    }
    if (IsJsh() || IsRsh())
        return true;
    // Fails only when both are missing, as in "[::1]" or an empty address.
    if (hasPortSeparator || port.Length())
        return true;
    e->Set(MsgServer::AddressNoPort) << text;
    return false;
}

bool NetPortParser::MayIPv4() const
{
    switch (effective->kind) {
    case K_JSH:
    case K_RSH:
    case K_TCP6:
    case K_SSL6: return false;
    default: return true;
    }
}

bool NetPortParser::MayIPv6() const
{
    // For "myhost:1666" the tunable decides: when off, IPv6 is excluded and PreferIPv4 holds; when
    // on, IPv6 is allowed and UseResolverOrder holds.
    return PrefixAllowsIPv6() || (FamilyUnnamed() && Tunables::Get(TUN_NET_RFC3484));
}

bool NetPortParser::PreferIPv4() const
{
    return Is(K_TCP4) || Is(K_SSL4) || (FamilyUnnamed() && !Tunables::Get(TUN_NET_RFC3484));
}

bool NetPortParser::UseResolverOrder() const { return FamilyUnnamed() && Tunables::Get(TUN_NET_RFC3484); }

bool NetPortParser::TryIPv6First() const { return Is(K_TCP6) || Is(K_TCP64) || Is(K_SSL6) || Is(K_SSL64); }

bool NetPortParser::PrefixAllowsIPv6() const
{
    int k = effective->kind;
    // Relies on the enum order: 5 to 7 and 10 to 12 are the kinds whose names contain a 6.
    return (k >= K_TCP6 && k <= K_TCP64) || (k >= K_SSL6 && k <= K_SSL64);
}
