// The Python test server (tools/testserver/tarnd.py) as a GoogleTest fixture
// helper. It knows nothing of the client classes: it starts the server,
// prepares the settings a client reads, and judges the run afterwards.
//
// Usage:
//
//     TEST(ClientRun, InfoOutput)
//     {
//         testlib::TestServer server({.script = testlib::TestServer::ScriptFile("info.json")});
//         // TARNPORT, TARNUSER and TARNCLIENT are in a configuration file at
//         // the workspace root, and the current directory is the workspace.
//         ClientApi client;
//         ... client.Init(&e); client.Run("info", &ui); client.Final(&e); ...
//         server.Verify();   // every scripted step ran, no mismatch (else test fails)
//     }
//
// A script is JSON (tools/testserver/README.md describes its steps), given
// as a file or as text (scriptJson). Without a script the server answers
// discover (and "info") by its built-in session.
// Settings: TARNCONFIG names ".tarnconfig"; TARNPORT, TARNUSER, TARNCLIENT,
// TARNCHARSET, TARNPASSWD and TARNHOST are cleared from the environment;
// TARNTICKETS, TARNTRUST, TARNENVIRO and TARNLINK_REGISTRY name files in
// Dir(). All is put back when the fixture goes.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "testlib/hostprocess.h"
#include "testlib/linechannel.h"
#include "testlib/testlib.h"

namespace testlib {

struct TestServerOptions {
    // Host path of a JSON script; empty: the built-in session.
    std::string script = {};
    // Or the script's text, written into Dir() by the fixture.
    std::string scriptJson = {};
    // "tcp": one server process listening on 127.0.0.1 port 0.
    // "rsh": TARNPORT is an rsh: command line that starts a server on its
    // standard streams for each connection (set in the environment, since a
    // configuration file may not name a command); Verify judges them all.
    std::string transport = "tcp";
    // "", or a TLS certificate variant: "valid" (CA-signed chain for
    // 127.0.0.1 and localhost), "self-signed", "expired", "wrong-name"
    // (CA-signed, for another host). For the CA-signed ones SSL_CERT_FILE
    // names the run's root, so that it is the client's trusted root.
    std::string tls = {};
    // Written into the workspace's configuration file.
    std::string user = "alice";
    std::string client = "ws1";
    // More command-line arguments for tarnd.py (e.g. {"--no-unicode"}).
    std::vector<std::string> args = {};
    // Drive letter the workspace folder is mapped to (0: none).
    char drive = 'W';
    // Change the current directory into the workspace while the server lives.
    bool enterWorkspace = true;
};

class TestServer {
public:
    // Starts the server on 127.0.0.1 port 0 and waits (bounded) for its
    // address. A failure to start is reported as a test failure and leaves
    // Port() empty.
    explicit TestServer(TestServerOptions options = {});
    // Stops the server when still running (failing the test on a non-zero
    // exit: a mismatch or a script not run to its end) and puts the
    // environment and the current directory back.
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    // The TARNPORT value: "127.0.0.1:<port>", with TLS "ssl:127.0.0.1:<port>",
    // for "rsh" the "rsh:<command line>".
    const std::string& Port() const { return port; }
    // The numeric address with port, as the trust file keys it.
    const std::string& Address() const { return address; }
    // The TLS key's fingerprint (colon-separated upper-case hex), else empty.
    const std::string& Fingerprint() const { return fingerprint; }
    // Host path of the valid chain's root certificate (TLS "valid" only).
    const std::string& CaFile() const { return caFile; }

    // The workspace (holds the configuration file) and the server's folder.
    const TempDir& Workspace() const { return workspace; }
    const TempDir& Dir() const { return dir; }
    // Host paths of the files TARNTICKETS, TARNTRUST and TARNENVIRO name.
    std::string TicketsFile() const { return dir.HostPath("tickets"); }
    std::string TrustFile() const { return dir.HostPath("trust"); }
    std::string EnviroFile() const { return dir.HostPath("enviro"); }

    // One control command (a JSON object on one line) and its JSON reply
    // ("tcp" only, as are RotateKey and LoadScript).
    std::string Control(const std::string& json);
    // Replaces the TLS key and certificate for new connections; returns the
    // new fingerprint.
    std::string RotateKey();
    // Loads another script for the connections still to come.
    void LoadScript(const std::string& path);

    // Waits (bounded) until every scripted connection has ended; fails the
    // test for each mismatch or step left over. True when all is well.
    bool Verify(int seconds = kWaitSeconds);

    // Stops the server: closes its standard input, then ends it (SIGTERM,
    // then SIGKILL after bounded waits). Returns its exit status
    // (3 when it recorded a mismatch or steps were left), -1 when it never ran.
    // A test that provokes a mismatch on purpose calls it and checks the 3.
    int Stop();

    // The server's log (stderr) so far ("tcp" only), and the last lines of
    // its transcript (every message both ways as JSON, secrets redacted).
    std::string Log() const;
    std::string TranscriptTail(size_t lines) const;

    // The path of a script under tools/testserver/scripts/.
    static std::string ScriptFile(const std::string& name);
    // The path of tarnd.py in the source tree.
    static std::string ServerPath();

private:
    void Start(const TestServerOptions& options);
    void StartRsh(const TestServerOptions& options);
    void WriteConfig(const TestServerOptions& options);
    std::string Judge(int seconds);

    TempDir dir;
    TempDir workspace;
    std::string port, address, fingerprint, caFile;
    std::string script;
    bool rsh = false;
    HostProcess process;
    LineChannel control;  // the control channel, on loopback TCP
    int status = -1;
    std::string savedCwd;
    std::vector<std::pair<std::string, std::string>> savedEnv;  // name, value ("\x01" unset)
};

}  // namespace testlib
