// The IP helper's adapter list (GetAdaptersAddresses) under its Win32 names.
// Under the SDK this is <iphlpapi.h>. Here the list is read from the host's
// interfaces: one record per interface with its hardware address, type,
// state and unicast addresses, in one caller-supplied buffer as Windows
// lays it out (records and addresses point into that buffer).
#pragma once

#ifdef _WIN32

#include "platform/win32/winsock.h"

#include <iphlpapi.h>

#else

#include "platform/win32/winsock.h"

namespace platform::iphlp {

using IFTYPE = ULONG;

enum IF_OPER_STATUS {
    IfOperStatusUp = 1,
    IfOperStatusDown = 2,
    IfOperStatusTesting = 3,
    IfOperStatusUnknown = 4,
    IfOperStatusDormant = 5,
    IfOperStatusNotPresent = 6,
    IfOperStatusLowerLayerDown = 7,
};

inline constexpr IFTYPE IF_TYPE_OTHER = 1;
inline constexpr IFTYPE IF_TYPE_ETHERNET_CSMACD = 6;
inline constexpr IFTYPE IF_TYPE_SOFTWARE_LOOPBACK = 24;

inline constexpr ULONG GAA_FLAG_SKIP_UNICAST = 0x0001;
inline constexpr ULONG GAA_FLAG_SKIP_ANYCAST = 0x0002;
inline constexpr ULONG GAA_FLAG_SKIP_MULTICAST = 0x0004;
inline constexpr ULONG GAA_FLAG_SKIP_DNS_SERVER = 0x0008;
inline constexpr ULONG GAA_FLAG_SKIP_FRIENDLY_NAME = 0x0020;

inline constexpr int MAX_ADAPTER_ADDRESS_LENGTH = 8;

struct SOCKET_ADDRESS {
    winsock::LPSOCKADDR lpSockaddr;
    INT iSockaddrLength;
};

struct IP_ADAPTER_UNICAST_ADDRESS {
    ULONG Length;
    DWORD Flags;
    IP_ADAPTER_UNICAST_ADDRESS* Next;
    SOCKET_ADDRESS Address;
};
using PIP_ADAPTER_UNICAST_ADDRESS = IP_ADAPTER_UNICAST_ADDRESS*;

// The leading members of the Windows record, in its order; the rest
// (DNS, gateways, prefixes, speeds) is not given here.
struct IP_ADAPTER_ADDRESSES {
    ULONG Length;
    DWORD IfIndex;
    IP_ADAPTER_ADDRESSES* Next;
    char* AdapterName;
    PIP_ADAPTER_UNICAST_ADDRESS FirstUnicastAddress;
    void* FirstAnycastAddress;
    void* FirstMulticastAddress;
    void* FirstDnsServerAddress;
    WCHAR* DnsSuffix;
    WCHAR* Description;
    WCHAR* FriendlyName;
    BYTE PhysicalAddress[MAX_ADAPTER_ADDRESS_LENGTH];
    ULONG PhysicalAddressLength;
    ULONG Flags;
    ULONG Mtu;
    IFTYPE IfType;
    IF_OPER_STATUS OperStatus;
};
using PIP_ADAPTER_ADDRESSES = IP_ADAPTER_ADDRESSES*;

// Fills the buffer of *size bytes; ERROR_BUFFER_OVERFLOW with the size
// needed in *size when it is too small, ERROR_NO_DATA when no interface
// has an address of the family. family is AF_UNSPEC, AF_INET or AF_INET6.
ULONG GetAdaptersAddresses(ULONG family, ULONG flags, void* reserved, PIP_ADAPTER_ADDRESSES addresses,
                           ULONG* size);

}  // namespace platform::iphlp

// The stand-in's own sources see the host's names beside these.
#ifndef TARN_PLATFORM_SOCKET_SOURCE
using namespace platform::iphlp;
#endif

#endif
