/*
 * Carries calls both ways over one transport. InvokeOne sends the message built in sendBuffer,
 * while DispatchKind loops over DispatchOne, which receives and parses a message, and
 * DispatchFunc, which runs the handler found for its "func". Nothing can be sent or received
 * before Connect has made the transport. The in-flight counts join both paths: a loop sends
 * "flush1", and the handler of the returning "flush2" calls FlushAck, which lowers them. linkLock
 * keeps the interrupt callback off a transport in use.
 */
#include "rpc/rpc.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "net/netendpoint.h"
#include "rpc/rpcservice.h"
#include "support/base/debug.h"
#include "support/env/errorlog.h"
#include "support/base/interrupt.h"
#include "support/base/tunables.h"
#include "net/msgs_net.h"

namespace {

int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Indexed by what RpcType() returns: the base class returns 12 and so traces with "ukn: ". The
// empty entries hold their places, since removing one would shift those after it.
const char* const RolePrefixes[] = {"",      "rmt: ",   "px: ",  "",    "bgd: ", "pxc: ", "rpl: ",
                                    "bs: ",  "bc: ",    "rauth: ", "sbx: ", "x3: ", "ukn: ", "dmrpc: "};

// Stands for the flush request itself in the in-flight counts.
const int FlushMessageCost = 60;

// What is still in flight after an acknowledgement of acked bytes. A peer
// cannot acknowledge more than is in flight: the count stops at zero, and
// an acknowledgement of nothing changes nothing.
int Acknowledged(int inFlight, const StrPtr* acked)
{
    if (!acked || inFlight <= 0)
        return inFlight;
    // Compared in 64 bits and narrowed only once it is below inFlight, so a huge number cannot
    // wrap. With 1000 in flight, an acknowledgement of 400 leaves 600 and one of 1500 leaves 0.
    int64_t n = acked->Atoi64();
    if (n <= 0)
        return inFlight;
    return n >= inFlight ? 0 : inFlight - static_cast<int>(n);
}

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
    // A connection can be made again after Disconnect, so the last one's state is dropped: an old
    // error would block sending, and a set protocolSent would leave out "protocol".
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
    {
        std::lock_guard<std::mutex> use(linkLock);
        transport = new RpcTransport(raw);
    }
    // Accepting on a standard-stream endpoint serves this process's own
    // standard input and output.
    linkOnOwnStdio = service->GetMode() == RpcService::Accept && endpoint->IsStdio();
    if (linkOnOwnStdio) {
        std::fflush(stdout);
        DebugOutput::SetStandardOutputTaken(true);
    }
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
    {
        // The transport is closed and its pointer cleared under one lock, so the interrupt
        // callback finds either a whole transport or none.
        std::lock_guard<std::mutex> use(linkLock);
        transport->Flush(&sendError, &sendError);
        transport->Close();
        delete transport;
        transport = nullptr;
    }
    if (linkOnOwnStdio) {
        linkOnOwnStdio = false;
        DebugOutput::SetStandardOutputTaken(false);
    }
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
    // The value stays open until the next variable is started or the message is finished. The
    // returned buffer also holds the variables before it, so callers must only append.
    sendBuffer->StartVar(StrView(name));
    return sendBuffer->GetBuffer();
}

void Rpc::MoveSendToReceive(Error* e)
{
    const StrPtr body = sendBuffer->GetBody();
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
    std::lock_guard<std::mutex> use(linkLock);
    transport->SendMessage(&body, &receiveError, &sendError);
}

// The service's ready-made body is appended as raw bytes, which works because it has the same
// layout. The connection's own variables and the transport's buffer sizes follow. Needs a
// transport.
void Rpc::BuildProtocol(RpcSendBuffer& out)
{
    const StrPtr fixed = service->GetProtocolBuffer()->GetBody();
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
    // A caller that invokes "protocol" itself gets no second one in front. This one has its own
    // buffer because sendBuffer already holds the caller's variables.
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
        // The error is packed before it is cleared, and it must be cleared or the test after the
        // resend would still see it. The size returned is then that of the replacement.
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
    int bytes = static_cast<int>(sendBuffer->FrameLength());
    sendBuffer->Clear();
    return bytes;
}

void Rpc::Invoke(const char* func)
{
    // While recvInFlight is zero the message is sent without being counted. Otherwise its bytes
    // enter both counts and the Pace loop may flush or read, so handlers can run before Invoke
    // returns.
    if (!recvInFlight) {
        InvokeOne(func);
        return;
    }
    int bytes = InvokeOne(func);
    sentSinceFlush += bytes;
    sentInFlight += bytes;
    DispatchKind(Loop::Pace, service->GetDispatcher());
}

void Rpc::Dispatch()
{
    DispatchKind(Loop::UntilRelease, service->GetDispatcher());
}

void Rpc::FlushAck()
{
    // The peer sends back the fseq and rseq of a "flush1". If 940 bytes were counted since the
    // last flush, fseq was 940 + 60 = 1000, and its return takes 1000 off sentInFlight.
    sentInFlight = Acknowledged(sentInFlight, GetVar("fseq"));
    recvInFlight = Acknowledged(recvInFlight, GetVar("rseq"));
}

void Rpc::DispatchKind(Loop kind, RpcDispatcher* dispatcher)
{
    // A handler that calls Invoke may start one loop inside the running one; a third level returns
    // at once, which bounds the recursion. Nested loops do not add to the depth.
    if (dispatchDepth >= 2)
        return;
    bool nested = kind == Loop::Nested;
    if (!nested)
        ++dispatchDepth;
    if (DebugLevel(DT_RPC) >= 5)
        DebugOutput::Printf("%s>>> Dispatch(%d%s) %d/%d %d/%d %d\n", Prefix(), dispatchDepth, nested ? "+" : "",
                            sentSinceFlush, sentInFlight, recvSinceFlush, recvInFlight, static_cast<int>(kind));

    int mark = recvInFlight ? himarkPeer : himark;
    int flushAbove = kind == Loop::Pace ? lowmark : 0;
    int waitAbove = kind == Loop::FlushHard ? 0 : mark;

    // A handler may start this loop while it still needs its own message. The loop therefore
    // receives into a separate buffer and puts the pointer back at the end.
    RpcRecvBuffer* saved = message;
    std::unique_ptr<RpcRecvBuffer> fresh;

    while (!endDispatch) {
        // Tested on each turn because a handler may disconnect. After a receive error, messages
        // that have already arrived are still dispatched.
        if (!transport || (receiveError.Test() && !HasUnreadBytes()))
            break;
        if (sentSinceFlush > flushAbove && !sendError.Test()) {
            if (DebugLevel(DT_RPC) >= 5)
                DebugOutput::Printf("%sRpc flush %d bytes\n", Prefix(), sentSinceFlush);
            SetVar(StrView("himark"), kind == Loop::Pace ? mark : 0);
            if (kind == Loop::FlushHard)
                SetVar("flushHard");
            // The request is counted before fseq is set, so that its acknowledgement takes off
            // exactly what was added. Zeroing the counts since the last flush keeps the next turn
            // from flushing again.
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
        bool read = false;
        switch (kind) {
        case Loop::UntilRelease:
            read = true;
            break;
        case Loop::Pace:
            read = sentInFlight > waitAbove && WantsReadAhead();
            break;
        case Loop::FlushHard:
            read = sentInFlight != 0;
            break;
        case Loop::Nested:
            read = !lastDispatchError.Test();
            break;
        }
        if (!read && !sendError.Test())
            break;
        if (!fresh)
            fresh = std::make_unique<RpcRecvBuffer>();
        message = fresh.get();
        DispatchOne(dispatcher, nested);
        if (transport && Tunables::Get(TUN_NET_AUTOTUNE)) {
            std::lock_guard<std::mutex> use(linkLock);
            transport->Compact();
        }
        if (!read)
            break;  // the one more message read after a send failure
    }

    message = saved;
    if (DebugLevel(DT_RPC) >= 5)
        DebugOutput::Printf("%s<<< Dispatch(%d%s) %d/%d %d/%d %d\n", Prefix(), dispatchDepth, nested ? "+" : "",
                            sentSinceFlush, sentInFlight, recvSinceFlush, recvInFlight, static_cast<int>(kind));
    // endDispatch stays set when an inner loop ends, so a release handled there also ends the loop
    // around it; the outermost one clears it. A Nested loop clears it at once, and the outer loop
    // goes on.
    if (nested) {
        endDispatch = 0;
    } else if (--dispatchDepth == 0) {
        endDispatch = 0;
    }
}

void Rpc::DispatchOne(RpcDispatcher* dispatcher, bool nested)
{
    DelayNotice("receive");
    // Runs without linkLock, because settling may send, and Send takes that lock, which a thread
    // cannot take twice.
    SettleBeforeWait();
    message->Clear();
    int received = 0;
    {
        std::lock_guard<std::mutex> use(linkLock);
        // Chosen anew for each receive, since interrupts may have been blocked or unblocked in
        // between. The lock is held through the wait, so the interrupt callback leaves a waiting
        // transport alone.
        transport->SetBreak(ReceiveBreak());
        received = transport->ReceiveMessage(message, &receiveError, &sendError);
    }
    if (received <= 0) {
        // An end of the stream without an error is recorded as one, or the loops would go on
        // reading.
        if (!receiveError.Test())
            receiveError.Set(MsgNet::RpcPartnerExited);
        return;
    }
    Error parse;
    message->Parse(&parse);
    StrPtr* func = parse.Test() ? nullptr : GetVar("func", &parse);
    if (parse.Test()) {
        // A malformed message ends the link: what follows it cannot be
        // trusted to be framed, so no handler runs after it.
        receiveError = parse;
        std::lock_guard<std::mutex> use(linkLock);
        transport->EndReceiving();
        return;
    }
    if (DebugLevel(DT_RPC) >= 2)
        DebugOutput::Printf("%sRpc dispatch %s\n", Prefix(), func->Text());
    dispatchError.Clear();
    // The handler may rebuild the message; keep the name.
    StrBuf name(*func);
    DispatchFunc(dispatcher, name.Text(), nested);
}

void Rpc::DispatchFunc(RpcDispatcher* dispatcher, const char* func, bool nested)
{
    ++dispatchCount;
    SettleBeforeCall(func);
    const RpcServiceEntry* entry = dispatcher->Find(func);
    if (!entry)
        entry = dispatcher->Find("funcHandler");
    if (!entry) {
        dispatchError.Set(MsgNet::RpcUnregistered) << func;
    } else {
        entry->handler(this, &dispatchError);
        lastDispatchError = dispatchError;
        // With an interrupt pending, "client-Ack" ends the dispatch even if its handler failed,
        // and no error handler runs.
        if (InterruptHandler::IsPending() && !std::strcmp(func, "client-Ack")) {
            endDispatch = 1;
            interruptCut = true;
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
    // A transport in use is left to the end of the process, which closes it:
    // flushing it here would write beside its own thread.
    std::unique_lock<std::mutex> use(rpc->linkLock, std::try_to_lock);
    if (!use.owns_lock() || !rpc->transport)
        return;
    // The transport is shut down but not deleted, and the pointer stays, so that Disconnect can
    // still free it.
    rpc->transport->Flush(&rpc->sendError, &rpc->sendError);
    rpc->transport->Shutdown();
}

bool Rpc::HasUnreadBytes()
{
    std::lock_guard<std::mutex> use(linkLock);
    return transport->UnreadBytes();
}

bool Rpc::WantsReadAhead()
{
    std::lock_guard<std::mutex> use(linkLock);
    return transport->WantsReadAhead();
}

KeepAlive* Rpc::ReceiveBreak()
{
    return InterruptHandler::BlockCount() ? &pendingBreak : breakKeepAlive;
}

// seenAt outlives a single receive, so a peer that keeps sending does not restart the 250 ms. An
// interrupt first seen at 1000 ends the wait at the first poll from 1250 on; a poll that finds
// none pending forgets the time.
int Rpc::PendingBreak::IsAlive()
{
    // A peer that goes on gets a moment to reach the "client-Ack" that ends
    // the command in order; a silent one does not hold the command longer.
    if (!InterruptHandler::IsPending()) {
        seenAt = -1;
    } else {
        const int64_t now = NowMs();
        if (seenAt < 0)
            seenAt = now;
        if (now - seenAt >= kPendingGraceMs) {
            rpc->interruptCut = true;
            return 0;
        }
    }
    return rpc->breakKeepAlive ? rpc->breakKeepAlive->IsAlive() : 1;
}

int Rpc::PendingBreak::PollInterval()
{
    if (InterruptHandler::IsPending())
        return kPendingPollMs;
    return rpc->breakKeepAlive ? rpc->breakKeepAlive->PollInterval() : KeepAlive::PollInterval();
}
