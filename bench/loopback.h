// The raw loopback TCP reference: the same bytes sent with plain send() to
// a reader thread that recv()s them and drops them, or writes them into a
// file when given one (the least any receiver of a file must do).
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>

namespace loopback {

// Sends `blocks` blocks of `size` bytes, block i starting at at(i).
template <class At>
void RawTcp(int64_t blocks, int size, At&& at, const std::string& intoFile = {})
{
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener, 1);
    socklen_t len = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    std::thread reader([&] {
        int fd = accept(listener, nullptr, nullptr);
        int out = intoFile.empty() ? -1 : ::open(intoFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::string buf(size, '\0');
        for (ssize_t n; (n = recv(fd, buf.data(), size, 0)) > 0;)
            if (out >= 0 && ::write(out, buf.data(), static_cast<size_t>(n)) != n)
                break;
        if (out >= 0)
            close(out);
        close(fd);
    });
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    for (int64_t i = 0; i < blocks; ++i) {
        const char* p = at(i);
        for (int sent = 0; sent < size;) {
            ssize_t n = send(fd, p + sent, size - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<int>(n);
        }
    }
    close(fd);
    reader.join();
    close(listener);
}

}  // namespace loopback
