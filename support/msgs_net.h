// Catalog group 3: network connections and TLS.
#pragma once

#include "support/errorid.h"

namespace MsgNet {
inline constexpr ErrorId TcpAcceptFailed = {TARN_MSG(3, 0, 38, 3, 11), "TCP connection accept failed."};
// %host% is the one parameter, and the 1 after the severity counts it; the listen message has no
// host and names its %service% instead.
inline constexpr ErrorId TcpConnectFailed = {TARN_MSG(3, 1, 38, 3, 12), "TCP connect to %host% failed."};
inline constexpr ErrorId TcpListenFailed = {TARN_MSG(3, 1, 38, 3, 14), "TCP listen on %service% failed."};
inline constexpr ErrorId TcpRecvFailed = {TARN_MSG(3, 0, 38, 3, 15), "TCP receive failed."};
inline constexpr ErrorId TcpSendFailed = {TARN_MSG(3, 0, 38, 3, 16), "TCP send failed."};
inline constexpr ErrorId TcpRecvInterrupted = {TARN_MSG(3, 0, 38, 3, 21), "TCP receive interrupted by client."};
inline constexpr ErrorId TcpPortOutOfRange = {TARN_MSG(3, 1, 38, 3, 22), "TCP port number %service% is out of range."};
inline constexpr ErrorId SslMismatchNoSsl = {TARN_MSG(3, 0, 38, 3, 31),
                                             "Failed client SSL connection setup, server not using SSL."};
// The text is wholly the parameter, so the lookup's error must read as a complete message or the
// user sees a fragment.
inline constexpr ErrorId AddrLookupFailed = {TARN_MSG(3, 1, 38, 3, 37), "%errortext%"};
// %operation% follows "TCP" and %seconds% is a bare number: "receive" and 30 give "TCP receive
// exceeded maximum configured duration of 30 seconds."
inline constexpr ErrorId TcpMaxWaitExceeded = {TARN_MSG(3, 2, 38, 3, 39),
                                               "TCP %operation% exceeded maximum configured duration of %seconds% seconds."};
inline constexpr ErrorId PortNotValid = {TARN_MSG(4, 1, 38, 3, 70), "TARNPORT for this server is not valid: %tarnport%."};
}  // namespace MsgNet
