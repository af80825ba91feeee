// Catalog group 3: network connections and TLS.
#pragma once

#include "support/errorid.h"

namespace MsgNet {
inline constexpr ErrorId TcpAcceptFailed = {TARN_MSG(3, 0, 38, 3, 11), "TCP connection accept failed."};
inline constexpr ErrorId TcpConnectFailed = {TARN_MSG(3, 1, 38, 3, 12), "TCP connect to %host% failed."};
inline constexpr ErrorId TcpListenFailed = {TARN_MSG(3, 1, 38, 3, 14), "TCP listen on %service% failed."};
inline constexpr ErrorId TcpRecvFailed = {TARN_MSG(3, 0, 38, 3, 15), "TCP receive failed."};
inline constexpr ErrorId TcpSendFailed = {TARN_MSG(3, 0, 38, 3, 16), "TCP send failed."};
inline constexpr ErrorId TcpRecvInterrupted = {TARN_MSG(3, 0, 38, 3, 21), "TCP receive interrupted by client."};
inline constexpr ErrorId TcpPortOutOfRange = {TARN_MSG(3, 1, 38, 3, 22), "TCP port number %service% is out of range."};
inline constexpr ErrorId SslMismatchNoSsl = {TARN_MSG(3, 0, 38, 3, 31),
                                             "Failed client SSL connection setup, server not using SSL."};
inline constexpr ErrorId AddrLookupFailed = {TARN_MSG(3, 1, 38, 3, 37), "%errortext%"};
inline constexpr ErrorId TcpMaxWaitExceeded = {TARN_MSG(3, 2, 38, 3, 39),
                                               "TCP %operation% exceeded maximum configured duration of %seconds% seconds."};
inline constexpr ErrorId PortNotValid = {TARN_MSG(4, 1, 38, 3, 70), "TARNPORT for this server is not valid: %tarnport%."};
}  // namespace MsgNet

// RPC layer: framing, connection and dispatch.
namespace MsgNet {
inline constexpr ErrorId RpcNotPartner = {TARN_MSG(3, 0, 38, 3, 90), "RpcTransport: partner is not a Tarnwick client/server."};
inline constexpr ErrorId RpcPartialRead = {TARN_MSG(3, 0, 38, 3, 91), "RpcTransport: partial message read"};
inline constexpr ErrorId RpcTooBig = {TARN_MSG(4, 0, 38, 3, 92), "Rpc buffer too big to send!"};
inline constexpr ErrorId RpcReconnect = {TARN_MSG(4, 0, 38, 3, 93), "Can't connect an existing connection!"};
inline constexpr ErrorId RpcUnopened = {TARN_MSG(4, 0, 38, 3, 94), "Connection attempt on unopened rpc!"};
inline constexpr ErrorId RpcPartnerExited = {TARN_MSG(3, 0, 38, 3, 95), "Partner exited unexpectedly."};
inline constexpr ErrorId RpcUnregistered = {TARN_MSG(4, 1, 38, 3, 96), "Internal function '%function%' unregistered!"};
inline constexpr ErrorId RpcOperationFailed = {TARN_MSG(3, 1, 38, 3, 97), "Operation '%operation%' failed."};
}  // namespace MsgNet
