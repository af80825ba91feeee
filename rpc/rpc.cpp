#include "rpc/rpc.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "net/netendpoint.h"
#include "rpc/rpcservice.h"
#include "support/debug.h"
#include "support/errorlog.h"
#include "support/interrupt.h"
#include "support/tunables.h"
#include "support/msgs_net.h"

namespace {

const char* const RolePrefixes[] = {"",      "rmt: ",   "px: ",  "",    "bgd: ", "pxc: ", "rpl: ",
                                    "bs: ",  "bc: ",    "rauth: ", "sbx: ", "x3: ", "ukn: ", "dmrpc: "};

// Stands for the flush request itself in the in-flight counts.
const int FlushMessageCost = 60;

}  // namespace

Rpc::Rpc(RpcService* s)
    : service(s),
      sendBuffer(new RpcSendBuffer),
      message(&ownMessage),
      lowmark(Tunables::Get(TUN_RPC_LOWMARK)),
      himark(Tunables::Get(TUN_RPC_HIMARK)),
      himarkPeer(Tunables::Get(TUN_RPC_HIMARK))
{
}

Rpc::~Rpc()
{
    if (interruptRegistered)
        InterruptHandler::Remove(this);
    Disconnect();
    delete sendBuffer;
}

const char* Rpc::Prefix()
{
    int type = RpcType();
    return type >= 0 && type < static_cast<int>(sizeof RolePrefixes / sizeof *RolePrefixes) ? RolePrefixes[type] : "";
}

void Rpc::Connect(Error* e)
{
    if (transport) {
        e->Set(MsgNet::RpcReconnect);
        return;
    }
    sendBuffer->Clear();
    sentSinceFlush = sentInFlight = recvSinceFlush = recvInFlight = 0;
    dispatchDepth = 0;
    protocolSent = 0;
    receiveError.Clear();
    sendError.Clear();

    NetEndPoint* endpoint = service->GetEndpoint();
    NetTransport* raw = nullptr;
    if (endpoint && service->GetMode() == RpcService::Accept)
        raw = endpoint->Accept(breakKeepAlive, e);
    else if (endpoint && service->GetMode() == RpcService::Connect)
        raw = endpoint->Connect(e);
    else
        e->Set(MsgNet::RpcUnopened);
    if (e->Test() || !raw) {
        delete raw;
        receiveError = *e;
        sendError = *e;
        return;
    }
    transport = new RpcTransport(raw);
    if (breakKeepAlive)
        transport->SetBreak(breakKeepAlive);
    transport->ResizeBuffers(himark, himarkPeer);
    if (service->GetMode() == RpcService::Connect && !interruptRegistered) {
        InterruptHandler::Add(&Rpc::InterruptCallback, this);
        interruptRegistered = true;
    }
}

void Rpc::Disconnect()
{
    if (!transport)
        return;
    transport->Flush(&sendError, &sendError);
    transport->Close();
    delete transport;
    transport = nullptr;
}

const StrPtr* Rpc::GetAddress(int flags)
{
    return transport ? transport->GetAddress(flags) : nullptr;
}

const StrPtr* Rpc::GetPeerAddress(int flags)
{
    return transport ? transport->GetPeerAddress(flags) : nullptr;
}

void Rpc::SetBreak(KeepAlive* keepAlive)
{
    breakKeepAlive = keepAlive;
    if (transport)
        transport->SetBreak(keepAlive);
}

StrBuf* Rpc::MakeVar(const char* name)
{
    sendBuffer->StartVar(StrView(name));
    return sendBuffer->GetBuffer();
}

void Rpc::MoveSendToReceive(Error* e)
{
    StrBuf* body = sendBuffer->GetBody();
    message->Clear();
    message->GetBuffer()->Append(body);
    message->Parse(e);
    sendBuffer->Clear();
}

void Rpc::DelayNotice(const char* what)
{
    int delay = Tunables::Get(TUN_RPC_DELAY);
    if (!delay)
        return;
    DebugOutput::PrintPrefix();
    DebugOutput::Printf("Delaying RPC %s by %dms configured with 'rpc.delay'\n", what, delay);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
}

void Rpc::Send(RpcSendBuffer& body)
{
    DelayNotice("send");
    transport->SendMessage(&body, &receiveError, &sendError);
}

void Rpc::BuildProtocol(RpcSendBuffer& out)
{
    StrBuf* fixed = service->GetProtocolBuffer()->GetBody();
    out.GetBuffer()->Append(fixed);
    StrPtr name, value;
    for (int i = 0; runtimeProtocol.DoGetVarAt(i, name, value); ++i)
        out.SetVar(name, value);
    out.SetVarByName("sndbuf", StrDecimal(transport->GetSendBuffering()));
    out.SetVarByName("rcvbuf", StrDecimal(transport->GetRecvBuffering()));
    if (Tunables::Get(TUN_NET_AUTOTUNE))
        out.SetVarByName("autoTune", StrView("1"));
    out.SetVarByName("func", StrView("protocol"));
}

int Rpc::InvokeOne(const char* func)
{
    if (sendError.Test() || receiveError.Test() || !transport) {
        sendBuffer->Clear();
        return 0;
    }
    if (!protocolSent && std::strcmp(func, "protocol")) {
        RpcSendBuffer protocol;
        BuildProtocol(protocol);
        if (DebugLevel(DT_RPC) >= 2)
            DebugOutput::Printf("%sRpc invoking protocol\n", Prefix());
        Send(protocol);
    }
    protocolSent = 1;
    sendBuffer->SetVarByName("func", StrView(func));
    if (DebugLevel(DT_RPC) >= 2)
        DebugOutput::Printf("%sRpc invoking %s\n", Prefix(), func);
    Send(*sendBuffer);

    if (sendError.CheckId(MsgNet::RpcTooBig)) {
        // Tell the peer instead of sending what it could not take.
        ErrorLogger::Report(sendError);
        sendBuffer->Clear();
        StrBufDict packed;
        sendError.PackToDict(&packed);
        sendError.Clear();
        StrPtr name, value;
        for (int i = 0; packed.DoGetVarAt(i, name, value); ++i)
            sendBuffer->SetVar(name, value);
        sendBuffer->SetVarByName("func", StrView("client-Message"));
        Send(*sendBuffer);
    }
    if (sendError.Test())
        return 0;
    int bytes = sendBuffer->GetBuffer()->Length() + 5;
    sendBuffer->Clear();
    return bytes;
}

void Rpc::Invoke(const char* func)
{
    if (!recvInFlight) {
        InvokeOne(func);
        return;
    }
    int bytes = InvokeOne(func);
    sentSinceFlush += bytes;
    sentInFlight += bytes;
    DispatchKind(1, service->GetDispatcher());
}

void Rpc::Dispatch()
{
    DispatchKind(0, service->GetDispatcher());
}

void Rpc::FlushAck()
{
    if (StrPtr* fseq = GetVar("fseq"))
        sentInFlight -= static_cast<int>(fseq->Atoi64());
    if (StrPtr* rseq = GetVar("rseq"))
        recvInFlight -= static_cast<int>(rseq->Atoi64());
}

void Rpc::DispatchKind(int kind, RpcDispatcher* dispatcher)
{
    if (dispatchDepth >= 2)
        return;
    if (kind != 4)
        ++dispatchDepth;
    if (DebugLevel(DT_RPC) >= 5)
        DebugOutput::Printf("%s>>> Dispatch(%d%s) %d/%d %d/%d %d\n", Prefix(), dispatchDepth, kind == 4 ? "+" : "",
                            sentSinceFlush, sentInFlight, recvSinceFlush, recvInFlight, kind);

    int mark = recvInFlight ? himarkPeer : himark;
    int flushAbove = kind == 1 ? lowmark : 0;
    int waitAbove = kind == 2 ? 0 : mark;

    RpcRecvBuffer* saved = message;
    std::unique_ptr<RpcRecvBuffer> fresh;

    while (!endDispatch) {
        if (!transport || (receiveError.Test() && !transport->UnreadBytes()))
            break;
        if (sentSinceFlush > flushAbove && !sendError.Test()) {
            if (DebugLevel(DT_RPC) >= 5)
                DebugOutput::Printf("%sRpc flush %d bytes\n", Prefix(), sentSinceFlush);
            SetVar(StrView("himark"), kind == 1 ? mark : 0);
            if (kind == 2)
                SetVar("flushHard");
            sentInFlight += FlushMessageCost;
            sentSinceFlush += FlushMessageCost;
            if (sentSinceFlush)
                SetVar(StrView("fseq"), sentSinceFlush);
            if (recvSinceFlush)
                SetVar(StrView("rseq"), recvSinceFlush);
            sentSinceFlush = recvSinceFlush = 0;
            InvokeOne("flush1");
            continue;
        }
        bool read;
        switch (kind) {
        case 0:
            read = true;
            break;
        case 1:
            read = sentInFlight > waitAbove && transport->WantsReadAhead();
            break;
        case 2:
            read = sentInFlight != 0;
            break;
        default:
            read = !lastDispatchError.Test();
            break;
        }
        if (!read && !sendError.Test())
            break;
        if (!fresh)
            fresh = std::make_unique<RpcRecvBuffer>();
        message = fresh.get();
        DispatchOne(dispatcher, kind == 4);
        if (transport && Tunables::Get(TUN_NET_AUTOTUNE))
            transport->Compact();
        if (!read)
            break;  // the one more message read after a send failure
    }

    message = saved;
    if (DebugLevel(DT_RPC) >= 5)
        DebugOutput::Printf("%s<<< Dispatch(%d%s) %d/%d %d/%d %d\n", Prefix(), dispatchDepth, kind == 4 ? "+" : "",
                            sentSinceFlush, sentInFlight, recvSinceFlush, recvInFlight, kind);
    if (kind == 4) {
        endDispatch = 0;
    } else if (--dispatchDepth == 0) {
        endDispatch = 0;
    }
}

void Rpc::DispatchOne(RpcDispatcher* dispatcher, int nested)
{
    DelayNotice("receive");
    message->Clear();
    if (transport->ReceiveMessage(message, &receiveError, &sendError) <= 0) {
        if (!receiveError.Test())
            receiveError.Set(MsgNet::RpcPartnerExited);
        return;
    }
    Error parse;
    message->Parse(&parse);
    StrPtr* func = parse.Test() ? nullptr : GetVar("func", &parse);
    if (parse.Test()) {
        receiveError = parse;
        return;
    }
    if (DebugLevel(DT_RPC) >= 2)
        DebugOutput::Printf("%sRpc dispatch %s\n", Prefix(), func->Text());
    dispatchError.Clear();
    // The handler may rebuild the message; keep the name.
    StrBuf name(*func);
    DispatchFunc(dispatcher, name.Text(), nested);
}

void Rpc::DispatchFunc(RpcDispatcher* dispatcher, const char* func, int nested)
{
    const RpcServiceEntry* entry = dispatcher->Find(func);
    if (!entry)
        entry = dispatcher->Find("funcHandler");
    if (!entry) {
        dispatchError.Set(MsgNet::RpcUnregistered) << func;
    } else {
        entry->handler(this, &dispatchError);
        lastDispatchError = dispatchError;
        if (InterruptHandler::IsPending() && !std::strcmp(func, "client-Ack")) {
            endDispatch = 1;
            return;
        }
        if (!dispatchError.Test())
            return;
        if (dispatchError.IsFatal())
            dispatchError.Set(MsgNet::RpcOperationFailed) << entry->name;
    }
    if (nested)
        return;
    if (const RpcServiceEntry* handler = dispatcher->Find("errorHandler"))
        handler->handler(this, &dispatchError);
    else
        ErrorLogger::Report(dispatchError, 3);
}

void Rpc::InterruptCallback(void* p)
{
    Rpc* rpc = static_cast<Rpc*>(p);
    if (!rpc->transport)
        return;
    rpc->transport->Flush(&rpc->sendError, &rpc->sendError);
    rpc->transport->Shutdown();
}
