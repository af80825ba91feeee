#include "net/stdioendpoint.h"

#include "net/netutils.h"
#include "net/stdiotransport.h"
#include "support/env/childprocess.h"
#include "support/base/debug.h"
#include "support/base/error.h"
#include "support/base/interrupt.h"

namespace {

// Start flags: the child's standard error stays ours. The lowest bit, set
// for "rsh", means nothing to the runner: both prefixes behave the same.
const int JshStartFlags = 8;
const int RshStartFlags = 9;

}  // namespace

NetStdioEndPoint::NetStdioEndPoint(bool isJsh, Error* e) : isRsh(!isJsh)
{
    int r = NetUtils::InitWinsock();
    if (r) {
        StrBuf code;
        code << r;
        e->SetNetError("Network initialization failure", code.Text());
    }
}

NetStdioEndPoint::~NetStdioEndPoint()
{
    NetUtils::CleanupWinsock();
    // The child's destructor waits for it.
}

const StrPtr* NetStdioEndPoint::GetAddress(int)
{
    addressText.Set("unknown");
    return &addressText;
}

const StrPtr* NetStdioEndPoint::GetHost()
{
    return &StrPtr::Empty;
}

void NetStdioEndPoint::Listen(Error*)
{
    listening = true;
    // A Ctrl-C meant for the client must not end a server on its streams.
    InterruptHandler::Ignore();
}

NetTransport* NetStdioEndPoint::Connect(Error* e)
{
    const StrPtr& command = parser.Host();
    if (DebugLevel(DT_NET) >= 1)
        DebugOutput::Printf("NetStdioEndPoint: cmd='%s'\n", command.Text());
    // A second connect replaces the child; the earlier one is waited for.
    child = std::make_unique<ChildProcess>();
    int fds[2];
    child->StartWithPipes(command, isRsh ? RshStartFlags : JshStartFlags, fds, e);
    if (e->Test())
        return nullptr;
    return new NetStdioTransport(fds[0], fds[1], false);
}

NetTransport* NetStdioEndPoint::Accept(KeepAlive*, Error*)
{
    // The transport reads and writes the system handles themselves: no
    // text-mode translation stands between them and the link.
    return new NetStdioTransport(0, 1, true);
}
