#include "testlib/httpserver.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace testlib {

namespace {

std::string ScriptPath()
{
    const char* src = std::getenv("TARN_SOURCE_DIR");
    return std::string(src && *src ? src : ".") + "/tests/testlib/httpd.py";
}

// One line from fd within the deadline (python starts slowly on a loaded machine).
std::string ReadLine(int fd, int seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::string line;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return {};
        pollfd p = {fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0)
            continue;
        char c;
        if (::read(fd, &c, 1) != 1)
            return {};
        if (c == '\n')
            return line;
        line += c;
    }
}

}  // namespace

HttpServer::HttpServer(bool tls)
{
    std::vector<std::string> argv = {"python3", ScriptPath()};
    if (tls)
        argv.insert(argv.end(), {"--tls-dir", dir.Host()});
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe failed";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::vector<char*> cargv;
    for (auto& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    pid_t child = -1;
    const int rc = posix_spawnp(&child, cargv[0], &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        ADD_FAILURE() << "cannot start " << ScriptPath();
        return;
    }
    pid = child;
    const std::string line = ReadLine(fds[0], kWaitSeconds);
    ::close(fds[0]);
    if (line.rfind("READY ", 0) != 0) {
        ADD_FAILURE() << "the HTTP test server did not start: '" << line << "'";
        return;
    }
    port = std::atoi(line.c_str() + 6);
    base = std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port);
}

HttpServer::~HttpServer()
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

}  // namespace testlib
