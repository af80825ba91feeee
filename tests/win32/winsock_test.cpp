// Windows Sockets basics: numeric lookups and their codes, a loopback
// listener, non-blocking sends and receives, WSAPoll, and the codes of
// refused and closed connections, gathered sends.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/win32/winsock.h"
#include "tests/win32/conformance.h"

namespace {

// Runs real TCP sockets over the loopback address and checks both the results and the error codes
// left in WSAGetLastError. Listen opens a listener on a free port, and Connect builds on it to
// give a connected client and server pair, all within one thread. The three sockets are fixture
// members, so tear-down can close whatever a test leaves open. A test that closes one itself must
// reset it to INVALID_SOCKET. Error codes are read straight after the failing call, before another
// socket call can replace them.
class Winsock : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Socket calls fail until this has succeeded. Each successful start-up is paired with the
        // WSACleanup in TearDown.
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    }
    void TearDown() override
    {
        for (SOCKET s : {listener, client, server})
            if (s != INVALID_SOCKET)
                closesocket(s);
        WSACleanup();
    }

    // A listener on 127.0.0.1 at a port of the system's choosing.
    sockaddr_in Listen()
    {
        // The checks here are EXPECT, because an ASSERT needs a function returning void and this
        // one returns the address.
        listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        EXPECT_NE(listener, INVALID_SOCKET);
        // The port stays 0, which makes bind pick a free one. Only getsockname, further down,
        // reveals which, so the address is read back before it is returned.
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(listener, 4), 0);
        int length = sizeof address;
        EXPECT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
        EXPECT_NE(address.sin_port, 0);
        return address;
    }

    void Connect()
    {
        sockaddr_in address = Listen();
        client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        // A blocking connect completes before accept is called, since the system finishes the
        // handshake for a connection waiting in the listen queue. That is why one thread is
        // enough.
        ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << WSAGetLastError();
        server = accept(listener, nullptr, nullptr);
        ASSERT_NE(server, INVALID_SOCKET);
    }

    short Poll(SOCKET s, short events, int timeout)
    {
        WSAPOLLFD fd = {s, events, 0};
        const int n = WSAPoll(&fd, 1, timeout);
        // A timeout and a failed poll both give 0; otherwise the caller gets the event bits to
        // test.
        return n > 0 ? fd.revents : 0;
    }

    SOCKET listener = INVALID_SOCKET, client = INVALID_SOCKET, server = INVALID_SOCKET;
};

TEST_F(Winsock, NumericLookupsAndTheirCodes)
{
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // Both flags forbid name resolution, so the test needs no name server and a host or service
    // given by name is an error.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    ASSERT_EQ(getaddrinfo("127.0.0.1", "8080", &hints, &found), 0);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->ai_family, AF_INET);
    EXPECT_EQ(found->ai_addrlen, sizeof(sockaddr_in));
    const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    EXPECT_EQ(ntohs(in->sin_port), 8080);
    EXPECT_EQ(ntohl(in->sin_addr.s_addr), 0x7F000001u);
    freeaddrinfo(found);

    ASSERT_EQ(getaddrinfo("::1", "80", &hints, &found), 0);
    EXPECT_EQ(found->ai_family, AF_INET6);
    char text[INET6_ADDRSTRLEN];
    EXPECT_STREQ(inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(found->ai_addr)->sin6_addr, text,
                           sizeof text),
                 "::1");
    freeaddrinfo(found);

    EXPECT_EQ(getaddrinfo("not-a-number", "80", &hints, &found), EAI_NONAME);
    EXPECT_EQ(getaddrinfo("127.0.0.1", "http", &hints, &found), EAI_NONAME);
    in_addr address;
    EXPECT_EQ(inet_pton(AF_INET, "10.1.2.3", &address), 1);
    EXPECT_EQ(ntohl(address.s_addr), 0x0A010203u);
    // Text that is no complete dotted address gives 0, distinct from the SOCKET_ERROR of a bad
    // family.
    EXPECT_EQ(inet_pton(AF_INET, "10.1.2", &address), 0);
}

TEST_F(Winsock, LoopbackExchangeWithNonBlockingSocketsAndPoll)
{
    Connect();
    ULONG on = 1;
    ASSERT_EQ(ioctlsocket(server, FIONBIO, &on), 0);
    char buffer[64];
    // Nothing has been sent yet. A blocking socket would wait here forever.
    EXPECT_EQ(recv(server, buffer, sizeof buffer, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), int(WSAEWOULDBLOCK));
    EXPECT_EQ(Poll(server, POLLIN, 0), 0);
    EXPECT_NE(Poll(client, POLLOUT, 0) & POLLOUT, 0);

    ASSERT_EQ(send(client, "hello", 5, 0), 5);
    // The bytes arrive asynchronously even on loopback, so this waits up to five seconds before
    // the non-blocking reads.
    EXPECT_NE(Poll(server, POLLIN, 5000) & POLLIN, 0);
    ULONG waiting = 0;
    ASSERT_EQ(ioctlsocket(server, FIONREAD, &waiting), 0);
    EXPECT_EQ(waiting, 5u);
    // Peeking leaves the bytes queued, so the next call gets the same five.
    EXPECT_EQ(recv(server, buffer, sizeof buffer, MSG_PEEK), 5);
    ASSERT_EQ(recv(server, buffer, sizeof buffer, 0), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");

    // A full send buffer: a non-blocking send takes what fits, then would block.
    ASSERT_EQ(ioctlsocket(client, FIONBIO, &on), 0);
    const std::string chunk(65536, 'x');
    int sent = 0, result = 0;
    // The server doesn't read during this loop, so the buffers on both sides must fill. The bound
    // of 1000 rounds keeps the total at 65,536,000 bytes or less, which fits an int.
    for (int i = 0; i < 1000 && (result = send(client, chunk.data(), int(chunk.size()), 0)) > 0; ++i)
        sent += result;
    EXPECT_EQ(result, SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), int(WSAEWOULDBLOCK));
    EXPECT_GT(sent, 0);
    EXPECT_EQ(Poll(client, POLLOUT, 0) & POLLOUT, 0);
}

// Pieces leave in order as one stream; a full send buffer takes a prefix
// that may end inside any piece.
TEST_F(Winsock, GatheredSendKeepsThePiecesInOrder)
{
    Connect();
    std::string a = "head:", b(300000, 'b'), c = ":tail";
    // Marks the start of the long piece, so that a shift or swap there shows in the comparison.
    b[0] = 'B';
    WSABUF pieces[3] = {{ULONG(a.size()), a.data()}, {ULONG(b.size()), b.data()}, {ULONG(c.size()), c.data()}};
    ULONG on = 1;
    ASSERT_EQ(ioctlsocket(client, FIONBIO, &on), 0);
    const std::string all = a + b + c;
    std::string got;
    size_t sent = 0;
    int piece = 0;
    for (int rounds = 0; rounds < 10000 && got.size() < all.size(); ++rounds) {
        while (piece < 3) {
            DWORD n = 0;
            if (WSASend(client, pieces + piece, DWORD(3 - piece), &n, 0, nullptr, nullptr) == SOCKET_ERROR) {
                // A full buffer isn't a failure: the loop is left so that the server can read and
                // make room.
                EXPECT_EQ(WSAGetLastError(), int(WSAEWOULDBLOCK));
                break;
            }
            sent += n;
            // Resume where the socket stopped.
            for (; piece < 3 && n >= pieces[piece].len; ++piece)
                n -= pieces[piece].len;
            if (piece < 3) {
                pieces[piece].buf += n;
                pieces[piece].len -= n;
            }
        }
        char buffer[65536];
        // The server socket is still blocking, so this waits for bytes on their way instead of
        // spinning.
        int r = recv(server, buffer, sizeof buffer, 0);
        ASSERT_GT(r, 0);
        got.append(buffer, size_t(r));
    }
    EXPECT_EQ(sent, all.size());
    EXPECT_TRUE(got == all);

    DWORD n = 0;
    // A count of one buffer with a null array is reported as a bad pointer.
    EXPECT_EQ(WSASend(client, nullptr, 1, &n, 0, nullptr, nullptr), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), int(WSAEFAULT));
}

TEST_F(Winsock, APeersCloseIsAnEndThenAHangUp)
{
    Connect();
    ASSERT_EQ(send(client, "x", 1, 0), 1);
    // Closes only the sending half. The byte sent before is still delivered, then recv returns 0
    // for the end of the stream.
    ASSERT_EQ(shutdown(client, SD_SEND), 0);
    char buffer[8];
    EXPECT_NE(Poll(server, POLLIN, 5000) & POLLIN, 0);
    EXPECT_EQ(recv(server, buffer, sizeof buffer, 0), 1);
    EXPECT_EQ(recv(server, buffer, sizeof buffer, 0), 0);
    closesocket(client);
    client = INVALID_SOCKET;
    // POLLHUP is reported although only POLLIN was asked for.
    EXPECT_NE(Poll(server, POLLIN, 5000) & POLLHUP, 0);
}

TEST_F(Winsock, ARefusedConnectionAndCallsOnAnUnconnectedSocket)
{
    sockaddr_in address = Listen();
    // The port was just in use by this test, and with its listener closed nothing accepts there,
    // so the connection is refused.
    closesocket(listener);
    listener = INVALID_SOCKET;
    client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), int(WSAECONNREFUSED));
    closesocket(client);

    client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    char buffer[4];
    EXPECT_EQ(recv(client, buffer, sizeof buffer, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), int(WSAENOTCONN));
    EXPECT_EQ(closesocket(INVALID_SOCKET), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), int(WSAENOTSOCK));
}

TEST_F(Winsock, SendOnAnUnconnectedSocketIsNotConnected)
{
    SKIP_UNDER_WINE("it reports the host's broken pipe, WSAECONNRESET");
    client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    EXPECT_EQ(send(client, "x", 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), int(WSAENOTCONN));
    char x = 'x';
    // WSABUF holds a non-const pointer, so the byte has to be a variable and not a literal.
    WSABUF one = {1, &x};
    DWORD sent = 0;
    EXPECT_EQ(WSASend(client, &one, 1, &sent, 0, nullptr, nullptr), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), int(WSAENOTCONN));
}

TEST_F(Winsock, TheAcknowledgementFrequencyIsSet)
{
    SKIP_UNDER_WINE("it does not know SIO_TCP_SET_ACK_FREQUENCY: WSAEOPNOTSUPP");
    Connect();
    DWORD frequency = 1, returned = 0;
    EXPECT_EQ(WSAIoctl(client, SIO_TCP_SET_ACK_FREQUENCY, &frequency, sizeof frequency, nullptr, 0, &returned, nullptr,
                       nullptr),
              0)
        << WSAGetLastError();
}

TEST_F(Winsock, NoDelayReadsBackAsAValueThatFitsAnInt)
{
    client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    for (BOOL on : {TRUE, FALSE}) {
        ASSERT_EQ(setsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on), 0);
        // Zeroed first, because the option may be written as fewer bytes than an int; the rest
        // then still reads as zero.
        int value = 0;
        int length = sizeof value;
        ASSERT_EQ(getsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&value), &length), 0);
        EXPECT_LE(length, int(sizeof value));
        EXPECT_EQ(value != 0, on == TRUE);
    }
}

}  // namespace
