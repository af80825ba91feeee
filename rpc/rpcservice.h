// RpcService: what a connection is made from — the endpoint, the dispatch
// tables (the base table first) and the static protocol variables.
#pragma once

#include "rpc/rpcbuffer.h"
#include "rpc/rpcdispatcher.h"
#include "support/base/strbuf.h"

class Error;
class NetEndPoint;

// compress1/2, echo, flush1/2, protocol, release/release2.
extern const RpcServiceEntry RpcBaseServices[];

class RpcService {
public:
    enum Mode { Accept = 1, Connect = 2 };

    RpcService();
    virtual ~RpcService();
    RpcService(const RpcService&) = delete;
    RpcService& operator=(const RpcService&) = delete;

    virtual void GetFingerprint(StrBuf& out);
    virtual const StrPtr* GetAddress(int flags);

    void AddTable(const RpcServiceEntry* table) { dispatcher->Add(table); }
    void SetEndpoint(const char* portText, Error* e);
    void SetProtocol(const char* name, const StrPtr& value) { protocolBuffer->SetVarByName(name, value); }
    // "name=value"; the value is empty when there is no "=".
    void SetProtocolV(const char* text);

    void SetMode(int m) { mode = m; }
    int GetMode() const { return mode; }
    RpcDispatcher* GetDispatcher() { return dispatcher; }
    NetEndPoint* GetEndpoint() { return endpoint; }
    const StrPtr& GetPortText() const { return portText; }
    RpcSendBuffer* GetProtocolBuffer() { return protocolBuffer; }

private:
    int mode = Connect;
    RpcDispatcher* dispatcher;
    NetEndPoint* endpoint = nullptr;
    StrBuf portText;
    RpcSendBuffer* protocolBuffer;
};
