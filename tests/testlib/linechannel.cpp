/*
 * Exchanges newline-ended text over one IPv4 TCP socket, using Winsock calls. Connect stores the
 * socket only once the connection stands, Send and ReadLine use it, and Close, also run by the
 * destructor, resets it to the all-ones value that means none. Received bytes collect in pending
 * until a line is complete.
 */
#include "testlib/linechannel.h"

#include <chrono>

#include "platform/win32/winsock.h"

namespace testlib {

LineChannel::~LineChannel() { Close(); }

bool LineChannel::Connect(const std::string& address)
{
    // A static's initializer runs once, so all channels share one WSAStartup and its result.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    size_t colon = address.rfind(':');
    if (!started || colon == std::string::npos)
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<u_short>(std::stoi(address.substr(colon + 1))));
    // Only a dotted address parses; a name such as localhost returns false, before there is a
    // socket to close.
    if (inet_pton(AF_INET, address.substr(0, colon).c_str(), &to.sin_addr) != 1)
        return false;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return false;
    if (connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        closesocket(s);
        return false;
    }
    sock = static_cast<std::uintptr_t>(s);
    return true;
}

bool LineChannel::Send(const std::string& line)
{
    std::string text = line + "\n";
    // send may take only part of the text: if 6 of 10 bytes go, the next round sends 4 from offset
    // 6.
    for (size_t done = 0; done < text.size();) {
        int n = send(static_cast<SOCKET>(sock), text.data() + done, int(text.size() - done), 0);
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

std::string LineChannel::ReadLine(int seconds)
{
    using Clock = std::chrono::steady_clock;
    auto until = Clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        size_t nl = pending.find('\n');
        if (nl != std::string::npos) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        // This comes after the search in pending, so lines already received can still be read once
        // the channel is closed.
        if (sock == ~std::uintptr_t(0) || left <= 0)
            return {};
        WSAPOLLFD p = {static_cast<SOCKET>(sock), POLLIN, 0};
        if (WSAPoll(&p, 1, INT(left)) <= 0)
            continue;
        char buf[4096];
        int n = recv(static_cast<SOCKET>(sock), buf, sizeof buf, 0);
        if (n <= 0)
            return {};
        pending.append(buf, size_t(n));
    }
}

// A repeated call does nothing, which lets the destructor follow an explicit Close.
void LineChannel::Close()
{
    if (sock != ~std::uintptr_t(0))
        closesocket(static_cast<SOCKET>(sock));
    sock = ~std::uintptr_t(0);
}

}  // namespace testlib
