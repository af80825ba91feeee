// NetBuffer: a transport over another transport that buffers both
// directions and can compress each with a raw deflate stream. One call of
// the raw transport's SendOrReceive both drains output and takes in input,
// so output waits until enough has gathered or until input is needed.
#pragma once

#include "net/nettransport.h"
#include "rpc/netbytetrace.h"
#include "support/base/strbuf.h"

struct z_stream_s;

class NetBuffer : public NetTransport {
public:
    explicit NetBuffer(NetTransport* transport);
    ~NetBuffer() override;
    NetBuffer(const NetBuffer&) = delete;
    NetBuffer& operator=(const NetBuffer&) = delete;

    int IsAlive() override;
    void SetupSocket() override
    {
        if (transport)
            transport->SetupSocket();
    }
    void MoreSetupSocket() override {}
    int CheckSslMismatch(Error* e) override { return transport ? transport->CheckSslMismatch(e) : 0; }
    void SetMaxWait(int ms) override
    {
        if (transport)
            transport->SetMaxWait(ms);
    }
    void DoHandshake(Error* e) override
    {
        if (transport)
            transport->DoHandshake(e);
    }
    bool HasSocket() override { return transport->HasSocket(); }
    const StrPtr* GetAddress(int flags) override { return transport->GetAddress(flags); }
    const StrPtr* GetPeerAddress(int flags) override { return transport->GetPeerAddress(flags); }
    int GetPortNum() override { return transport->GetPortNum(); }
    bool IsSockIPv6() override { return transport->IsSockIPv6(); }
    bool IsAccepted() override { return transport && transport->IsAccepted(); }
    void Send(const char* data, int length, Error* e) override { SendBytes(data, length, e, e); }
    int Receive(char* buffer, int length, Error* e) override { return ReceiveBytes(buffer, length, e, e); }
    void Close() override { transport->Close(); }
    void SetBreak(KeepAlive* keepAlive) override { transport->SetBreak(keepAlive); }
    int GetSendBuffering() override { return transport->GetSendBuffering(); }
    int GetRecvBuffering() override { return transport->GetRecvBuffering(); }
    void Shutdown() override { transport->Shutdown(); }
    void GetEncryptionType(StrBuf& out) override { transport->GetEncryptionType(out); }
    void GetPeerFingerprint(StrBuf& out) override { transport->GetPeerFingerprint(out); }
    NetSslCredentials* GetPeerCredentials() override { return transport->GetPeerCredentials(); }
    int WantsReadAhead() override;
    bool InputReady() override { return UnreadBytes() > 0 || (transport && transport->InputReady()); }
    int GetTcpInfo(StrBuf& out) override { return transport->GetTcpInfo(out); }
    int GetFd() override { return transport ? transport->GetFd() : -1; }
    int Peek(int, char*, int) override { return -1; }

    void SendBytes(const char* data, int length, Error* re, Error* se);
    // The pieces in order, as SendBytes of each would send them. Without
    // compression, when one of them is large, they leave from where they
    // lie, after the pending output, in as few transport calls as the
    // transport allows; all of them have left when it returns.
    void SendPieces(const NetIoPiece* pieces, int count, Error* re, Error* se);
    int ReceiveBytes(char* data, int length, Error* re, Error* se);
    void Flush(Error* re, Error* se);
    void SendCompressing(Error* e);
    void RecvCompressing(Error* e);
    void ResizeBuffers(int recvSize, int sendSize);
    // Between messages: frees room for input where that is cheap, or grows
    // the receive buffer (with auto-tuning) when it runs low.
    void Compact() { CompactOrGrow(RecvCompaction::WhenCheap); }

    // Received bytes not yet handed out (without decompression).
    int UnreadBytes() const { return static_cast<int>(io.recvPtr - recvRead); }
    // Ends the receive side for good: unread input is dropped and every
    // later receive fails. For input that can no longer be trusted.
    void EndReceiving();

private:
    // One call of the raw transport; traces what moved.
    int Io(Error* re, Error* se);
    void ResetRecv();
    // How far a compaction of the receive buffer may go.
    enum class RecvCompaction {
        // The next transport call must be able to take input, or both ends
        // could wait to send, each with a full buffer the other must read.
        Needed,
        // Only when it moves no more bytes than it frees, so that a reader
        // far behind a busy sender does not move the buffer per message.
        WhenCheap,
    };

    // The smallest write that goes straight from the caller's memory.
    int SendLimit() const;
    // Pending output and the pieces, in one gather list until all is sent.
    void SendGathered(const NetIoPiece* pieces, int count, Error* re, Error* se);
    // Traces what one transport call sent from the gather list it was given.
    void TraceGathered(const NetIoPtrs& before);

    // Pending output to the buffer's start when it reached the end.
    void CompactSend();
    // Unread input to the buffer's start when it reached the end; false
    // when the reader had consumed nothing.
    bool CompactRecv(RecvCompaction how);
    void CompactOrGrow(RecvCompaction how);

    NetTransport* transport;
    char* recvRead;
    NetIoPtrs io;
    StrBuf sendBuffer;
    StrBuf recvBuffer;
    int deflatePending = 0;
    bool receiveEnded = false;
    z_stream_s* inflater = nullptr;
    z_stream_s* deflater = nullptr;
    NetByteTrace sendTrace;
    NetByteTrace recvTrace;
};
