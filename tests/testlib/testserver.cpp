/*
 * Runs a Python server for a test, points a client's settings at it and turns the server's verdict
 * into test failures. The constructor settles the script, prepares the transport and, once a port
 * is known, writes the configuration and environment. Over tcp one process serves the whole test
 * and takes commands on a control channel; over rsh the port is a command line, and a later
 * judging run reads the same state folder. The destructor stops or judges the server first, then
 * restores the directory and environment.
 */
#include "testlib/testserver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace testlib {

namespace {

// Stands for a variable that was not set, which restoring must tell from one set to empty text.
constexpr const char* kUnset = "\x01";
constexpr const char* kConfigName = ".tarnconfig";

// Settings a client could pick up from the test's own environment.
constexpr const char* kCleared[] = {"TARNPORT", "TARNUSER", "TARNCLIENT", "TARNCHARSET", "TARNPASSWD", "TARNHOST"};

// The system's python3 first: a PATH may put another ahead of it.
std::string Python() { return "/usr/bin/python3"; }

// A path built from char8_t text is read as UTF-8 on every platform; plain char would go through
// the ANSI code page on Windows.
std::filesystem::path FsPath(const std::string& host) { return std::u8string(host.begin(), host.end()); }

// The value of a JSON string starting at text[pos] (the opening quote);
// pos moves past the closing quote. Only what the server's replies hold.
std::string JsonString(const std::string& text, size_t& pos)
{
    std::string out;
    for (++pos; pos < text.size() && text[pos] != '"'; ++pos) {
        char c = text[pos];
        if (c != '\\' || pos + 1 >= text.size()) {
            out += c;
            continue;
        }
        char e = text[++pos];
        switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'u': {
            // Takes the four hex digits and leaves pos on the last one, as the loop steps past it.
            // For example 00e9 gives cp 0xE9, written as the UTF-8 bytes C3 A9.
            unsigned cp = std::stoul(text.substr(pos + 1, 4), nullptr, 16);
            pos += 4;
            if (cp < 0x80) {
                out += char(cp);
            } else if (cp < 0x800) {
                out += char(0xC0 | (cp >> 6));
                out += char(0x80 | (cp & 0x3F));
            } else {
                out += char(0xE0 | (cp >> 12));
                out += char(0x80 | ((cp >> 6) & 0x3F));
                out += char(0x80 | (cp & 0x3F));
            }
            break;
        }
        default: out += e;
        }
    }
    ++pos;
    return out;
}

// The strings of the array named key in a one-line JSON object.
std::vector<std::string> JsonStrings(const std::string& json, const std::string& key)
{
    std::vector<std::string> out;
    // The match needs exactly one blank after the colon, as Python's json module writes by
    // default.
    size_t pos = json.find("\"" + key + "\": [");
    if (pos == std::string::npos)
        return out;
    pos = json.find('[', pos) + 1;
    // JsonString consumes a whole string at a time, so a ']' inside one does not end the array.
    while (pos < json.size() && json[pos] != ']') {
        if (json[pos] == '"')
            out.push_back(JsonString(json, pos));
        else
            ++pos;
    }
    return out;
}

// Gives a string's unescaped text, or a bare value up to the next comma or brace; empty when the
// key is absent. In {"ok": true} the key is found at 1, the value starts at 1 + 2 + 4 = 7, and the
// result is "true".
std::string JsonField(const std::string& json, const std::string& key)
{
    size_t pos = json.find("\"" + key + "\": ");
    if (pos == std::string::npos)
        return {};
    pos += key.size() + 4;
    if (json[pos] == '"')
        return JsonString(json, pos);
    size_t end = json.find_first_of(",}", pos);
    return json.substr(pos, end - pos);
}

// The blank before the prefix makes it match only at the start of a word; the value runs to the
// next blank or the line's end.
std::string Field(const std::string& line, const std::string& prefix)
{
    size_t pos = line.find(" " + prefix);
    if (pos == std::string::npos)
        return {};
    pos += prefix.size() + 1;
    return line.substr(pos, line.find(' ', pos) - pos);
}

}  // namespace

TestServer::TestServer(TestServerOptions options) : workspace(options.drive)
{
    script = options.script;
    if (!options.scriptJson.empty()) {
        script = dir.HostPath("script.json");
        WriteHostFile(script, options.scriptJson);
    }
    rsh = options.transport == "rsh";
    if (rsh)
        StartRsh(options);
    else if (options.transport == "tcp")
        Start(options);
    else
        ADD_FAILURE() << "unknown transport " << options.transport;
    // After a failed start the environment and directory stay untouched, so the destructor has
    // nothing to restore.
    if (port.empty())
        return;
    WriteConfig(options);
}

TestServer::~TestServer()
{
    // Under rsh a status of -1 means not judged yet; once a test has called Stop itself, the
    // result is not reported again here.
    if (process.Running() || (rsh && status == -1)) {
        int st = Stop();
        if (st != 0)
            ADD_FAILURE() << "the test server exited with " << st << "\n" << Log();
    }
    std::error_code ec;
    // The current directory must leave the workspace before the TempDir members, destroyed after
    // this body, delete it. The comma runs the change and then tests ec.
    if (!savedCwd.empty() && (std::filesystem::current_path(FsPath(savedCwd), ec), ec))
        ADD_FAILURE() << "cannot return to " << savedCwd;
    // Backwards, because a name may be saved twice: under rsh TARNPORT is first saved with its
    // original value, then as unset, and the original must be written last.
    for (auto it = savedEnv.rbegin(); it != savedEnv.rend(); ++it) {
        if (it->second == kUnset)
            UnsetEnv(it->first);
        else
            SetEnv(it->first, it->second);
    }
}

std::string TestServer::ServerPath() { return SourceDir() + "/tools/testserver/tarnd.py"; }

std::string TestServer::ScriptFile(const std::string& name) { return SourceDir() + "/tools/testserver/scripts/" + name; }

void TestServer::Start(const TestServerOptions& options)
{
    // Port 0 lets the system pick free ports, so parallel runs do not collide; the real ones come
    // back in the READY line.
    std::vector<std::string> argv = {Python(), ServerPath(), "--listen", "127.0.0.1:0", "--control", "127.0.0.1:0",
                                     "--transcript", dir.HostPath("transcript.jsonl")};
    if (!script.empty())
        argv.insert(argv.end(), {"--script", script});
    if (!options.tls.empty())
        argv.insert(argv.end(), {"--tls", options.tls, "--tls-dir", dir.Host()});
    argv.insert(argv.end(), options.args.begin(), options.args.end());
    if (!process.Start(argv, dir.HostPath("log"), dir.Host()))
        return;

    std::string line = process.ReadLine(kWaitSeconds);
    if (line.rfind("READY ", 0) != 0) {
        ADD_FAILURE() << "the test server did not start: " << line << "\n" << Log();
        return;
    }
    size_t end = line.find(' ', 6);
    port = line.substr(6, end == std::string::npos ? std::string::npos : end - 6);
    address = port.rfind("ssl:", 0) == 0 ? port.substr(4) : port;
    fingerprint = Field(line, "fp=");
    caFile = Field(line, "ca=");
    if (!control.Connect(Field(line, "control=")))
        ADD_FAILURE() << "cannot reach the test server's control channel: " << line;
}

// Launches nothing: it only composes the command line, joined by blanks without quoting. The state
// folder named here is the one Judge reads.
void TestServer::StartRsh(const TestServerOptions& options)
{
    if (!options.tls.empty())
        ADD_FAILURE() << "TLS needs the tcp transport";
    // The server's stderr joins the client's; its log goes to a file.
    port = "rsh:" + Python() + " " + ServerPath() + " --stdio --state " + dir.HostPath("rsh") + " --transcript " +
           dir.HostPath("transcript.jsonl");
    if (!script.empty())
        port += " --script " + script;
    for (const std::string& a : options.args)
        port += " " + a;
    address = port;
}

void TestServer::WriteConfig(const TestServerOptions& options)
{
    std::string config = "TARNUSER=" + options.user + "\nTARNCLIENT=" + options.client + "\n";
    WriteHostFile(workspace.HostPath(kConfigName), rsh ? config : "TARNPORT=" + port + "\n" + config);
    // Records the old value before each change, so every setting made through it can be undone.
    auto set = [this](const char* name, const std::string& value) {
        const char* old = std::getenv(name);
        savedEnv.emplace_back(name, old ? old : kUnset);
        if (value == kUnset)
                UnsetEnv(name);
        else
            SetEnv(name, value);
    };
    // Clearing comes first; done after the rsh setting below, it would wipe TARNPORT again.
    for (const char* name : kCleared)
        set(name, kUnset);
    set("TARNCONFIG", kConfigName);
    if (rsh)
        set("TARNPORT", port);
    set("TARNTICKETS", TicketsFile());
    set("TARNTRUST", TrustFile());
    set("TARNENVIRO", EnviroFile());
    set("TARNLINK_REGISTRY", dir.HostPath("registry.reg"));
    // The run's own root is the one trusted root, so that "valid" validates.
    if (!caFile.empty())
        set("SSL_CERT_FILE", caFile);
    if (options.enterWorkspace) {
        std::error_code ec;
        std::u8string cwd = std::filesystem::current_path(ec).u8string();
        savedCwd.assign(cwd.begin(), cwd.end());
        if (std::filesystem::current_path(FsPath(workspace.Host()), ec), ec)
            ADD_FAILURE() << "cannot enter " << workspace.Host();
    }
}

// Every failure is reported here and returns empty text, in which JsonField finds no field, so
// callers take it as not ok.
std::string TestServer::Control(const std::string& json)
{
    if (!process.Running()) {
        ADD_FAILURE() << "the test server is not running";
        return {};
    }
    if (!control.Send(json)) {
        ADD_FAILURE() << "cannot reach the test server";
        return {};
    }
    // A wait's answer comes when the wait is over.
    std::string answer = control.ReadLine(2 * kWaitSeconds);
    if (answer.empty())
        ADD_FAILURE() << "no answer from the test server to " << json << "\n" << Log();
    return answer;
}

// The stored fingerprint changes only when the reply carries a new one.
std::string TestServer::RotateKey()
{
    std::string answer = Control(R"({"op": "rotate-key"})");
    std::string fp = JsonField(answer, "fp");
    if (fp.empty())
        ADD_FAILURE() << "rotate-key: " << answer;
    else
        fingerprint = fp;
    return fp;
}

void TestServer::LoadScript(const std::string& path)
{
    std::string request = R"({"op": "script", "path": ")";
    for (char c : path) {
        // Quotes and backslashes are escaped for the JSON string: C:\a is sent as C:\\a.
        if (c == '"' || c == '\\')
            request += '\\';
        request += c;
    }
    std::string answer = Control(request + "\"}");
    if (JsonField(answer, "ok") != "true")
        ADD_FAILURE() << "cannot load " << path << ": " << answer;
}

std::string TestServer::Judge(int seconds)
{
    // With no script there are no steps to compare, so the verdict is a fixed ok.
    if (script.empty())
        return R"({"ok": true})";
    ToolResult r = RunTool(Python() + " " + ServerPath() + " --judge " + dir.HostPath("rsh") + " --script " + script +
                           " --seconds " + std::to_string(seconds));
    return r.out;
}

// Over tcp, seconds should stay below 2 * kWaitSeconds, the longest Control waits for a reply.
bool TestServer::Verify(int seconds)
{
    std::string answer =
        rsh ? Judge(seconds) : Control(R"({"op": "wait", "seconds": )" + std::to_string(seconds) + "}");
    if (JsonField(answer, "ok") == "true")
        return true;
    for (const std::string& text : JsonStrings(answer, "mismatches"))
        ADD_FAILURE() << "test server: " << text;
    for (const std::string& text : JsonStrings(answer, "left"))
        ADD_FAILURE() << "test server: " << text;
    std::cerr << "test server transcript, last messages:\n" << TranscriptTail(20);
    return false;
}

int TestServer::Stop()
{
    // Judged once, without waiting, and remembered; 3 matches the exit status a tcp server gives
    // for a mismatch.
    if (rsh && status == -1)
        status = JsonField(Judge(0), "ok") == "true" ? 0 : 3;
    if (!process.Running())
        return status;
    // The end of its standard input asks it to stop; then the signals.
    control.Close();
    status = process.Stop(kWaitSeconds * 1000);
    return status;
}

std::string TestServer::TranscriptTail(size_t lines) const
{
    std::string text = ReadHostFile(dir.HostPath("transcript.jsonl"));
    // Back over lines + 1 newlines (the text ends with one).
    size_t start = text.size();
    // For "a\nb\nc\n" and one line, start goes from 6 to 5 to 3, and the text after it is "c\n".
    // With too few lines start reaches 0 and the whole text is returned.
    for (size_t n = 0; n <= lines && start > 0; ++n) {
        size_t nl = text.rfind('\n', start - 1);
        start = nl == std::string::npos ? 0 : nl;
    }
    return start == 0 ? text : text.substr(start + 1);
}

std::string TestServer::Log() const
{
    std::string log = ReadHostFile(dir.HostPath("log"));
    // Keeps the last 4000 bytes, so the text may begin in the middle of a line.
    return log.size() > 4000 ? log.substr(log.size() - 4000) : log;
}

}  // namespace testlib
