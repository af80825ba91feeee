// RPC dispatch: what a peer sends on a connection, dispatched through the
// base services (compression, flow control, protocol, release) and a
// catch-all handler that reads every variable and answers. The first byte
// sizes the pieces the link hands out and turns auto-tuning on or off.
#include <string>

#include "fuzz/fuzzutil.h"
#include "fuzz/memorylink.h"
#include "rpc/rpc.h"
#include "rpc/rpcservice.h"
#include "support/base/error.h"
#include "support/base/tunables.h"

namespace {

std::string peerInput;
size_t peerChunk = 1;

// Reads everything and answers with a copy, as a command handler would.
void Answer(Rpc* rpc, Error*)
{
    StrPtr name, value;
    for (int i = 0; rpc->DoGetVarAt(i, name, value) && i < 16; ++i)
        if (name != "func")
            rpc->DoSetVar(name, value);
    for (int i = 0; i < rpc->GetArgc() && i < 16; ++i)
        rpc->DoSetVar(StrPtr::Empty, *rpc->GetArgi(i));
    rpc->Invoke("answer");
}

void Quiet(Rpc*, Error*) {}

const RpcServiceEntry Table[] = {
    {"funcHandler", Answer}, {"errorHandler", Quiet}, {"echo", Quiet}, {nullptr, nullptr},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool once = [] {
        fuzz::MemoryEndPoint::Serve(&peerInput, &peerChunk);
        Tunables::SetList("net.bufsize=4096,net.rcvbufsize=4096,net.rcvbufmaxsize=65536");
        return true;
    }();
    (void)once;
    uint8_t pick = fuzz::Take(data, size);
    peerChunk = 1 + (pick & 0x7F) * 4;
    Tunables::SetList(pick & 0x80 ? "net.autotune=1" : "net.autotune=0");
    peerInput.assign(reinterpret_cast<const char*>(data), size);

    RpcService service;
    service.AddTable(Table);
    Error e;
    service.SetEndpoint("memory:1666", &e);
    Rpc rpc(&service);
    rpc.Connect(&e);
    if (e.Test())
        __builtin_trap();
    rpc.Dispatch();
    rpc.Dispatch();  // a second loop after the first ended
    return 0;
}
