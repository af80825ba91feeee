// Helpers of the RPC tests: the Python peer as a child process, socket
// pairs, tunables restored after a test, and a frame builder written from
// the wire format.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "net/keepalive.h"
#include "testlib/hostprocess.h"
#include "testlib/testlib.h"

// Under Wine a Windows program's pipes to a Linux child carry nothing: a test
// whose peer is an rsh: child is skipped there.
#ifdef _WIN32
#define SKIP_WITHOUT_RSH_CHILDREN() \
    GTEST_SKIP() << "Wine divergence: a Windows program's pipes to a Linux child carry nothing"
#else
#define SKIP_WITHOUT_RSH_CHILDREN() static_cast<void>(0)
#endif

namespace rpctest {

// The peer script's path in the source tree.
std::string PeerPath();
// The system's python3 (a version-manager shim in PATH may take seconds to
// start on a busy machine).
std::string Python();

// A Python peer process (a Linux program, under Wine too); waited for, and
// killed if it does not end, on destruction. Every wait is bounded.
class Peer {
public:
    // mode: "--listen" (writes its port to a file), "--connect H:P", "--stdio".
    Peer(const std::vector<std::string>& args, const std::string& script = {});
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // The port a --listen peer chose (waits up to 10 s).
    int Port();
    // Waits for the exit (bounded); the exit status, or -1 when it had to be killed.
    int Wait();
    // The report lines so far.
    std::vector<std::string> Report() const;
    std::string ReportPath() const { return dir.HostPath("report"); }

private:
    testlib::TempDir dir;
    testlib::HostProcess process;
    int status = -1;
};

// Gives up any wait after the given time, so that no test can hang.
class Deadline : public KeepAlive {
public:
    explicit Deadline(int seconds, int pollMs = 20)
        : until(std::chrono::steady_clock::now() + std::chrono::seconds(seconds)), pollMs(pollMs)
    {
    }
    int IsAlive() override { return std::chrono::steady_clock::now() < until; }
    int PollInterval() override { return pollMs; }

private:
    std::chrono::steady_clock::time_point until;
    int pollMs;
};

// Sets tunables for one test and puts the old values back.
class Tune {
public:
    explicit Tune(const char* list);
    ~Tune();

private:
    struct Saved {
        int position;
        int isSet;
        int value;
    };
    std::vector<Saved> saved;
};

// Two connected stream sockets (Winsock's calls take them).
struct SocketPair {
    SocketPair();
    ~SocketPair();
    int fd[2];
};

// One variable of a body in wire form, and a framed body.
std::string Var(const std::string& name, const std::string& value);
std::string Frame(const std::string& body);

// Reads exactly n bytes from fd (5 s limit); short on timeout or end.
std::string ReadBytes(int fd, size_t n);
void WriteBytes(int fd, const std::string& bytes);

}  // namespace rpctest
