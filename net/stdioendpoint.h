// NetStdioEndPoint: the endpoint of "rsh" and "jsh" addresses. The rest of
// such an address is a command line: connecting starts it as a child and
// talks over its standard input and output; accepting uses this process's
// own standard streams, so that a server started by such a command serves
// the one connection it was started for.
#pragma once

#include <memory>

#include "net/netendpoint.h"

class ChildProcess;

class NetStdioEndPoint : public NetEndPoint {
public:
    NetStdioEndPoint(bool isJsh, Error* e);
    ~NetStdioEndPoint() override;
    NetStdioEndPoint(const NetStdioEndPoint&) = delete;
    NetStdioEndPoint& operator=(const NetStdioEndPoint&) = delete;

    const StrPtr* GetAddress(int flags) override;
    const StrPtr* GetHost() override;
    StrBuf GetPrintableHost() override { return StrBuf(); }
    bool IsAccepted() override { return listening; }
    void Listen(Error* e) override;
    int ListenCheck(Error*) override { return 0; }
    int CheckPort(const char*) override { return 0; }
    int Unlisten() override { return 0; }
    NetTransport* Connect(Error* e) override;
    NetTransport* Accept(KeepAlive* keepAlive, Error* e) override;
    int IsStdio() override { return 1; }

private:
    bool listening = false;
    bool isRsh;
    StrBuf addressText;
    std::unique_ptr<ChildProcess> child;
};
