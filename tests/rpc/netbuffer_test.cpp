// The buffered link over a scripted transport: when bytes leave, when they
// bypass the buffers, how the receive buffer grows, and the deflate streams
// judged by Python's zlib.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rpc/netbuffer.h"
#include "rpctest.h"
#include "support/base/debug.h"
#include "support/base/error.h"
#include "support/base/msgs_support.h"

using namespace rpctest;

namespace {

// Takes what is sent (at most sendChunk per call) and hands out queued
// input, both in one call as a socket transport does.
class Scripted : public NetTransport {
public:
    struct Call {
        const char* sendFrom;
        int sent;
        char* recvInto;
        int received;
    };

    int IsAlive() override { return 1; }
    const StrPtr* GetAddress(int) override { return &StrPtr::Empty; }
    const StrPtr* GetPeerAddress(int) override { return &StrPtr::Empty; }
    bool IsAccepted() override { return false; }
    void Send(const char*, int, Error*) override {}
    int Receive(char*, int, Error*) override { return 0; }
    void Close() override {}
    void SetBreak(KeepAlive*) override {}
    int GetSendBuffering() override { return 0; }
    int GetRecvBuffering() override { return 0; }

    int SendOrReceive(NetIoPtrs& io, Error*, Error*) override
    {
        Call c = {io.sendBegin, 0, io.recvPtr, 0};
        c.sent = static_cast<int>(std::min<long>(io.sendEnd - io.sendBegin, sendChunk));
        output.append(io.sendBegin, c.sent);
        io.sendBegin += c.sent;
        c.received = static_cast<int>(std::min<long>(io.recvEnd - io.recvPtr, input.size() - inputAt));
        input.copy(io.recvPtr, c.received, inputAt);
        inputAt += c.received;
        io.recvPtr += c.received;
        calls.push_back(c);
        return c.sent || c.received;
    }

    std::string input;
    size_t inputAt = 0;
    std::string output;
    int sendChunk = 1 << 30;
    std::vector<Call> calls;
};

class GrowTrace : public DebugSink {
public:
    GrowTrace() { DebugOutput::SetThreadSink(this); }
    ~GrowTrace() override { DebugOutput::SetThreadSink(nullptr); }
    void Flush(const StrPtr& text) override { lines.append(text.Text(), text.Length()); }
    std::string lines;
};

std::string Pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 31 + i / 97) & 0xFF);
    return s;
}

std::string PyZlib(const std::string& code, const std::string& input)
{
    auto r = testlib::RunTool(Python() + " -c 'import sys,zlib\n" + code + "'", input);
    EXPECT_EQ(r.status, 0);
    return r.out;
}

const char* Inflate = "d=zlib.decompressobj(-15); sys.stdout.buffer.write(d.decompress(sys.stdin.buffer.read()))";
const char* DeflateFlushed =
    "c=zlib.compressobj(-1,zlib.DEFLATED,-15); d=sys.stdin.buffer.read();"
    "sys.stdout.buffer.write(c.compress(d)+c.flush(zlib.Z_FULL_FLUSH))";
const char* DeflateFinished =
    "c=zlib.compressobj(-1,zlib.DEFLATED,-15); d=sys.stdin.buffer.read();"
    "sys.stdout.buffer.write(c.compress(d)+c.flush(zlib.Z_FINISH))";

}  // namespace

TEST(NetBuffer, SmallSendsLeaveWithTheNextReceive)
{
    auto* t = new Scripted;
    t->input = "reply";
    NetBuffer b(t);
    Error re, se;
    std::string out(100, 'o');
    b.SendBytes(out.data(), 100, &re, &se);
    EXPECT_TRUE(t->calls.empty());
    char in[5];
    ASSERT_EQ(b.ReceiveBytes(in, 5, &re, &se), 5);
    ASSERT_FALSE(t->calls.empty());
    EXPECT_EQ(t->calls[0].sent, 100);
    EXPECT_EQ(t->output, out);
    EXPECT_EQ(std::string(in, 5), "reply");
}

TEST(NetBuffer, LargeTransfersBypassTheBuffers)
{
    auto* t = new Scripted;
    t->sendChunk = 5000;
    NetBuffer b(t);
    Error re, se;
    std::string out = Pattern(10000);
    b.SendBytes(out.data(), 10000, &re, &se);
    ASSERT_EQ(t->calls.size(), 2u);
    EXPECT_EQ(t->calls[0].sendFrom, out.data());
    EXPECT_EQ(t->calls[1].sendFrom, out.data() + 5000);
    EXPECT_EQ(t->output, out);

    // A receive of exactly the buffer's size lands in the caller's memory.
    Tune small("net.rcvbufsize=4096");
    auto* t2 = new Scripted;
    t2->input = Pattern(4096);
    NetBuffer b2(t2);
    std::string in(4096, '\0');
    ASSERT_EQ(b2.ReceiveBytes(in.data(), 4096, &re, &se), 4096);
    ASSERT_EQ(t2->calls.size(), 1u);
    EXPECT_EQ(t2->calls[0].recvInto, in.data());
    EXPECT_EQ(in, t2->input);
}

TEST(NetBuffer, AFullReceiveBufferGrowsOnlyWithAutoTune)
{
    for (int autotune : {1, 0}) {
        Tune sizes(autotune ? "net.autotune=1,net.rcvbufsize=1000,net.rcvbufmaxsize=2500"
                            : "net.autotune=0,net.rcvbufsize=1000,net.rcvbufmaxsize=2500");
        DebugOutput::SetThreadLevel(DT_NET, 2);
        GrowTrace trace;
        auto* t = new Scripted;
        t->input = Pattern(20000);
        NetBuffer b(t);
        Error re, se;
        // Each send runs Compact and one transport call that also fills the
        // receive buffer, which nobody reads.
        std::string out = Pattern(4096);
        for (int i = 0; i < 5; ++i)
            b.SendBytes(out.data(), 4096, &re, &se);
        DebugOutput::SetThreadLevel(DT_NET, -1);
        std::string want = autotune ? "NetBuffer grow to 2000\nNetBuffer grow to 2500\n" : "";
        EXPECT_EQ(trace.lines, want);
        EXPECT_EQ(b.UnreadBytes(), autotune ? 2500 : 1000);
    }
}

TEST(NetBuffer, CompressedOutputIsRawDeflate)
{
    auto* t = new Scripted;
    t->input = "x";
    NetBuffer b(t);
    Error re, se;
    b.SendCompressing(&se);
    std::string first = Pattern(150000), second = "tail of the message";
    b.SendBytes(first.data(), static_cast<int>(first.size()), &re, &se);
    b.SendCompressing(&se);  // keeps the deflater and its stream
    b.SendBytes(second.data(), static_cast<int>(second.size()), &re, &se);
    // A receive flushes the deflater fully before waiting.
    char in;
    ASSERT_EQ(b.ReceiveBytes(&in, 1, &re, &se), 1);
    ASSERT_FALSE(se.Test());
    EXPECT_EQ(PyZlib(Inflate, t->output), first + second);
}

TEST(NetBuffer, CompressedInputIsInflated)
{
    std::string payload = Pattern(300000);
    auto* t = new Scripted;
    t->input = PyZlib(DeflateFlushed, payload);
    NetBuffer b(t);
    Error re, se;
    b.RecvCompressing(&re);
    std::string in(payload.size(), '\0');
    ASSERT_EQ(b.ReceiveBytes(in.data(), static_cast<int>(in.size()), &re, &se), static_cast<int>(in.size()));
    EXPECT_EQ(in, payload);
    EXPECT_FALSE(re.Test());

    // Garbage in the compressed stream.
    auto* bad = new Scripted;
    bad->input = std::string("\xff\xff\xff\xff", 4);
    NetBuffer b2(bad);
    Error re2;
    b2.RecvCompressing(&re2);
    char c[4];
    EXPECT_EQ(b2.ReceiveBytes(c, 4, &re2, &se), 0);
    EXPECT_TRUE(re2.CheckId(MsgSupport::Inflate));
}

TEST(NetBuffer, EndOfTheDeflateStreamEndsTheLink)
{
    auto* t = new Scripted;
    t->input = PyZlib(DeflateFinished, "hello") + "more";
    NetBuffer b(t);
    Error re, se;
    b.RecvCompressing(&re);
    char in[5];
    // What the stream holds is delivered...
    ASSERT_EQ(b.ReceiveBytes(in, 5, &re, &se), 5);
    EXPECT_EQ(std::string(in, 5), "hello");
    // ...but nothing past its end, and no unwritten bytes pass for data.
    char more[4];
    EXPECT_EQ(b.ReceiveBytes(more, 4, &re, &se), 0);
    EXPECT_FALSE(re.Test());
}

TEST(NetBuffer, ByteTracesHideSecretValues)
{
    // A frame body with a secret between two plain variables, sent in
    // chunks that cut the secret's value and, once, its length bytes.
    std::string body = Var("user", "bob") + Var("password", "hunter2-hunter2") + Var("func", "login");
    for (int chunk : {7, 13, 19, 1000}) {
        DebugOutput::SetThreadLevel(DT_NET, 5);
        GrowTrace trace;
        auto* t = new Scripted;
        t->sendChunk = chunk;
        NetBuffer b(t);
        Error re, se;
        b.SendBytes(body.data(), static_cast<int>(body.size()), &re, &se);
        b.Flush(&re, &se);
        DebugOutput::SetThreadLevel(DT_NET, -1);
        EXPECT_EQ(t->output, body);
        EXPECT_EQ(trace.lines.find("hunter"), std::string::npos) << chunk << "\n" << trace.lines;
        EXPECT_EQ(trace.lines.find("unter2"), std::string::npos) << chunk;
        EXPECT_NE(trace.lines.find("bob"), std::string::npos) << chunk;
        EXPECT_NE(trace.lines.find("NetBuffer snd "), std::string::npos) << chunk;
    }
}
