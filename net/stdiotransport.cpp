#include "net/stdiotransport.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "net/keepalive.h"
#include "platform/win32.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/msgs_net.h"

namespace {

// write() that reports a vanished reader as EPIPE instead of letting
// SIGPIPE end the process; the signal is held back for this thread only.
ssize_t WriteNoSignal(int fd, const char* data, size_t length)
{
    sigset_t pipeSet, old;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    bool wasPending = sigismember(&pending, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    ssize_t n;
    do
        n = write(fd, data, length);
    while (n < 0 && errno == EINTR);
    int err = errno;
    if (n < 0 && err == EPIPE && !wasPending) {
        timespec zero = {0, 0};
        while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = err;
    return n;
}

}  // namespace

NetStdioTransport::NetStdioTransport(int r, int w, bool a) : accepted(a), readFd(r), writeFd(w) {}

NetStdioTransport::~NetStdioTransport()
{
    Close();
}

void NetStdioTransport::Close()
{
    if (readFd >= 0)
        close(readFd);
    if (writeFd != readFd && writeFd >= 0)
        close(writeFd);
    readFd = writeFd = -1;
}

const StrPtr* NetStdioTransport::GetAddress(int)
{
    addressText.Set("unknown");
    return &addressText;
}

const StrPtr* NetStdioTransport::GetPeerAddress(int)
{
    addressText.Set("unknown");
    return &addressText;
}

int NetStdioTransport::IsAlive()
{
    if (readFd < 0)
        return 0;
    pollfd p = {readFd, POLLIN, 0};
    if (poll(&p, 1, 0) < 0 || p.revents & (POLLERR | POLLNVAL))
        return 0;
    if (!(p.revents & POLLHUP))
        return 1;
    // The writer is gone: alive only while its last bytes wait to be read.
    int available = 0;
    return ioctl(readFd, FIONREAD, &available) == 0 && available > 0;
}

void NetStdioTransport::Send(const char* data, int length, Error* e)
{
    if (DebugLevel(DT_NET) >= 4)
        DebugOutput::Printf("NetStdioTransport send %d bytes\n", length);
    ssize_t n = writeFd < 0 ? (errno = EBADF, -1) : WriteNoSignal(writeFd, data, static_cast<size_t>(length));
    if (n == length)
        return;
    platform::SetLastErrorFromErrno(n < 0 ? errno : EPIPE);
    e->SetSystemError("write", "socket stdio");
    e->Set(MsgNet::TcpSendFailed);
}

bool NetStdioTransport::WaitForInput(Error* e)
{
    int interval = keepAlive->PollInterval();
    if (interval < 1)
        interval = 500;
    for (;;) {
        pollfd p = {readFd, POLLIN, 0};
        int r = poll(&p, 1, interval);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            platform::SetLastErrorFromErrno(errno);
            e->SetSystemError("poll", "stdio");
            return false;
        }
        // Input, its end, or a broken descriptor: the read tells which.
        if (r > 0)
            return true;
        if (!keepAlive->IsAlive()) {
            e->Set(MsgNet::TcpRecvInterrupted);
            return false;
        }
    }
}

int NetStdioTransport::Receive(char* buffer, int length, Error* e)
{
    if (keepAlive && !WaitForInput(e))
        return 0;
    ssize_t n;
    do
        n = readFd < 0 ? (errno = EBADF, -1) : read(readFd, buffer, static_cast<size_t>(length));
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        platform::SetLastErrorFromErrno(errno);
        e->SetSystemError("read", "socket stdio");
        e->Set(MsgNet::TcpRecvFailed);
        return -1;
    }
    if (DebugLevel(DT_NET) >= 4)
        DebugOutput::Printf("NetStdioTransport recv %d bytes\n", static_cast<int>(n));
    return static_cast<int>(n);
}
