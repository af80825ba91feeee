// A connection to a hostile or broken peer: malformed frames with more
// input behind them, bad compressed data, and a link over this process's
// own standard streams that nothing else may write to.
#include <gtest/gtest.h>
#include <zlib.h>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "net/netendpoint.h"
#include "rpc/rpc.h"
#include "rpc/rpcservice.h"
#include "rpctest.h"
#include "support/base/debug.h"
#include "support/base/error.h"
#include "net/msgs_net.h"
#include "support/base/msgs_support.h"

using namespace rpctest;

namespace {

std::vector<std::string>* handled;

void Note(Rpc* rpc, Error*)
{
    StrPtr* func = rpc->GetVar("func");
    handled->push_back(func ? func->Text() : "?");
}

const RpcServiceEntry NoteTable[] = {{"got", Note}, {nullptr, nullptr}};

// A connection whose peer is a child that writes the given bytes at once
// (one write of less than a pipe's atomic size), then reads and drops its
// input until we hang up.
class PlayedPeer {
public:
    explicit PlayedPeer(const std::string& bytes)
    {
        handled = &calls;
        std::ofstream(dir.HostPath("peer"), std::ios::binary) << bytes;
        service.AddTable(NoteTable);
        Error e;
        std::string address = "rsh:sh -c \"cat '" + dir.HostPath("peer") + "'; cat >/dev/null\"";
        service.SetEndpoint(address.c_str(), &e);
        EXPECT_FALSE(e.Test());
        rpc.SetBreak(&deadline);
        rpc.Connect(&e);
        EXPECT_FALSE(e.Test());
    }
    ~PlayedPeer() { handled = nullptr; }

    testlib::TempDir dir;
    Deadline deadline{5};
    RpcService service;
    Rpc rpc{&service};
    std::vector<std::string> calls;
};

std::string RawDeflate(const std::string& text, int flush)
{
    z_stream z = {};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(text.size() + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, flush);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

}  // namespace

TEST(RpcHostilePeer, AFramingErrorEndsDispatchAtOnce)
{
    SKIP_WITHOUT_RSH_CHILDREN();
    std::string got = Frame(Var("func", "got"));
    std::string release = Frame(Var("func", "release"));
    struct Case {
        const char* what;
        std::string bad;
        const ErrorId& error;
    } cases[] = {
        {"bad check byte", std::string("\x0A\x0B\x00\x00\x00", 5), MsgNet::RpcNotPartner},
        {"value length past the body", Frame(std::string("func\0\x09\0\0\0got\0", 12)), MsgNet::RpcNotPartner},
        {"no func", Frame(Var("name", "value")), MsgNet::RpcNotPartner},
    };
    for (auto& c : cases) {
        // A well-formed call waits behind the bad frame, already buffered.
        PlayedPeer peer(c.bad + got + release);
        peer.rpc.Dispatch();
        EXPECT_TRUE(peer.calls.empty()) << c.what;
        EXPECT_TRUE(peer.rpc.GetReceiveError()->Test()) << c.what;
        EXPECT_EQ(peer.rpc.GetTransport()->UnreadBytes(), 0) << c.what;
        // Nothing more is read from the link.
        peer.rpc.Dispatch();
        EXPECT_TRUE(peer.calls.empty()) << c.what;
    }
    PlayedPeer good(got + release);
    good.rpc.Dispatch();
    EXPECT_EQ(good.calls, std::vector<std::string>{"got"});
}

TEST(RpcHostilePeer, BadOrEndedCompressedInputEndsTheLink)
{
    SKIP_WITHOUT_RSH_CHILDREN();
    std::string compress1 = Frame(Var("func", "compress1"));
    // The peer's deflate stream ends after one call; whatever follows it is
    // not part of the stream.
    std::string ended = RawDeflate(Frame(Var("func", "got")), Z_FINISH) + "trailing";
    struct Case {
        const char* what;
        std::string after;
        bool inflateError;
        size_t calls;
    } cases[] = {
        {"bad data", "\xFF\xFF\xFF", true, 0},
        {"end of the stream", ended, false, 1},
    };
    for (auto& c : cases) {
        PlayedPeer peer(compress1 + c.after);
        peer.rpc.Dispatch();  // returns instead of retrying for ever
        EXPECT_EQ(peer.calls.size(), c.calls) << c.what;
        Error* re = peer.rpc.GetReceiveError();
        if (c.inflateError)
            EXPECT_TRUE(re->CheckIds(MsgSupport::Inflate)) << c.what;
        else
            EXPECT_TRUE(re->CheckId(MsgNet::RpcPartnerExited)) << c.what;
        EXPECT_EQ(peer.rpc.GetTransport()->UnreadBytes(), 0) << c.what;
    }
}

TEST(RpcHostilePeer, TheSenderRefusesABodyBelowTheMinimum)
{
    SKIP_WITHOUT_RSH_CHILDREN();
    PlayedPeer peer("");
    EXPECT_EQ(peer.rpc.InvokeOne(""), 0);
    EXPECT_TRUE(peer.rpc.GetSendError()->CheckId(MsgNet::RpcTooSmall));
}

#ifndef _WIN32

namespace {

// Puts a socket on this process's standard input and output and a file on
// its standard error for the life of the object.
class OwnStdio {
public:
    OwnStdio()
    {
        std::fflush(stdout);
        std::fflush(stderr);
        for (int fd = 0; fd < 3; ++fd)
            saved[fd] = dup(fd);
        int err = open(dir.HostPath("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(pair.fd[1], 0);
        dup2(pair.fd[1], 1);
        dup2(err, 2);
        close(err);
    }
    ~OwnStdio() { Restore(); }

    void Restore()
    {
        if (saved[0] < 0)
            return;
        std::fflush(stdout);
        std::fflush(stderr);
        for (int fd = 0; fd < 3; ++fd) {
            dup2(saved[fd], fd);
            close(saved[fd]);
            saved[fd] = -1;
        }
    }

    std::string Stderr() const
    {
        std::ifstream in(dir.HostPath("stderr"), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    testlib::TempDir dir;
    SocketPair pair;  // fd[0] is the peer's end

private:
    int saved[3] = {-1, -1, -1};
};

}  // namespace

TEST(RpcHostilePeer, EchoAndTracesStayOffALinkOnOurOwnStandardStreams)
{
    std::string arg(10000, 'x');
    std::string wire;
    std::string errors;
    {
        Tune trace("rpc=2");
        OwnStdio stdio;
        WriteBytes(stdio.pair.fd[0], Frame(Var("arg", arg) + Var("func", "echo")) + Frame(Var("func", "release")));
        RpcService service;
        service.SetMode(RpcService::Accept);
        Error e;
        service.SetEndpoint("rsh:unused", &e);
        Rpc rpc(&service);
        Deadline deadline(testlib::kWaitSeconds);
        rpc.SetBreak(&deadline);
        rpc.Connect(&e);
        ASSERT_FALSE(e.Test());
        EXPECT_TRUE(rpc.LinkOnOwnStdio());
        rpc.Dispatch();
        rpc.Invoke("got");
        rpc.Disconnect();  // closes descriptors 0 and 1
        stdio.Restore();
        close(stdio.pair.fd[1]);
        stdio.pair.fd[1] = -1;
        wire = ReadBytes(stdio.pair.fd[0], 1 << 20);
        errors = stdio.Stderr();
        EXPECT_FALSE(rpc.GetReceiveError()->Test());
    }
    // The link carries frames only: "protocol", then "got".
    ASSERT_GE(wire.size(), 5u);
    EXPECT_EQ(wire.find("xxxxxxxx"), std::string::npos);
    EXPECT_EQ(wire.find("Rpc "), std::string::npos);
    EXPECT_NE(wire.find(Frame(Var("func", "got"))), std::string::npos);
    EXPECT_EQ(wire.find(Frame(Var("func", "got"))) + Frame(Var("func", "got")).size(), wire.size());
    EXPECT_NE(errors.find(arg + "\n"), std::string::npos);
    EXPECT_NE(errors.find("Rpc dispatch echo"), std::string::npos);
}

#else

TEST(RpcHostilePeer, EchoAndTracesStayOffALinkOnOurOwnStandardStreams)
{
    GTEST_SKIP() << "not ported: the Windows form needs pipes as this process's standard handles";
}

#endif
