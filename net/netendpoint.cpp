/*
 * Turns an address into an endpoint. Create parses the text, picks TCP, SSL or stdio from the
 * effective prefix and calls the function in that family's slot. SetMaker swaps a slot, and an
 * empty slot makes Create set an error and return null.
 */
#include "net/netendpoint.h"

#include <atomic>

#include "net/netutils.h"
#include "net/sslendpoint.h"
#include "net/stdioendpoint.h"
#include "net/tcpendpoint.h"
#include "support/base/error.h"
#include "net/msgs_net.h"

namespace {

NetEndPoint* MakeTcpEndPoint(const NetPortParser&, Error* e) { return new NetTcpEndPoint(e); }

NetEndPoint* MakeSslEndPoint(const NetPortParser&, Error* e) { return new NetSslEndPoint(e); }

NetEndPoint* MakeStdioEndPoint(const NetPortParser& address, Error* e)
{
    return new NetStdioEndPoint(address.IsJsh(), e);
}

// The order must match NetEndPointKind, whose values index the array. The slots are atomic, so one
// can be swapped while another thread runs Create.
std::atomic<NetEndPointMaker> makers[NEK_LAST] = {&MakeTcpEndPoint, &MakeSslEndPoint, &MakeStdioEndPoint};

}  // namespace

NetEndPoint::~NetEndPoint() = default;

StrBuf NetEndPoint::GetPrintableHost()
{
    const StrPtr* host = GetHost();
    return host ? StrBuf(*host) : StrBuf();
}

NetEndPointMaker NetEndPoint::SetMaker(NetEndPointKind kind, NetEndPointMaker maker)
{
    return makers[kind].exchange(maker);
}

NetEndPoint* NetEndPoint::Create(const char* address, Error* e)
{
    NetPortParser parsed(address);
    NetEndPointKind kind = NEK_TCP;
    if (parsed.IsRsh() || parsed.IsJsh())
        kind = NEK_STDIO;
    else if (parsed.IsSsl())
        kind = NEK_SSL;

    NetEndPointMaker make = makers[kind].load();
    if (!make) {
        // No family of this build serves the address: refuse it rather than
        // fall back to a plain connection.
        e->Set(MsgNet::PortNotValid) << parsed.Text();
        return nullptr;
    }
    NetEndPoint* endPoint = make(parsed, e);
    // The parser is copied in only after construction, so an endpoint's constructor must use its
    // address argument instead.
    endPoint->parser.Assign(parsed);
    return endPoint;
}
