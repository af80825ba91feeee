// The child-process transport over its pipes: what a child that goes away
// does to our writes.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#endif

#include <memory>
#include <string>

#include "net/netendpoint.h"
#include "net/nettransport.h"
#include "support/base/error.h"
#include "net/msgs_net.h"

namespace {

#ifdef _WIN32
// Windows has no SIGPIPE: a write to a pipe whose reader went fails.
struct DefaultSigpipe {
    DefaultSigpipe() {}
};
bool SigpipePending() { return false; }
#else
// SIGPIPE at its default action (ending the process) for the test's span.
class DefaultSigpipe {
public:
    DefaultSigpipe() { previous = signal(SIGPIPE, SIG_DFL); }
    ~DefaultSigpipe() { signal(SIGPIPE, previous); }
    DefaultSigpipe(const DefaultSigpipe&) = delete;
    DefaultSigpipe& operator=(const DefaultSigpipe&) = delete;

private:
    void (*previous)(int);
};

bool SigpipePending()
{
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGPIPE);
}
#endif

// A child that takes the first 64 KiB and exits while several megabytes are
// still being written to it: the write comes back short, and that is a send
// failure, never a signal.
TEST(NetStdioTransport, ChildExitingDuringALargeWriteIsASendFailure)
{
#ifdef _WIN32
    GTEST_SKIP() << "Wine divergence: a Windows program's pipes to a Linux child carry nothing";
#endif
    DefaultSigpipe sigpipe;
    Error e;
    std::unique_ptr<NetEndPoint> ep(NetEndPoint::Create("rsh:sh -c \"head -c 65536 >/dev/null\"", &e));
    ASSERT_TRUE(ep && !e.Test());
    std::unique_ptr<NetTransport> t(ep->Connect(&e));
    ASSERT_TRUE(t && !e.Test());

    std::string big(8 << 20, 'x');
    t->Send(big.data(), static_cast<int>(big.size()), &e);
    EXPECT_TRUE(e.CheckIds(MsgNet::TcpSendFailed));
    EXPECT_FALSE(SigpipePending());

    Error again;
    t->Send("more", 4, &again);
    EXPECT_TRUE(again.CheckIds(MsgNet::TcpSendFailed));
    EXPECT_FALSE(SigpipePending());
    // The child's end of the stream reads as its end, not as a failure.
    Error readError;
    char c;
    EXPECT_EQ(t->Receive(&c, 1, &readError), 0);
    EXPECT_FALSE(readError.Test());
}

}  // namespace
