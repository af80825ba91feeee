// The test-server fixture, driven by a raw client built from the frame
// helpers: what it prepares for a client, and that it judges the run.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "rpc/hostlink.h"
#include "rpc/rpctest.h"
#include "net/ssltestutil.h"
#include "testlib/testserver.h"

namespace {

using testlib::TestServer;
using testlib::TestServerOptions;

// One connection of a raw client: frames out, messages in.
class RawClient {
public:
    // Talks over fd, and closes it at the end.
    explicit RawClient(int fd) : fd(fd) {}
    explicit RawClient(const std::string& address)
        : fd(hostlink::ConnectLoopback(std::stoi(address.substr(address.rfind(':') + 1))))
    {
        EXPECT_GE(fd, 0) << address;
    }
    // The descriptor is closed whichever constructor was used, so one passed in must not be closed
    // again by its giver.
    ~RawClient() { hostlink::Close(fd); }

    void Call(const std::string& func, const std::string& vars = {})
    {
        // The function name goes last, after the variables that belong to it.
        rpctest::WriteBytes(fd, rpctest::Frame(vars + rpctest::Var("func", func)));
    }
    // The variables of the next message; empty at the end of the link.
    std::map<std::string, std::string> Receive()
    {
        std::map<std::string, std::string> vars;
        // A header shorter than five bytes means the link ended or the time ran out; the empty map
        // reports both.
        std::string header = rpctest::ReadBytes(fd, 5);
        if (header.size() < 5)
            return vars;
        uint32_t length = 0;
        // The length is rebuilt from header byte 4 down to byte 1, as the lowest byte comes first.
        // Byte 0, the XOR of the others, is not checked.
        for (int i = 4; i >= 1; --i)
            length = length << 8 | uint8_t(header[size_t(i)]);
        std::string body = rpctest::ReadBytes(fd, length);
        for (size_t pos = 0; pos < body.size();) {
            // With nul at the end of the name, the length takes the next four bytes and the value
            // starts at nul + 5. For "func" with the value "ab", nul is 4, the value starts at 9,
            // and the next variable at 4 + 5 + 2 + 1 = 12.
            size_t nul = body.find('\0', pos);
            uint32_t n = 0;
            for (int i = 4; i >= 1; --i)
                n = n << 8 | uint8_t(body[nul + size_t(i)]);
            // emplace keeps the first value of a repeated name, so of several unnamed arguments
            // only the first would be seen.
            vars.emplace(body.substr(pos, nul - pos), body.substr(nul + 5, n));
            pos = nul + 5 + n + 1;
        }
        return vars;
    }
    // Messages up to and including "release"; their funcs in order.
    std::vector<std::map<std::string, std::string>> Command(const std::string& func, const std::string& vars = {})
    {
        Call(func, vars);
        std::vector<std::map<std::string, std::string>> got;
        // An empty message also ends the loop, so a server that closes without "release" gives a
        // shorter list. The copy is stored before m["func"] is looked up, because that lookup
        // would add an empty "func" to a message without one.
        for (auto m = Receive(); !m.empty(); m = Receive()) {
            got.push_back(m);
            if (m["func"] == "release")
                break;
        }
        return got;
    }

private:
    int fd;
};

// Runs an rsh: command line as a client would: its standard input and
// output become the link (a socket pair here); waited for when the link goes.
struct RshChild {
    // substr(4) cuts off "rsh:" and leaves the command line to run.
    explicit RshChild(const std::string& port) : fd(hostlink::SpawnOverSocketPair(port.substr(4), &pid))
    {
        EXPECT_GE(fd, 0) << port;
    }
    // The child's exit status once the link is closed.
    int Wait() { return hostlink::WaitChild(pid); }
    // pid must stay declared before fd. Members are initialized in this order, and the initializer
    // of fd writes the child's id into pid; the other way round, the -1 would overwrite it.
    int pid = -1;
    int fd = -1;
};

std::string WriteScript(const TestServer& server, const std::string& json)
{
    std::string path = server.Dir().HostPath("script.json");
    testlib::WriteHostFile(path, json);
    return path;
}

// The script wants "client" before "user" and no "progress" at all. It captures the user's value
// as "who" and sends it back as userName, so the client can see that the capture worked.
const char* kInfoScript = R"({"connections": [[
    {"expect": "protocol", "vars": {"client": "100"}},
    {"expect": "user-info", "args": ["-s"], "vars": {"user": "alice", "progress": {"absent": true}},
     "order": ["client", "user"], "capture": {"who": "user"}},
    {"send": "client-FstatInfo", "vars": {"userName": "${who}"}},
    {"release": {}}
]]})";

TEST(TestServerFixture, PreparesTheClientSettingsAndPutsThemBack)
{
    // The value is copied into a string because the fixture changes the environment, which may
    // invalidate getenv's pointer. "(unset)" keeps a missing variable apart from an empty one.
    std::string outside = std::getenv("TARNCONFIG") ? std::getenv("TARNCONFIG") : "(unset)";
    {
        TestServer server({.user = "bob", .client = "bws"});
        ASSERT_FALSE(server.Port().empty());
        EXPECT_EQ(server.Port(), server.Address());
        EXPECT_EQ(testlib::ReadHostFile(server.Workspace().HostPath(".tarnconfig")),
                  "TARNPORT=" + server.Port() + "\nTARNUSER=bob\nTARNCLIENT=bws\n");
        EXPECT_STREQ(std::getenv("TARNCONFIG"), ".tarnconfig");
        EXPECT_EQ(std::getenv("TARNTRUST"), server.TrustFile());
        EXPECT_EQ(std::getenv("TARNTICKETS"), server.TicketsFile());
        EXPECT_EQ(std::getenv("TARNENVIRO"), server.EnviroFile());
        // The port reaches the client through the config file alone here; the rsh test below has
        // it the other way round.
        EXPECT_EQ(std::getenv("TARNPORT"), nullptr);
        char cwd[4096];
        ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
        EXPECT_EQ(std::string(cwd), server.Workspace().Host());

        // The built-in session: discover is answered with protocol and release.
        RawClient client(server.Address());
        auto got = client.Command("user-discover", rpctest::Var("client", "100"));
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0]["func"], "protocol");
        EXPECT_EQ(got[0]["server2"], "54");
        EXPECT_EQ(got[0].count("unicode"), 1u);
        EXPECT_EQ(server.Stop(), 0);
    }
    EXPECT_EQ(std::getenv("TARNCONFIG") ? std::getenv("TARNCONFIG") : "(unset)", outside);
}

// One connection of kInfoScript's client, with the identity in the order
// given; the server's messages.
std::vector<std::map<std::string, std::string>> RunInfo(TestServer& server, bool clientFirst)
{
    server.LoadScript(WriteScript(server, kInfoScript));
    RawClient client(server.Address());
    // The answer to this call is not read here, so it turns up as the first message that Command
    // returns.
    client.Call("protocol", rpctest::Var("client", "100"));
    std::string name = rpctest::Var("client", "ws1"), user = rpctest::Var("user", "alice");
    // A variable with an empty name is a positional argument, matched by "args" in the script.
    // Only the order of the two named variables depends on clientFirst.
    auto got = client.Command("user-info", rpctest::Var("", "-s") + (clientFirst ? name + user : user + name));
    client.Call("release2");
    return got;
}

TEST(TestServerFixture, ScriptedCommandPassesVerify)
{
    TestServer server;
    {
        auto got = RunInfo(server, true);
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[0]["func"], "protocol");
        EXPECT_EQ(got[1]["func"], "client-FstatInfo");
        EXPECT_EQ(got[1]["userName"], "alice");
    }
    EXPECT_TRUE(server.Verify());
    EXPECT_EQ(server.Stop(), 0);
}

TEST(TestServerFixture, MismatchReachesTheClientAndFailsTheTest)
{
    TestServer server;
    {
        auto got = RunInfo(server, false);
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[1]["func"], "client-Message");
        EXPECT_NE(got[1]["text"].find("expected user-info"), std::string::npos) << got[1]["text"];
        EXPECT_NE(got[1]["text"].find("order is user,client"), std::string::npos) << got[1]["text"];
        EXPECT_EQ(got[2]["func"], "release");
    }
    // The macro catches the failure that Verify records and checks its text, so this test passes
    // only if Verify complains.
    EXPECT_NONFATAL_FAILURE(server.Verify(), "order is user,client");
    // Stop gives 3 after a run that broke its script, and 0 after one that kept to it.
    EXPECT_EQ(server.Stop(), 3);
}

TEST(TestServerFixture, ConnectionLeftOutFailsVerify)
{
    TestServer server;
    server.LoadScript(WriteScript(server, kInfoScript));
    // No client connects at all, so the script's single connection is still outstanding when
    // Verify looks.
    EXPECT_NONFATAL_FAILURE(server.Verify(1), "connection 1 of 1 never came");
    EXPECT_EQ(server.Stop(), 3);
}

TEST(TestServerFixture, RshConnectionsShareOneScript)
{
    SKIP_WITHOUT_RSH_CHILDREN();
    TestServer server({.scriptJson = R"([[{"expect": "user-a"}, {"release": {}}],
                                         [{"expect": "user-b"}, {"release": {}}]])",
                       .transport = "rsh"});
    ASSERT_EQ(server.Port().rfind("rsh:", 0), 0u);
    EXPECT_EQ(std::getenv("TARNPORT"), server.Port());
    EXPECT_EQ(testlib::ReadHostFile(server.Workspace().HostPath(".tarnconfig")), "TARNUSER=alice\nTARNCLIENT=ws1\n");
    // Each child serves one connection, yet the second must carry on with the script's second
    // list. "user-a" fits the first list and exits with 0; "user-x" meets the expected "user-b"
    // and exits with 3.
    for (const char* func : {"user-a", "user-x"}) {
        RshChild child(server.Port());
        {
            // The inner scope closes the link before child.Wait(), which counts on that to see the
            // child end.
            RawClient client(child.fd);
            auto got = client.Command(func);
            ASSERT_FALSE(got.empty());
            EXPECT_EQ(got.back()["func"], "release");
        }
        EXPECT_EQ(child.Wait(), std::string(func) == "user-a" ? 0 : 3);
    }
    EXPECT_NONFATAL_FAILURE(server.Verify(), "connection 2 step 1: expected user-b; received user-x");
    EXPECT_EQ(server.Stop(), 3);
}

TEST(TestServerFixture, TlsKeyFingerprintAndRotation)
{
    TestServer server({.tls = "self-signed"});
    ASSERT_EQ(server.Port().rfind("ssl:127.0.0.1:", 0), 0u) << server.Port();
    EXPECT_EQ(server.Fingerprint(), ssltest::Certs::Fingerprint(server.Dir().HostPath("server1.crt")));
    // RotateKey returns the new key's fingerprint. The first certificate stays on disk, so both
    // can still be compared.
    std::string next = server.RotateKey();
    EXPECT_EQ(next, ssltest::Certs::Fingerprint(server.Dir().HostPath("server2.crt")));
    EXPECT_NE(next, ssltest::Certs::Fingerprint(server.Dir().HostPath("server1.crt")));
}

}  // namespace
