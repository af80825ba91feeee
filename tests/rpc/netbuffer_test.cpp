// The buffered link over a scripted transport: when bytes leave, when they
// bypass the buffers, how the receive buffer grows, and the deflate streams
// judged by Python's zlib.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rpc/netbuffer.h"
#include "rpc/rpcbuffer.h"
#include "rpc/rpctransport.h"
#include "net/nettest.h"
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
        // A gathering transport goes on into the pieces after the current one.
        while (gathers && io.sendBegin == io.sendEnd && io.sendRestCount && c.sent < sendChunk) {
            io.NextSendPiece();
            gathered.push_back(io.sendBegin);
            const int n = static_cast<int>(std::min<long>(io.sendEnd - io.sendBegin, sendChunk - c.sent));
            output.append(io.sendBegin, n);
            io.sendBegin += n;
            c.sent += n;
        }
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
    bool gathers = false;
    std::vector<const char*> gathered;  // where each later piece was taken from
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

// The frame's header is written in front of the body, so a large message
// leaves straight from the body in one write instead of through the buffer.
TEST(NetBuffer, ALargeMessageLeavesWithItsHeaderInOneWrite)
{
    auto* t = new Scripted;
    RpcTransport link(t);
    RpcSendBuffer body;
    body.StartVar(StrView("data"));
    const std::string data = Pattern(100000);
    body.GetBuffer()->Append(data.data(), static_cast<int>(data.size()));
    body.SetVarByName("func", StrView("f"));
    const StrPtr sent = body.GetBody();
    Error re, se;
    link.SendMessage(&body, &re, &se);
    ASSERT_FALSE(se.Test());
    ASSERT_EQ(t->calls.size(), 1u);
    EXPECT_EQ(t->calls[0].sendFrom + 5, sent.Text());
    const int n = sent.Length();
    const unsigned char b[4] = {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                                static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 24)};
    const char header[5] = {static_cast<char>(b[0] ^ b[1] ^ b[2] ^ b[3]), static_cast<char>(b[0]),
                            static_cast<char>(b[1]), static_cast<char>(b[2]), static_cast<char>(b[3])};
    EXPECT_EQ(t->output, std::string(header, 5) + std::string(sent.Text(), n));
}

// A lent value between small variables: the message leaves in one write
// of three pieces, the value's from the caller's own memory.
TEST(NetBuffer, ALentValueLeavesFromTheCallersMemory)
{
    auto* t = new Scripted;
    t->gathers = true;
    RpcTransport link(t);
    RpcSendBuffer body;
    body.SetVarByName("a", StrView("1"));
    const std::string data = Pattern(100000);
    body.LendVar(StrView("data"), StrPtr(data.data(), static_cast<int>(data.size())));
    body.SetVarByName("func", StrView("f"));
    Error re, se;
    link.SendMessage(&body, &re, &se);
    ASSERT_FALSE(se.Test());
    ASSERT_EQ(t->calls.size(), 1u);
    ASSERT_EQ(t->gathered.size(), 2u);
    EXPECT_EQ(t->gathered[0], data.data());
    EXPECT_TRUE(t->output == Frame(Var("a", "1") + Var("data", data) + Var("func", "f")));
}

// Whatever cuts the transport makes, and whether or not it gathers, the
// bytes leave in order: pending output, then the message.
TEST(NetBuffer, LentMessagesResumeAtTheRightByte)
{
    const std::string data = Pattern(100000);
    const std::string pending(100, 'p');
    const std::string expected =
        pending + Frame(Var("data", data) + Var("x", "2") + Var("data", "lent and small") + Var("func", "f"));
    struct {
        bool gathers;
        int chunk;
    } cases[] = {{true, 1 << 30}, {true, 4099}, {true, 101}, {false, 1 << 30}, {false, 4099}, {false, 13}};
    for (const auto& c : cases) {
        auto* t = new Scripted;
        t->gathers = c.gathers;
        t->sendChunk = c.chunk;
        RpcTransport link(t);
        Error re, se;
        link.SendBytes(pending.data(), static_cast<int>(pending.size()), &re, &se);
        RpcSendBuffer body;
        body.LendVar(StrView("data"), StrPtr(data.data(), static_cast<int>(data.size())));
        body.SetVarByName("x", StrView("2"));
        body.LendVar(StrView("data"), StrView("lent and small"));
        body.SetVarByName("func", StrView("f"));
        link.SendMessage(&body, &re, &se);
        link.Flush(&re, &se);
        EXPECT_FALSE(se.Test());
        EXPECT_TRUE(t->output == expected) << c.gathers << " " << c.chunk << ": " << t->output.size();
    }
}

// Empty pieces anywhere in a list, after pending output or not, leave
// nothing of their own, not even a line in the byte trace.
TEST(NetBuffer, EmptyPiecesOfAGatherListAreSteppedOver)
{
    const std::string data = Pattern(100000);
    const char* d = data.data();
    const NetIoPiece pieces[] = {{d, d}, {d, d + 10}, {d + 10, d + 10}, {d + 10, d + data.size()}, {d, d}};
    for (bool gathers : {true, false})
        for (int chunk : {1 << 30, 4099, 10})
            for (const std::string pending : {"", "pending"}) {
                SCOPED_TRACE(testing::Message() << gathers << " " << chunk << " " << pending);
                nettest::TraceCapture trace(5);
                auto* t = new Scripted;
                t->gathers = gathers;
                t->sendChunk = chunk;
                NetBuffer link(t);
                Error re, se;
                link.SendBytes(pending.data(), static_cast<int>(pending.size()), &re, &se);
                link.SendPieces(pieces, static_cast<int>(std::size(pieces)), &re, &se);
                link.Flush(&re, &se);
                EXPECT_FALSE(se.Test());
                EXPECT_TRUE(t->output == pending + data);
                EXPECT_EQ(trace.lines.find("snd 0:"), std::string::npos);
            }
}

TEST(NetBuffer, ALentValueIsCompressedLikeAnyOther)
{
    auto* t = new Scripted;
    t->gathers = true;
    RpcTransport link(t);
    Error re, se;
    link.SendCompressing(&se);
    const std::string data = Pattern(50000);
    RpcSendBuffer body;
    body.LendVar(StrView("data"), StrPtr(data.data(), static_cast<int>(data.size())));
    body.SetVarByName("func", StrView("f"));
    link.SendMessage(&body, &re, &se);
    link.Flush(&re, &se);
    ASSERT_FALSE(se.Test());
    EXPECT_TRUE(PyZlib(Inflate, t->output) == Frame(Var("data", data) + Var("func", "f")));
}

TEST(NetBuffer, AFullReceiveBufferGrowsOnlyWithAutoTune)
{
    for (int autotune : {1, 0}) {
        Tune sizes(autotune ? "net.autotune=1,net.rcvbufsize=1000,net.rcvbufmaxsize=2500"
                            : "net.autotune=0,net.rcvbufsize=1000,net.rcvbufmaxsize=2500");
        nettest::TraceCapture trace(2);
        auto* t = new Scripted;
        t->input = Pattern(20000);
        NetBuffer b(t);
        Error re, se;
        // Each send runs Compact and one transport call that also fills the
        // receive buffer, which nobody reads.
        std::string out = Pattern(4096);
        for (int i = 0; i < 5; ++i)
            b.SendBytes(out.data(), 4096, &re, &se);
        std::string want = autotune ? "NetBuffer grow to 2000\nNetBuffer grow to 2500\n" : "";
        EXPECT_EQ(trace.lines, want);
        EXPECT_EQ(b.UnreadBytes(), autotune ? 2500 : 1000);
    }
}

// Input read in pieces, with a compaction between messages after each read
// and a send that waits now and then, arrives whole and in order; and a send
// that must wait on a full receive buffer still makes room to take input, so
// that two ends each sending into a full peer cannot both wait forever.
TEST(NetBuffer, CompactionsKeepTheInputAndLetAWaitingSendReceive)
{
    Tune sizes("net.autotune=0,net.rcvbufsize=1000");
    auto* t = new Scripted;
    t->input = Pattern(6000);
    NetBuffer b(t);
    Error re, se;
    const std::string big = Pattern(4096);  // at least the send limit: one transport call
    std::string got;
    int step = 0;
    for (int piece : {10, 300, 7, 600, 990, 1, 450, 999, 42}) {
        std::string in(piece, '\0');
        ASSERT_EQ(b.ReceiveBytes(in.data(), piece, &re, &se), piece);
        got += in;
        b.Compact();
        if (++step % 2)
            continue;
        const size_t calls = t->calls.size();
        const bool inputLeft = t->inputAt < t->input.size();
        b.SendBytes(big.data(), static_cast<int>(big.size()), &re, &se);
        ASSERT_EQ(t->calls.size(), calls + 1);
        if (inputLeft) {
            EXPECT_GT(t->calls.back().received, 0) << "after " << got.size() << " bytes read";
        }
    }
    std::string rest(t->input.size() - got.size(), '\0');
    ASSERT_EQ(b.ReceiveBytes(rest.data(), static_cast<int>(rest.size()), &re, &se), static_cast<int>(rest.size()));
    EXPECT_EQ(got + rest, t->input);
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

// The printed bytes of every trace line of one direction, joined, so that
// a value cut across chunks is seen whole.
std::string TracedBytes(const std::string& lines, const std::string& what)
{
    std::string out;
    const std::string mark = "NetBuffer " + what + " ";
    for (size_t at = lines.find(mark); at != std::string::npos; at = lines.find(mark, at + 1)) {
        size_t start = lines.find(": ", at) + 2;
        out += lines.substr(start, lines.find('\n', start) - start);
    }
    return out;
}

TEST(NetBuffer, ByteTracesShowNoValueButTheFunction)
{
    // A ticket handed out, a login password answered, a challenge answered;
    // only the function names which value is secret, and it comes last.
    const std::string frames =
        Frame(Var("data", "TICKET-4F2A") + Var("data2", "login") + Var("func", "client-SetPassword")) +
        Frame(Var("data", "hunter2-hunter2") + Var("func", "ts-1")) +
        Frame(Var("token", "C0FFEE-ANSWER") + Var("", "arg") + Var("func", "ts-c"));
    const int hidden = 11 + 5 + 15 + 13 + 3;
    for (int chunk : {1, 7, 13, 1000}) {
        SCOPED_TRACE(chunk);
        nettest::TraceCapture trace(5);
        auto* t = new Scripted;
        t->sendChunk = chunk;
        t->input = frames;
        NetBuffer b(t);
        Error re, se;
        b.SendBytes(frames.data(), static_cast<int>(frames.size()), &re, &se);
        b.Flush(&re, &se);
        std::string in(frames.size(), '\0');
        EXPECT_EQ(b.ReceiveBytes(in.data(), static_cast<int>(in.size()), &re, &se), static_cast<int>(in.size()));
        EXPECT_EQ(t->output, frames);
        for (const char* what : {"snd", "rcv"}) {
            const std::string bytes = TracedBytes(trace.lines, what);
            for (const char* secret : {"TICKET", "hunter2", "C0FFEE", "login", "arg"})
                EXPECT_EQ(bytes.find(secret), std::string::npos) << what << ": " << bytes;
            for (const char* shown : {"client-SetPassword", "ts-1", "ts-c", "data2<00>", "token<00>"})
                EXPECT_NE(bytes.find(shown), std::string::npos) << what << ": " << bytes;
            EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '*'), hidden) << what << ": " << bytes;
        }
    }
}

// Bytes the trace cannot place in a frame are hidden: a bad check byte, and
// everything once the stream is compressed.
TEST(NetBuffer, ByteTracesHideWhatIsNotAFrame)
{
    const std::string body = Var("data", "hunter2-hunter2") + Var("func", "ts-1");
    std::string broken = Frame(body);
    broken[0] = static_cast<char>(broken[0] ^ 1);
    for (bool compress : {false, true}) {
        SCOPED_TRACE(compress);
        nettest::TraceCapture trace(5);
        auto* t = new Scripted;
        NetBuffer b(t);
        Error re, se;
        if (compress)
            b.SendCompressing(&se);
        const std::string& sent = compress ? Frame(body) : broken;
        b.SendBytes(sent.data(), static_cast<int>(sent.size()), &re, &se);
        b.Flush(&re, &se);
        const std::string bytes = TracedBytes(trace.lines, "snd");
        const size_t shown = compress ? 0 : 5;  // the header read before it proved wrong
        ASSERT_GT(bytes.size(), shown);
        EXPECT_EQ(bytes.find_first_not_of('*', bytes.find_first_of('*')), std::string::npos) << bytes;
        EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '*'), static_cast<long>(t->output.size() - shown)) << bytes;
    }
}

// The trace follows the frames through every piece of a gathered write
// as it does through one contiguous write.
TEST(NetBuffer, ByteTracesOfALentMessageMatchACopiedOne)
{
    const std::string secret(6000, 'Q');
    auto traced = [&](bool lend, bool gathers, int chunk) {
        nettest::TraceCapture trace(5);
        auto* t = new Scripted;
        t->gathers = gathers;
        t->sendChunk = chunk;
        RpcTransport link(t);
        RpcSendBuffer body;
        body.SetVarByName("a", StrView("1"));
        if (lend)
            body.LendVar(StrView("data"), StrPtr(secret.data(), static_cast<int>(secret.size())));
        else
            body.SetVarByName("data", StrPtr(secret.data(), static_cast<int>(secret.size())));
        body.SetVarByName("func", StrView("client-SetPassword"));
        Error re, se;
        link.SendMessage(&body, &re, &se);
        link.Flush(&re, &se);
        return TracedBytes(trace.lines, "snd");
    };
    const std::string copied = traced(false, false, 1 << 30);
    EXPECT_NE(copied.find("client-SetPassword"), std::string::npos) << copied;
    EXPECT_EQ(copied.find('Q'), std::string::npos);
    for (bool gathers : {true, false})
        for (int chunk : {1 << 30, 4000, 7})
            EXPECT_EQ(traced(true, gathers, chunk), copied) << gathers << " " << chunk;
}
