/*
 * Runs child programs with posix_spawn and talks to them over two pipes. Start fills pid, the pipe
 * ends and running; ReadLine gathers output in pending and hands it out by line. WaitForExit and
 * Stop both collect the child through Reap, which sets status, and then clear running, so later
 * calls just return the stored status. The destructor stops a child that is still running.
 */
#ifndef _WIN32

#include "testlib/hostprocess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace testlib {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

bool HostProgramsReachable() { return true; }

int RunHostShell(const std::string& command)
{
    std::vector<std::string> args = {"/bin/sh", "-c", command};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(), nullptr};
    pid_t child;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv, environ) != 0) {
        ADD_FAILURE() << "cannot run: " << command;
        return -1;
    }
    int st;
    // A signal can interrupt the wait without the child having ended, so only EINTR is retried.
    while (::waitpid(child, &st, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

HostProcess::~HostProcess()
{
    if (running)
        Stop(0);
}

bool HostProcess::Start(const std::vector<std::string>& argv, const std::string& errPath, const std::string&)
{
    int in[2], out[2];
    // Close-on-exec keeps these ends out of other children: one holding a copy of in[1] would keep
    // this child's input open after Stop closes it. The copies dup2 makes as 0 and 1 lose the flag
    // and survive the exec.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe failed";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // The spawn call wants writable char pointers, so they point into this copy, which must
    // outlive the call.
    std::vector<std::string> args = argv;
    std::vector<char*> cargv;
    for (auto& a : args)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    pid_t child;
    int rc = posix_spawnp(&child, cargv[0], &actions, nullptr, cargv.data(), environ);
    // The child's pipe ends are closed here as well: with out[1] still open in this process, read
    // would never see the end of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    toChild = in[1];
    fromChild = out[0];
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << argv[0];
        ::close(toChild);
        ::close(fromChild);
        toChild = fromChild = -1;
        return false;
    }
    pid = child;
    running = true;
    return true;
}

// Buffered lines come first, even past the deadline or after Stop. A read of "A\nB\nC" yields "A"
// now, "B" on the next call without touching the pipe, and keeps "C" until its newline arrives.
std::string HostProcess::ReadLine(int seconds)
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
        if (fromChild < 0 || left <= 0)
            return {};
        pollfd p = {fromChild, POLLIN, 0};
        // A timeout or an interrupted poll goes round again, where the recomputed time left
        // decides.
        if (::poll(&p, 1, int(left)) <= 0)
            continue;
        char buf[4096];
        ssize_t n = ::read(fromChild, buf, sizeof buf);
        if (n <= 0)
            return {};
        pending.append(buf, size_t(n));
    }
}

bool HostProcess::Reap(int ms)
{
    auto until = Clock::now() + std::chrono::milliseconds(ms);
    // waitpid has no timeout, so it is polled every 5 ms. The test at the end gives even ms = 0
    // one check.
    do {
        int st;
        if (::waitpid(pid, &st, WNOHANG) == pid) {
            // A child ended by SIGTERM (15) gives 143.
            status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (Clock::now() < until);
    return false;
}

int HostProcess::WaitForExit(int ms)
{
    if (!running)
        return status;
    if (!Reap(ms))
        return -1;
    running = false;
    ::close(toChild);
    ::close(fromChild);
    toChild = fromChild = -1;
    // Once the child is collected, the system may give its number to another process, so it must
    // not be signalled again.
    pid = -1;
    return status;
}

int HostProcess::Stop(int graceMs)
{
    if (!running)
        return status;
    running = false;
    ::close(toChild);
    // The child now sees the end of its input. Its output pipe stays open until it is gone, so
    // that late writes do not end it with SIGPIPE.
    toChild = -1;
    if (!Reap(graceMs)) {
        ::kill(pid, SIGTERM);
        // SIGKILL cannot be caught, so the wait after it needs no limit; its status is set by hand
        // to 137.
        if (!Reap(2000)) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            status = 128 + SIGKILL;
        }
    }
    ::close(fromChild);
    fromChild = -1;
    pid = -1;
    return status;
}

}  // namespace testlib

#endif  // !_WIN32
