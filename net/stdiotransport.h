// NetStdioTransport: a NetTransport over a pair of descriptors — the pipes
// of a child process, or this process's own standard input and output.
#pragma once

#include "net/nettransport.h"
#include "support/base/strbuf.h"

class NetStdioTransport : public NetTransport {
public:
    NetStdioTransport(int readFd, int writeFd, bool accepted);
    ~NetStdioTransport() override;
    NetStdioTransport(const NetStdioTransport&) = delete;
    NetStdioTransport& operator=(const NetStdioTransport&) = delete;

    // The input can still be peeked: data waits, or its writer is still there.
    int IsAlive() override;
    const StrPtr* GetAddress(int flags) override;
    const StrPtr* GetPeerAddress(int flags) override;
    bool IsAccepted() override { return accepted; }
    void Send(const char* data, int length, Error* e) override;
    int Receive(char* buffer, int length, Error* e) override;
    void Close() override;
    void SetBreak(KeepAlive* k) override { keepAlive = k; }
    int GetSendBuffering() override { return 2048; }
    int GetRecvBuffering() override { return 2048; }
    int WantsReadAhead() override { return 1; }

private:
    // Waits until input (or its end) is there, polling the keep-alive;
    // false when the keep-alive gave up or the wait failed (e set).
    bool WaitForInput(Error* e);

    bool accepted;
    int readFd;
    int writeFd;
    KeepAlive* keepAlive = nullptr;
    StrBuf addressText;
};
