// A transport over memory for the link and RPC targets: input is handed
// out at most `chunk` bytes per call, output is taken and counted; the end
// of the input is the end of the link. ServeFromMemory routes TCP
// connections to such a link.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "net/netendpoint.h"
#include "net/nettransport.h"

namespace fuzz {

class MemoryLink : public NetTransport {
public:
    MemoryLink(std::string input, size_t chunk) : input(std::move(input)), chunk(chunk ? chunk : 1) {}

    int IsAlive() override { return at < input.size(); }
    const StrPtr* GetAddress(int) override { return &StrPtr::Empty; }
    const StrPtr* GetPeerAddress(int) override { return &StrPtr::Empty; }
    bool IsAccepted() override { return false; }
    void Send(const char*, int length, Error*) override { sent += static_cast<size_t>(length); }
    int Receive(char* buffer, int length, Error*) override
    {
        size_t n = std::min({static_cast<size_t>(length), input.size() - at, chunk});
        std::memcpy(buffer, input.data() + at, n);
        at += n;
        return static_cast<int>(n);
    }
    void Close() override {}
    void SetBreak(KeepAlive*) override {}
    int GetSendBuffering() override { return 4096; }
    int GetRecvBuffering() override { return 4096; }
    int WantsReadAhead() override { return at < input.size(); }

    // Takes all output; hands out input only when the caller has room.
    int SendOrReceive(NetIoPtrs& io, Error*, Error*) override
    {
        size_t out = static_cast<size_t>(io.sendEnd - io.sendBegin);
        sent += out;
        io.sendBegin = io.sendEnd;
        size_t in = 0;
        if (io.recvPtr < io.recvEnd) {
            in = std::min({static_cast<size_t>(io.recvEnd - io.recvPtr), input.size() - at, chunk});
            std::memcpy(io.recvPtr, input.data() + at, in);
            at += in;
            io.recvPtr += in;
        }
        return out || in;
    }

    size_t sent = 0;

private:
    std::string input;
    size_t at = 0;
    size_t chunk;
};

// Every TCP connection made after this call reads *input, *chunk bytes at a
// time; both are read at each connection.
class MemoryEndPoint : public NetEndPoint {
public:
    static void Serve(const std::string* input, const size_t* chunk)
    {
        served = input;
        servedChunk = chunk;
        NetEndPoint::SetMaker(NEK_TCP, [](const NetPortParser&, Error*) -> NetEndPoint* {
            return new MemoryEndPoint;
        });
    }

    const StrPtr* GetAddress(int) override { return &StrPtr::Empty; }
    const StrPtr* GetHost() override { return &StrPtr::Empty; }
    bool IsAccepted() override { return false; }
    void Listen(Error*) override {}
    int ListenCheck(Error*) override { return 0; }
    int CheckPort(const char*) override { return 0; }
    int Unlisten() override { return 0; }
    NetTransport* Connect(Error*) override { return new MemoryLink(*served, *servedChunk); }
    NetTransport* Accept(KeepAlive*, Error* e) override { return Connect(e); }
    int IsStdio() override { return 0; }

private:
    static inline const std::string* served = nullptr;
    static inline const size_t* servedChunk = nullptr;
};

}  // namespace fuzz
