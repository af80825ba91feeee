// The RPC connection against the independent Python peer, in both roles,
// over TCP and over a child process's pipes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <thread>
#include <string>
#include <vector>

#include "net/keepalive.h"
#include "net/netendpoint.h"
#include "rpc/rpc.h"
#include "rpc/rpcservice.h"
#include "rpctest.h"
#include "support/base/debug.h"
#include "testlib/tracecapture.h"
#include "support/base/error.h"
#include "support/base/interrupt.h"
#include "net/msgs_net.h"
#include "platform/win32/winsock.h"

using namespace rpctest;

namespace {


// What the test handlers saw.
struct Seen {
    std::vector<std::string> calls;  // func and its variables, one line each
    // Full values by variable name. Later calls overwrite earlier ones, and clearing calls leaves
    // this map as it was.
    std::map<std::string, std::string> last;
    std::string errors;
};
// Handlers are plain functions that get only the Rpc and an Error, so they reach the running
// test's record through this pointer. It is null outside SetUp and TearDown, so no handler may run
// there.
Seen* seen;

std::string Text(const StrPtr* p)
{
    return p ? std::string(p->Text(), p->Length()) : std::string("<none>");
}

// Walks the message's variables by index until DoGetVarAt reports none left. The function's name
// comes from the message and not from the table row, so under "funcHandler" the line still starts
// with the name that was called.
void Record(Rpc* rpc, Error*)
{
    std::string line = Text(rpc->GetVar("func"));
    StrPtr name, value;
    for (int i = 0; rpc->DoGetVarAt(i, name, value); ++i) {
        std::string n = Text(&name);
        if (n == "func")
            continue;
        seen->last[n] = Text(&value);
        // Values of 100 bytes or more are logged by length, so a 250000-byte value reads
        // "data=#250000"; the bytes themselves are kept in last.
        line += " " + n + "=" + (value.Length() < 100 ? Text(&value) : "#" + std::to_string(value.Length()));
    }
    seen->calls.push_back(line);
}

// Records the call, then fails by leaving errors in e. The resulting "Operation 'fatal' failed."
// text arrives through CatchErrors.
void FailFatal(Rpc* rpc, Error* e)
{
    Record(rpc, e);
    e->Set(MsgNet::RpcPartnerExited);  // any message: raised as fatal below
    e->Set(MsgNet::RpcReconnect);
}

// Appends to errors and leaves calls alone, so a test that checks several failures has to clear
// errors between them.
void CatchErrors(Rpc*, Error* e)
{
    StrBuf text;
    e->Fmt(text);
    seen->errors += text.Text();
}

// Sends the received data back under another function name. It sends no release, so the peer has
// to wait for "reflected" itself.
void Reflect(Rpc* rpc, Error*)
{
    rpc->SetVar("data", rpc->GetVar("data"));
    rpc->Invoke("reflected");
}

const RpcServiceEntry TestTable[] = {
    {"got", Record},  {"bulk", Record},          {"reflected", Record}, {"fatal", FailFatal},
    {"test-reflect", Reflect}, {"errorHandler", CatchErrors}, {nullptr, nullptr},
};
// Not part of TestTable, because one test needs an unknown call to fail first and to be caught
// only after this row is added.
const RpcServiceEntry CatchAllTable[] = {{"funcHandler", Record}, {nullptr, nullptr}};

// Each test gets a fresh record, service and connection. The usual path is Open, one or more
// Calls, then Finish, and only then the peer's report, which is complete once the peer has exited.
class RpcPeerTest : public ::testing::Test {
protected:
    void SetUp() override { seen = &record; }
    void TearDown() override { seen = nullptr; }

    // A client connection to the peer.
    void Open(const std::string& address)
    {
        // Handlers and protocol variables are in place before connecting, so they are ready for
        // the first message in either direction. A failed ASSERT in this helper returns from Open
        // only, not from the test that called it.
        service.AddTable(TestTable);
        service.SetProtocol("client", StrView("99"));
        Error e;
        service.SetEndpoint(address.c_str(), &e);
        ASSERT_FALSE(e.Test());
        rpc.SetBreak(&deadline);
        rpc.Connect(&e);
        ASSERT_FALSE(e.Test());
    }

    // Half-closes first, so that the peer ends at once instead of the
    // transport's close waiting for it.
    static void Hangup(Rpc& r)
    {
        // There may be no transport, for instance after a failed connect. Buffered output has to
        // be flushed before the shutdown, since nothing can be sent after it.
        if (RpcTransport* t = r.GetTransport()) {
            t->Flush(r.GetSendError(), r.GetSendError());
            t->Shutdown();
        }
        r.Disconnect();
    }

    void Open(Peer& peer) { Open("127.0.0.1:" + std::to_string(peer.Port())); }

    // Sets the variables, calls func and dispatches until the peer releases.
    void Call(const char* func, std::initializer_list<std::pair<const char*, const char*>> vars = {})
    {
        // The variables go out in list order, and the tests compare the peer's report in that same
        // order.
        for (auto& [name, value] : vars)
            rpc.SetVar(name, value);
        rpc.Invoke(func);
        rpc.Dispatch();
    }

    void Finish(Peer& peer)
    {
        // The hangup has to come first: the peer stops when it sees the end of its input, so
        // waiting before that would wait on a peer that is still reading.
        Hangup(rpc);
        EXPECT_EQ(peer.Wait(), 0);
    }

    Seen record;
    Deadline deadline{5, 50};
    // rpc is built on service's address, so service is declared first; members are destroyed in
    // reverse, which lets rpc go while service still exists.
    RpcService service;
    Rpc rpc{&service};
};

// The i / 251 term keeps the data from repeating every 256 bytes as i * 7 alone would: byte 0 is
// 0, but byte 256 is (1792 + 1) & 0xFF = 1. A block that is lost or moved therefore shows up in a
// comparison.
std::string Pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return s;
}

// The peer reports a long value as "#length:digest", so the expected digest is computed here by
// Python as well. The 64 characters kept are the hex digits without the newline that print adds.
std::string Sha256(const std::string& data)
{
    auto r = testlib::RunTool(Python() + " -c 'import sys,hashlib;print(hashlib.sha256(sys.stdin.buffer.read()).hexdigest())'",
                              data);
    return r.out.substr(0, 64);
}

// compare clamps the range to the end of s, so an s shorter than p is simply unequal.
bool StartsWith(const std::string& s, const std::string& p)
{
    return s.compare(0, p.size(), p) == 0;
}

}  // namespace

TEST_F(RpcPeerTest, ProtocolGoesOutOnceBeforeTheFirstCall)
{
    Peer peer({"--listen"});
    Open(peer);
    // Set after connecting but before the first call. It still appears in the report's protocol
    // line, because that message goes out with the first call.
    rpc.SetProtocolDynamic("dyn", StrView("d"));
    Call("peer-reflect", {{"x", "1"}, {"reply", "got"}});
    Call("peer-reflect", {{"x", "2"}, {"reply", "got"}});
    ASSERT_EQ(record.calls.size(), 2u);
    EXPECT_EQ(record.calls[0], "got x=1");
    EXPECT_EQ(record.calls[1], "got x=2");
    Finish(peer);

    auto report = peer.Report();
    ASSERT_EQ(report.size(), 4u);
    // The tail of the expected text is taken from the report itself, 7 being the length of
    // "sndbuf=". This pins the variables before it and their order but leaves the buffer size
    // free.
    EXPECT_EQ(report[0], "protocol\tclient=99\tdyn=d\tsndbuf=" + std::string(report[0].substr(report[0].find("sndbuf=") + 7)));
    EXPECT_NE(report[0].find("\trcvbuf="), std::string::npos);
    EXPECT_NE(report[0].find("\tautoTune=1"), std::string::npos);
    EXPECT_EQ(report[1], "peer-reflect\tx=1\treply=got");
    EXPECT_EQ(report[2], "peer-reflect\tx=2\treply=got");
    EXPECT_EQ(report[3], "EOF");
}

TEST_F(RpcPeerTest, ProtocolCallGoesAloneAndAutoTuneFollowsTheTunable)
{
    // Stays in force to the end of the test, so it covers the second connection too.
    Tune off("net.autotune=0");
    Peer peer({"--listen"});
    Open(peer);
    // An explicit protocol call is reported with server2 alone: neither the fixture's client=99
    // nor an automatic protocol message comes with it.
    rpc.SetVar("server2", "7");
    rpc.Invoke("protocol");
    rpc.Invoke("release");
    Finish(peer);
    auto report = peer.Report();
    ASSERT_EQ(report.size(), 3u);
    EXPECT_EQ(report[0], "protocol\tserver2=7");
    EXPECT_EQ(report[1], "release");
    EXPECT_EQ(report[2], "EOF");

    // A "protocol" message from the peer sets the level, server2 first.
    Peer peer2({"--listen"});
    RpcService s2;
    Rpc r2(&s2);
    Error e;
    s2.SetEndpoint(("127.0.0.1:" + std::to_string(peer2.Port())).c_str(), &e);
    r2.SetBreak(&deadline);
    r2.Connect(&e);
    ASSERT_FALSE(e.Test());
    // "call" names the function the peer is to call back, and the other variables travel with it.
    // The peer thus sends protocol with server=12 and server2=21, and the level must become 21.
    r2.SetVar("call", "protocol");
    r2.SetVar("server", "12");
    r2.SetVar("server2", "21");
    r2.Invoke("peer-call");
    r2.Dispatch();
    EXPECT_EQ(r2.GetServerLevel(), 21);
    // Runs at once: the hangup and the wait come before the report is read, so its first line is
    // sure to be there.
    auto first = [&] {
        Hangup(r2);
        EXPECT_EQ(peer2.Wait(), 0);
        return peer2.Report().at(0);
    }();
    EXPECT_EQ(first.find("autoTune"), std::string::npos);
}

TEST_F(RpcPeerTest, PeerAsksForCompression)
{
    Peer peer({"--listen"});
    Open(peer);
    Call("peer-compress");  // compress1 from the peer, then release
    std::string data = Pattern(300000);
    rpc.SetVar("data", StrPtr(data.data(), static_cast<int>(data.size())));
    Call("peer-reflect", {{"reply", "got"}});
    ASSERT_EQ(record.calls.size(), 1u);
    EXPECT_EQ(record.last["data"], data);
    Finish(peer);

    auto report = peer.Report();
    ASSERT_EQ(report.size(), 5u);
    EXPECT_TRUE(StartsWith(report[0], "protocol\t"));
    EXPECT_EQ(report[1], "peer-compress");
    // Our answer to the peer's compress1. It stands before the reflect call because the first Call
    // returned only after compress1 had been handled.
    EXPECT_EQ(report[2], "compress2");
    EXPECT_EQ(report[3], "peer-reflect\tdata=#300000:" + Sha256(data) + "\treply=got");
    EXPECT_EQ(report[4], "EOF");
}

TEST_F(RpcPeerTest, WeAskForCompression)
{
    Peer peer({"--listen"});
    Open(peer);
    // The request goes out before our own output turns into a deflate stream, so the peer can read
    // it while it still expects plain frames.
    rpc.Invoke("compress1");
    Error e;
    rpc.GetTransport()->SendCompressing(&e);
    ASSERT_FALSE(e.Test());
    std::string data = Pattern(200000);
    // Several rounds show that both compressed streams carry on from one message to the next.
    for (int i = 0; i < 3; ++i) {
        rpc.SetVar("data", StrPtr(data.data(), static_cast<int>(data.size())));
        rpc.SetVar("reply", "got");
        rpc.Invoke("peer-reflect");
        rpc.Dispatch();  // compress2 first, then the reflection
    }
    ASSERT_EQ(record.calls.size(), 3u);
    EXPECT_EQ(record.last["data"], data);
    EXPECT_FALSE(rpc.GetReceiveError()->Test());
    Finish(peer);
    auto report = peer.Report();
    // One protocol line, compress1, three reflect calls and EOF make six.
    ASSERT_EQ(report.size(), 6u);
    EXPECT_EQ(report[1], "compress1");
    EXPECT_EQ(report[2], "peer-reflect\tdata=#200000:" + Sha256(data) + "\treply=got");
}

TEST_F(RpcPeerTest, PeerPacesUsWithFlush1)
{
    Peer peer({"--listen"});
    Open(peer);
    Call("peer-send", {{"count", "4"}, {"size", "250000"}, {"fn", "bulk"}, {"pace", "1"}});
    ASSERT_EQ(record.calls.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(record.calls[i], "bulk seq=" + std::to_string(i) + " data=#250000");
    Finish(peer);
    // Each flush1 was answered by a flush2 carrying the same marks.
    auto report = peer.Report();
    std::vector<std::string> acks;
    for (auto& line : report)
        if (StartsWith(line, "flush2"))
            acks.push_back(line);
    ASSERT_EQ(acks.size(), 4u);
    // The peer numbers its data messages from 0 but its marks from 1, so message 0 is acknowledged
    // with fseq=1.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(acks[i], "flush2\thimark=2000\tfseq=" + std::to_string(i + 1));
}

TEST_F(RpcPeerTest, AFlush2AcknowledgingNothingIsIgnored)
{
    Peer peer({"--listen"});
    Open(peer);
    // Nothing is in flight: the counts stay at zero instead of going negative.
    Call("peer-call", {{"call", "flush2"}, {"rseq", "100"}, {"fseq", "100"}});
    EXPECT_EQ(rpc.RecvInFlight(), 0);
    EXPECT_EQ(rpc.SentInFlight(), 0);

    // So a large call is not paced, and its reply and release are left for
    // Dispatch instead of being eaten by a pacing loop inside Invoke.
    std::string data = Pattern(150000);
    record.calls.clear();
    rpc.SetVar("data", StrPtr(data.data(), static_cast<int>(data.size())));
    rpc.SetVar("reply", "got");
    // Invoke and Dispatch are written out instead of using Call, because the list has to be
    // checked between them: an entry there would mean that Invoke had read the reply.
    rpc.Invoke("peer-reflect");
    EXPECT_TRUE(record.calls.empty());
    rpc.Dispatch();
    ASSERT_EQ(record.calls.size(), 1u);
    EXPECT_EQ(record.last["data"], data);
    EXPECT_FALSE(rpc.GetReceiveError()->Test());
    Finish(peer);
    // The peer would have logged a flush1 if we had paced the call.
    for (auto& line : peer.Report())
        EXPECT_FALSE(StartsWith(line, "flush1")) << line;
}

TEST_F(RpcPeerTest, UnknownCallsReachFuncHandlerOrErrorHandler)
{
    Peer peer({"--listen"});
    Open(peer);
    // TestTable has neither this name nor a "funcHandler" row, so the call ends in "errorHandler".
    Call("peer-call", {{"call", "no-such-call"}});
    EXPECT_NE(record.errors.find("Internal function 'no-such-call' unregistered!"), std::string::npos)
        << record.errors;
    record.errors.clear();

    // This function is registered, so here it is the handler's own error that reaches
    // "errorHandler".
    Call("peer-call", {{"call", "fatal"}});
    EXPECT_NE(record.errors.find("Operation 'fatal' failed."), std::string::npos) << record.errors;

    // With a catch-all row, the unknown call reaches it instead.
    service.AddTable(CatchAllTable);
    record.errors.clear();
    record.calls.clear();
    Call("peer-call", {{"call", "no-such-call"}, {"v", "1"}});
    ASSERT_EQ(record.calls.size(), 1u);
    EXPECT_EQ(record.calls[0], "no-such-call v=1");
    EXPECT_EQ(record.errors, "");
    Finish(peer);
}

TEST_F(RpcPeerTest, PartnerExitingEndsDispatch)
{
    Peer peer({"--listen"});
    Open(peer);
    // The peer leaves without a release, so Dispatch can end only through the receive error.
    Call("peer-exit");
    EXPECT_TRUE(rpc.GetReceiveError()->CheckId(MsgNet::RpcPartnerExited));
    // Later calls are dropped.
    EXPECT_EQ(rpc.InvokeOne("anything"), 0);
    Finish(peer);
}

TEST_F(RpcPeerTest, GarbageFromThePeerIsRefused)
{
    Peer peer({"--listen"});
    Open(peer);
    // Read as a frame, the first five bytes are "HTTP/". The first byte should be the XOR of the
    // next four, 'T' ^ 'T' ^ 'P' ^ '/' = 0x7F, but 'H' is 0x48, so the stream is refused at its
    // header.
    Call("peer-raw", {{"bytes", "HTTP/1.1 200 OK\r\n\r\n"}});
    EXPECT_TRUE(rpc.GetReceiveError()->CheckId(MsgNet::RpcNotPartner));
    Finish(peer);
}

TEST_F(RpcPeerTest, ChildProcessAddresses)
{
    SKIP_WITHOUT_RSH_CHILDREN();
    for (const char* prefix : {"rsh:", "jsh:"}) {
        // Declared before the service and the connection, so the directory is removed only after
        // both are gone and the child can still write its report.
        testlib::TempDir dir;
        std::string report = dir.HostPath("report");
        RpcService s;
        Rpc r(&s);
        s.AddTable(TestTable);
        Error e;
        std::string address = std::string(prefix) + Python() + " " + PeerPath() + " --stdio --report " + report;
        s.SetEndpoint(address.c_str(), &e);
        ASSERT_FALSE(e.Test());
        EXPECT_EQ(s.GetEndpoint()->IsStdio(), 1);
        r.SetBreak(&deadline);
        r.Connect(&e);
        ASSERT_FALSE(e.Test()) << prefix;
        std::string data = Pattern(100000);
        r.SetVar("data", StrPtr(data.data(), static_cast<int>(data.size())));
        r.SetVar("reply", "got");
        r.Invoke("peer-reflect");
        r.Dispatch();
        EXPECT_EQ(record.last["data"], data) << prefix;
        EXPECT_FALSE(r.GetReceiveError()->Test()) << prefix;
        r.Disconnect();
        // The endpoint waits for the child, which ends with its input.
    }
    // One "got" for each prefix, since both rounds share the fixture's record.
    EXPECT_EQ(record.calls.size(), 2u);
}

TEST_F(RpcPeerTest, ServingAPeerThatConnects)
{
    service.AddTable(TestTable);
    service.SetMode(RpcService::Accept);
    Error e;
    // Port 0 lets the system choose a free port; getsockname below finds out which. Listening
    // starts before the peer does, so its connection cannot be refused for coming too early.
    service.SetEndpoint("127.0.0.1:0", &e);
    ASSERT_FALSE(e.Test());
    service.GetEndpoint()->Listen(&e);
    ASSERT_FALSE(e.Test());
    sockaddr_in own = {};
    int len = sizeof own;
    ASSERT_EQ(getsockname(service.GetEndpoint()->GetFd(), reinterpret_cast<sockaddr*>(&own), &len), 0);

    // The peer's script turns on compression, has a value reflected and waits for it, then ends
    // our Dispatch with the release.
    Peer peer({"--connect", "127.0.0.1:" + std::to_string(ntohs(own.sin_port))},
              R"([["compress"],
                  ["send", "test-reflect", {"data": {"fill": "z", "len": 120000}}],
                  ["dispatch", "reflected"],
                  ["send", "echo", {"arg": "hello"}],
                  ["send", "release", {}]])");
    rpc.SetBreak(&deadline);
    rpc.Connect(&e);
    ASSERT_FALSE(e.Test());
    rpc.Dispatch();
    EXPECT_FALSE(rpc.GetReceiveError()->Test());
    Hangup(rpc);
    EXPECT_EQ(peer.Wait(), 0);
    auto report = peer.Report();
    ASSERT_EQ(report.size(), 3u);
    EXPECT_TRUE(StartsWith(report[0], "protocol\t"));
    EXPECT_EQ(report[1], "compress2");
    EXPECT_EQ(report[2], "reflected\tdata=#120000:" + Sha256(std::string(120000, 'z')));
}

namespace {

int nestCalls = 0;
int nestedDispatches = 0;

// With two "nest" messages, the test's Dispatch runs the first handler, whose Dispatch runs the
// second, whose Dispatch is the third level and returns at once. Only that innermost handler sees
// an unchanged count; the outer one sees it go from 1 to 2.
void Nest(Rpc* rpc, Error* e)
{
    Record(rpc, e);
    ++nestCalls;
    // Taken after Record, so this handler's own entry does not count as something the nested loop
    // read.
    int before = static_cast<int>(seen->calls.size());
    rpc->Dispatch();
    // The third loop returns without reading anything.
    if (static_cast<int>(seen->calls.size()) == before)
        ++nestedDispatches;
}

const RpcServiceEntry NestTable[] = {{"nest", Nest}, {"client-Ack", Record}, {nullptr, nullptr}};

}  // namespace

TEST_F(RpcPeerTest, AThirdNestedDispatchReturnsAtOnce)
{
    service.AddTable(NestTable);
    Peer peer({"--listen"});
    Open(peer);
    Call("peer-send", {{"count", "2"}, {"fn", "nest"}});
    EXPECT_EQ(nestCalls, 2);
    EXPECT_EQ(nestedDispatches, 1);  // only the innermost one read nothing
    // The release ended every level; the connection dispatches again.
    Call("peer-reflect", {{"reply", "got"}});
    EXPECT_EQ(record.calls.back(), "got");
    Finish(peer);
}

TEST_F(RpcPeerTest, APendingInterruptEndsDispatchAfterClientAck)
{
    // Blocking comes first, so that the interrupt is held as pending instead of acting on the test
    // program. It may become pending only some time after it is raised, hence the bounded wait.
    InterruptHandler::Block();
    testlib::RaiseInterrupt();
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(testlib::kWaitSeconds);
    while (!InterruptHandler::IsPending() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(InterruptHandler::IsPending());

    service.AddTable(NestTable);
    Peer peer({"--listen"});
    Open(peer);
    Call("peer-send", {{"count", "3"}, {"fn", "client-Ack"}});
    // The peer sends three, but Dispatch stops after handling the first.
    ASSERT_EQ(record.calls.size(), 1u);
    EXPECT_EQ(record.calls[0], "client-Ack seq=0 data=");
    Finish(peer);
    InterruptHandler::Unblock();
}

TEST_F(RpcPeerTest, ConnectRefusesAnUnopenedOrOpenConnection)
{
    Error e;
    rpc.Connect(&e);  // no endpoint yet
    EXPECT_TRUE(e.CheckId(MsgNet::RpcUnopened));
    // The failure is kept in the connection as well as in the caller's error, which is why the
    // call below is dropped.
    EXPECT_TRUE(rpc.GetSendError()->CheckId(MsgNet::RpcUnopened));
    EXPECT_EQ(rpc.InvokeOne("x"), 0);

    Error e2;
    service.SetEndpoint("rsh:cat", &e2);
    rpc.Connect(&e2);
    ASSERT_FALSE(e2.Test());
    // The successful Connect has cleared the send error left by the refused one.
    EXPECT_FALSE(rpc.GetSendError()->Test());
    rpc.Connect(&e2);
    EXPECT_TRUE(e2.CheckId(MsgNet::RpcReconnect));
    rpc.Disconnect();
}

// A lent value reaches the independent peer intact over TCP and over a
// child's pipes, with small variables on both sides of it.
TEST_F(RpcPeerTest, LentValuesReachThePeerIntact)
{
    const std::string data = Pattern(300000);
    // The value is lent, not copied into the message, so data has to stay alive and unchanged
    // until Invoke has sent it. It is declared outside the lambda and serves both connections.
    auto call = [&](Rpc& r) {
        r.SetVar("reply", "got");
        r.LendVar("data", StrPtr(data.data(), static_cast<int>(data.size())));
        r.SetVar("after", "1");
        r.Invoke("peer-reflect");
        r.Dispatch();
    };
    // The variables are expected in the order they were set, so this also proves that the lent
    // value keeps its place between the copied ones.
    const std::string reported = "peer-reflect\treply=got\tdata=#300000:" + Sha256(data) + "\tafter=1";

    Peer peer({"--listen"});
    Open(peer);
    call(rpc);
    EXPECT_TRUE(record.last["data"] == data);
    Finish(peer);
    auto report = peer.Report();
    ASSERT_EQ(report.size(), 3u);
    EXPECT_EQ(report[1], reported);

    testlib::TempDir dir;
    const std::string reportPath = dir.HostPath("report");
    RpcService s;
    Rpc piped(&s);
    s.AddTable(TestTable);
    Error e;
    s.SetEndpoint(("rsh:" + Python() + " " + PeerPath() + " --stdio --report " + reportPath).c_str(), &e);
    piped.SetBreak(&deadline);
    piped.Connect(&e);
    ASSERT_FALSE(e.Test());
    // Without this, the value left by the TCP round would satisfy the check below even if nothing
    // came back through the pipes.
    record.last.clear();
    call(piped);
    EXPECT_TRUE(record.last["data"] == data);
    EXPECT_FALSE(piped.GetReceiveError()->Test());
    // Disconnecting waits for the child to end, so its report is complete when it is read next.
    piped.Disconnect();
    const std::string lines = testlib::ReadHostFile(reportPath);
    EXPECT_NE(lines.find(reported), std::string::npos) << lines;
}

TEST_F(RpcPeerTest, MoveSendToReceiveRunsAMessageLocally)
{
    // Nothing is connected here: the message moves from the send side to the receive side in
    // memory. func is set as an ordinary variable because no Invoke adds it.
    rpc.SetVar("a", "1");
    // A variable with an empty name is a positional argument, so it is counted by GetArgc and read
    // by GetArgi; an index past the last one gives null.
    rpc.SetVar("", StrView("arg0"));
    rpc.SetVar("func", "local");
    Error e;
    rpc.MoveSendToReceive(&e);
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(Text(rpc.GetVar("a")), "1");
    EXPECT_EQ(Text(rpc.GetVar("func")), "local");
    EXPECT_EQ(rpc.GetArgc(), 1);
    EXPECT_EQ(Text(rpc.GetArgi(0)), "arg0");
    EXPECT_EQ(rpc.GetArgi(1), nullptr);
}

TEST_F(RpcPeerTest, RpcDelayIsAnnounced)
{
    Tune delay("rpc.delay=1");
    Peer peer({"--listen"});
    Open(peer);
    std::string lines;
    {
        // Captures only the call, not the connecting, and the text is copied out before the
        // capture ends with the block.
        testlib::TraceCapture capture;
        Call("peer-reflect", {{"reply", "got"}});
        lines = capture.lines;
    }
    EXPECT_NE(lines.find(" pid "), std::string::npos);
    EXPECT_NE(lines.find("Delaying RPC send by 1ms configured with 'rpc.delay'\n"), std::string::npos);
    EXPECT_NE(lines.find("Delaying RPC receive by 1ms configured with 'rpc.delay'\n"), std::string::npos);
    Finish(peer);
}

TEST_F(RpcPeerTest, ACallTooBigToSendIsReplacedByAMessage)
{
    Peer peer({"--listen"});
    Open(peer);
    // 0x1FFFFFFF bytes of value: never touched, only counted.
    StrBuf* value = rpc.MakeVar("data");
    // One byte short of 512 MiB, which is too big for one message.
    value->Alloc(0x1FFFFFFF);
    // What went out instead is the small "client-Message".
    int sent = rpc.InvokeOne("huge");
    // A dropped call would return 0, and the big value would give hundreds of millions, so a small
    // positive count means the replacement was sent.
    EXPECT_GT(sent, 0);
    EXPECT_LT(sent, 200);
    EXPECT_FALSE(rpc.GetSendError()->Test());
    rpc.DoClearAndFree();
    // Allocating the value may take seconds on a loaded machine: the wait
    // for the reply gets its own limit.
    Deadline reply{5, 50};
    rpc.SetBreak(&reply);
    // The connection must still work after the refused call.
    Call("peer-reflect", {{"reply", "got"}});
    EXPECT_EQ(record.calls.size(), 1u);
    Finish(peer);
    auto report = peer.Report();
    ASSERT_GE(report.size(), 2u);
    EXPECT_TRUE(StartsWith(report[1], "client-Message\t")) << report[1];
    // The peer escapes blanks as %20 in its report.
    EXPECT_NE(report[1].find("\tfmt0=Rpc%20buffer%20too%20big%20to%20send!"), std::string::npos) << report[1];
    EXPECT_NE(report[1].find("\tcode0="), std::string::npos) << report[1];
}
