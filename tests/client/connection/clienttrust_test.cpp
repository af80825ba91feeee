// The trust command: locally over a plain connection, and against the TLS
// test server, with the fingerprints judged by the openssl tool.
#include <gtest/gtest.h>

#include <cctype>

#include "client/connection/clientapi.h"
#include "client/clienttestutil.h"
#include "client/connection/clienttrust.h"
#include "net/ssltestutil.h"
#include "client/connection/msgs_client.h"
#include "net/msgs_net.h"
#include "support/base/msgs_support.h"
#include "testlib/testlib.h"

namespace {

using clienttest::RecordingUser;
using testlib::TestServer;

// The fingerprint of the key the server at address presents, by openssl.
std::string OpensslFingerprint(const std::string& address)
{
    // The folder and the certificate last until the function returns, after the fingerprint has
    // been computed. Input from /dev/null lets s_client finish instead of waiting for text to
    // send, and x509 picks the certificate out of its output.
    testlib::TempDir dir;
    const std::string cert = dir.HostPath("server.crt");
    testlib::RunTool("openssl s_client -connect " + address + " </dev/null 2>/dev/null | openssl x509 -out " + cert);
    return ssltest::Certs::Fingerprint(cert);
}

// Runs "trust" with the given arguments and returns what the user saw.
std::vector<std::string> Trust(ClientApi& api, std::vector<const char*> args)
{
    // A new user for each call means the returned log holds this command's output alone. The
    // argument strings must stay valid until Run returns.
    RecordingUser user;
    api.SetArgv(static_cast<int>(args.size()), args.data());
    api.Run("trust", &user);
    return user.log;
}

using testlib::Joined;

TEST(TrustCommand, FingerprintFormIsColonSeparatedHexPairs)
{
    // The form is one or more pairs of hex digits in either case, with single colons between them
    // and none at the end. The whole text must fit: "AB:CD\n=x:y" starts well but fails, which
    // matters because the trust file is made of lines and a line break would begin another record.
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"AB", true},          {"ab:0C:ff", true}, {"", false},        {"A", false},
        {"AB:", false},        {"AB:C", false},    {"ABC:DE", false},  {"AB;CD", false},
        {"AB:CD\n=x:y", false}, {"G1:00", false},  {"AB CD", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsFingerprintForm(StrView(c.text)), c.ok) << c.text;
}

TEST(TrustCommand, PlainConnectionNeedsNoTrust)
{
    TestServer server;
    clienttest::FilesOnHostDrive(server);
    ClientApi api;
    Error e;
    api.Init(&e);
    ASSERT_FALSE(e.Test());
    // With no option, with -l and with -y the answer is the same single message.
    for (std::vector<const char*> args : {std::vector<const char*>{}, {"-l"}, {"-y"}})
        EXPECT_EQ(Trust(api, args), std::vector<std::string>{"message 1: Only SSL connections require trust"});
    // The message is not counted as an error, so the result is 0, and the trust file below has
    // gained no record.
    EXPECT_EQ(api.Final(&e), 0);
    EXPECT_EQ(testlib::ReadHostFile(server.TrustFile()), "");
    EXPECT_EQ(server.Stop(), 0);
}

TEST(TrustCommand, TooManyOptionsAndBadFingerprintsAreRefused)
{
    TestServer server({.tls = "self-signed"});
    clienttest::FilesOnHostDrive(server);
    ClientApi api;
    Error e;
    api.Init(&e);
    RecordingUser user;
    // The options that exclude one another are -y, -n, -d, -l and -i. In the second list AB:CD is
    // the value of -i, so the clash is between -d and -i.
    for (std::vector<const char*> args : {std::vector<const char*>{"-l", "-y"}, {"-d", "-i", "AB:CD"}}) {
        user.log.clear();
        api.SetArgv(static_cast<int>(args.size()), args.data());
        api.Run("trust", &user);
        EXPECT_TRUE(user.lastError.CheckIds(MsgSupport::OptionsTooMany));
        EXPECT_NE(Joined(user.log).find("Only one of -y -n -d -l -i is allowed."), std::string::npos);
    }
    for (const char* bad : {"AB:CD\n127.0.0.1:1=**++**:AB", "not-a-key", "AB:CD:"}) {
        const char* args[] = {"-i", bad};
        api.SetArgv(2, args);
        api.Run("trust", &user);
        EXPECT_TRUE(user.lastError.CheckId(MsgClient::TrustBadFingerprint)) << bad;
    }
    // Refusal comes before any writing, so the file is still empty after all five attempts.
    EXPECT_EQ(testlib::ReadHostFile(server.TrustFile()), "");
    api.Final(&e);
    EXPECT_EQ(server.Stop(), 0);
}

TEST(TrustCommand, UnknownKeyIsDeferredThenTrustedListedAndRemoved)
{
    TestServer server({.tls = "self-signed"});
    clienttest::FilesOnHostDrive(server);
    const std::string fingerprint = OpensslFingerprint(server.Address());
    // Twenty hex pairs and nineteen colons make 40 + 19 = 59 characters. This is asserted because
    // an empty result from a failed openssl run would be "found" in any text and make later checks
    // pass for nothing.
    ASSERT_EQ(fingerprint.size(), 59u);
    const std::string label = "'" + server.Port() + "' (" + server.Address() + ")";

    ClientApi api;
    Error e;
    api.Init(&e);  // the discover exchange meets the unknown key: deferred
    ASSERT_FALSE(e.Test());
    EXPECT_EQ(api.GetErrors(), 0);

    RecordingUser first;
    api.Run("info", &first);
    // The error deferred by Init surfaces at the first command that needs the server, and is
    // counted there.
    EXPECT_TRUE(first.lastError.CheckId(MsgNet::TrustNotEstablished));
    EXPECT_NE(Joined(first.log).find("To allow connection use the 'tarn trust' command."), std::string::npos);
    EXPECT_NE(Joined(first.log).find(fingerprint), std::string::npos);
    EXPECT_EQ(api.GetErrors(), 1);

    EXPECT_EQ(Trust(api, {"-y"}), (std::vector<std::string>{
                                      "text: The fingerprint of the server of your TARNPORT setting\n" + label +
                                          " is not known.\nThat fingerprint is " + fingerprint + "\n",
                                      "text: Added trust for TARNPORT " + label + "\n"}));
    // A record is the address, '=', a marker, ':' and the fingerprint, ended by CR LF. It is keyed
    // by the server's address, not by the text of the TARNPORT setting.
    EXPECT_EQ(testlib::ReadHostFile(server.TrustFile()), server.Address() + "=**++**:" + fingerprint + "\r\n");

    RecordingUser second;
    // The same ClientApi gets through once the key is trusted, without another Init.
    api.Run("info", &second);
    ASSERT_EQ(second.log.size(), 1u);
    EXPECT_EQ(second.log[0].rfind("stat:", 0), 0u);

    EXPECT_EQ(Trust(api, {}), std::vector<std::string>{"text: Trust already established.\n"});
    EXPECT_EQ(Trust(api, {"-l"}), std::vector<std::string>{"text: " + server.Address() + " " + fingerprint + "\n"});
    EXPECT_EQ(Trust(api, {"-d"}), std::vector<std::string>{"text: Removed trust for TARNPORT " + label + "\n"});
    EXPECT_EQ(testlib::ReadHostFile(server.TrustFile()), "");

    // A replacement key announced in advance.
    std::string lower = fingerprint;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(c));
    // The fingerprint is given in lower case and stored in upper case, as the next check shows.
    // With -r the record carries the marker ++++++ instead of **++**, which keeps a replacement
    // key apart from the current one. back() looks at the last message, whatever was printed
    // before it.
    EXPECT_EQ(Trust(api, {"-r", "-i", lower.c_str()}).back(), "text: Added trust for TARNPORT " + label + "\n");
    EXPECT_EQ(testlib::ReadHostFile(server.TrustFile()), server.Address() + "=++++++:" + fingerprint + "\r\n");
    api.Final(&e);
    EXPECT_EQ(server.Stop(), 0);
}

TEST(TrustCommand, ChangedKeyNeedsForce)
{
    TestServer server({.tls = "self-signed"});
    clienttest::FilesOnHostDrive(server);
    {
        // The first connection is finished before the key changes, so the second one meets a new
        // key with the old record already on file.
        ClientApi api;
        Error e;
        api.Init(&e);
        Trust(api, {"-y"});
        api.Final(&e);
    }
    const std::string rotated = server.RotateKey();
    // Confirms that the server really presents the new key; otherwise the refusals below could not
    // be put down to the change.
    ASSERT_EQ(OpensslFingerprint(server.Address()), rotated);

    ClientApi api;
    Error e;
    api.Init(&e);
    ASSERT_FALSE(e.Test());
    // -y alone gives the warning and then the refusal, and leaves the old record in force.
    std::vector<std::string> refused = Trust(api, {"-y"});
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_NE(refused[0].find("******* WARNING TARNPORT IDENTIFICATION HAS CHANGED! *******"), std::string::npos);
    EXPECT_EQ(refused[1], "text: Can't trust mismatched TARNPORT key without the '-f' force option.\n");
    EXPECT_EQ(api.GetErrors(), 1);
    EXPECT_EQ(Trust(api, {"-n"}).size(), 1u);
    // The count runs on across commands: one for the refused -y and one for -n.
    EXPECT_EQ(api.GetErrors(), 2);

    EXPECT_EQ(Trust(api, {"-y", "-f"}).back().rfind("text: Added trust for TARNPORT ", 0), 0u);
    // The forced record replaces the old one, so the file holds a single line with the new
    // fingerprint.
    EXPECT_EQ(testlib::ReadHostFile(server.TrustFile()), server.Address() + "=**++**:" + rotated + "\r\n");
    RecordingUser user;
    api.Run("info", &user);
    EXPECT_EQ(user.log.size(), 1u);
    // Final gives 1 although the count had reached 2, and the successful commands in between do
    // not reset it.
    EXPECT_EQ(api.Final(&e), 1);  // the refusals were counted
    EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
