// The child-process endpoint and transport ("rsh:" and "jsh:" addresses).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "net/keepalive.h"
#include "net/netendpoint.h"
#include "net/nettransport.h"
#include "net/stdioendpoint.h"
#include "support/base/error.h"
#include "net/msgs_net.h"
#include "rpc/rpctest.h"

namespace {

// Answers 1 for the first `budget` polls, then 0.
class Budget : public KeepAlive {
public:
    explicit Budget(int budget) : budget(budget) {}
    // The refused poll is counted too: a budget of 3 answers 1, 1, 1, 0 and leaves polls at 4.
    int IsAlive() override { return ++polls <= budget; }
    int PollInterval() override { return 20; }
    int polls = 0;

private:
    int budget;
};

std::unique_ptr<NetEndPoint> EndPoint(const char* address)
{
    Error e;
    std::unique_ptr<NetEndPoint> ep(NetEndPoint::Create(address, &e));
    EXPECT_FALSE(e.Test()) << address;
    return ep;
}

// Receive's result ends the loop at 0 as well as below it, so the caller must look at e to tell a
// normal end from a failure.
std::string ReadAll(NetTransport* t, Error* e)
{
    std::string out;
    char buf[256];
    for (int n; (n = t->Receive(buf, sizeof buf, e)) > 0;)
        out.append(buf, n);
    return out;
}

}  // namespace

TEST(NetStdio, BothPrefixesRunTheCommandOverPipes)
{
    SKIP_WITHOUT_RSH_CHILDREN();
    // The upper-case entry checks that the prefix is matched without regard to case.
    for (const char* address : {"rsh:sh -c \"printf hi; cat\"", "jsh:sh -c \"printf hi; cat\"", "RSH:sh -c \"printf hi; cat\""}) {
        auto ep = EndPoint(address);
        ASSERT_TRUE(ep);
        EXPECT_EQ(ep->IsStdio(), 1);
        EXPECT_EQ(ep->GetPrintableHost().Length(), 0);
        Error e;
        std::unique_ptr<NetTransport> t(ep->Connect(&e));
        ASSERT_TRUE(t) << address;
        EXPECT_FALSE(t->IsAccepted());
        EXPECT_EQ(*t->GetPeerAddress(0), "unknown");
        // 100 polls at 20 ms each make the two seconds.
        Budget twoSeconds(100);
        t->SetBreak(&twoSeconds);
        t->Send("back", 4, &e);
        char buf[6] = {};
        int got = 0;
        // "hi" and the echoed "back" may come in separate reads, so the loop gathers up to six
        // bytes. The shell prints "hi" before it starts cat, which fixes their order.
        while (got < 6) {
            int n = t->Receive(buf + got, 6 - got, &e);
            if (n <= 0)
                break;
            got += n;
        }
        EXPECT_EQ(std::string(buf, got), "hiback") << address;
        EXPECT_FALSE(e.Test());
        t.reset();  // closes the child's input: cat ends, and the endpoint's wait returns
    }
}

TEST(NetStdio, ChildExitEndsTheStream)
{
    SKIP_WITHOUT_RSH_CHILDREN();
    auto ep = EndPoint("rsh:sh -c \"printf bye\"");
    Error e;
    std::unique_ptr<NetTransport> t(ep->Connect(&e));
    ASSERT_TRUE(t);
    EXPECT_EQ(ReadAll(t.get(), &e), "bye");
    EXPECT_FALSE(e.Test());
    // ReadAll has already run to the end of the stream, so the transport must now report the child
    // as gone.
    EXPECT_EQ(t->IsAlive(), 0);

    // Writing to it now fails instead of raising SIGPIPE.
    std::string big(1 << 20, 'x');
    t->Send(big.data(), static_cast<int>(big.size()), &e);
    EXPECT_TRUE(e.CheckIds(MsgNet::TcpSendFailed));
}

TEST(NetStdio, KeepAliveEndsTheWaitOnASilentChild)
{
    SKIP_WITHOUT_RSH_CHILDREN();
    auto ep = EndPoint("rsh:cat");
    Error e;
    std::unique_ptr<NetTransport> t(ep->Connect(&e));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->IsAlive(), 1);
    Budget keepAlive(3);
    t->SetBreak(&keepAlive);
    char c;
    // An interrupted wait returns 0 just like a normal end of stream; only the error tells them
    // apart.
    EXPECT_EQ(t->Receive(&c, 1, &e), 0);
    EXPECT_TRUE(e.CheckId(MsgNet::TcpRecvInterrupted));
    EXPECT_EQ(keepAlive.polls, 4);
}

TEST(NetStdio, ACommandThatCannotStart)
{
    // No skip is needed here, since the test exchanges no data with a child. The failure has to
    // show at Connect, as a null transport with the error set.
    auto ep = EndPoint("rsh:/nonexistent/tarn-no-such-program");
    Error e;
    std::unique_ptr<NetTransport> t(ep->Connect(&e));
    EXPECT_FALSE(t);
    EXPECT_TRUE(e.Test());
}
