#include "net/stdiotransport.h"

#include <chrono>
#include <thread>

#include "net/keepalive.h"
#include "platform/win32/process.h"
#include "support/base/debug.h"
#include "support/base/error.h"
#include "net/msgs_net.h"

namespace {

// The system handle of a run-time descriptor (it stays the descriptor's).
HANDLE HandleOf(int fd) { return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// The codes of a peek that mean the writer is gone, not that the peek failed.
bool IsEndOfPipe(DWORD code)
{
    return code == ERROR_BROKEN_PIPE || code == ERROR_PIPE_NOT_CONNECTED || code == ERROR_INVALID_HANDLE;
}

}  // namespace

NetStdioTransport::NetStdioTransport(int r, int w, bool a) : accepted(a), readFd(r), writeFd(w) {}

NetStdioTransport::~NetStdioTransport() { Close(); }

void NetStdioTransport::Close()
{
    if (readFd >= 0)
        _close(readFd);
    if (writeFd != readFd && writeFd >= 0)
        _close(writeFd);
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
    DWORD available = 0;
    return readFd >= 0 && PeekNamedPipe(HandleOf(readFd), nullptr, 0, nullptr, &available, nullptr);
}

void NetStdioTransport::Send(const char* data, int length, Error* e)
{
    if (DebugLevel(DT_NET) >= 4)
        DebugOutput::Printf("NetStdioTransport send %d bytes\n", length);
    DWORD written = 0;
    BOOL ok = WriteFile(HandleOf(writeFd), data, static_cast<DWORD>(length), &written, nullptr);
    if (ok && written == static_cast<DWORD>(length))
        return;
    // A short count is the reader going away.
    if (ok)
        SetLastError(ERROR_NO_DATA);
    e->SetSystemError("write", "socket stdio");
    e->Set(MsgNet::TcpSendFailed);
}

bool NetStdioTransport::WaitForInput(Error* e)
{
    int tries = keepAlive->PollInterval();
    if (tries < 1)
        tries = 500;
    HANDLE input = HandleOf(readFd);
    for (;;) {
        for (int i = 0; i < tries; ++i) {
            DWORD available = 0;
            if (!PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr)) {
                // The end of the input is for the read to report; any other
                // failure ends the wait.
                if (IsEndOfPipe(GetLastError()))
                    return true;
                e->SetSystemError("PeekNamedPipe", "stdio");
                return false;
            }
            if (available)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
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
    DWORD read = 0;
    if (!ReadFile(HandleOf(readFd), buffer, static_cast<DWORD>(length), &read, nullptr)) {
        // Every writer has closed its end: the end of the stream.
        if (GetLastError() != ERROR_BROKEN_PIPE) {
            e->SetSystemError("read", "socket stdio");
            e->Set(MsgNet::TcpRecvFailed);
            return -1;
        }
        read = 0;
    }
    if (DebugLevel(DT_NET) >= 4)
        DebugOutput::Printf("NetStdioTransport recv %d bytes\n", static_cast<int>(read));
    return static_cast<int>(read);
}
