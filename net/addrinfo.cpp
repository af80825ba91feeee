/*
 * Runs the system resolver for one host and port and keeps the result list until the next Lookup,
 * Free or the destructor releases it. The hints stay set from one lookup to the next.
 */
#include "net/addrinfo.h"

#include "platform/win32/win32.h"
#include "support/base/error.h"
#include "support/env/errorlog.h"
#include "net/msgs_net.h"

NetTcpTransport::AddrInfo::AddrInfo(const StrPtr& host, const StrPtr& port) : host(host), port(port)
{
    hints.ai_socktype = SOCK_STREAM;
}

NetTcpTransport::AddrInfo::~AddrInfo() { Free(); }

void NetTcpTransport::AddrInfo::Free()
{
    if (result)
        freeaddrinfo(result);
    result = nullptr;
}

bool NetTcpTransport::AddrInfo::Lookup(Error* e)
{
    Free();
    // An empty host or port is passed as null, which getaddrinfo takes as not given.
    int r = getaddrinfo(host.Length() ? host.Text() : nullptr, port.Length() ? port.Text() : nullptr, &hints,
                        &result);
    // After a failure the pointer must not be relied on; null keeps a later Free from releasing
    // it.
    if (r)
        result = nullptr;
    lastError = r;
    WSASetLastError(lastError);
    if (!lastError)
        return true;
    StrBuf text;
    StrUtil::ErrorText(text, lastError);
    e->Set(MsgNet::AddrLookupFailed) << text;
    return false;
}
