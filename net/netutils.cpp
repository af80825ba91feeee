/*
 * Wraps Winsock for the network code: it writes addresses as text, finds the IP addresses of an
 * adapter by its MAC, tests whether text has the shape of an address, and sets socket options.
 * Socket calls and name lookups need a successful InitWinsock first. The adapter list comes
 * through a replaceable function pointer, the one piece of state shared between calls, so the MAC
 * lookup can run on a list from elsewhere. Buffer sizes and quick acknowledgement take their
 * settings from the tunables.
 */
#include "net/netutils.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/win32/iphlpapi.h"
#include "platform/win32/winsock.h"
#include "support/base/debug.h"
#include "support/env/errorlog.h"
#include "support/base/tunables.h"

namespace {

// Atomic, so that the source can be swapped while another thread looks up a MAC. It is never null,
// because SetAdapterLister replaces null with the system's lister.
std::atomic<NetAdapterLister> adapterLister{&NetUtils::SystemAdapters};

int SockaddrLength(int family)
{
    return family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

// Compares plain ASCII ranges, so the locale has no influence and a negative char is simply
// refused, where the C library's isxdigit would be undefined.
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

// Returns WSAStartup's own result: 0, or the error code itself, not a value to look up with
// WSAGetLastError. Each success needs its own CleanupWinsock.
int NetUtils::InitWinsock()
{
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
}

void NetUtils::CleanupWinsock() { WSACleanup(); }

void NetUtils::LocalAddressText(int fd, int flags, StrBuf& out)
{
    sockaddr_storage a;
    int len = sizeof(a);
    if (fd >= 0 && !getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len))
        AddressText(a.ss_family, reinterpret_cast<sockaddr*>(&a), flags, out);
    else
        out.Set("unknown");
}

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
    // The wildcard address belongs to no single host, so it is not looked up. A lookup can block
    // while the resolver waits for an answer.
    if ((flags & 1) && !wildcard) {
        char name[1025];
        // Without NI_NAMEREQD, getnameinfo falls back to the numeric text. That suits IPv4, but
        // IPv6 needs brackets, so there a missing name has to fail and leave the work to the
        // numeric branch.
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

    // PortOf goes by the structure's own sa_family, so that must agree with the family argument.
    // The port also follows a text of "unknown" from a failed conversion.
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

// The port is returned in host byte order; -1 for another family stays distinct from port 0.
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
    // Sets the socket error itself, so that a caller finds the reason in WSAGetLastError.
    if (family != AF_INET && family != AF_INET6) {
        WSASetLastError(WSAEAFNOSUPPORT);
        return nullptr;
    }
    return inet_ntop(family, address, out, static_cast<size_t>(size));
}

void NetUtils::MacText(const unsigned char* mac, StrBuf& out)
{
    // Six pairs of digits, five colons and the terminator make 18 bytes. The caller must supply at
    // least six bytes.
    char text[18];
    std::snprintf(text, sizeof(text), "%.2X:%.2X:%.2X:%.2X:%.2X:%.2X", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
    out.Set(text);
}

// Both outputs are emptied first, so a failed lookup leaves no old text behind. The first matching
// adapter decides, and the result is true even when it has no address. To match, mac needs colons
// and no brackets, as MacText writes it.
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
        // The length test also protects MacText, which reads exactly six bytes.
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
    // The exchange returns the previous lister in the same step, so a caller can put it back later
    // without losing a swap made in between.
    return adapterLister.exchange(lister ? lister : &NetUtils::SystemAdapters);
}

// Appends to out without clearing it, and adds nothing when it returns false for want of a list.
bool NetUtils::SystemAdapters(std::vector<NetAdapter>& out)
{
    const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER |
                        GAA_FLAG_SKIP_FRIENDLY_NAME;
    ULONG size = 0;
    std::unique_ptr<IP_ADAPTER_ADDRESSES[]> buffer;
    // With no buffer and size 0 this call only asks for the space needed: it answers
    // ERROR_BUFFER_OVERFLOW and sets size.
    ULONG r = GetAdaptersAddresses(AF_UNSPEC, flags, nullptr, nullptr, &size);
    // The list can grow between the calls: at most three in all.
    for (int calls = 1; r == ERROR_BUFFER_OVERFLOW && calls < 3; ++calls) {
        // Rounds up to whole records, which also gives the buffer the alignment the structures
        // need: one byte more than a record asks for two.
        size_t records = (size + sizeof(IP_ADAPTER_ADDRESSES) - 1) / sizeof(IP_ADAPTER_ADDRESSES);
        buffer.reset(new (std::nothrow) IP_ADAPTER_ADDRESSES[records]);
        if (!buffer)
            return false;
        r = GetAdaptersAddresses(AF_UNSPEC, flags, nullptr, buffer.get(), &size);
    }
    if (r != ERROR_SUCCESS)
        return false;
    for (const IP_ADAPTER_ADDRESSES* a = buffer.get(); a; a = a->Next) {
        NetAdapter& adapter = out.emplace_back();
        adapter.type = static_cast<int>(a->IfType);
        adapter.operStatus = static_cast<int>(a->OperStatus);
        // A physical address longer than the 8-byte field is recorded as length 0. Nothing is then
        // copied, and AddressesOfMac passes over the adapter.
        adapter.physicalLength = a->PhysicalAddressLength <= sizeof adapter.physical
                                     ? static_cast<int>(a->PhysicalAddressLength)
                                     : 0;
        std::memcpy(adapter.physical, a->PhysicalAddress, adapter.physicalLength);
        for (const IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u; u = u->Next) {
            sockaddr_storage s{};
            int length = u->Address.iSockaddrLength;
            // A length that does not fit leaves the structure zeroed. Its family is then
            // AF_UNSPEC, which AddressesOfMac ignores.
            std::memcpy(&s, u->Address.lpSockaddr, length > 0 && length <= int(sizeof s) ? length : 0);
            adapter.unicast.push_back(s);
        }
    }
    return true;
}

// Tests the shape alone: digits and exactly three dots, as in 10.0.0.1. The size of the numbers
// plays no part.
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
        // A zone such as %12 in fe80::1%12 ends the address; what follows it may hold only letters
        // and digits.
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
            // The test against p keeps c[-1] from reaching the opening bracket or a byte before
            // the text.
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
    // Set as soon as a bracket is seen, so the flag means something only when the result is true.
    bracketed = *p == '[';
    if (bracketed)
        ++p;
    int digits = 0, colons = 0;
    for (; p < e; ++p) {
        if (IsHex(*p)) {
            if (++digits > 2)
                return false;
        } else if (*p == ':') {
            // A colon may only close a group of exactly two digits, so "0:11:22:33:44:55" fails at
            // its first colon.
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
    int r = setsockopt(fd, level, option, static_cast<const char*>(value), length);
    if (r == SOCKET_ERROR) {
        if (DebugLevel(DT_NET) >= 1) {
            int shown = 0;
            // Copies at most four bytes for the trace, whatever type value points to; a shorter
            // option fills the low bytes of the zeroed int.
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
    // The option has the opposite sense of the mode: mode 0, Nagle off, writes 1, while modes 1
    // and 2 write 0.
    BOOL noDelay = mode == NAGLE_OFF ? 1 : 0;
    if (DebugLevel(DT_NET) >= 1)
        DebugOutput::Printf("NetUtils::SetNagle(fd=%d, TCP_NODELAY, %d)\n", fd, noDelay);
    SetSockOpt("NetTcpEndPoint", fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay), "TCP_NODELAY");
}

// Only "on" (acknowledge every segment) is written: any other frequency
// delays acknowledgements, holding back even the last ACK of a handshake,
// where the system's default would not.
int NetUtils::SetQuickAck(int fd, bool enable)
{
    if (DebugLevel(DT_NET) >= 2)
        DebugOutput::Printf("NetUtils::SetQuickAck(fd=%d, SIO_TCP_SET_ACK_FREQ, %d)\n", fd, enable ? 1 : 0);
    // Returns without touching the socket, so passing false does not undo an earlier true.
    if (!enable)
        return 0;
    DWORD frequency = 1;
    DWORD returned = 0;
    // With no overlapped structure the call completes before it returns, and Winsock then requires
    // the pointer to returned. The result is 0 or SOCKET_ERROR.
    return WSAIoctl(fd, SIO_TCP_SET_ACK_FREQUENCY, &frequency, sizeof frequency, nullptr, 0, &returned, nullptr, nullptr);
}

void NetUtils::SetQuickAck(int fd) { SetQuickAck(fd, Tunables::Get(TUN_NET_QUICKACK) != 0); }

namespace {

// Raises one buffer to req; false when its size cannot be read.
bool RaiseBuffer(int fd, int option, const char* optionName, const char* label, int autotune, int after, int req)
{
    int size = 0;
    int len = sizeof(size);
    if (getsockopt(fd, SOL_SOCKET, option, reinterpret_cast<char*>(&size), &len))
        return false;
    if (DebugLevel(DT_NET) >= 1)
        DebugOutput::Printf("NetUtils::SetupSocketSizes(fd=%d, auto=%d, after=%d, req=%d): %s buf=%d\n", fd, autotune,
                            after, req, label, size);
    // A buffer is only ever raised: with req 524288 a size of 65536 is replaced and one of 1048576
    // stays. A refused setsockopt is traced but still counts as true here.
    if (size < req) {
        NetUtils::SetSockOpt("NetUtils", fd, SOL_SOCKET, option, &req, sizeof(req), optionName);
        if (DebugLevel(DT_NET) >= 2)
            DebugOutput::Printf("NetUtils::SetupSocketSizes(fd=%d, auto=%d, after=%d, req=%d): %sbuf=%d\n", fd,
                                autotune, after, req, label, req);
    }
    return true;
}

}  // namespace

// The after argument goes only into the trace. Neither buffer's result is checked, so a failure on
// the send side does not keep the receive side from being set.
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
