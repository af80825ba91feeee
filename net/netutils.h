// Socket work shared by the endpoints and transports: socket library set-up,
// address texts, the MAC-address lookup of the address grammar, the text
// tests of that grammar, and socket options.
#pragma once

#include <vector>

#include "platform/win32/winsock.h"
#include "support/base/strbuf.h"

// One network adapter as the MAC lookup sees it.
struct NetAdapter {
    enum { ETHERNET = 6, OPER_UP = 1 };

    int type = 0;             // 6: Ethernet
    int operStatus = 0;       // 1: up
    int physicalLength = 0;   // bytes of the physical address in use
    unsigned char physical[8] = {};
    std::vector<sockaddr_storage> unicast;  // the adapter's addresses, in order
};

// Fills the adapter list; false when the system cannot give one.
using NetAdapterLister = bool (*)(std::vector<NetAdapter>& out);

class NetUtils {
public:
    static int InitWinsock();
    static void CleanupWinsock();

    static void AddressText(int family, const sockaddr* address, int flags, StrBuf& out);
    // The local address of a socket as AddressText writes it; "unknown" for
    // a closed socket (-1) or one with no address.
    static void LocalAddressText(int fd, int flags, StrBuf& out);
    static void RawAddressText(const void* address, bool ipv6, StrBuf& out);
    static int PortOf(const sockaddr* address);
    static bool IsIPv6Address(const sockaddr* address) { return address->sa_family == AF_INET6; }
    static const char* InetNtop(int family, const void* address, char* out, int size);
    static void MacText(const unsigned char* mac, StrBuf& out);
    static bool AddressesOfMac(const char* mac, StrBuf& ipv4Out, StrBuf& ipv6Out);

    static bool IsIPv4Literal(const StrPtr& text);
    static bool IsIPv6Literal(const StrPtr& text);
    static bool IsMacAddress(const StrPtr& text, bool& bracketed);

    static int SetSockOpt(const char* tag, int fd, int level, int option, const void* value, int length,
                          const char* optionName);
    // Nagle modes, the values of net.nagle: NAGLE_OFF sets TCP_NODELAY, any
    // other keeps Nagle's algorithm on; TLS takes NAGLE_TUNABLE_DEFAULT as off.
    enum NagleMode : int { NAGLE_OFF = 0, NAGLE_ON = 1, NAGLE_TUNABLE_DEFAULT = 2 };
    static void SetNagle(int fd, int mode);
    static int SetQuickAck(int fd, bool enable);
    static void SetQuickAck(int fd);
    static void SetupSocketSizes(int fd, int after);

    // The source of the adapter list (the system's by default); returns the previous one.
    static NetAdapterLister SetAdapterLister(NetAdapterLister lister);
    static bool SystemAdapters(std::vector<NetAdapter>& out);
};
