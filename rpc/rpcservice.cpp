/*
 * Owns the dispatcher, the protocol buffer and, once SetEndpoint has run, the endpoint; the first
 * two live as long as the service.
 */
#include "rpc/rpcservice.h"

#include <cstring>

#include "net/netendpoint.h"
#include "net/stdioendpoint.h"

RpcService::RpcService() : dispatcher(new RpcDispatcher), protocolBuffer(new RpcSendBuffer)
{
    dispatcher->Add(RpcBaseServices);
}

RpcService::~RpcService()
{
    delete endpoint;
    delete dispatcher;
    delete protocolBuffer;
}

void RpcService::GetFingerprint(StrBuf& out)
{
    if (endpoint)
        endpoint->GetFingerprint(out);
}

const StrPtr* RpcService::GetAddress(int flags)
{
    return endpoint ? endpoint->GetAddress(flags) : nullptr;
}

void RpcService::SetEndpoint(const char* text, Error* e)
{
    // The old endpoint goes first, so pointers taken from GetEndpoint end here.
    delete endpoint;
    endpoint = NetEndPoint::Create(text, e);
    portText.Set(text);
}

void RpcService::SetProtocolV(const char* text)
{
    const char* eq = std::strchr(text, '=');
    if (!eq) {
        SetProtocol(text, StrPtr::Empty);
        return;
    }
    // Splits at the first "=", so "a=b=c" sets a to "b=c".
    StrBuf name;
    name.Set(text, static_cast<int>(eq - text));
    SetProtocol(name.Text(), StrView(eq + 1));
}
