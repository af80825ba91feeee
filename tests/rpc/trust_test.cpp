/*
 * Checks how a client decides whether to trust a TLS server's key, and that calls carry large
 * values intact over TLS. The trust tests start a server with a chosen certificate, connect and
 * shake hands, then run CheckServerTrust against a trust file in a temporary directory and compare
 * the error and the file's text. The round-trip tests run a server Rpc in a thread and a client
 * Rpc in the test's own thread. Tunables are process-wide, so the suites set and clear the
 * certificate path around their tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <string>

#include "net/ssltestutil.h"
#include "net/ssltransport.h"
#include "rpc/rpc.h"
#include "platform/win32/drives.h"
#include "rpc/rpcservice.h"
#include "support/files/filesys.h"
#include "support/base/error.h"
#include "net/msgs_net.h"
#include "support/base/tunables.h"
#include "testlib/storedcert.h"

namespace {

using ssltest::Certs;
using ssltest::ErrorText;
using ssltest::OpensslServer;
using ssltest::Tuned;

// Connect has to run before Check, as it creates the Rpc that Check uses. Tests that need a trust
// file write it between the two, because the port in its entries is known only once the server is
// up.
class ServerTrust : public testing::Test {
protected:
    // The client's trusted roots are read once per process: the test root
    // is among them from the start.
    static void SetUpTestSuite()
    {
        Certs::Get().Chain();
        std::string set = "ssl.client.ca.path=" + testlib::WindowsPath(Certs::Get().Path("ca.crt"));
        Tunables::SetList(set.c_str());
    }
    static void TearDownTestSuite() { Tunables::SetList("ssl.client.ca.path="); }

    // Connects over TLS to `server` under the host name "localhost".
    void Connect(OpensslServer& server)
    {
        port = std::to_string(server.Port());
        Error e;
        std::string address = "ssl:localhost:" + port;
        service.SetEndpoint(address.c_str(), &e);
        rpc = std::make_unique<Rpc>(&service);
        rpc->Connect(&e);
        ASSERT_FALSE(e.Test()) << ErrorText(e);
        // The handshake is run explicitly, since the trust check needs the server's key and
        // Connect alone does not fetch it.
        rpc->DoHandshake(&e);
        ASSERT_FALSE(e.Test()) << ErrorText(e);
        // The client dials "localhost", but trust entries may be filed under the numeric address
        // or under the configured one; the tests use both spellings.
        numeric = "127.0.0.1:" + port;
        configured = "localhost:" + port;
    }

    // Each call starts with a fresh Error, so a test can check the same connection twice. The path
    // is the Windows form of the file that TrustFile and WriteTrust reach by its host path.
    Error Check()
    {
        Error e;
        StrBuf path(trustDir.Win("trust.txt").c_str());
        rpc->CheckServerTrust(&e, path);
        return e;
    }
    std::string TrustFile() { return testlib::ReadHostFile(trustDir.HostPath("trust.txt")); }
    void WriteTrust(const std::string& text) { testlib::WriteHostFile(trustDir.HostPath("trust.txt"), text); }

    static std::string SelfSignedArgs()
    {
        Certs::Get().SelfSigned();
        return "-cert " + Certs::Get().Path("self.crt") + " -key " + Certs::Get().Path("self.key");
    }
    // The prefix p selects a separate set of certificates: "other" yields otherleaf.crt,
    // otherint.crt and otherleaf.key.
    static std::string ChainArgs(const std::string& p = "")
    {
        Certs::Get().Chain(p);
        Certs& c = Certs::Get();
        return "-cert " + c.Path(p + "leaf.crt") + " -cert_chain " + c.Path(p + "int.crt") + " -key " +
               c.Path(p + "leaf.key");
    }

    Tuned timeout{"ssl.client.timeout=5", "ssl.client.timeout=30"};
    testlib::TempDir trustDir;
    RpcService service;
    std::unique_ptr<Rpc> rpc;
    std::string port, numeric, configured;
};

TEST_F(ServerTrust, StoredKeyPassesWithoutWriting)
{
    OpensslServer server(SelfSignedArgs());
    Connect(server);
    std::string fp = Certs::Fingerprint(Certs::Get().Path("self.crt"));
    // The unrelated entry in front must be passed over. The lines end in a bare newline while the
    // client writes CR LF, so even a rewrite with the same entries would show in the comparison.
    std::string file = "other:1666=**++**:00:11\n" + numeric + "=**++**:" + fp + "\n";
    WriteTrust(file);
    Error e = Check();
    EXPECT_FALSE(e.Test()) << ErrorText(e);
    EXPECT_EQ(TrustFile(), file);
}

TEST_F(ServerTrust, AnnouncedKeyIsAdopted)
{
    OpensslServer server(SelfSignedArgs());
    Connect(server);
    std::string fp = Certs::Fingerprint(Certs::Get().Path("self.crt"));
    // Two entries share one address: the current key, marked **++**, which does not match, and an
    // announced one, marked ++++++, which does. Afterwards a single line is left, with the
    // announced key under the current mark.
    WriteTrust(numeric + "=**++**:AA:BB\n" + numeric + "=++++++:" + fp + "\n");
    Error e = Check();
    EXPECT_FALSE(e.Test()) << ErrorText(e);
    // Written back as a Windows text file.
    EXPECT_EQ(TrustFile(), numeric + "=**++**:" + fp + "\r\n");
}

TEST_F(ServerTrust, KeyUnderConfiguredAddress)
{
    OpensslServer server(SelfSignedArgs());
    Connect(server);
    std::string fp = Certs::Fingerprint(Certs::Get().Path("self.crt"));
    // There is no entry for the numeric address, so the check has to find the key under the
    // configured one.
    WriteTrust(configured + "=**++**:" + fp + "\n");
    Error e = Check();
    EXPECT_FALSE(e.Test()) << ErrorText(e);

    // With a wrong key in that entry, the warning must name the address the entry was found under,
    // not the numeric one.
    WriteTrust(configured + "=**++**:AA:BB\n");
    Error changed = Check();
    EXPECT_TRUE(changed.CheckIds(MsgNet::TrustChanged));
    EXPECT_NE(ErrorText(changed).find("to the Tarnwick TARNPORT '" + configured + "'"), std::string::npos);
}

TEST_F(ServerTrust, ChangedKeyWarnsEvenWhenChainValidates)
{
    OpensslServer server(ChainArgs());
    Connect(server);
    std::string fp = Certs::Fingerprint(Certs::Get().Path("leaf.crt"));
    // The chain leads to the trusted test root and would pass without an entry, as the next test
    // shows. A stored key that differs must still win over it.
    WriteTrust(numeric + "=**++**:AA:BB\n");
    Error e = Check();
    EXPECT_EQ(ErrorText(e), "******* WARNING TARNPORT IDENTIFICATION HAS CHANGED! *******\n"
                       "It is possible that someone is intercepting your connection\n"
                       "to the Tarnwick TARNPORT '" + numeric + "'\n"
                       "If this is not a scheduled key change, then you should contact\n"
                       "your Tarnwick administrator.\n"
                       "The fingerprint for the mismatched key sent to your client is\n" + fp);
}

TEST_F(ServerTrust, ValidChainPassesWithoutEntry)
{
    OpensslServer server(ChainArgs());
    Connect(server);
    Error e = Check();
    EXPECT_FALSE(e.Test()) << ErrorText(e);
    // A valid chain is accepted without recording the key, so no trust file may appear.
    EXPECT_FALSE(FileSys::Exists(trustDir.Win("trust.txt").c_str()));
}

TEST_F(ServerTrust, ValidationOffIgnoresChain)
{
    // The server is the same as in the test above. With validation off its chain no longer counts,
    // and the error must not mention the chain either.
    Tuned off("ssl.client.cert.validate=0", "ssl.client.cert.validate=1");
    OpensslServer server(ChainArgs());
    Connect(server);
    Error e = Check();
    EXPECT_TRUE(e.CheckIds(MsgNet::TrustNotEstablished)) << ErrorText(e);
    EXPECT_FALSE(e.CheckIds(MsgNet::SslChainInvalid));
}

TEST_F(ServerTrust, UnknownRootStrictAndRelaxed)
{
    // A chain whose root the client does not hold: a tolerable failure.
    OpensslServer server(ChainArgs("other"));
    Connect(server);
    // Under the default setting of 1 the chain failure is reported together with the missing
    // trust, yet the error stays below fatal.
    Error strict = Check();
    EXPECT_TRUE(strict.CheckIds(MsgNet::SslChainInvalid)) << ErrorText(strict);
    EXPECT_TRUE(strict.CheckIds(MsgNet::TrustNotEstablished)) << ErrorText(strict);
    EXPECT_FALSE(strict.IsFatal());

    // The second check uses the same connection, so the setting takes effect when trust is
    // checked, not when the connection is made.
    Tuned relaxed("ssl.client.cert.validate=2", "ssl.client.cert.validate=1");
    Error e = Check();
    EXPECT_FALSE(e.Test()) << ErrorText(e);
}

TEST_F(ServerTrust, SelfSignedCannotBeEstablished)
{
    OpensslServer server(SelfSignedArgs());
    Connect(server);
    std::string fp = Certs::Fingerprint(Certs::Get().Path("self.crt"));
    Error e = Check();
    std::string expected = "The authenticity of '" + numeric + "' can't be established,\n"
                           "this may be your first attempt to connect to this TARNPORT.\n"
                           "The fingerprint for the key sent to your client is\n" + fp;
    EXPECT_EQ(ErrorText(e), expected);
    // The client names its trust command.
    e << "tarn trust";
    EXPECT_EQ(ErrorText(e), expected + "\nTo allow connection use the 'tarn trust' command.");
}

TEST_F(ServerTrust, PlainConnectionHasNothingToCheck)
{
    Error e;
    std::unique_ptr<NetEndPoint> listener(NetEndPoint::Create("127.0.0.1:0", &e));
    // Nobody accepts on this listener: the system completes the TCP connection from the backlog,
    // which is enough for Connect.
    listener->Listen(&e);
    ASSERT_FALSE(e.Test());
    std::string address = "127.0.0.1:" + std::to_string(ssltest::ListenPort(listener.get()));
    service.SetEndpoint(address.c_str(), &e);
    rpc = std::make_unique<Rpc>(&service);
    rpc->Connect(&e);
    ASSERT_FALSE(e.Test()) << ErrorText(e);
    Error trust = Check();
    EXPECT_FALSE(trust.Test());
    EXPECT_FALSE(FileSys::Exists(trustDir.Win("trust.txt").c_str()));
}

// The client's roots come from the system stores alone (no ssl.client.ca.path).
class StoreTrust : public ServerTrust {
protected:
    // These two hide the base class's versions, so the test root is never configured for this
    // suite and there is nothing to clear afterwards.
    static void SetUpTestSuite() { Tunables::SetList("ssl.client.ca.path="); }
    static void TearDownTestSuite() {}
};

TEST_F(StoreTrust, RootOnlyInTheSystemStoreValidates)
{
    // The chain's root is nowhere yet: a tolerable failure.
    std::string chain = ChainArgs("store");
    {
        OpensslServer server(chain);
        Connect(server);
        Error e = Check();
        EXPECT_TRUE(e.CheckIds(MsgNet::SslChainInvalid)) << ErrorText(e);
    }
    // The client reads the stores when it makes its TLS context (made now),
    // once a process: read again once the store holds the root.
    testlib::StoredCertificate root(WIDE("ROOT"), Certs::Get().Path("storeca.crt"));
    // This must come after the certificate is in the store and before the next connection; the
    // roots read earlier would still lack it.
    NetSslTransport::LoadSystemCACerts();
    OpensslServer server(chain);
    Connect(server);
    Error e = Check();
    EXPECT_FALSE(e.Test()) << ErrorText(e);
    EXPECT_FALSE(FileSys::Exists(trustDir.Win("trust.txt").c_str()));
}

}  // namespace

namespace {

// Gives up any wait after the tests' bound.
struct WaitBound : KeepAlive {
    // The time runs from construction, so a bound covers everything done under it and not each
    // wait separately.
    std::chrono::steady_clock::time_point until =
        std::chrono::steady_clock::now() + std::chrono::seconds(testlib::kWaitSeconds);
    int IsAlive() override { return std::chrono::steady_clock::now() < until; }
    int PollInterval() override { return 50; }
};

// The handlers are plain functions with no object of their own, so the reply is handed over
// through this global. Only the client's side touches it, in the test's thread, so it needs no
// lock.
std::string receivedData;

// The server answers a call with its data reversed.
void TlsCall(Rpc* rpc, Error*)
{
    StrPtr* data = rpc->GetVar("data");
    std::string text = data ? std::string(data->Text(), data->Length()) : "";
    std::reverse(text.begin(), text.end());
    // The StrBuf is built from a C string, so the data must not contain a NUL byte; Letters yields
    // none. A missing variable is answered with an empty string.
    rpc->SetVar("data", StrBuf(text.c_str()));
    rpc->Invoke("tls-reply");
}

void TlsReply(Rpc* rpc, Error*)
{
    StrPtr* data = rpc->GetVar("data");
    receivedData = data ? std::string(data->Text(), data->Length()) : "";
    // Ends the client's Dispatch once the one reply is in.
    rpc->SetEndDispatch();
}

// The null pair marks the end of each table.
const RpcServiceEntry ServerTable[] = {{"tls-call", TlsCall}, {nullptr, nullptr}};
const RpcServiceEntry ClientTable[] = {{"tls-reply", TlsReply}, {nullptr, nullptr}};

// One call over TLS with the data the client's fill puts in its message;
// the server's reply is the data reversed.
void TlsRoundTrip(const std::function<void(Rpc&)>& fill, std::string& reply, std::string& fingerprint)
{
    Tuned t("ssl.client.timeout=5", "ssl.client.timeout=30");
    Certs& c = Certs::Get();
    c.SelfSigned();
    ssltest::SslDir dir(c.Path("self.key"), {c.Path("self.crt")});
    WaitBound serverDeadline, clientDeadline;

    RpcService serverService;
    serverService.AddTable(ServerTable);
    serverService.SetMode(RpcService::Accept);
    Error e;
    serverService.SetEndpoint("ssl:127.0.0.1:0", &e);
    // Listening starts before the thread and the client do, so the client cannot come too early,
    // and the port chosen for ":0" can be read for its address.
    serverService.GetEndpoint()->Listen(&e);
    ASSERT_FALSE(e.Test()) << ErrorText(e);
    std::string address = "ssl:127.0.0.1:" + std::to_string(ssltest::ListenPort(serverService.GetEndpoint()));

    Error serverError;
    // The thread borrows locals by reference, so every path after this point joins it before
    // returning. The test reads serverError only after the join, hence no lock.
    std::thread server([&] {
        Rpc rpc(&serverService);
        rpc.SetBreak(&serverDeadline);
        rpc.Connect(&serverError);
        if (serverError.Test())
            return;
        // The handshake runs with the first read.
        rpc.Dispatch();
        // The error belongs to an Rpc that is local to the thread, so it is copied out before that
        // object goes.
        serverError = *rpc.GetReceiveError();
        rpc.Disconnect();
    });

    RpcService clientService;
    clientService.AddTable(ClientTable);
    clientService.SetEndpoint(address.c_str(), &e);
    Rpc rpc(&clientService);
    rpc.SetBreak(&clientDeadline);
    rpc.Connect(&e);
    if (e.Test()) {
        // FAIL returns from the function, and destroying a std::thread that was not joined would
        // terminate the whole test program.
        server.join();
        FAIL() << ErrorText(e);
    }
    // Cleared so that a reply that never comes shows as empty data rather than as the last test's
    // value.
    receivedData.clear();
    fill(rpc);
    rpc.Invoke("tls-call");
    rpc.Dispatch();
    StrBuf fp;
    // The fingerprint is taken while the connection is still up.
    rpc.GetPeerFingerprint(fp);
    // The server thread is still in its Dispatch, so the link is released and closed before the
    // join waits for it.
    rpc.Invoke("release");
    rpc.Disconnect();
    server.join();

    reply = receivedData;
    fingerprint = fp.Text();
    EXPECT_FALSE(rpc.GetReceiveError()->Test()) << ErrorText(*rpc.GetReceiveError());
    EXPECT_FALSE(rpc.GetSendError()->Test()) << ErrorText(*rpc.GetSendError());
    EXPECT_FALSE(serverError.Test()) << ErrorText(serverError);
}

// Repeats the alphabet, so lost or swapped pieces are likely to show. 300000 letters end on 'l'
// (299999 % 26 is 11), so the reversed data differs from the original at its very first byte.
std::string Letters(int n)
{
    std::string data;
    for (int i = 0; i < n; ++i)
        data += static_cast<char>('a' + i % 26);
    return data;
}

TEST(RpcOverTls, CallAndReplyBothWays)
{
    std::string data = Letters(300000);
    std::string reply, fingerprint;
    TlsRoundTrip([&](Rpc& rpc) { rpc.SetVar("data", StrBuf(data.c_str())); }, reply, fingerprint);
    std::reverse(data.begin(), data.end());
    // EXPECT_TRUE with the size keeps a failure from printing both 300000-letter strings.
    EXPECT_TRUE(reply == data) << reply.size();
    EXPECT_EQ(fingerprint, Certs::Fingerprint(Certs::Get().Path("self.crt")));
}

// The TLS transport writes the pieces of a lent message one after another.
TEST(RpcOverTls, ALentValueArrivesIntact)
{
    std::string data = Letters(300000);
    std::string reply, fingerprint;
    TlsRoundTrip(
        [&](Rpc& rpc) {
            rpc.SetVar("before", "1");
            // The lent value is given as a pointer and a length into data, so data must stay alive
            // and unchanged until the call is over. It is reversed for the comparison only after
            // TlsRoundTrip returns.
            rpc.LendVar("data", StrPtr(data.data(), static_cast<int>(data.size())));
        },
        reply, fingerprint);
    std::reverse(data.begin(), data.end());
    EXPECT_TRUE(reply == data) << reply.size();
}

}  // namespace
