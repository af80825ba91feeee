// RPC frames: a stream of framed messages read through the link, each body
// parsed. A body that parses is written again from its variables and must
// come out byte for byte the same.
#include <string>

#include "fuzz/fuzzutil.h"
#include "fuzz/memorylink.h"
#include "rpc/rpcbuffer.h"
#include "rpc/rpctransport.h"
#include "support/base/error.h"
#include "support/base/tunables.h"

namespace {

// The body again from what Parse found, in body order: the named
// variables and the arguments interleave as they came, so only bodies
// without arguments (or with nothing but) compare.
void CheckRoundTrip(RpcRecvBuffer& in)
{
    StrPtr name, value;
    if (in.GetArgc() && in.GetVars()->DoGetVarCount())
        return;
    RpcSendBuffer out;
    for (int i = 0; i < in.GetArgc(); ++i)
        out.SetVar(StrPtr::Empty, *in.GetArgi(i));
    for (int i = 0; in.GetVars()->DoGetVarAt(i, name, value); ++i)
        out.SetVar(name, value);
    const StrPtr body = out.GetBody();
    StrBuf* original = in.GetBuffer();
    if (body.Length() != original->Length() || std::memcmp(body.Text(), original->Text(), body.Length()))
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool small = (Tunables::SetList("net.bufsize=4096,net.rcvbufsize=4096"), true);
    (void)small;
    size_t chunk = 1 + fuzz::Take(data, size) * 8;
    RpcTransport link(new fuzz::MemoryLink(std::string(reinterpret_cast<const char*>(data), size), chunk));
    Error re, se;
    for (int i = 0; i < 64; ++i) {
        RpcRecvBuffer in;
        if (link.ReceiveMessage(&in, &re, &se) <= 0)
            break;
        Error e;
        in.Parse(&e);
        if (e.Test())
            break;
        CheckRoundTrip(in);
    }
    return 0;
}
