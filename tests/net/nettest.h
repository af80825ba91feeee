// Helpers of the network tests: tunables set for one test, keep-alives
// that tests control, and loopback connections with bounded waits.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "net/keepalive.h"
#include "net/netendpoint.h"
#include "net/nettransport.h"
#include "support/base/debug.h"
#include "support/base/error.h"
#include "testlib/errortext.h"
#include "testlib/tracecapture.h"
#include "support/base/strbuf.h"

namespace nettest {

// Applies a tunables list and, on destruction, a second list that restores them.
class ScopedTunables {
public:
    ScopedTunables(const char* set, const char* restore);
    ~ScopedTunables();

private:
    std::string restore;
};

// Alive until told otherwise, or until a number of polls has passed.
class TestKeepAlive : public KeepAlive {
public:
    explicit TestKeepAlive(int alivePolls = -1) : remaining(alivePolls) {}
    int IsAlive() override
    {
        ++polls;
        if (stopped)
            return 0;
        if (remaining < 0)
            return 1;
        return remaining-- > 0 ? 1 : 0;
    }
    void Stop() { stopped = true; }
    std::atomic<int> polls{0};

private:
    std::atomic<int> remaining;
    std::atomic<bool> stopped{false};
};

// The unique code of the i-th entry of an error, -1 when there is none.
int Code(const Error& e, int i);
// The unique code of the newest entry.
int LastCode(const Error& e);

// Collects the calling thread's network traces while it lives.
class TraceCapture : public testlib::TraceCapture {
public:
    explicit TraceCapture(int level = 1) { DebugOutput::SetThreadLevel(DT_NET, level); }
    ~TraceCapture() override { DebugOutput::SetThreadLevel(DT_NET, -1); }
    int Count(const std::string& needle) const
    {
        int n = 0;
        for (size_t at = lines.find(needle); at != std::string::npos; at = lines.find(needle, at + 1))
            ++n;
        return n;
    }
};

using testlib::ErrorText;

int64_t ElapsedMs(std::chrono::steady_clock::time_point since);

// The port a listening endpoint is bound to.
int ListenPort(NetEndPoint* ep);

// True when the machine can bind the IPv6 loopback address.
bool HaveIPv6Loopback();

// A listening endpoint on a loopback address with a system-chosen port,
// a connected client transport and the server's accepted transport.
struct Loopback {
    std::unique_ptr<NetEndPoint> server;
    std::unique_ptr<NetTransport> client;
    std::unique_ptr<NetTransport> accepted;
    int port = 0;
};

// listenAddress such as "127.0.0.1:0"; connectPrefix such as "" or "tcp46:";
// the client connects to connectHost and the port found.
void MakeLoopback(Loopback& l, const char* listenAddress, const char* connectHost, const char* connectPrefix = "");

}  // namespace nettest
