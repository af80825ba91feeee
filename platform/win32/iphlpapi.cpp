/*
 * Turns the host's interface list into a chain of Windows-style adapter records packed in one
 * buffer that the caller owns. GetAdaptersAddresses checks its arguments, gathers the interfaces
 * into temporary Interface values, sizes the result and writes it only when the buffer is large
 * enough. SizeOf and Lay walk the same list with the same flags and rounding, so a change to what
 * one of them counts or places must be made in the other too. No state is kept between calls.
 */
#define TARN_PLATFORM_SOCKET_SOURCE
#include "platform/win32/iphlpapi.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace platform::iphlp {

namespace {

// One host interface as the list reports it.
struct Interface {
    std::string name;
    unsigned index = 0;
    // Type, status and hardware address keep these defaults unless an AF_PACKET entry for the
    // interface turns up.
    IFTYPE type = IF_TYPE_OTHER;
    IF_OPER_STATUS status = IfOperStatusDown;
    ULONG mtu = 0;
    BYTE physical[MAX_ADAPTER_ADDRESS_LENGTH] = {};
    ULONG physicalLength = 0;
    // IPv4 and IPv6 addresses are mixed here in host order; ss_family tells how many bytes of each
    // are meaningful.
    std::vector<::sockaddr_storage> unicast;
};

IFTYPE TypeOf(unsigned short hardware)
{
    switch (hardware) {
    case ARPHRD_ETHER: return IF_TYPE_ETHERNET_CSMACD;
    case ARPHRD_LOOPBACK: return IF_TYPE_SOFTWARE_LOOPBACK;
    default: return IF_TYPE_OTHER;
    }
}

// getifaddrs gives one entry per address; gathered per interface name, in
// the order the interfaces first appear.
bool ReadInterfaces(ULONG family, std::vector<Interface>& out)
{
    ::ifaddrs* list;
    if (::getifaddrs(&list))
        return false;
    // Finds or adds the interface of that name. The reference is good only until the next call,
    // because emplace_back may move the elements.
    auto interfaceOf = [&out](const char* name) -> Interface& {
        for (Interface& i : out)
            if (i.name == name)
                return i;
        Interface& fresh = out.emplace_back();
        fresh.name = name;
        fresh.index = ::if_nametoindex(name);
        return fresh;
    };
    for (::ifaddrs* i = list; i; i = i->ifa_next) {
        // getifaddrs may report an interface entry with no address, and the family is read through
        // this pointer below.
        if (!i->ifa_addr)
            continue;
        Interface& a = interfaceOf(i->ifa_name);
        int f = i->ifa_addr->sa_family;
        if (f == AF_PACKET) {
            const auto* ll = reinterpret_cast<const ::sockaddr_ll*>(i->ifa_addr);
            a.type = TypeOf(ll->sll_hatype);
            a.status = (i->ifa_flags & IFF_UP) && (i->ifa_flags & IFF_RUNNING) ? IfOperStatusUp : IfOperStatusDown;
            // A hardware address longer than the 8-byte field is reported as absent, not cut
            // short: a length of 20 becomes 0 and nothing is copied.
            a.physicalLength = ll->sll_halen <= sizeof a.physical ? ll->sll_halen : 0;
            std::memcpy(a.physical, ll->sll_addr, a.physicalLength);
        } else if ((f == AF_INET || f == AF_INET6) && (family == AF_UNSPEC || family == static_cast<ULONG>(f))) {
            ::sockaddr_storage s{};
            // Copies only the size that belongs to the family, since the source may be shorter
            // than a sockaddr_storage; the rest stays zero.
            std::memcpy(&s, i->ifa_addr, f == AF_INET6 ? sizeof(::sockaddr_in6) : sizeof(::sockaddr_in));
            a.unicast.push_back(s);
        }
    }
    ::freeifaddrs(list);
    return true;
}

ULONG AddressLength(const ::sockaddr_storage& s)
{
    return s.ss_family == AF_INET6 ? sizeof(::sockaddr_in6) : sizeof(::sockaddr_in);
}

// Records, then unicast records, then addresses and names: every pointer
// stays inside the caller's buffer.
void Lay(const std::vector<Interface>& list, ULONG flags, char* buffer)
{
    char* p = buffer;
    // Hands out the next piece of the buffer and rounds the step up to 8, so that the following
    // piece stays aligned: a 5-byte name advances p by 8, a 28-byte IPv6 address by 32. It does no
    // bounds check and relies on the caller having compared the buffer with SizeOf.
    auto take = [&p](size_t size) {
        char* at = p;
        p += (size + 7) & ~size_t{7};
        return at;
    };
    // All records are reserved before any is filled, so each Next can point at a record that is
    // still to be written.
    std::vector<IP_ADAPTER_ADDRESSES*> records;
    for (size_t i = 0; i < list.size(); ++i)
        records.push_back(reinterpret_cast<IP_ADAPTER_ADDRESSES*>(take(sizeof(IP_ADAPTER_ADDRESSES))));
    for (size_t i = 0; i < list.size(); ++i) {
        const Interface& from = list[i];
        IP_ADAPTER_ADDRESSES* a = records[i];
        std::memset(a, 0, sizeof *a);
        a->Length = sizeof *a;
        a->IfIndex = from.index;
        a->Next = i + 1 < list.size() ? records[i + 1] : nullptr;
        std::memcpy(a->PhysicalAddress, from.physical, sizeof a->PhysicalAddress);
        a->PhysicalAddressLength = from.physicalLength;
        a->Mtu = from.mtu;
        a->IfType = from.type;
        a->OperStatus = from.status;
        a->AdapterName = take(from.name.size() + 1);
        std::memcpy(a->AdapterName, from.name.c_str(), from.name.size() + 1);
        // The earlier memset leaves FirstUnicastAddress null in this case.
        if (flags & GAA_FLAG_SKIP_UNICAST)
            continue;
        // Points at the link to fill next, first the head and then each Next, which keeps the
        // addresses in order without a special case for the first.
        IP_ADAPTER_UNICAST_ADDRESS** tail = &a->FirstUnicastAddress;
        for (const ::sockaddr_storage& s : from.unicast) {
            auto* u = reinterpret_cast<IP_ADAPTER_UNICAST_ADDRESS*>(take(sizeof(IP_ADAPTER_UNICAST_ADDRESS)));
            std::memset(u, 0, sizeof *u);
            u->Length = sizeof *u;
            u->Address.iSockaddrLength = static_cast<INT>(AddressLength(s));
            u->Address.lpSockaddr = reinterpret_cast<winsock::LPSOCKADDR>(take(AddressLength(s)));
            std::memcpy(u->Address.lpSockaddr, &s, AddressLength(s));
            *tail = u;
            tail = &u->Next;
        }
    }
}

// Bytes that Lay will consume for the same list and flags, each piece rounded on its own as take
// does.
ULONG SizeOf(const std::vector<Interface>& list, ULONG flags)
{
    auto rounded = [](size_t n) { return (n + 7) & ~size_t{7}; };
    size_t size = 0;
    for (const Interface& i : list) {
        size += rounded(sizeof(IP_ADAPTER_ADDRESSES)) + rounded(i.name.size() + 1);
        if (flags & GAA_FLAG_SKIP_UNICAST)
            continue;
        for (const ::sockaddr_storage& s : i.unicast)
            size += rounded(sizeof(IP_ADAPTER_UNICAST_ADDRESS)) + rounded(AddressLength(s));
    }
    return static_cast<ULONG>(size);
}

}  // namespace

ULONG GetAdaptersAddresses(ULONG family, ULONG flags, void* reserved, PIP_ADAPTER_ADDRESSES addresses, ULONG* size)
{
    if (!size || reserved || (family != AF_UNSPEC && family != AF_INET && family != AF_INET6))
        return ERROR_INVALID_PARAMETER;
    std::vector<Interface> list;
    // ReadInterfaces returns straight after getifaddrs fails, so errno still holds its error.
    if (!ReadInterfaces(family, list))
        return platform::Win32FromErrno(errno);
    if (list.empty())
        return ERROR_NO_DATA;
    ULONG needed = SizeOf(list, flags);
    // A null buffer serves as a size query. Interfaces can appear between that query and the next
    // call, so a caller should be ready to see ERROR_BUFFER_OVERFLOW again.
    if (!addresses || *size < needed) {
        *size = needed;
        return ERROR_BUFFER_OVERFLOW;
    }
    // The records are laid out at 8-byte boundaries from the buffer's start.
    if (reinterpret_cast<uintptr_t>(addresses) % alignof(IP_ADAPTER_ADDRESSES))
        return ERROR_INVALID_PARAMETER;
    Lay(list, flags, reinterpret_cast<char*>(addresses));
    return ERROR_SUCCESS;
}

}  // namespace platform::iphlp
