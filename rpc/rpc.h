// Rpc: one connection to a peer, seen as a dictionary. Reading a variable
// reads the message being dispatched; setting one adds it to the message
// being built; Invoke sends that message as a call. Dispatch receives
// messages and runs the handler of each one's "func" until a handler ends
// the dispatch. The first call of a connection is preceded by "protocol".
#pragma once

#include <cstdint>
#include <mutex>

#include "net/keepalive.h"
#include "rpc/rpcbuffer.h"
#include "rpc/rpctransport.h"
#include "support/base/error.h"
#include "support/base/strbufdict.h"

class KeepAlive;
class NetSslCredentials;
class RpcDispatcher;
class RpcService;

class Rpc : public StrDict {
public:
    explicit Rpc(RpcService* service);
    ~Rpc() override;
    Rpc(const Rpc&) = delete;
    Rpc& operator=(const Rpc&) = delete;

    // The dictionary view: reads see the message being dispatched, writes
    // build the next message.
    StrPtr* DoGetVar(const StrPtr& name) override { return message->GetVars()->DoGetVar(name); }
    void DoSetVar(const StrPtr& name, const StrPtr& value) override { sendBuffer->SetVar(name, value); }
    void DoRemoveVar(const StrPtr& name) override { message->GetVars()->DoRemoveVar(name); }
    int DoGetVarAt(int i, StrPtr& name, StrPtr& value) override
    {
        return message->GetVars()->DoGetVarAt(i, name, value);
    }
    void DoClear() override { sendBuffer->Clear(); }
    void DoClearAndFree() override { sendBuffer->ClearAndFree(); }
    int DoGetVarCount() override { return message->GetVars()->DoGetVarCount(); }

    virtual void Disconnect();
    virtual const StrPtr* GetAddress(int flags);
    virtual const StrPtr* GetPeerAddress(int flags);
    virtual void Invoke(const char* func);
    virtual void Dispatch();
    virtual StrBuf* MakeVar(const char* name);
    virtual int GetArgc() { return message->GetArgc(); }
    virtual const StrPtr* GetArgv() { return message->GetArgi(0); }
    virtual const StrPtr* GetArgi(int i) { return message->GetArgi(i); }
    // Sends one message; the bytes on the wire, or 0 when it was dropped.
    virtual int InvokeOne(const char* func);
    virtual int GetTcpInfo(StrBuf& out) { return transport ? transport->GetTcpInfo(out) : 0; }
    virtual int RpcType() { return 12; }
    virtual void SetupSocket()
    {
        if (transport)
            transport->SetupSocket();
    }

    // Adds a variable to the message being built whose value leaves
    // straight from the caller's memory, which must stay unchanged until
    // the message is sent (Invoke) or dropped (cleared).
    void LendVar(const char* name, const StrPtr& value) { sendBuffer->LendVar(StrView(name), value); }

    void Connect(Error* e);
    void DoHandshake(Error* e)
    {
        if (transport)
            transport->DoHandshake(e);
    }
    void SetProtocolDynamic(const char* name, const StrPtr& value) { runtimeProtocol.SetVar(name, value); }
    // The received message's variables, except "func" and "data", into the
    // message being built.
    void CopyVars() { sendBuffer->CopyVars(message->GetVars()); }
    void SendRelease() { Invoke("release2"); }
    // Runs the message being built as if it had been received.
    void MoveSendToReceive(Error* e);
    void GetPeerFingerprint(StrBuf& out)
    {
        if (transport)
            transport->GetPeerFingerprint(out);
    }
    NetSslCredentials* GetPeerCredentials() { return transport ? transport->GetPeerCredentials() : nullptr; }
    void SetBreak(KeepAlive* keepAlive);

    // The "flush2" acknowledgement: lowers the in-flight counts, never
    // below zero; an acknowledgement of nothing in flight is ignored.
    void FlushAck();
    void SetEndDispatch() { endDispatch = 1; }
    int GetServerLevel() const { return serverLevel; }
    void SetServerLevel(int level) { serverLevel = level; }
    RpcTransport* GetTransport() { return transport; }
    RpcService* GetService() { return service; }

    // The link runs over this process's own standard input and output, so
    // nothing else may write to standard output.
    bool LinkOnOwnStdio() const { return linkOnOwnStdio; }

    Error* GetSendError() { return &sendError; }
    Error* GetReceiveError() { return &receiveError; }
    Error* GetDispatchError() { return &dispatchError; }
    const Error& GetLastDispatchError() const { return lastDispatchError; }
    // Both directions still usable.
    bool IsOk() const { return transport && !sendError.Test() && !receiveError.Test(); }

    // The dispatch loops; the values are those the traces show.
    enum class Loop {
        UntilRelease = 0,  // reads until a handler ends the dispatch
        Pace = 1,          // a sender waiting for the peer to catch up
        FlushHard = 2,     // waits until everything sent is acknowledged
        Nested = 4,        // inside a handler; its handlers see nested
    };
    void DispatchKind(Loop kind, RpcDispatcher* dispatcher);
    void DispatchOne(RpcDispatcher* dispatcher, bool nested);
    void DispatchFunc(RpcDispatcher* dispatcher, const char* func, bool nested);
    // How many calls this connection has dispatched, so that state kept
    // across calls can tell whether another call came in between.
    uint64_t DispatchCount() const { return dispatchCount; }
    // A connection whose owner carries work on out of line with its calls
    // (replies held back until files are written) settles it before a call
    // that does not go on beside that work, and before the link is waited
    // on, so that the peer never waits for what is held back.
    virtual void SettleBeforeCall(const char* func) { (void)func; }
    virtual void SettleBeforeWait() {}
    // Whether input waits to be read: a read now would not wait for the peer.
    bool InputReady() { return transport && transport->InputReady(); }
    // The given variables, except "func" and "data", into the message being
    // built: CopyVars for variables kept from an earlier message.
    void CopyVarsFrom(StrDict* vars) { sendBuffer->CopyVars(vars); }

    // Flushes and shuts the link down before the process ends.
    static void InterruptCallback(void* rpc);

    // --- Server trust (rpctrust.cpp) ---
    // Leaves e clear when the TLS server's key is on file under the trust
    // file's pseudo-users, or its chain and subject validate; otherwise e
    // says why. Nothing to check on a connection without a peer key.
    void CheckServerTrust(Error* e, const StrPtr& trustFile);
    // --- end of server trust ---

    // Whether a dispatch ended early because an interrupt was pending (a
    // receive given up, or the dispatch ended after "client-Ack"); the
    // question clears it.
    bool TakeInterrupted()
    {
        const bool cut = interruptCut;
        interruptCut = false;
        return cut;
    }
    // A handler gave its work up for a pending interrupt.
    void NoteInterrupted() { interruptCut = true; }

    // Flow-control counters, for tests and traces.
    int SentInFlight() const { return sentInFlight; }
    int RecvInFlight() const { return recvInFlight; }

protected:
    const char* Prefix();

private:
    void BuildProtocol(RpcSendBuffer& out);
    void Send(RpcSendBuffer& body);
    void DelayNotice(const char* what);

    // What a receive polls while interrupts are blocked (a command that
    // defers them runs): a pending interrupt gives the wait up a moment
    // after the connection first sees it, however silent the peer;
    // otherwise the caller's KeepAlive decides.
    class PendingBreak : public KeepAlive {
    public:
        explicit PendingBreak(Rpc* rpc) : rpc(rpc) {}
        int IsAlive() override;
        int PollInterval() override;

        static constexpr int64_t kPendingGraceMs = 250;
        static constexpr int kPendingPollMs = 50;

    private:
        Rpc* rpc;
        int64_t seenAt = -1;  // when this connection first saw it pending
    };
    KeepAlive* ReceiveBreak();
    bool HasUnreadBytes();
    bool WantsReadAhead();

    int serverLevel = 0;
    int dispatchDepth = 0;
    uint64_t dispatchCount = 0;
    int endDispatch = 0;
    RpcService* service;
    RpcTransport* transport = nullptr;
    RpcSendBuffer* sendBuffer;
    RpcRecvBuffer* message;
    RpcRecvBuffer ownMessage;
    StrBufDict runtimeProtocol;
    int sentSinceFlush = 0;
    int sentInFlight = 0;
    int recvSinceFlush = 0;
    int recvInFlight = 0;
    int protocolSent = 0;
    Error sendError;
    Error receiveError;
    Error dispatchError;
    Error lastDispatchError;
    int lowmark;
    int himark;
    int himarkPeer;
    KeepAlive* breakKeepAlive = nullptr;
    PendingBreak pendingBreak{this};
    bool interruptCut = false;
    // Held while this connection's thread uses or replaces the transport;
    // the interrupt callback, on the console thread, only tries it.
    std::mutex linkLock;
    bool interruptRegistered = false;
    bool linkOnOwnStdio = false;
};
