#include "rpctest.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/base/tunables.h"

extern char** environ;

namespace rpctest {

std::string PeerPath()
{
    const char* src = std::getenv("TARN_SOURCE_DIR");
    return std::string(src ? src : ".") + "/tests/peer/rpcpeer.py";
}

std::string Python()
{
    return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

Peer::Peer(const std::vector<std::string>& args, const std::string& script)
{
    std::vector<std::string> argv = {Python(), PeerPath(), "--report", ReportPath()};
    for (auto& a : args)
        argv.push_back(a == "--listen" ? "--listen=" + dir.HostPath("port") : a);
    if (!script.empty()) {
        testlib::WriteHostFile(dir.HostPath("script.json"), script);
        argv.push_back("--script");
        argv.push_back(dir.HostPath("script.json"));
    }
    std::vector<char*> cargv;
    for (auto& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    pid_t child;
    if (posix_spawnp(&child, argv[0].c_str(), nullptr, nullptr, cargv.data(), environ) != 0) {
        ADD_FAILURE() << "cannot start the peer";
        return;
    }
    pid = child;
}

Peer::~Peer()
{
    if (pid > 0 && Wait() == -1 && pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

int Peer::Port()
{
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(testlib::kWaitSeconds);
    std::string path = dir.HostPath("port");
    while (std::chrono::steady_clock::now() < until) {
        std::ifstream in(path);
        int port = 0;
        if (in >> port)
            return port;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "the peer did not listen";
    return 0;
}

int Peer::Wait()
{
    if (pid <= 0)
        return status;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(testlib::kWaitSeconds);
    while (std::chrono::steady_clock::now() < until) {
        int st;
        if (waitpid(pid, &st, WNOHANG) == pid) {
            pid = -1;
            status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ADD_FAILURE() << "the peer did not exit";
    return -1;
}

std::vector<std::string> Peer::Report() const
{
    std::ifstream in(ReportPath());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

Tune::Tune(const char* list)
{
    for (int i = 0; i < TUN_LAST_NUMERIC; ++i)
        saved.push_back({i, Tunables::numeric[i].isSet, Tunables::numeric[i].value});
    Tunables::SetList(list);
}

Tune::~Tune()
{
    for (auto& s : saved) {
        Tunables::numeric[s.position].isSet = s.isSet;
        Tunables::numeric[s.position].value = s.value;
    }
}

SocketPair::SocketPair()
{
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fd) != 0)
        ADD_FAILURE() << "socketpair failed";
}

SocketPair::~SocketPair()
{
    for (int f : fd)
        if (f >= 0)
            close(f);
}

std::string Var(const std::string& name, const std::string& value)
{
    std::string out = name;
    out.push_back('\0');
    uint32_t n = static_cast<uint32_t>(value.size());
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(n >> (8 * i)));
    out += value;
    out.push_back('\0');
    return out;
}

std::string Frame(const std::string& body)
{
    uint32_t n = static_cast<uint32_t>(body.size());
    std::string out(5, '\0');
    for (int i = 0; i < 4; ++i)
        out[i + 1] = static_cast<char>(n >> (8 * i));
    out[0] = static_cast<char>(out[1] ^ out[2] ^ out[3] ^ out[4]);
    return out + body;
}

std::string ReadBytes(int fd, size_t n)
{
    std::string out;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(testlib::kWaitSeconds);
    while (out.size() < n) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count());
        pollfd p = {fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) <= 0)
            break;
        char buf[65536];
        ssize_t got = read(fd, buf, std::min(sizeof buf, n - out.size()));
        if (got <= 0)
            break;
        out.append(buf, static_cast<size_t>(got));
    }
    return out;
}

void WriteBytes(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            ADD_FAILURE() << "write failed";
            return;
        }
        done += static_cast<size_t>(n);
    }
}

}  // namespace rpctest
