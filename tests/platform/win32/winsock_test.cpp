/*
 * Tests the socket layer over the loopback interface, with Winsock's names, types and error codes
 * on top of the host's sockets. Most tests build a connected pair, assert that its server end is
 * valid, provoke one condition and then read the result and the last error. The error must be read
 * straight after the failing call, before another call can replace it. Later tests cover name
 * lookup and text addresses, and the last walks the adapter list, whose records must all lie in
 * the caller's buffer.
 */
#include "platform/win32/winsock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/iphlpapi.h"
#include "platform/win32/process.h"

namespace {

// A connected loopback pair and its listener, closed at the end.
struct Pair {
    // INVALID_SOCKET means that there is nothing to close. A test that closes one of these early
    // must set it back, or the destructor would close the same number again.
    SOCKET listener = INVALID_SOCKET, client = INVALID_SOCKET, server = INVALID_SOCKET;
    int port = 0;

    // Any failure leaves server invalid, so asserting on that one member covers the whole setup.
    // One thread can do both ends because the listen backlog lets connect finish before accept is
    // called.
    Pair()
    {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int len = sizeof a;
        // The zeroed address asks for port 0, so the system picks a free port and getsockname
        // reads back which one it was.
        if (bind(listener, reinterpret_cast<sockaddr*>(&a), len) || listen(listener, 1) ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len))
            return;
        port = ntohs(a.sin_port);
        client = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
            server = accept(listener, nullptr, nullptr);
    }
    ~Pair()
    {
        for (SOCKET s : {listener, client, server})
            if (s != INVALID_SOCKET)
                closesocket(s);
    }
};

int IntOption(SOCKET s, int level, int name)
{
    // Starts at -1 so that a failed read is not mistaken for an option that is 0 or 1.
    int v = -1;
    int len = sizeof v;
    EXPECT_EQ(getsockopt(s, level, name, reinterpret_cast<char*>(&v), &len), 0);
    return v;
}

TEST(Winsock, StartupVersions)
{
    WSADATA data;
    EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    EXPECT_EQ(data.wVersion, 0x0202);
    // A refused version is returned directly and does not count as a start. One cleanup therefore
    // balances the first call, and the next one fails.
    EXPECT_EQ(WSAStartup(MAKEWORD(1, 0), &data), static_cast<int>(WSAVERNOTSUPPORTED));
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSANOTINITIALISED));
}

// Sending to a peer that has gone fails with a socket error; no SIGPIPE
// (whose default action would end this process) is ever raised.
TEST(Winsock, SendToAClosedPeerFailsWithoutSignal)
{
    Pair p;
    ASSERT_NE(p.server, INVALID_SOCKET);
    closesocket(p.server);
    p.server = INVALID_SOCKET;
    // The first sends may still succeed, as the data goes into buffers before the peer's reset is
    // noticed. Repeating up to 100 blocks of 64 KiB, about 6.5 MB, gives the error time to appear
    // yet keeps the loop finite.
    std::vector<char> block(64 * 1024, 'x');
    int r = 0;
    for (int i = 0; i < 100 && r != SOCKET_ERROR; ++i)
        r = send(p.client, block.data(), static_cast<int>(block.size()), 0);
    ASSERT_EQ(r, SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAECONNRESET));
}

// More sockets than a wait keeps on its own stack: each keeps its own result.
TEST(Winsock, PollOfManySocketsReportsEachOne)
{
    Pair p;
    ASSERT_NE(p.server, INVALID_SOCKET);
    // The byte travels from server to client, so only the client end becomes readable.
    ASSERT_EQ(send(p.server, "x", 1, 0), 1);
    // Eleven entries repeat the idle server socket and entry 9 is the readable one, so a result
    // stored in the wrong slot would show.
    std::vector<WSAPOLLFD> set(12, WSAPOLLFD{p.server, POLLIN, 0});
    set[9].fd = p.client;
    // The return value counts ready entries, not bytes, hence 1. The timeout keeps a lost event
    // from hanging the test.
    ASSERT_EQ(WSAPoll(set.data(), static_cast<ULONG>(set.size()), 5000), 1);
    for (size_t i = 0; i < set.size(); ++i)
        EXPECT_EQ(set[i].revents & POLLIN, i == 9 ? POLLIN : 0) << i;
}

TEST(Winsock, FailuresLeaveWsaCodes)
{
    Pair p;
    ASSERT_NE(p.server, INVALID_SOCKET);
    ULONG on = 1;
    // In non-blocking mode the empty read returns at once; otherwise recv would wait for data that
    // nobody has sent yet.
    ASSERT_EQ(ioctlsocket(p.client, FIONBIO, &on), 0);
    char c;
    EXPECT_EQ(recv(p.client, &c, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAEWOULDBLOCK));
    // What waits to be read is counted without taking it.
    ASSERT_EQ(send(p.server, "abc", 3, 0), 3);
    // Waiting first makes sure that the bytes have arrived before they are counted.
    WSAPOLLFD w = {p.client, POLLIN, 0};
    ASSERT_EQ(WSAPoll(&w, 1, 5000), 1);
    ULONG available = 0;
    EXPECT_EQ(ioctlsocket(p.client, FIONREAD, &available), 0);
    EXPECT_EQ(available, 3u);

    sockaddr_in small;
    // The length claims less room than a sockaddr_in needs, which must be reported instead of a
    // cut address.
    int len = 4;
    EXPECT_EQ(getsockname(p.client, reinterpret_cast<sockaddr*>(&small), &len), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAEFAULT));

    EXPECT_EQ(closesocket(static_cast<SOCKET>(123456)), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAENOTSOCK));
    // A descriptor that is no socket is refused and stays open.
    HANDLE readEnd, writeEnd;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    // The new descriptor takes over the read handle, so _close releases both and only the write
    // end is left for CloseHandle.
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(readEnd), 0);
    EXPECT_EQ(closesocket(static_cast<SOCKET>(fd)), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAENOTSOCK));
    // Success here proves that the refused closesocket did not close the descriptor.
    EXPECT_EQ(_close(fd), 0);
    CloseHandle(writeEnd);

    // The listener's port, once closed, refuses connections.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<u_short>(p.port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port number was saved when the pair was built, so the address stays usable once the
    // listener is gone. Marking the member invalid keeps the destructor from closing it twice.
    closesocket(p.listener);
    p.listener = INVALID_SOCKET;
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAECONNREFUSED));
    closesocket(s);
}

TEST(Winsock, OptionsAndIoctls)
{
    Pair p;
    ASSERT_NE(p.server, INVALID_SOCKET);
    // A BOOL option may be given in a single byte.
    char on = 1;
    EXPECT_EQ(setsockopt(p.client, SOL_SOCKET, SO_KEEPALIVE, &on, 1), 0);
    EXPECT_EQ(IntOption(p.client, SOL_SOCKET, SO_KEEPALIVE), 1);
    char off = 0;
    EXPECT_EQ(setsockopt(p.client, IPPROTO_TCP, TCP_NODELAY, &off, 1), 0);
    EXPECT_EQ(IntOption(p.client, IPPROTO_TCP, TCP_NODELAY), 0);

    // Keep-alive times in milliseconds become the host's whole seconds.
    tcp_keepalive k = {1, 45000, 7000};
    // Starts at a value the call would not give, so the 0 checked below must have been written by
    // it.
    DWORD returned = 99;
    EXPECT_EQ(WSAIoctl(p.client, SIO_KEEPALIVE_VALS, &k, sizeof k, nullptr, 0, &returned, nullptr, nullptr), 0);
    EXPECT_EQ(returned, 0u);
    // The times 45000 and 7000 are divided by 1000, giving 45 and 7 seconds.
    EXPECT_EQ(IntOption(p.client, IPPROTO_TCP, TCP_KEEPIDLE), 45);
    EXPECT_EQ(IntOption(p.client, IPPROTO_TCP, TCP_KEEPINTVL), 7);
    // Four bytes cannot hold the three fields of the structure, so the input is refused for its
    // length.
    EXPECT_EQ(WSAIoctl(p.client, SIO_KEEPALIVE_VALS, &k, 4, nullptr, 0, &returned, nullptr, nullptr), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAEFAULT));

    // Acknowledging every segment is the host's quick-ack mode (option 12 there).
    DWORD every = 1;
    EXPECT_EQ(WSAIoctl(p.client, SIO_TCP_SET_ACK_FREQUENCY, &every, sizeof every, nullptr, 0, &returned, nullptr, nullptr),
              0);
    EXPECT_EQ(IntOption(p.client, IPPROTO_TCP, 12), 1);

    // A command that the layer does not know must end in an error and not be passed over in
    // silence.
    ULONG arg = 0;
    EXPECT_EQ(ioctlsocket(p.client, 0x1234, &arg), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAEINVAL));
}

// The numeric lookups themselves are the conformance suite's
// (tests/win32/winsock_test.cpp), against Wine too.
TEST(Winsock, NameInfoAndLookupFailuresInWinsockRecords)
{
    // The numeric flags below ask for digits in place of names, so no resolver or service table
    // has a say in the result.
    sockaddr_in loopback{};
    loopback.sin_family = AF_INET;
    loopback.sin_port = htons(1666);
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    char host[NI_MAXHOST], service[NI_MAXSERV];
    EXPECT_EQ(getnameinfo(reinterpret_cast<const sockaddr*>(&loopback), sizeof loopback, host, sizeof host, service,
                          sizeof service, NI_NUMERICHOST | NI_NUMERICSERV),
              0);
    EXPECT_STREQ(host, "127.0.0.1");
    EXPECT_STREQ(service, "1666");

    // Results are WSA codes, also left in the last error.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    // This flag rules out a name lookup, so the failure does not depend on a network.
    hints.ai_flags = AI_NUMERICHOST;
    // A deliberately non-null start value: finding null afterwards proves that the failed call
    // cleared the pointer.
    addrinfo* list = reinterpret_cast<addrinfo*>(1);
    EXPECT_EQ(getaddrinfo("not-an-address", nullptr, &hints, &list), EAI_NONAME);
    EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAHOST_NOT_FOUND));
    EXPECT_EQ(list, nullptr);
    // The address text is valid this time, so the unknown family alone causes the error.
    hints.ai_family = 12345;
    EXPECT_EQ(getaddrinfo("127.0.0.1", nullptr, &hints, &list), EAI_FAMILY);
}

TEST(Winsock, TextAddressesAndHostName)
{
    in6_addr six;
    // An IPv4 address inside IPv6 must be recognised as mapped and must print again in dotted
    // form.
    ASSERT_EQ(inet_pton(AF_INET6, "::ffff:10.1.2.3", &six), 1);
    EXPECT_TRUE(IN6_IS_ADDR_V4MAPPED(&six));
    EXPECT_FALSE(IN6_IS_ADDR_UNSPECIFIED(&six));
    char text[INET6_ADDRSTRLEN];
    EXPECT_STREQ(inet_ntop(AF_INET6, &six, text, sizeof text), "::ffff:10.1.2.3");
    // Too little room and an unsupported family both return null, so the last error has to tell
    // them apart.
    EXPECT_EQ(inet_ntop(AF_INET6, &six, text, 4), nullptr);
    EXPECT_EQ(WSAGetLastError(), static_cast<int>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(inet_ntop(AF_UNIX, &six, text, sizeof text), nullptr);
    EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAEAFNOSUPPORT));
    // The result 0 means that the text is no address, as 300 does not fit in one byte; it is not
    // the -1 used for an unsupported family.
    EXPECT_EQ(inet_pton(AF_INET, "300.1.1.1", &six), 0);

    char name[256];
    ASSERT_EQ(gethostname(name, sizeof name), 0);
    // The count leaves out the terminator, so a buffer of exactly n bytes is one short.
    size_t n = std::strlen(name);
    ASSERT_GT(n, 0u);
    // A buffer without room for the whole name is refused, not filled with a part.
    EXPECT_EQ(gethostname(name, static_cast<int>(n)), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAEFAULT));
}

TEST(IpHelper, AdapterListInOneBuffer)
{
    ULONG size = 0;
    // Without a buffer the call fails on purpose and reports the room it needs.
    ASSERT_EQ(GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, nullptr, &size), ERROR_BUFFER_OVERFLOW);
    ASSERT_GT(size, sizeof(IP_ADAPTER_ADDRESSES));
    // A vector of the record type gives the alignment that the records require. The division
    // rounds down, so one more is added: room for 2.5 records becomes 3.
    std::vector<IP_ADAPTER_ADDRESSES> buffer(size / sizeof(IP_ADAPTER_ADDRESSES) + 1);
    ULONG given = static_cast<ULONG>(buffer.size() * sizeof(IP_ADAPTER_ADDRESSES));
    ASSERT_EQ(GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, buffer.data(), &given), ERROR_SUCCESS);

    // Tests against the size from the first call, not the slightly larger vector. It captures size
    // by reference, so it must not be used after size is reassigned below.
    auto inside = [&](const void* p) {
        auto* b = reinterpret_cast<const char*>(buffer.data());
        return p >= b && p < b + size;
    };
    bool loopback = false;
    for (const IP_ADAPTER_ADDRESSES* a = buffer.data(); a; a = a->Next) {
        EXPECT_TRUE(inside(a) && inside(a->AdapterName));
        for (const IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u; u = u->Next) {
            ASSERT_TRUE(inside(u) && inside(u->Address.lpSockaddr));
            const auto* in = reinterpret_cast<const sockaddr_in*>(u->Address.lpSockaddr);
            // The family is checked before the address is read, because an IPv6 entry has a
            // different layout behind the same pointer.
            if (in->sin_family == AF_INET && ntohl(in->sin_addr.s_addr) == INADDR_LOOPBACK) {
                loopback = true;
                EXPECT_EQ(a->IfType, IF_TYPE_SOFTWARE_LOOPBACK);
                EXPECT_EQ(u->Address.iSockaddrLength, static_cast<INT>(sizeof(sockaddr_in)));
            }
        }
    }
    // Without this check the test would pass on an empty list, since the loops above would have
    // nothing to compare.
    EXPECT_TRUE(loopback);

    // One family leaves the other's addresses out.
    size = given;
    ASSERT_EQ(GetAdaptersAddresses(AF_INET6, 0, nullptr, buffer.data(), &size), ERROR_SUCCESS);
    for (const IP_ADAPTER_ADDRESSES* a = buffer.data(); a; a = a->Next)
        for (const IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u; u = u->Next)
            EXPECT_EQ(u->Address.lpSockaddr->sa_family, AF_INET6);
    EXPECT_EQ(GetAdaptersAddresses(99, 0, nullptr, buffer.data(), &size), ERROR_INVALID_PARAMETER);
}

}  // namespace
