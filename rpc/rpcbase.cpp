// The base service table that every RpcService starts with.
#include <cstdio>

#include "rpc/rpc.h"
#include "rpc/rpcservice.h"

namespace {

void rpcCompress1(Rpc* rpc, Error* e)
{
    // The peer compresses from now on; our answer still goes out plain.
    RpcTransport* t = rpc->GetTransport();
    if (!t)
        return;
    // Receiving switches before the answer and sending after it, so "compress2" is the last plain
    // message, and the peer switches its own receiving on it.
    t->RecvCompressing(e);
    rpc->InvokeOne("compress2");
    t->SendCompressing(e);
}

void rpcCompress2(Rpc* rpc, Error* e)
{
    if (RpcTransport* t = rpc->GetTransport())
        t->RecvCompressing(e);
}

void rpcEcho(Rpc* rpc, Error*)
{
    StrPtr* arg = rpc->GetVar("arg");
    // When the link runs over standard output, text printed there would get into the message
    // stream.
    std::FILE* out = rpc->LinkOnOwnStdio() ? stderr : stdout;
    std::fprintf(out, "%s\n", arg ? arg->Text() : "");
    std::fflush(out);
}

void rpcFlush1(Rpc* rpc, Error*)
{
    // Sends the fseq and rseq of the request back unchanged for FlushAck to subtract.
    rpc->CopyVars();
    rpc->Invoke("flush2");
}

void rpcFlush2(Rpc* rpc, Error*)
{
    rpc->FlushAck();
}

void rpcProtocol(Rpc* rpc, Error*)
{
    StrPtr* level = rpc->GetVar("server2");
    // server2 wins over server; with neither, the level stays as it was.
    if (!level)
        level = rpc->GetVar("server");
    if (level)
        rpc->SetServerLevel(static_cast<int>(level->Atoi64()));
}

void rpcRelease(Rpc* rpc, Error*)
{
    rpc->SetEndDispatch();
}

}  // namespace

const RpcServiceEntry RpcBaseServices[] = {
    {"compress1", rpcCompress1}, {"compress2", rpcCompress2}, {"echo", rpcEcho},
    {"flush1", rpcFlush1},       {"flush2", rpcFlush2},       {"protocol", rpcProtocol},
    {"release", rpcRelease},     {"release2", rpcRelease},    {nullptr, nullptr},
};
