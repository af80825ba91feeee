#include "testlib/testserver.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

extern char** environ;

namespace testlib {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kUnset = "\x01";
constexpr const char* kConfigName = ".tarnconfig";

// Settings a client could pick up from the test's own environment.
constexpr const char* kCleared[] = {"TARNPORT", "TARNUSER", "TARNCLIENT", "TARNCHARSET", "TARNPASSWD", "TARNHOST"};

std::string SourceDir()
{
    const char* src = std::getenv("TARN_SOURCE_DIR");
    return src && *src ? src : ".";
}

std::string Python()
{
    return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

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
    size_t pos = json.find("\"" + key + "\": [");
    if (pos == std::string::npos)
        return out;
    pos = json.find('[', pos) + 1;
    while (pos < json.size() && json[pos] != ']') {
        if (json[pos] == '"')
            out.push_back(JsonString(json, pos));
        else
            ++pos;
    }
    return out;
}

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
    if (port.empty())
        return;
    WriteConfig(options);
}

TestServer::~TestServer()
{
    if (pid > 0 || (rsh && status == -1)) {
        int st = Stop();
        if (st != 0)
            ADD_FAILURE() << "the test server exited with " << st << "\n" << Log();
    }
    if (!savedCwd.empty() && ::chdir(savedCwd.c_str()) != 0)
        ADD_FAILURE() << "cannot return to " << savedCwd;
    for (auto it = savedEnv.rbegin(); it != savedEnv.rend(); ++it) {
        if (it->second == kUnset)
            ::unsetenv(it->first.c_str());
        else
            ::setenv(it->first.c_str(), it->second.c_str(), 1);
    }
}

std::string TestServer::ServerPath() { return SourceDir() + "/tools/testserver/tarnd.py"; }

std::string TestServer::ScriptFile(const std::string& name) { return SourceDir() + "/tools/testserver/scripts/" + name; }

void TestServer::Start(const TestServerOptions& options)
{
    std::vector<std::string> argv = {Python(), ServerPath(), "--listen", "127.0.0.1:0", "--transcript",
                                     dir.HostPath("transcript.jsonl")};
    if (!script.empty())
        argv.insert(argv.end(), {"--script", script});
    if (!options.tls.empty())
        argv.insert(argv.end(), {"--tls", options.tls, "--tls-dir", dir.Host()});
    argv.insert(argv.end(), options.args.begin(), options.args.end());

    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        ADD_FAILURE() << "socketpair failed";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, dir.HostPath("log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> cargv;
    for (auto& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    pid_t child;
    int rc = posix_spawnp(&child, argv[0].c_str(), &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    toServer = fromServer = fds[0];
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << ServerPath();
        return;
    }
    pid = child;

    std::string line = ReadLine(kWaitSeconds);
    if (line.rfind("READY ", 0) != 0) {
        ADD_FAILURE() << "the test server did not start: " << line << "\n" << Log();
        return;
    }
    size_t end = line.find(' ', 6);
    port = line.substr(6, end == std::string::npos ? std::string::npos : end - 6);
    address = port.rfind("ssl:", 0) == 0 ? port.substr(4) : port;
    fingerprint = Field(line, "fp=");
    caFile = Field(line, "ca=");
}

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
    auto set = [this](const char* name, const std::string& value) {
        const char* old = std::getenv(name);
        savedEnv.emplace_back(name, old ? old : kUnset);
        if (value == kUnset)
            ::unsetenv(name);
        else
            ::setenv(name, value.c_str(), 1);
    };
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
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd))
            savedCwd = cwd;
        if (::chdir(workspace.Host().c_str()) != 0)
            ADD_FAILURE() << "cannot enter " << workspace.Host();
    }
}

std::string TestServer::ReadLine(int seconds)
{
    auto until = Clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        size_t nl = pending.find('\n');
        if (nl != std::string::npos) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (fromServer < 0 || left <= 0)
            return {};
        pollfd p = {fromServer, POLLIN, 0};
        if (::poll(&p, 1, int(left)) <= 0)
            continue;
        char buf[4096];
        ssize_t n = ::read(fromServer, buf, sizeof buf);
        if (n <= 0)
            return {};
        pending.append(buf, size_t(n));
    }
}

std::string TestServer::Control(const std::string& json)
{
    if (pid <= 0 || toServer < 0) {
        ADD_FAILURE() << "the test server is not running";
        return {};
    }
    std::string line = json + "\n";
    if (::send(toServer, line.data(), line.size(), MSG_NOSIGNAL) != ssize_t(line.size())) {
        ADD_FAILURE() << "cannot reach the test server";
        return {};
    }
    // A wait's answer comes when the wait is over.
    std::string answer = ReadLine(2 * kWaitSeconds);
    if (answer.empty())
        ADD_FAILURE() << "no answer from the test server to " << json << "\n" << Log();
    return answer;
}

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
    if (script.empty())
        return R"({"ok": true})";
    ToolResult r = RunTool(Python() + " " + ServerPath() + " --judge " + dir.HostPath("rsh") + " --script " + script +
                           " --seconds " + std::to_string(seconds));
    return r.out;
}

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
    if (rsh && status == -1)
        status = JsonField(Judge(0), "ok") == "true" ? 0 : 3;
    if (pid <= 0)
        return status;
    // The end of the control channel asks it to stop; then the signals.
    ::shutdown(toServer, SHUT_WR);
    auto reap = [this](int ms) {
        auto until = Clock::now() + std::chrono::milliseconds(ms);
        do {
            int st;
            if (::waitpid(pid, &st, WNOHANG) == pid) {
                status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
                pid = -1;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (Clock::now() < until);
        return false;
    };
    if (!reap(kWaitSeconds * 1000)) {
        ::kill(pid, SIGTERM);
        if (!reap(2000)) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
            status = 128 + SIGKILL;
        }
    }
    ::close(toServer);
    toServer = fromServer = -1;
    return status;
}

std::string TestServer::TranscriptTail(size_t lines) const
{
    std::string text = ReadHostFile(dir.HostPath("transcript.jsonl"));
    // Back over lines + 1 newlines (the text ends with one).
    size_t start = text.size();
    for (size_t n = 0; n <= lines && start > 0; ++n) {
        size_t nl = text.rfind('\n', start - 1);
        start = nl == std::string::npos ? 0 : nl;
    }
    return start == 0 ? text : text.substr(start + 1);
}

std::string TestServer::Log() const
{
    std::string log = ReadHostFile(dir.HostPath("log"));
    return log.size() > 4000 ? log.substr(log.size() - 4000) : log;
}

}  // namespace testlib
