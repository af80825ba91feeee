/*
 * Runs the Python peer as a child process and supplies the socket, tunable and byte-level helpers
 * that the RPC tests share. A Peer hands its child a command line, and the child answers through
 * files in the peer's own temporary directory: the port, the report and its stderr. Var and Frame
 * build wire bytes for WriteBytes to send, and ReadBytes collects what comes back. A failed start,
 * wait or write is recorded as a non-fatal test failure, so the calling test runs on.
 */
#include "rpctest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/win32/winsock.h"
#include "support/base/tunables.h"
#include "testlib/hostfiles.h"

namespace rpctest {

std::string PeerPath()
{
    return testlib::SourceDir() + "/tests/peer/rpcpeer.py";
}

std::string Python()
{
    return testlib::ExistsHost("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

Peer::Peer(const std::vector<std::string>& args, const std::string& script)
{
    std::vector<std::string> argv = {Python(), PeerPath(), "--report", ReportPath()};
    // A bare "--listen" gains the path of the very file that Port() polls; other arguments pass
    // through unchanged.
    for (auto& a : args)
        argv.push_back(a == "--listen" ? "--listen=" + dir.HostPath("port") : a);
    if (!script.empty()) {
        testlib::WriteHostFile(dir.HostPath("script.json"), script);
        argv.push_back("--script");
        argv.push_back(dir.HostPath("script.json"));
    }
    if (!process.Start(argv, dir.HostPath("stderr"), dir.Host()))
        ADD_FAILURE() << "cannot start the peer";
}

Peer::~Peer() { Wait(); }

int Peer::Port()
{
    // The child writes its port some time after it starts, so the file is opened afresh each round
    // until a number can be read from it.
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
    // Once the process has ended the stored status is returned, so the destructor may call this
    // again after a test already has.
    if (!process.Running())
        return status;
    status = process.WaitForExit(testlib::kWaitSeconds * 1000);
    if (status == -1) {
        ADD_FAILURE() << "the peer did not exit";
        process.Stop(0);
    }
    return status;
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
    // The snapshot has to be taken before SetList. It keeps isSet beside the value, because
    // restoring the value alone would leave a tunable marked as set. Positions from
    // TUN_LAST_NUMERIC on are not saved.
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

// Windows has no socketpair: both builds pair two loopback TCP sockets.
SocketPair::SocketPair()
{
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        ADD_FAILURE() << "WSAStartup failed";
        return;
    }
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    SOCKET ends[2] = {INVALID_SOCKET, INVALID_SOCKET};
    // The zeroed address asks for port 0, so bind picks a free port and getsockname writes it back
    // into address for connect to use. The backlog lets connect finish before accept is called, so
    // one thread can make both ends.
    if (listener != INVALID_SOCKET && bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        listen(listener, 1) == 0 && getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        ends[0] = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (ends[0] != INVALID_SOCKET &&
            connect(ends[0], reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            ends[1] = accept(listener, nullptr, nullptr);
    }
    if (listener != INVALID_SOCKET)
        closesocket(listener);
    if (ends[1] == INVALID_SOCKET) {
        ADD_FAILURE() << "no loopback socket pair: error " << WSAGetLastError();
        if (ends[0] != INVALID_SOCKET)
            closesocket(ends[0]);
        return;
    }
    fd[0] = static_cast<int>(ends[0]);
    fd[1] = static_cast<int>(ends[1]);
}

SocketPair::~SocketPair()
{
    for (int f : fd)
        if (f >= 0)
            closesocket(static_cast<SOCKET>(f));
    WSACleanup();
}

std::string Var(const std::string& name, const std::string& value)
{
    // Layout: name, NUL, four length bytes with the lowest first, value, NUL. Var("func", "ab")
    // gives "func", 00, 02 00 00 00, "ab", 00: 12 bytes.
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
    // The header is five bytes: the XOR of the length bytes, then the length with its lowest byte
    // first. A body of 300 bytes has the length bytes 2C 01 00 00, so the header starts with 2D.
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
    // One deadline covers the whole read: each poll gets only the time that is left, so a slow
    // trickle of bytes cannot extend it.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(testlib::kWaitSeconds);
    while (out.size() < n) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count());
        WSAPOLLFD p = {static_cast<SOCKET>(fd), POLLIN, 0};
        if (left <= 0 || WSAPoll(&p, 1, left) <= 0)
            break;
        char buf[65536];
        // It asks for no more than the missing bytes, so the start of a following message stays in
        // the socket for the next call.
        int got = recv(static_cast<SOCKET>(fd), buf, static_cast<int>(std::min(sizeof buf, n - out.size())), 0);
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
        int n = send(static_cast<SOCKET>(fd), bytes.data() + done, static_cast<int>(bytes.size() - done), 0);
        if (n <= 0) {
            ADD_FAILURE() << "write failed";
            return;
        }
        done += static_cast<size_t>(n);
    }
}

}  // namespace rpctest
