/*
 * Runs the TLS transport over real loopback connections, against itself and against the openssl
 * command-line tool on either side. The tests judge a connection by what each peer reports:
 * negotiated version and cipher, certificate fingerprints, bytes moved, error text and elapsed
 * time. Helpers at the top connect and handshake, then move bytes until a count, a line end or the
 * end of the stream. The server context is shared beyond one endpoint, so several tests request a
 * reload before relying on their own settings. Where both sides must act at once, one runs on its
 * own thread and is joined before its results are read.
 */
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "net/netiopointers.h"
#include "net/sslcredentials.h"
#include "net/sslendpoint.h"
#include "net/ssltestutil.h"
#include "net/ssltransport.h"
#include "net/tcpendpoint.h"
#include "support/base/error.h"
#include "net/msgs_net.h"
#include "support/base/tunables.h"

namespace {

using ssltest::Certs;
using ssltest::ErrorText;
using ssltest::SslDir;
using ssltest::SslPair;
using ssltest::Tuned;

// Our client connected to the server and handshaken; null when the
// connection failed.
std::unique_ptr<NetTransport> HandshakeWith(const ssltest::OpensslServer& server, Error* e)
{
    std::unique_ptr<NetTransport> client = ssltest::ConnectTo("ssl:127.0.0.1:" + std::to_string(server.Port()), e);
    if (client) {
        // Ten seconds bounds the waits that follow, so a server that goes quiet makes the test
        // fail instead of hanging. The client is returned even when the handshake failed: callers
        // look at the error and at the state left behind.
        client->SetMaxWait(10000);
        client->DoHandshake(e);
    }
    return client;
}

std::string AddressOf(const ssltest::OpensslServer& server) { return "ssl:127.0.0.1:" + std::to_string(server.Port()); }

// Reads until `length` bytes came or the stream ended.
std::string ReceiveAll(NetTransport* t, size_t length, Error* e)
{
    std::string got;
    char buf[65536];
    while (got.size() < length) {
        // The request is capped at what is still missing, so bytes beyond length stay in the
        // connection for the next reader. With 70000 wanted, the first call asks for 65536 and, if
        // that is filled, the second for 4464.
        int n = t->Receive(buf, static_cast<int>(std::min(sizeof buf, length - got.size())), e);
        if (n <= 0)
            break;
        got.append(buf, n);
    }
    return got;
}

std::string ReceiveLine(NetTransport* t, Error* e)
{
    std::string got;
    char c;
    // One byte is read at a time so that nothing after the newline is taken. An error or the end
    // of the stream returns the partial line, which the caller's comparison then reports.
    while (got.empty() || got.back() != '\n') {
        if (t->Receive(&c, 1, e) != 1)
            break;
        got += c;
    }
    return got;
}

// Sends `out` and receives `length` bytes at once on one thread, as the
// link does: a TLS connection is never driven from two threads.
std::string Exchange(NetTransport* t, const std::string& out, size_t length, Error* e)
{
    // The buffer has its full size from the start because the transport writes straight through
    // recvPtr; it must not be resized while io points into it.
    std::string got(length, 0);
    NetIoPtrs io;
    io.sendBegin = out.data();
    io.sendEnd = out.data() + out.size();
    io.recvPtr = got.data();
    io.recvEnd = got.data() + got.size();
    // SendOrReceive advances the pointers in io, so the loop runs until both ranges are empty. One
    // direction may finish long before the other.
    while ((io.sendBegin != io.sendEnd || io.recvPtr != io.recvEnd) && !e->Test()) {
        Error recvError;
        // Send and receive errors are collected apart, then a receive error is copied into e so
        // that either kind ends the loop.
        const int going = t->SendOrReceive(io, e, &recvError);
        if (recvError.Test())
            *e = recvError;
        if (!going)
            break;  // the stream ended: the sizes tell
    }
    // Cuts the buffer to the bytes that really came, so a stream that ended early shows as a short
    // string and not as trailing zeros.
    got.resize(static_cast<size_t>(io.recvPtr - got.data()));
    return got;
}

// Bytes that differ from one position to the next.
std::string Pattern(size_t n, unsigned seed)
{
    std::string s(n, 0);
    // The i * 131 term alone repeats every 256 bytes; i / 977 shifts it by one every 977 bytes, so
    // a lost or repeated block shows. With seed 1, position 0 holds 1, position 1 holds 132 and
    // position 977 holds 245.
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 131 + seed + i / 977) & 0xff);
    return s;
}

// Our server with the self-signed certificate in TARNSSLDIR.
class NetSslServer : public testing::Test {
protected:
    // Creates the certificate before giving its path. The fixture's members are initialised before
    // any test body runs, so the files have to be made from within the initialiser of dir.
    static std::string Made(const char* name)
    {
        Certs::Get().SelfSigned();
        return Certs::Get().Path(name);
    }
    // Shortens the client handshake limit to 5 for the life of the fixture; the second setting
    // puts 30 back for later tests.
    Tuned timeout{"ssl.client.timeout=5", "ssl.client.timeout=30"};
    SslDir dir{Made("self.key"), {Made("self.crt")}};
};

TEST_F(NetSslServer, OursAgainstOurs)
{
    Certs& c = Certs::Get();
    SslPair pair;
    ASSERT_FALSE(pair.listenError.Test()) << ErrorText(pair.listenError);
    ASSERT_FALSE(pair.clientError.Test()) << ErrorText(pair.clientError);
    ASSERT_FALSE(pair.serverError.Test()) << ErrorText(pair.serverError);
    EXPECT_EQ(pair.server->IsSsl(), 1);

    std::string fingerprint = Certs::Fingerprint(c.Path("self.crt"));
    StrBuf text;
    pair.client->GetPeerFingerprint(text);
    // In this pair the client sees the server's certificate, so its peer fingerprint and the
    // server's own fingerprint must both equal the one computed from the file.
    EXPECT_EQ(text.Text(), fingerprint);
    pair.server->GetFingerprint(text);
    EXPECT_EQ(text.Text(), fingerprint);
    pair.accepted->GetPeerFingerprint(text);
    // The client presents no certificate, so the accepting side has no peer fingerprint. The
    // buffer still held the server's fingerprint, which shows that the call empties it.
    EXPECT_EQ(text.Length(), 0);
    pair.client->GetEncryptionType(text);
    EXPECT_STREQ(text.Text(), "encrypted");
    ASSERT_NE(pair.client->GetPeerCredentials(), nullptr);
    EXPECT_TRUE(pair.client->GetPeerCredentials()->IsSelfSigned());
    // The server offers only TLS 1.2 by default, with the primary cipher.
    SSL* ssl = static_cast<NetSslTransport*>(pair.client.get())->GetConnection();
    EXPECT_STREQ(SSL_get_version(ssl), "TLSv1.2");
    EXPECT_STREQ(SSL_CIPHER_get_name(SSL_get_current_cipher(ssl)), "ECDHE-RSA-AES128-GCM-SHA256");

    // A megabyte each way at once.
    std::string up = Pattern(1 << 20, 1), down = Pattern(1 << 20, 2);
    std::string gotUp;
    Error serverError;
    // The server side sends and receives in the same loop. The client sends its whole megabyte
    // before it reads, so a server that only sent first could leave both sides blocked on full
    // buffers.
    std::thread server([&] { gotUp = Exchange(pair.accepted.get(), down, up.size(), &serverError); });
    Error clientError;
    pair.client->Send(up.data(), static_cast<int>(up.size()), &clientError);
    std::string gotDown = ReceiveAll(pair.client.get(), down.size(), &clientError);
    // gotUp and serverError belong to the thread until this join; they may be read only after it.
    server.join();
    EXPECT_FALSE(clientError.Test()) << ErrorText(clientError);
    EXPECT_FALSE(serverError.Test()) << ErrorText(serverError);
    // Compared inside EXPECT_TRUE so that a mismatch does not print two megabyte strings.
    EXPECT_TRUE(gotUp == up);
    EXPECT_TRUE(gotDown == down);

    // The peer's close ends the stream.
    pair.accepted->Close();
    char b;
    Error end;
    // Both 0 and a negative result count as the end here; only a delivered byte would be wrong.
    EXPECT_LE(pair.client->Receive(&b, 1, &end), 0);
}

TEST_F(NetSslServer, ServerNameIndication)
{
    // Pairs the host the client connects to with the name the server must receive. An empty host
    // is expected to arrive as localhost, and an address literal is sent as it stands.
    struct Case {
        const char* host;
        const char* sent;
    } cases[] = {{"localhost", "localhost"}, {"", "localhost"}, {"127.0.0.1", "127.0.0.1"}};
    for (const Case& k : cases) {
        SslPair pair(k.host);
        ASSERT_FALSE(pair.listenError.Test()) << ErrorText(pair.listenError);
        ASSERT_FALSE(pair.clientError.Test()) << k.host << ": " << ErrorText(pair.clientError);
        ASSERT_FALSE(pair.serverError.Test()) << k.host << ": " << ErrorText(pair.serverError);
        SSL* ssl = static_cast<NetSslTransport*>(pair.accepted.get())->GetConnection();
        const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
        // OpenSSL returns null when the client sent no name. Mapping that to an empty string makes
        // the failure message readable.
        EXPECT_STREQ(name ? name : "", k.sent) << k.host;
    }
}

TEST(NetSslTransport, ClientAgainstOpensslServer)
{
    Tuned t("ssl.client.timeout=5", "ssl.client.timeout=30");
    Certs& c = Certs::Get();
    c.SelfSigned();
    // TLS 1.3 with session tickets sent after the handshake: the first
    // read meets a record that carries no data.
    ssltest::OpensslServer server("-rev -cert " + c.Path("self.crt") + " -key " + c.Path("self.key"));
    Error e;
    std::unique_ptr<NetTransport> client = HandshakeWith(server, &e);
    ASSERT_NE(client, nullptr);
    ASSERT_FALSE(e.Test()) << ErrorText(e);
    StrBuf fp;
    client->GetPeerFingerprint(fp);
    EXPECT_EQ(fp.Text(), Certs::Fingerprint(c.Path("self.crt")));
    EXPECT_STREQ(SSL_get_version(static_cast<NetSslTransport*>(client.get())->GetConnection()), "TLSv1.3");

    // Send and read at once through the buffered form of the call.
    std::string line = "hello tarn\n";
    char room[64];
    NetIoPtrs io;
    io.sendBegin = line.data();
    io.sendEnd = line.data() + line.size();
    io.recvPtr = room;
    io.recvEnd = room + sizeof room;
    // Goes on until the whole line has been handed over. The limit of 20 rounds turns a send that
    // makes no progress into a failed check below. Part of the reply may already land in room
    // during these calls.
    for (int i = 0; i < 20 && io.sendBegin < io.sendEnd; ++i)
        client->SendOrReceive(io, &e, &e);
    EXPECT_EQ(io.sendBegin, io.sendEnd);
    // The distance recvPtr moved is the number of reply bytes already taken; the remaining ones
    // are read behind them. The server's -rev option reverses each line, which gives the expected
    // text.
    std::string got(room, io.recvPtr - room);
    got += ReceiveLine(client.get(), &e);
    EXPECT_EQ(got, "nrat olleh\n");
    EXPECT_FALSE(e.Test()) << ErrorText(e);
}

TEST(NetSslTransport, ServerAgainstOpensslClient)
{
    Tuned t("ssl.client.timeout=5", "ssl.client.timeout=30");
    Certs& c = Certs::Get();
    c.Chain();
    // The leaf comes first and its issuer after it, the order in which a TLS server sends its
    // chain. The client trusts only the root, so it needs the intermediate from us.
    SslDir dir(c.Path("leaf.key"), {c.Path("leaf.crt"), c.Path("int.crt")});
    Error e;
    std::unique_ptr<NetEndPoint> server(NetEndPoint::Create("ssl:127.0.0.1:0", &e));
    server->Listen(&e);
    ASSERT_FALSE(e.Test()) << ErrorText(e);
    // The endpoint was created with port 0, so the real port exists only after Listen and has to
    // be asked for.
    int port = ssltest::ListenPort(server.get());
    testlib::ToolResult tool;
    std::thread client([&] {
        // The call blocks until openssl exits, hence the thread. With -ign_eof the client stays
        // connected after its input ends and can still print our reply; timeout 10 bounds a client
        // that never finishes.
        tool = testlib::RunTool("timeout 10 openssl s_client -connect 127.0.0.1:" + std::to_string(port) +
                                    " -CAfile " + c.Path("ca.crt") + " -verify_return_error -ign_eof 2>&1",
                                "from client\n");
    });
    std::unique_ptr<NetTransport> accepted(server->Accept(nullptr, &e));
    ASSERT_NE(accepted, nullptr);
    accepted->SetMaxWait(10000);
    accepted->DoHandshake(&e);
    std::string got = ReceiveLine(accepted.get(), &e);
    std::string reply = "from server\n";
    accepted->Send(reply.data(), static_cast<int>(reply.size()), &e);
    // Closing has to come before the join: the client ignores the end of its own input and leaves
    // when our side closes.
    accepted->Close();
    client.join();
    EXPECT_FALSE(e.Test()) << ErrorText(e);
    EXPECT_EQ(got, "from client\n");
    // The client verified the chain we sent against the root.
    EXPECT_NE(tool.out.find("Verify return code: 0 (ok)"), std::string::npos) << tool.out;
    EXPECT_NE(tool.out.find("Protocol  : TLSv1.2"), std::string::npos) << tool.out;
    EXPECT_NE(tool.out.find("ECDHE-RSA-AES128-GCM-SHA256"), std::string::npos) << tool.out;
    EXPECT_NE(tool.out.find("from server"), std::string::npos) << tool.out;
}

TEST(NetSslTransport, ProtocolVersionMismatch)
{
    Tuned t("ssl.client.timeout=5", "ssl.client.timeout=30");
    Certs& c = Certs::Get();
    c.SelfSigned();
    // A server that speaks only TLS 1.0, below our client's minimum of 1.2.
    ssltest::OpensslServer server("-tls1 -cipher DEFAULT@SECLEVEL=0 -cert " + c.Path("self.crt") + " -key " +
                                  c.Path("self.key"));
    Error e;
    std::unique_ptr<NetTransport> client = HandshakeWith(server, &e);
    // The TCP connection succeeded, so a transport exists; only the handshake on it fails. The
    // error then carries both the reason and the general connect failure with the address.
    ASSERT_NE(client, nullptr);
    EXPECT_TRUE(e.CheckIds(MsgNet::SslProtocol)) << ErrorText(e);
    EXPECT_TRUE(e.CheckIds(MsgNet::SslConnectFailed)) << ErrorText(e);
    EXPECT_NE(ErrorText(e).find(AddressOf(server)), std::string::npos) << ErrorText(e);
    EXPECT_NE(ErrorText(e).find("version"), std::string::npos) << ErrorText(e);
    // A failed handshake leaves no SSL object behind, so callers must expect null from
    // GetConnection.
    EXPECT_EQ(static_cast<NetSslTransport*>(client.get())->GetConnection(), nullptr);
}

TEST_F(NetSslServer, OpensslClientWithTls13AgainstOurServer)
{
    // Makes the server build its context again, so this test does not run on one left by an
    // earlier test with other settings.
    NetSslTransport::RequestServerContextReload();
    Error e;
    std::unique_ptr<NetEndPoint> server(NetEndPoint::Create("ssl:127.0.0.1:0", &e));
    server->Listen(&e);
    ASSERT_FALSE(e.Test()) << ErrorText(e);
    int port = ssltest::ListenPort(server.get());
    testlib::ToolResult tool;
    std::thread client([&] {
        tool = testlib::RunTool("timeout 10 openssl s_client -tls1_3 -connect 127.0.0.1:" + std::to_string(port) +
                                " 2>&1");
    });
    std::unique_ptr<NetTransport> accepted(server->Accept(nullptr, &e));
    ASSERT_NE(accepted, nullptr);
    accepted->DoHandshake(&e);
    client.join();
    // The client offers only TLS 1.3 while the server's default is TLS 1.2 alone, so no version is
    // shared and both sides must report failure.
    EXPECT_TRUE(e.CheckIds(MsgNet::SslProtocol)) << ErrorText(e);
    EXPECT_TRUE(e.CheckIds(MsgNet::SslAcceptFailedReason)) << ErrorText(e);
    EXPECT_NE(tool.status, 0);
}

TEST(NetSslTransport, ExpiredServerCertificate)
{
    Tuned t("ssl.client.timeout=5", "ssl.client.timeout=30");
    Certs& c = Certs::Get();
    c.Expired();
    // The expired certificate is served with self.key, so the key matches and the dates are what
    // the client objects to.
    ssltest::OpensslServer server("-cert " + c.Path("expired.crt") + " -key " + c.Path("self.key"));
    Error e;
    std::unique_ptr<NetTransport> client = HandshakeWith(server, &e);
    ASSERT_NE(client, nullptr);
    EXPECT_TRUE(e.CheckIds(MsgNet::SslCertDates)) << ErrorText(e);
    EXPECT_EQ(static_cast<NetSslTransport*>(client.get())->GetConnection(), nullptr);
    StrBuf fp;
    client->GetPeerFingerprint(fp);
    // The rejected certificate must not remain visible as the peer's identity once the handshake
    // has failed.
    EXPECT_EQ(fp.Length(), 0);
}

TEST_F(NetSslServer, PlainClientOnTlsPort)
{
    Error e;
    std::unique_ptr<NetEndPoint> server(NetEndPoint::Create("ssl:127.0.0.1:0", &e));
    server->Listen(&e);
    ASSERT_FALSE(e.Test()) << ErrorText(e);
    std::string address = "127.0.0.1:" + std::to_string(ssltest::ListenPort(server.get()));
    std::unique_ptr<NetEndPoint> plain(NetEndPoint::Create(address.c_str(), &e));
    std::unique_ptr<NetTransport> client(plain->Connect(&e));
    ASSERT_NE(client, nullptr);
    // The system completes the connection and queues these bytes before Accept is called, so one
    // thread can play both sides in turn.
    client->Send("plain hello", 11, &e);
    std::unique_ptr<NetTransport> accepted(server->Accept(nullptr, &e));
    ASSERT_NE(accepted, nullptr);
    Error mismatch;
    // The mismatch goes into an Error of its own, which keeps e clean for the plain exchange that
    // follows. The result 2 leaves the connection open.
    EXPECT_EQ(accepted->CheckSslMismatch(&mismatch), 2);
    EXPECT_EQ(ErrorText(mismatch), "Failed client connect, server using SSL.\nClient must add SSL protocol prefix to TARNPORT.");
    EXPECT_TRUE(static_cast<NetSslTransport*>(accepted.get())->IsPlainFallback());
    // The reply goes out in plain TCP.
    char buf[32];
    // All 11 bytes of the greeting are still there: the check looked at them without consuming
    // them.
    EXPECT_EQ(accepted->Receive(buf, sizeof buf, &e), 11);
    accepted->Send("plain reply", 11, &e);
    EXPECT_EQ(client->Receive(buf, sizeof buf, &e), 11);
    EXPECT_EQ(std::string(buf, 11), "plain reply");
    EXPECT_FALSE(e.Test()) << ErrorText(e);
}

TEST(NetSslTransport, EndpointOperations)
{
    Error e;
    // The endpoint never listens in this part, so the fixed port 1666 need not be free.
    std::unique_ptr<NetEndPoint> ep(NetEndPoint::Create("ssl46:127.0.0.1:1666", &e));
    ASSERT_NE(ep, nullptr);
    EXPECT_EQ(ep->IsSsl(), 1);
    Error check;
    EXPECT_LT(ep->ListenCheck(&check), 0);
    EXPECT_EQ(ErrorText(check), "Invalid operation for SSL on ssl46:127.0.0.1:1666.");
    // Starts with text in it, so an empty result proves that GetFingerprint cleared the buffer and
    // did not merely leave it alone.
    StrBuf text("x");
    ep->GetFingerprint(text);
    EXPECT_EQ(text.Length(), 0);
    ep->GetExpiration(text);
    EXPECT_EQ(text.Length(), 0);

    // Listening without TLS credentials does not listen.
    testlib::UnsetEnv("TARNSSLDIR");
    std::unique_ptr<NetEndPoint> server(NetEndPoint::Create("ssl:127.0.0.1:0", &e));
    server->Listen(&e);
    EXPECT_TRUE(e.CheckIds(MsgNet::SslBadDir));
    // No socket may stay open after the failed Listen, otherwise clients could connect to a server
    // without credentials.
    EXPECT_EQ(server->GetFd(), -1);
}

TEST(NetSslTransport, ContextVersionOptions)
{
    // Each row gives a side, the tunables in force and the option bits expected. All bits in set
    // must be on and all in clear must be off; a bit in neither is not checked. For the server
    // with a minimum of 13, TLS 1.2 must be barred and TLS 1.3 no longer barred.
    struct Case {
        const char* side;
        const char* tunables;
        const char* restore;
        uint64_t set;
        uint64_t clear;
        // True where the context must drop to OpenSSL security level 0, which happens here for the
        // client whose minimum is 10.
        bool levelZero;
    } cases[] = {
        {"Client", "", "", SSL_OP_NO_SSLv3 | SSL_OP_NO_TLSv1 | SSL_OP_NO_TLSv1_1, SSL_OP_NO_TLSv1_2 | SSL_OP_NO_TLSv1_3,
         false},
        {"Client", "ssl.tls.version.min=10", "ssl.tls.version.min=12", 0, SSL_OP_NO_TLSv1 | SSL_OP_NO_TLSv1_3, true},
        {"Server", "", "", SSL_OP_NO_TLSv1 | SSL_OP_NO_TLSv1_1 | SSL_OP_NO_TLSv1_3, SSL_OP_NO_TLSv1_2, false},
        {"Server", "ssl.tls.version.min=13", "ssl.tls.version.min=12", SSL_OP_NO_TLSv1_2, SSL_OP_NO_TLSv1_3, false},
        {"Server", "ssl.enable.etm=0", "ssl.enable.etm=1", SSL_OP_NO_ENCRYPT_THEN_MAC, 0, false},
        {"Server", "", "", 0, SSL_OP_NO_ENCRYPT_THEN_MAC, false},
    };
    SSL_CTX* plain = SSL_CTX_new(TLS_method());
    // The default level depends on how OpenSSL was built and configured, so it is read from a
    // fresh context and not written down as a number.
    int defaultLevel = SSL_CTX_get_security_level(plain);
    SSL_CTX_free(plain);
    for (const Case& k : cases) {
        // The tunables must be set before SslInit, which reads them while building the context.
        Tuned t(k.tunables, k.restore);
        SSL_CTX* ctx = NetSslTransport::SslInit(k.side);
        ASSERT_NE(ctx, nullptr);
        uint64_t options = SSL_CTX_get_options(ctx);
        EXPECT_EQ(options & k.set, k.set) << k.side << " " << k.tunables;
        EXPECT_EQ(options & k.clear, 0u) << k.side << " " << k.tunables;
        EXPECT_EQ(SSL_CTX_get_security_level(ctx), k.levelZero ? 0 : defaultLevel) << k.tunables;
        // SslInit hands over ownership, so each context is freed here.
        SSL_CTX_free(ctx);
    }
}

TEST_F(NetSslServer, SilentPeerHitsMaxWait)
{
    SslPair pair;
    ASSERT_FALSE(pair.listenError.Test()) << ErrorText(pair.listenError);
    ASSERT_FALSE(pair.clientError.Test()) << ErrorText(pair.clientError);
    // Set only after the handshake, so the one-second limit applies to the receive below and not
    // to connecting.
    pair.client->SetMaxWait(1000);
    char b;
    Error e;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(pair.client->Receive(&b, 1, &e), -1);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(ErrorText(e), "TCP receive exceeded maximum configured duration of 1 seconds.");
    // The lower bound leaves 100 ms for timer granularity; the upper one allows for a busy machine
    // while still catching a wait that ignores the limit.
    EXPECT_GE(ms, 900);
    EXPECT_LT(ms, 3000);
}

// Stops every wait once told to.
struct StopSwitch : KeepAlive {
    // Atomic because the test's second thread clears it while the receiving thread polls it.
    std::atomic<bool> alive{true};
    std::atomic<int> polls{0};
    int IsAlive() override
    {
        ++polls;
        // Becomes 1 to go on waiting and 0 to stop.
        return alive;
    }
};

TEST_F(NetSslServer, KeepAliveStopsAReceive)
{
    SslPair pair;
    ASSERT_FALSE(pair.listenError.Test()) << ErrorText(pair.listenError);
    ASSERT_FALSE(pair.clientError.Test()) << ErrorText(pair.clientError);
    // Zero removes the time limit, so only the keep-alive can end the receive below.
    pair.client->SetMaxWait(0);

    // Nothing to move: no wait at all.
    NetIoPtrs none;
    Error e;
    EXPECT_EQ(pair.client->SendOrReceive(none, &e, &e), 0);

    StopSwitch stop;
    pair.client->SetBreak(&stop);
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop.alive = false;
    });
    char b;
    EXPECT_EQ(pair.client->Receive(&b, 1, &e), -1);
    later.join();
    EXPECT_EQ(ErrorText(e), "TCP receive interrupted by client.");
    EXPECT_GE(stop.polls, 1);
    // stop is destroyed before pair, so the transport must let go of the pointer first.
    pair.client->SetBreak(nullptr);
}

TEST(NetSslTransport, HandshakeTimesOutOnSilentServer)
{
    Tuned t("ssl.client.timeout=1", "ssl.client.timeout=30");
    Error e;
    std::unique_ptr<NetEndPoint> silent(NetEndPoint::Create("127.0.0.1:0", &e));
    // Nothing ever accepts on this endpoint. The system still completes the TCP connection from
    // its queue, so the client gets as far as the handshake and then waits for an answer that
    // never comes.
    silent->Listen(&e);
    ASSERT_FALSE(e.Test());
    std::string address = "ssl:127.0.0.1:" + std::to_string(ssltest::ListenPort(silent.get()));
    std::unique_ptr<NetTransport> client = ssltest::ConnectTo(address, &e);
    ASSERT_NE(client, nullptr);
    auto start = std::chrono::steady_clock::now();
    client->DoHandshake(&e);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(ErrorText(e), "SSL connect to " + address + " timed out.");
    EXPECT_GE(ms, 900);
    EXPECT_LT(ms, 4000);
}

TEST_F(NetSslServer, KeyLogLines)
{
    testlib::TempDir logDir;
    std::string set = "ssl.keylog.file=" + logDir.Win("keys.log");
    {
        // The inner block limits how long the tunable is set and closes the pair before the file
        // is read.
        Tuned keylog(set.c_str(), "ssl.keylog.file=");
        // The server context is made anew, now with the key-log callback.
        NetSslTransport::RequestServerContextReload();
        SslPair pair;
        ASSERT_FALSE(pair.listenError.Test()) << ErrorText(pair.listenError);
        ASSERT_FALSE(pair.serverError.Test()) << ErrorText(pair.serverError);
        ASSERT_FALSE(pair.clientError.Test()) << ErrorText(pair.clientError);
    }
    // Asks for another context now that the tunable is cleared, so servers in later tests do not
    // go on logging.
    NetSslTransport::RequestServerContextReload();
    std::string log = testlib::ReadHostFile(logDir.HostPath("keys.log"));
    // TLS 1.2: the master secret, one line per logging side, in the format
    // analysis tools read (the client logs too when its context was made here).
    ASSERT_FALSE(log.empty());
    // The loop below relies on this final newline: without it, find would return npos, and adding
    // one would restart the scan at 0.
    EXPECT_EQ(log.back(), '\n');
    size_t lines = 0;
    for (size_t at = 0; at < log.size(); at = log.find('\n', at) + 1, ++lines)
        EXPECT_EQ(log.compare(at, 14, "CLIENT_RANDOM "), 0) << log;
    EXPECT_GE(lines, 1u);
    EXPECT_LE(lines, 2u);
}

TEST(NetSslTransport, ReloadRereadsCredentials)
{
    Tuned t("ssl.client.timeout=5", "ssl.client.timeout=30");
    Certs& c = Certs::Get();
    c.SelfSigned();
    c.Chain();
    SslDir dir(c.Path("self.key"), {c.Path("self.crt")});
    Error e;
    std::unique_ptr<NetEndPoint> server(NetEndPoint::Create("ssl:127.0.0.1:0", &e));
    server->Listen(&e);
    ASSERT_FALSE(e.Test()) << ErrorText(e);
    std::string address = "ssl:127.0.0.1:" + std::to_string(ssltest::ListenPort(server.get()));
    // Makes one connection and returns the fingerprint the client saw, or an empty string if the
    // handshake failed. The server's error comes back through the argument.
    auto connectOnce = [&](Error* serverError) {
        std::unique_ptr<NetTransport> accepted;
        // Accept and the server's handshake need a thread of their own, because the client's
        // handshake waits for the server's answers.
        std::thread acceptor([&] {
            accepted.reset(server->Accept(nullptr, serverError));
            if (accepted && !serverError->Test())
                accepted->DoHandshake(serverError);
            // Destroying the transport closes the connection, so the client is not left waiting
            // for the handshake timeout.
            if (serverError->Test())
                accepted.reset();
        });
        Error ce;
        std::unique_ptr<NetTransport> client = ssltest::ConnectTo(address, &ce);
        StrBuf fp;
        // A server that failed closes the connection, which ends the
        // handshake; its error is read once its thread has ended.
        if (client)
            client->DoHandshake(&ce);
        if (client)
            client->GetPeerFingerprint(fp);
        acceptor.join();
        return std::string(fp.Text());
    };
    Error first;
    // Discards any context from an earlier test, so the first connection must present the files in
    // this directory.
    server->ReloadCredentials();
    EXPECT_EQ(connectOnce(&first), Certs::Fingerprint(c.Path("self.crt")));

    // New files, then a reload: the next connection presents them.
    testlib::WriteHostFile(dir.Host("privatekey.txt"), testlib::ReadHostFile(c.Path("leaf.key")));
    testlib::WriteHostFile(dir.Host("certificate.txt"),
                           testlib::ReadHostFile(c.Path("leaf.crt")) + testlib::ReadHostFile(c.Path("int.crt")));
    // Rewriting the files alone is not relied on; this call asks for them to be read when the next
    // connection is accepted.
    server->ReloadCredentials();
    Error second;
    EXPECT_EQ(connectOnce(&second), Certs::Fingerprint(c.Path("leaf.crt")));
    EXPECT_FALSE(second.Test()) << ErrorText(second);

    // A reload that cannot read the files fails and stays pending.
    chmod(dir.Host("privatekey.txt").c_str(), 0644);
    // The key file is now readable by group and others, and the server refuses a key with such
    // permissions.
    server->ReloadCredentials();
    Error third;
    connectOnce(&third);
    EXPECT_TRUE(third.CheckIds(MsgNet::SslCtxFailed)) << ErrorText(third);
    StrBuf text;
    third.Fmt(text);
    EXPECT_NE(std::string(text.Text()).find("Fail create ctx on the accepting server."), std::string::npos);
    chmod(dir.Host("privatekey.txt").c_str(), 0600);
    Error fourth;
    // No further reload is requested: the one that failed is still pending and succeeds once the
    // permissions are back at 0600.
    EXPECT_EQ(connectOnce(&fourth), Certs::Fingerprint(c.Path("leaf.crt")));
}

}  // namespace
