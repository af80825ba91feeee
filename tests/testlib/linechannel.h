// A loopback TCP connection that speaks lines: the test server's control
// channel, which a Windows test program reaches as a Linux one does.
#pragma once

#include <cstdint>
#include <string>

namespace testlib {

class LineChannel {
public:
    LineChannel() = default;
    ~LineChannel();
    LineChannel(const LineChannel&) = delete;
    LineChannel& operator=(const LineChannel&) = delete;

    // Connects to "HOST:PORT" (numeric). False when it cannot.
    bool Connect(const std::string& address);
    bool Send(const std::string& line);
    // The next line, waiting at most `seconds`; empty when none came or the
    // peer closed.
    std::string ReadLine(int seconds);
    void Close();

private:
    std::uintptr_t sock = ~std::uintptr_t(0);
    std::string pending;
};

}  // namespace testlib
