// Windows Sockets 2: the socket calls, address records, name lookup and the
// socket last error, under their Winsock names and signatures.
//
// Under the SDK this is <winsock2.h>, <ws2tcpip.h> and <mstcpip.h>. Here the
// calls run over the host's sockets with Winsock semantics: a SOCKET is the
// host descriptor, every failure leaves a WSA code in the thread's last error
// (WSAGetLastError), sends never raise SIGPIPE, getaddrinfo and getnameinfo
// return WSA codes, and WSAPoll reports a hang-up or error as Windows does.
// Constants that the host kernel reads (families, levels, options, flags)
// carry the host's values; code relies on their names only.
#pragma once

#ifdef _WIN32

// win32.h brings in <winsock2.h> ahead of <windows.h>.
#include "platform/win32/win32.h"

#include <ws2tcpip.h>
#include <mstcpip.h>

#else

#include <cstddef>
#include <cstdint>

#include "platform/win32/win32.h"

#ifndef MAKEWORD
#define MAKEWORD(low, high) static_cast<WORD>(static_cast<BYTE>(low) | static_cast<WORD>(static_cast<BYTE>(high)) << 8)
#endif

namespace platform::winsock {

using u_char = unsigned char;
using u_short = std::uint16_t;
using ADDRESS_FAMILY = u_short;
using socklen_t = int;

struct sockaddr {
    ADDRESS_FAMILY sa_family;
    char sa_data[14];
};

struct in_addr {
    std::uint32_t s_addr;
};

struct in6_addr {
    u_char s6_addr[16];
};

struct sockaddr_in {
    ADDRESS_FAMILY sin_family;
    u_short sin_port;
    in_addr sin_addr;
    char sin_zero[8];
};

struct sockaddr_in6 {
    ADDRESS_FAMILY sin6_family;
    u_short sin6_port;
    ULONG sin6_flowinfo;
    in6_addr sin6_addr;
    ULONG sin6_scope_id;
};

struct alignas(8) sockaddr_storage {
    ADDRESS_FAMILY ss_family;
    char ss_pad[126];
};

using SOCKADDR = sockaddr;
using PSOCKADDR = sockaddr*;
using LPSOCKADDR = sockaddr*;
using SOCKADDR_IN = sockaddr_in;
using SOCKADDR_IN6 = sockaddr_in6;
using SOCKADDR_STORAGE = sockaddr_storage;
using IN_ADDR = in_addr;
using IN6_ADDR = in6_addr;

static_assert(sizeof(sockaddr) == 16 && sizeof(sockaddr_in) == 16 && sizeof(sockaddr_in6) == 28 &&
              sizeof(sockaddr_storage) == 128);

// The Winsock record order, which is not the host's: ai_canonname comes first.
struct addrinfo {
    int ai_flags;
    int ai_family;
    int ai_socktype;
    int ai_protocol;
    std::size_t ai_addrlen;
    char* ai_canonname;
    sockaddr* ai_addr;
    addrinfo* ai_next;
};
using ADDRINFOA = addrinfo;
using PADDRINFOA = addrinfo*;

struct WSAPOLLFD {
    SOCKET fd;
    short events;
    short revents;
};
using LPWSAPOLLFD = WSAPOLLFD*;

// One piece of a gathered send.
struct WSABUF {
    ULONG len;
    char* buf;
};
using LPWSABUF = WSABUF*;

struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char* lpVendorInfo;
    char szDescription[257];
    char szSystemStatus[129];
};
using LPWSADATA = WSADATA*;

// The argument of SIO_KEEPALIVE_VALS: times in milliseconds.
struct tcp_keepalive {
    ULONG onoff;
    ULONG keepalivetime;
    ULONG keepaliveinterval;
};

inline constexpr int AF_UNSPEC = 0;
inline constexpr int AF_UNIX = 1;
inline constexpr int AF_INET = 2;
inline constexpr int AF_INET6 = 10;
inline constexpr int SOCK_STREAM = 1;
inline constexpr int SOCK_DGRAM = 2;
inline constexpr int IPPROTO_TCP = 6;
inline constexpr int IPPROTO_IPV6 = 41;

inline constexpr int SOL_SOCKET = 1;
inline constexpr int SO_REUSEADDR = 2;
inline constexpr int SO_ERROR = 4;
inline constexpr int SO_SNDBUF = 7;
inline constexpr int SO_RCVBUF = 8;
inline constexpr int SO_KEEPALIVE = 9;
inline constexpr int SO_SNDLOWAT = 19;
inline constexpr int TCP_NODELAY = 1;
inline constexpr int TCP_KEEPIDLE = 4;
inline constexpr int TCP_KEEPINTVL = 5;
inline constexpr int IPV6_V6ONLY = 26;

inline constexpr int MSG_PEEK = 2;
inline constexpr int SD_RECEIVE = 0;
inline constexpr int SD_SEND = 1;
inline constexpr int SD_BOTH = 2;

// WSAPoll events.
inline constexpr short POLLIN = 0x001;
inline constexpr short POLLPRI = 0x002;
inline constexpr short POLLOUT = 0x004;
inline constexpr short POLLERR = 0x008;
inline constexpr short POLLHUP = 0x010;
inline constexpr short POLLNVAL = 0x020;

// ioctlsocket and WSAIoctl codes: read by the stand-in itself.
inline constexpr long FIONREAD = 0x4004667F;
inline constexpr long FIONBIO = static_cast<long>(0x8004667EU);
inline constexpr DWORD SIO_KEEPALIVE_VALS = 0x98000004;
inline constexpr DWORD SIO_TCP_SET_ACK_FREQUENCY = 0x98000017;

inline constexpr int AI_PASSIVE = 0x0001;
inline constexpr int AI_CANONNAME = 0x0002;
inline constexpr int AI_NUMERICHOST = 0x0004;
inline constexpr int AI_V4MAPPED = 0x0008;
inline constexpr int AI_ALL = 0x0010;
inline constexpr int AI_ADDRCONFIG = 0x0020;
inline constexpr int AI_NUMERICSERV = 0x0400;

inline constexpr int NI_NUMERICHOST = 0x01;
inline constexpr int NI_NUMERICSERV = 0x02;
inline constexpr int NI_NOFQDN = 0x04;
inline constexpr int NI_NAMEREQD = 0x08;
inline constexpr int NI_MAXHOST = 1025;
inline constexpr int NI_MAXSERV = 32;
inline constexpr int INET_ADDRSTRLEN = 22;
inline constexpr int INET6_ADDRSTRLEN = 65;

inline constexpr std::uint32_t INADDR_ANY = 0x00000000;
inline constexpr std::uint32_t INADDR_LOOPBACK = 0x7f000001;

// getaddrinfo and getnameinfo results are WSA codes, as under the SDK.
inline constexpr DWORD WSA_NOT_ENOUGH_MEMORY = ERROR_NOT_ENOUGH_MEMORY;
inline constexpr int EAI_AGAIN = static_cast<int>(WSATRY_AGAIN);
inline constexpr int EAI_BADFLAGS = static_cast<int>(WSAEINVAL);
inline constexpr int EAI_FAIL = static_cast<int>(WSANO_RECOVERY);
inline constexpr int EAI_FAMILY = static_cast<int>(WSAEAFNOSUPPORT);
inline constexpr int EAI_MEMORY = static_cast<int>(WSA_NOT_ENOUGH_MEMORY);
inline constexpr int EAI_NONAME = static_cast<int>(WSAHOST_NOT_FOUND);
inline constexpr int EAI_NODATA = static_cast<int>(WSANO_DATA);
inline constexpr int EAI_SERVICE = static_cast<int>(WSATYPE_NOT_FOUND);
inline constexpr int EAI_SOCKTYPE = static_cast<int>(WSAESOCKTNOSUPPORT);

int WSAStartup(WORD versionRequested, WSADATA* data);
int WSACleanup();

SOCKET socket(int af, int type, int protocol);
int closesocket(SOCKET s);
int connect(SOCKET s, const sockaddr* name, int nameLength);
int bind(SOCKET s, const sockaddr* name, int nameLength);
int listen(SOCKET s, int backlog);
SOCKET accept(SOCKET s, sockaddr* address, int* addressLength);
int send(SOCKET s, const char* buffer, int length, int flags);
int recv(SOCKET s, char* buffer, int length, int flags);
// Only the immediate form: overlapped and completion must be null.
int WSASend(SOCKET s, WSABUF* buffers, DWORD count, DWORD* sent, DWORD flags, void* overlapped, void* completion);
int shutdown(SOCKET s, int how);
int WSAPoll(WSAPOLLFD* fds, ULONG count, INT timeout);
int ioctlsocket(SOCKET s, long command, ULONG* argument);
int WSAIoctl(SOCKET s, DWORD code, void* in, DWORD inLength, void* out, DWORD outLength, DWORD* returned,
             void* overlapped, void* completion);
int setsockopt(SOCKET s, int level, int name, const char* value, int length);
int getsockopt(SOCKET s, int level, int name, char* value, int* length);
int getsockname(SOCKET s, sockaddr* name, int* nameLength);
int getpeername(SOCKET s, sockaddr* name, int* nameLength);

INT getaddrinfo(LPCSTR node, LPCSTR service, const ADDRINFOA* hints, PADDRINFOA* result);
void freeaddrinfo(PADDRINFOA list);
INT getnameinfo(const sockaddr* address, socklen_t length, char* host, DWORD hostLength, char* service,
                DWORD serviceLength, INT flags);
LPCSTR inet_ntop(INT family, const void* address, LPSTR buffer, std::size_t size);
INT inet_pton(INT family, LPCSTR text, void* address);
int gethostname(char* name, int length);

u_short htons(u_short value);
u_short ntohs(u_short value);
ULONG htonl(ULONG value);
ULONG ntohl(ULONG value);

// "::"
inline bool IN6_IS_ADDR_UNSPECIFIED(const in6_addr* a)
{
    for (u_char b : a->s6_addr)
        if (b)
            return false;
    return true;
}

// "::ffff:a.b.c.d"
inline bool IN6_IS_ADDR_V4MAPPED(const in6_addr* a)
{
    for (int i = 0; i < 10; ++i)
        if (a->s6_addr[i])
            return false;
    return a->s6_addr[10] == 0xFF && a->s6_addr[11] == 0xFF;
}

}  // namespace platform::winsock

// The stand-in's own sources see the host's names beside these.
#ifndef TARN_PLATFORM_SOCKET_SOURCE
using namespace platform::winsock;
#endif

#endif
