/*
 * Gives the RPC tests plain descriptors to talk over: a TCP connection to a loopback port, or a
 * socket pair whose far end is a shell command's standard input and output. Failures are reported
 * as -1. A descriptor goes back through Close, and a spawned child through WaitChild. On Windows
 * only the loopback connection and Close do any work.
 */
#include "rpc/hostlink.h"

#ifdef _WIN32

#include "platform/win32/winsock.h"

namespace hostlink {

int ConnectLoopback(int port)
{
    // Winsock starts once per process, on the first call; a failed start is remembered and makes
    // later calls return -1 too.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started)
        return -1;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return -1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<u_short>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        closesocket(s);
        return -1;
    }
    return static_cast<int>(s);
}

int SpawnOverSocketPair(const std::string&, int*) { return -1; }

int WaitChild(int) { return -1; }

void Close(int fd)
{
    if (fd >= 0)
        closesocket(static_cast<SOCKET>(fd));
}

}  // namespace hostlink

#else

#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace hostlink {

int ConnectLoopback(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int SpawnOverSocketPair(const std::string& command, int* pid)
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on descriptors 0 and 1, while the original pair closes at exec.
    // The child thus holds no copy of our end and sees end of input when we close it.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    pid_t child = -1;
    int rc = posix_spawn(&child, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // Only a failed spawn is caught here; a command the shell cannot find shows up as exit status
    // 127 in WaitChild.
    if (rc != 0) {
        ::close(fds[0]);
        return -1;
    }
    *pid = child;
    return fds[0];
}

int WaitChild(int pid)
{
    int st = 0;
    if (::waitpid(pid, &st, 0) != pid)
        return -1;
    // "exit 3" gives 3, while a child killed by a signal gives -1.
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

void Close(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

}  // namespace hostlink

#endif  // _WIN32
