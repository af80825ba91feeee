// One name lookup through the system resolver, for the TCP endpoint.
#pragma once

#include "net/tcptransport.h"
#include "platform/win32/winsock.h"
#include "support/base/strbuf.h"

class Error;

class NetTcpTransport::AddrInfo {
public:
    // host and port stay the caller's and must outlive the lookup.
    AddrInfo(const StrPtr& host, const StrPtr& port);
    ~AddrInfo();
    AddrInfo(const AddrInfo&) = delete;
    AddrInfo& operator=(const AddrInfo&) = delete;

    void SetFamily(int family) { hints.ai_family = family; }
    void SetFlags(int flags) { hints.ai_flags = flags; }
    int Flags() const { return hints.ai_flags; }
    int Family() const { return hints.ai_family; }
    bool Lookup(Error* e);
    void Free();

    const StrPtr& Host() const { return host; }
    const StrPtr& Port() const { return port; }
    const addrinfo* Result() const { return result; }
    int LastError() const { return lastError; }

private:
    addrinfo* result = nullptr;
    addrinfo hints{};
    StrPtr host;
    StrPtr port;
    int lastError = 0;
};
