// A TCP socket on a free loopback port for transfers that must get nowhere:
// listening, connections wait in its backlog and are never answered; only
// bound, connections are refused. Winsock on Windows, POSIX sockets on Linux.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <string>

namespace lcurltest {

class LoopbackPort {
public:
    enum class Kind { Silent, Refusing };

    explicit LoopbackPort(Kind kind)
    {
#ifdef _WIN32
        WSADATA data;
        EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
#endif
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
        if (kind == Kind::Silent) {
            EXPECT_EQ(::listen(fd, 4), 0);
        }
        EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
        port = ntohs(address.sin_port);
    }
    ~LoopbackPort()
    {
#ifdef _WIN32
        ::closesocket(fd);
        WSACleanup();
#else
        ::close(fd);
#endif
    }
    LoopbackPort(const LoopbackPort&) = delete;
    LoopbackPort& operator=(const LoopbackPort&) = delete;

    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

private:
#ifdef _WIN32
    SOCKET fd;
#else
    int fd;
#endif
    int port = 0;
};

}  // namespace lcurltest
