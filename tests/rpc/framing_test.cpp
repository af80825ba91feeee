// Message bodies, frames and dispatch tables, checked byte for byte against
// frames built here from the wire format.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "net/keepalive.h"
#include "net/stdiotransport.h"
#include "rpc/rpcbuffer.h"
#include "rpc/rpcdispatcher.h"
#include "rpc/rpctransport.h"
#include "rpctest.h"
#include "support/base/debug.h"
#include "testlib/tracecapture.h"
#include "support/base/error.h"
#include "net/msgs_net.h"

using namespace rpctest;

namespace {


// An RpcTransport on one end of a socket pair; the test speaks on the other.
struct Link {
    // Receives only: the -1 leaves the sending side without a descriptor. The transport gets a
    // duplicate, so closing its descriptor does not close the pair's own.
    Link() : transport(new NetStdioTransport(dup(pair.fd[0]), -1, false))
    {
        transport.SetBreak(&deadline);
    }
    // The order of these members matters: the transport is built from the pair and holds a pointer
    // to the deadline, so it must be constructed after both and destroyed before them.
    SocketPair pair;
    Deadline deadline{2};
    RpcTransport transport;
    Error re, se;
};

void Put(RpcRecvBuffer& in, const std::string& body)
{
    in.GetBuffer()->Append(body.data(), static_cast<int>(body.size()));
}

std::string Bytes(const StrPtr& s)
{
    return std::string(s.Text(), s.Length());
}


}  // namespace

// The body is "func" and its NUL (5), a little-endian length (4), the value (1) and a closing NUL
// (1), 11 bytes or 0x0B. The five header bytes before it are a check byte, the XOR of the length
// bytes, and the length itself.
TEST(RpcFraming, FuncAIsTheSmallestFrame)
{
    SocketPair pair;
    RpcTransport t(new NetStdioTransport(-1, dup(pair.fd[0]), false));
    RpcSendBuffer body;
    body.SetVarByName("func", StrView("a"));
    Error re, se;
    t.SendMessage(&body, &re, &se);
    t.Flush(&re, &se);
    ASSERT_FALSE(se.Test());
    const unsigned char want[] = {0x0B, 0x0B, 0x00, 0x00, 0x00, 0x66, 0x75, 0x6E,
                                  0x63, 0x00, 0x01, 0x00, 0x00, 0x00, 0x61, 0x00};
    EXPECT_EQ(ReadBytes(pair.fd[1], sizeof want), std::string(reinterpret_cast<const char*>(want), sizeof want));
}

TEST(RpcFraming, SendBufferEncodesEveryFormOfVariable)
{
    RpcSendBuffer b;
    // The value holds a NUL in the middle, so it must be encoded by its length of 3 and not as a C
    // string.
    b.SetVarByName("name", StrPtr("v\0w", 3));
    b.SetVar(StrPtr::Empty, StrView("pos"));
    // The value's length is unknown when the variable is opened; it is settled once the next
    // variable closes this one.
    b.StartVar(StrView("big"));
    b.GetBuffer()->Append("streamed");
    b.SetVarByName("after", StrView(""));  // closes the open variable first
    std::string want = Var("name", std::string("v\0w", 3)) + Var("", "pos") + Var("big", "streamed") + Var("after", "");
    EXPECT_EQ(Bytes(b.GetBody()), want);

    // CopyVars leaves out "func" and "data" and keeps the order.
    RpcRecvBuffer in;
    Put(in, Var("a", "1") + Var("data", "x") + Var("func", "f") + Var("b", "2") + Var("a", "3"));
    Error e;
    in.Parse(&e);
    RpcSendBuffer copy;
    copy.CopyVars(in.GetVars());
    EXPECT_EQ(Bytes(copy.GetBody()), Var("a", "1") + Var("b", "2") + Var("a", "3"));
}

// A lent value takes its place among the others; a caller that needs the
// body in one piece gets it copied in, and clearing forgets it.
TEST(RpcFraming, LentValuesArePartOfTheBody)
{
    RpcSendBuffer b;
    std::string lent = "lent value";
    b.StartVar(StrView("open"));
    b.GetBuffer()->Append("streamed");
    b.LendVar(StrView("data"), StrPtr(lent.data(), static_cast<int>(lent.size())));  // closes "open"
    b.LendVar(StrView(""), StrView(""));
    b.SetVarByName("func", StrView("f"));
    const std::string want = Var("open", "streamed") + Var("data", lent) + Var("", "") + Var("func", "f");
    EXPECT_EQ(b.FrameLength(), int64_t(want.size()) + RpcSendBuffer::HeaderRoom);
    std::vector<NetIoPiece> pieces;
    b.GetFramePieces(pieces);
    // The three pieces are the bytes before the lent value, the value itself and the bytes after
    // it. The empty lent value adds no piece of its own.
    ASSERT_EQ(pieces.size(), 3u);
    // Same address as the caller's string: the value has not been copied, so the caller must keep
    // it alive and unchanged until the body is sent or copied together by GetBody.
    EXPECT_EQ(pieces[1].begin, lent.data());
    EXPECT_EQ(Bytes(b.GetBody()), want);
    lent.assign(lent.size(), '-');  // the copy no longer needs the caller's bytes
    EXPECT_EQ(Bytes(b.GetBody()), want);

    b.Clear();
    // Lends again and clears before any use, so a leftover lent value would show up in the body or
    // in the frame length below.
    b.LendVar(StrView("data"), StrPtr(lent.data(), static_cast<int>(lent.size())));
    b.Clear();
    b.SetVarByName("func", StrView("g"));
    EXPECT_EQ(Bytes(b.GetBody()), Var("func", "g"));
    EXPECT_EQ(b.FrameLength(), int64_t(Var("func", "g").size()) + RpcSendBuffer::HeaderRoom);
}

TEST(RpcFraming, ParseAcceptsWellFormedBodies)
{
    RpcRecvBuffer in;
    // Both NULs belong to the value; only the stored length tells where it ends.
    std::string nul("a\0b\0", 4);
    Put(in, Var("x", nul) + Var("", "p0") + Var("x", "second") + Var("", "p1") + Var("", "") + Var("func", "f"));
    Error e;
    in.Parse(&e);
    ASSERT_FALSE(e.Test());
    EXPECT_EQ(Bytes(*in.GetVar("x")), nul);  // the first of a repeated name
    EXPECT_EQ(Bytes(*in.GetVar("func")), "f");
    // Variables with an empty name are the positional arguments, counted in order of arrival. One
    // with an empty value still counts, and an index past the end gives null.
    ASSERT_EQ(in.GetArgc(), 3);
    EXPECT_EQ(Bytes(*in.GetArgi(0)), "p0");
    EXPECT_EQ(Bytes(*in.GetArgi(1)), "p1");
    EXPECT_EQ(Bytes(*in.GetArgi(2)), "");
    EXPECT_EQ(in.GetArgi(3), nullptr);
}

TEST(RpcFraming, ParseRefusesMalformedVariables)
{
    struct Case {
        const char* what;
        std::string body;
        // Variables ahead of the malformed one stay in the buffer after the error, so callers must
        // check the error and not the count.
        int parsedBefore;
    } cases[] = {
        {"name without its NUL", Var("func", "a") + "tail", 1},
        {"length bytes past the end", Var("func", "a") + std::string("n\0\x01\x00", 4), 1},
        {"length with the top bit", std::string("n\0\x01\x00\x00\x80v\0", 8), 0},
        {"value past the end", std::string("n\0\x09\x00\x00\x00v\0", 8), 0},
        {"no NUL after the value", std::string("n\0\x01\x00\x00\x00vX", 8), 0},
    };
    // The bad lengths, traced: 01 00 00 80 is 0x80000001, negative as a signed int; 09 00 00 00
    // claims nine bytes where only two remain.
    for (auto& c : cases) {
        RpcRecvBuffer in;
        // The exact size: a read past the body is caught by the sanitizer.
        Put(in, c.body);
        Error e;
        in.Parse(&e);
        EXPECT_TRUE(e.CheckId(MsgNet::RpcNotPartner)) << c.what;
        EXPECT_EQ(in.GetVars()->DoGetVarCount(), c.parsedBefore) << c.what;
    }
}

TEST(RpcFraming, ReceiveMessageReadsFramesAndRefusesBadHeaders)
{
    Link link;
    std::string body = Var("func", "a");
    std::string big = Var("data", std::string(300000, 'q')) + Var("func", "b");
    // Written from a second thread because the large frame may not fit into the socket's buffer; a
    // write on this thread could then block before anything is read.
    std::thread writer([&] { WriteBytes(link.pair.fd[1], Frame(body) + Frame(big)); });

    RpcRecvBuffer in;
    ASSERT_EQ(link.transport.ReceiveMessage(&in, &link.re, &link.se), 1);
    EXPECT_EQ(Bytes(*in.GetBuffer()), body);
    in.Clear();
    ASSERT_EQ(link.transport.ReceiveMessage(&in, &link.re, &link.se), 1);
    in.Parse(&link.re);
    EXPECT_EQ(in.GetVar("data")->Length(), 300000);
    EXPECT_FALSE(link.re.Test());
    writer.join();

    struct Case {
        const char* what;
        std::string header;
    } bad[] = {
        {"check byte off by one bit", std::string("\x0A\x0B\x00\x00\x00", 5)},
        {"ten-byte body", std::string("\x0A\x0A\x00\x00\x00", 5)},
        {"body of 0x1FFFFFFF bytes", std::string("\xE0\xFF\xFF\xFF\x1F", 5)},
    };
    // The check byte of 0A 0B 00 00 00 should be 0B. The other two headers pass that check, as FF
    // ^ FF ^ FF ^ 1F is E0, and must be refused for their size: ten is below the smallest body of
    // 11, and 0x1FFFFFFF is too large.
    for (auto& c : bad) {
        // Only the header is written: a reader that wanted the body would
        // wait and be stopped by the deadline instead.
        Link l;
        WriteBytes(l.pair.fd[1], c.header);
        RpcRecvBuffer r;
        EXPECT_EQ(l.transport.ReceiveMessage(&r, &l.re, &l.se), -1) << c.what;
        EXPECT_TRUE(l.re.CheckId(MsgNet::RpcNotPartner)) << c.what;
    }
}

TEST(RpcFraming, LinkEndingBeforeOrInsideAMessage)
{
    {
        Link l;
        close(l.pair.fd[1]);
        l.pair.fd[1] = -1;
        RpcRecvBuffer r;
        // A link that ends between messages is a normal end: the result is 0 with no error, unlike
        // the -1 below.
        EXPECT_EQ(l.transport.ReceiveMessage(&r, &l.re, &l.se), 0);
        EXPECT_FALSE(l.re.Test());
    }
    {
        Link l;
        // The whole frame has 21 bytes, so these 12 are the complete header and 7 of the 16 body
        // bytes.
        WriteBytes(l.pair.fd[1], Frame(Var("func", "abcdef")).substr(0, 12));
        close(l.pair.fd[1]);
        l.pair.fd[1] = -1;
        RpcRecvBuffer r;
        EXPECT_EQ(l.transport.ReceiveMessage(&r, &l.re, &l.se), -1);
        EXPECT_TRUE(l.re.CheckIds(MsgNet::RpcPartialRead));
    }
}

TEST(RpcFraming, TracesShowShortValuesAndHideSecrets)
{
    DebugOutput::SetThreadLevel(DT_RPC, 3);
    testlib::TraceCapture capture;
    RpcSendBuffer b;
    // 109 and 110 characters sit on either side of the limit: at level 3 the first is traced in
    // full, the second only as <big>.
    b.SetVarByName("short", StrView(std::string(109, 's').c_str()));
    b.SetVarByName("long", StrView(std::string(110, 'l').c_str()));
    b.SetVarByName("password", StrView("hunter2"));
    DebugOutput::SetThreadLevel(DT_RPC, 9);
    // At level 9 a long value is cut after 40 characters: here 39 letters and the control
    // character, which is traced as %01.
    const std::string huge = std::string(39, 'h') + '\x01' + std::string(100, 'z');
    b.SetVarByName("huge", StrView(huge.c_str()));
    DebugOutput::SetThreadLevel(DT_RPC, -1);

    EXPECT_NE(capture.lines.find("RpcSendBuffer short = " + std::string(109, 's') + "\n"), std::string::npos);
    EXPECT_NE(capture.lines.find("RpcSendBuffer long = <big>\n"), std::string::npos);
    // Searches the whole capture, so the password must not appear under any name or in any form of
    // trace line.
    EXPECT_EQ(capture.lines.find("hunter2"), std::string::npos);
    EXPECT_NE(capture.lines.find("RpcSendBuffer huge = <truncated> " + std::string(39, 'h') + "%01\n"),
              std::string::npos);
}

namespace {
void Nop(Rpc*, Error*) {}
void Other(Rpc*, Error*) {}
// A null name ends each table. "b" is in both with different handlers, so the handler found tells
// which table was searched first, while "a" shows that older tables still count.
const RpcServiceEntry OldTable[] = {{"a", Nop}, {"b", Nop}, {nullptr, nullptr}};
const RpcServiceEntry NewTable[] = {{"b", Other}, {nullptr, nullptr}};
}  // namespace

TEST(RpcFraming, NewestDispatchTableWins)
{
    RpcDispatcher d;
    EXPECT_EQ(d.Find("a"), nullptr);
    d.Add(OldTable);
    d.Add(NewTable);
    EXPECT_EQ(d.Find("a")->handler, &Nop);
    EXPECT_EQ(d.Find("b")->handler, &Other);
    EXPECT_EQ(d.Find("B"), nullptr);  // exact and case-sensitive
    EXPECT_EQ(d.Find("c"), nullptr);
}
