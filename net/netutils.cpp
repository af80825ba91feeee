#include "net/netutils.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/win32.h"
#include "support/debug.h"
#include "support/errorlog.h"
#include "support/tunables.h"

namespace {

std::atomic<NetAdapterLister> adapterLister{&NetUtils::SystemAdapters};

socklen_t SockaddrLength(int family)
{
    return family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

bool IsHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsAlnum(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

void LastSocketErrorText(StrBuf& out) { StrUtil::ErrorText(out, WSAGetLastError()); }

}  // namespace

// Sockets need no library start-up here; the pair keeps its contract for callers.
int NetUtils::InitWinsock() { return 0; }

void NetUtils::CleanupWinsock() {}

void NetUtils::AddressText(int family, const sockaddr* address, int flags, StrBuf& out)
{
    if (family != AF_INET && family != AF_INET6) {
        out.Set("unknown");
        return;
    }
    out.Clear();
    out.Alloc(67);
    out.Clear();

    const void* raw;
    bool wildcard;
    if (family == AF_INET) {
        const auto* a4 = reinterpret_cast<const sockaddr_in*>(address);
        raw = &a4->sin_addr;
        wildcard = a4->sin_addr.s_addr == 0;
    } else {
        const auto* a6 = reinterpret_cast<const sockaddr_in6*>(address);
        raw = &a6->sin6_addr;
        wildcard = IN6_IS_ADDR_UNSPECIFIED(&a6->sin6_addr);
    }

    bool named = false;
    if ((flags & 1) && !wildcard) {
        char name[1025];
        if (!getnameinfo(address, SockaddrLength(family), name, sizeof(name), nullptr, 0,
                         family == AF_INET6 ? NI_NAMEREQD : 0)) {
            out.Set(name);
            named = true;
        }
    }

    if (!named) {
        int rawFamily = family;
        bool bracket = false;
        if (family == AF_INET6) {
            const auto* a6 = reinterpret_cast<const sockaddr_in6*>(address);
            if (IN6_IS_ADDR_V4MAPPED(&a6->sin6_addr)) {
                rawFamily = AF_INET;
                raw = &a6->sin6_addr.s6_addr[12];
            } else {
                bracket = true;
            }
        }
        char text[65];
        if (InetNtop(rawFamily, raw, text, sizeof(text))) {
            if (bracket)
                out.Append("[");
            out.Append(text);
            if (bracket)
                out.Append("]");
        } else {
            out.Set("unknown");
        }
    }

    if (flags & 2) {
        out.Append(":");
        out << PortOf(address);
    }
}

void NetUtils::RawAddressText(const void* address, bool ipv6, StrBuf& out)
{
    char text[65];
    const char* r = InetNtop(ipv6 ? AF_INET6 : AF_INET, address, text, ipv6 ? 65 : 22);
    out.Clear();
    if (r)
        out.Append(r);
    else
        out.Terminate();
}

int NetUtils::PortOf(const sockaddr* address)
{
    if (address->sa_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
    if (address->sa_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(address)->sin6_port);
    return -1;
}

const char* NetUtils::InetNtop(int family, const void* address, char* out, int size)
{
    if (family != AF_INET && family != AF_INET6) {
        WSASetLastError(WSAEAFNOSUPPORT);
        return nullptr;
    }
    const char* r = inet_ntop(family, address, out, static_cast<socklen_t>(size));
    if (!r)
        WSASetLastError(static_cast<int>(platform::WsaFromErrno(errno)));
    return r;
}

void NetUtils::MacText(const unsigned char* mac, StrBuf& out)
{
    char text[18];
    std::snprintf(text, sizeof(text), "%.2X:%.2X:%.2X:%.2X:%.2X:%.2X", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
    out.Set(text);
}

bool NetUtils::AddressesOfMac(const char* mac, StrBuf& ipv4Out, StrBuf& ipv6Out)
{
    ipv4Out.Clear();
    ipv4Out.Terminate();
    ipv6Out.Clear();
    ipv6Out.Terminate();
    std::vector<NetAdapter> adapters;
    if (!adapterLister.load()(adapters))
        return false;

    StrBuf text;
    for (const NetAdapter& a : adapters) {
        if (a.type != NetAdapter::ETHERNET || a.operStatus != NetAdapter::OPER_UP || a.physicalLength != 6)
            continue;
        MacText(a.physical, text);
        if (StrPtr::CompareFolded(text.Text(), mac))
            continue;
        for (const sockaddr_storage& s : a.unicast) {
            char buf[65];
            if (s.ss_family == AF_INET) {
                if (InetNtop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&s)->sin_addr, buf, 22))
                    ipv4Out.Set(buf);
            } else if (s.ss_family == AF_INET6) {
                if (InetNtop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&s)->sin6_addr, buf, 65))
                    ipv6Out.Set(buf);
            }
        }
        return true;
    }
    return false;
}

NetAdapterLister NetUtils::SetAdapterLister(NetAdapterLister lister)
{
    return adapterLister.exchange(lister ? lister : &NetUtils::SystemAdapters);
}

bool NetUtils::SystemAdapters(std::vector<NetAdapter>& out)
{
    ifaddrs* list;
    if (getifaddrs(&list))
        return false;
    // getifaddrs gives one entry per address; gather them per interface name.
    std::vector<std::string> names;
    size_t base = out.size();
    auto adapterOf = [&](const char* name) -> NetAdapter& {
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name)
                return out[base + i];
        names.emplace_back(name);
        return out.emplace_back();
    };
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr)
            continue;
        NetAdapter& a = adapterOf(i->ifa_name);
        int family = i->ifa_addr->sa_family;
        if (family == AF_PACKET) {
            const auto* ll = reinterpret_cast<const sockaddr_ll*>(i->ifa_addr);
            a.type = ll->sll_hatype == ARPHRD_ETHER ? NetAdapter::ETHERNET : 0;
            a.operStatus = (i->ifa_flags & IFF_UP) && (i->ifa_flags & IFF_RUNNING) ? NetAdapter::OPER_UP : 0;
            a.physicalLength = ll->sll_halen <= sizeof(a.physical) ? ll->sll_halen : 0;
            std::memcpy(a.physical, ll->sll_addr, a.physicalLength);
        } else if (family == AF_INET || family == AF_INET6) {
            sockaddr_storage s{};
            std::memcpy(&s, i->ifa_addr, SockaddrLength(family));
            a.unicast.push_back(s);
        }
    }
    freeifaddrs(list);
    return true;
}

bool NetUtils::IsIPv4Literal(const StrPtr& text)
{
    if (!text.Length())
        return false;
    int dots = 0;
    for (int i = 0; i < text.Length(); ++i) {
        char c = text[i];
        if (c == '.')
            ++dots;
        else if (c < '0' || c > '9')
            return false;
    }
    return dots == 3;
}

bool NetUtils::IsIPv6Literal(const StrPtr& text)
{
    const char* p = text.Text();
    const char* e = text.End();
    if (p == e)
        return false;
    bool bracketed = *p == '[';
    if (bracketed)
        ++p;
    if (p == e)
        return false;

    int colons = 0, doubleColons = 0, dots = 0;
    for (const char* c = p; c < e; ++c) {
        if (*c == '%') {
            for (++c; c < e; ++c)
                if (!IsAlnum(*c))
                    return false;
            break;
        }
        if (*c == '.') {
            ++dots;
        } else if (*c == ':') {
            if (dots)
                return false;
            ++colons;
            if (c > p && c[-1] == ':')
                ++doubleColons;
        } else if (*c == ']') {
            if (!bracketed || c + 1 != e)
                return false;
            break;
        } else if (!IsHex(*c)) {
            return false;
        }
    }
    return colons >= 2 && (dots == 0 || dots == 3) && (colons == 7 || doubleColons);
}

bool NetUtils::IsMacAddress(const StrPtr& text, bool& bracketed)
{
    const char* p = text.Text();
    const char* e = text.End();
    bracketed = false;
    if (p == e)
        return false;
    bracketed = *p == '[';
    if (bracketed)
        ++p;
    int digits = 0, colons = 0;
    for (; p < e; ++p) {
        if (IsHex(*p)) {
            if (++digits > 2)
                return false;
        } else if (*p == ':') {
            if (digits != 2)
                return false;
            ++colons;
            digits = 0;
        } else if (*p == ']') {
            return bracketed && p + 1 == e && colons == 5;
        } else {
            return false;
        }
    }
    return colons == 5;
}

int NetUtils::SetSockOpt(const char* tag, int fd, int level, int option, const void* value, int length,
                         const char* optionName)
{
    int r = setsockopt(fd, level, option, value, static_cast<socklen_t>(length));
    if (r < 0) {
        WSASetLastError(static_cast<int>(platform::WsaFromErrno(errno)));
        if (DebugLevel(DT_NET) >= 1) {
            int shown = 0;
            std::memcpy(&shown, value, length < 4 ? length : 4);
            StrBuf text;
            LastSocketErrorText(text);
            DebugOutput::Printf("%s setsockopt(%s, %d) failed, error = %s\n", tag, optionName, shown, text.Text());
        }
    }
    return r;
}

void NetUtils::SetNagle(int fd, int mode)
{
    int noDelay = mode == 0 ? 1 : 0;
    if (DebugLevel(DT_NET) >= 1)
        DebugOutput::Printf("NetUtils::SetNagle(fd=%d, TCP_NODELAY, %d)\n", fd, noDelay);
    SetSockOpt("NetTcpEndPoint", fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay), "TCP_NODELAY");
}

// Linux's quick-acknowledge switch stands where Windows sets the ack
// frequency. Only "on" is written: writing 0 would force delayed
// acknowledgements, which holds back even the last ACK of the handshake
// (200 ms per connection), where Windows keeps its default.
int NetUtils::SetQuickAck(int fd, bool enable)
{
    if (DebugLevel(DT_NET) >= 2)
        DebugOutput::Printf("NetUtils::SetQuickAck(fd=%d, SIO_TCP_SET_ACK_FREQ, %d)\n", fd, enable ? 1 : 0);
    if (!enable)
        return 0;
    int value = 1;
    int r = setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &value, sizeof(value));
    if (r < 0)
        WSASetLastError(static_cast<int>(platform::WsaFromErrno(errno)));
    return r;
}

void NetUtils::SetQuickAck(int fd) { SetQuickAck(fd, Tunables::Get(TUN_NET_QUICKACK) != 0); }

namespace {

// Raises one buffer to req; false when its size cannot be read.
bool RaiseBuffer(int fd, int option, const char* optionName, const char* label, int autotune, int after, int req)
{
    int size = 0;
    socklen_t len = sizeof(size);
    if (getsockopt(fd, SOL_SOCKET, option, &size, &len))
        return false;
    if (DebugLevel(DT_NET) >= 1)
        DebugOutput::Printf("NetUtils::SetupSocketSizes(fd=%d, auto=%d, after=%d, req=%d): %s buf=%d\n", fd, autotune,
                            after, req, label, size);
    if (size < req) {
        NetUtils::SetSockOpt("NetUtils", fd, SOL_SOCKET, option, &req, sizeof(req), optionName);
        if (DebugLevel(DT_NET) >= 2)
            DebugOutput::Printf("NetUtils::SetupSocketSizes(fd=%d, auto=%d, after=%d, req=%d): %sbuf=%d\n", fd,
                                autotune, after, req, label, req);
    }
    return true;
}

}  // namespace

void NetUtils::SetupSocketSizes(int fd, int after)
{
    int req = Tunables::Get(TUN_NET_TCPSIZE);
    int autotune = Tunables::Get(TUN_NET_AUTOTUNE);
    if (DebugLevel(DT_NET) >= 1)
        DebugOutput::Printf("NetUtils::SetupSocketSizes(fd=%d, auto=%d, after=%d, req=%d)\n", fd, autotune, after, req);
    RaiseBuffer(fd, SO_SNDBUF, "SO_SNDBUF", "snd", autotune, after, req);
    // With auto-tuning the system sizes the receive buffer itself.
    if (!autotune)
        RaiseBuffer(fd, SO_RCVBUF, "SO_RCVBUF", "rcv", autotune, after, req);
}
