// Catalog records of the RPC layer (network subsystem, group 3) and the
// compression records of the support group that the link raises.
#pragma once

#include "support/errorid.h"

namespace MsgRpc {
// The last number differs in every record of this block, running from 90 to 97, while 38 and 3
// stay the same.
inline constexpr ErrorId NotPartner = {TARN_MSG(3, 0, 38, 3, 90), "RpcTransport: partner is not a Tarnwick client/server."};
inline constexpr ErrorId PartialRead = {TARN_MSG(3, 0, 38, 3, 91), "RpcTransport: partial message read"};
inline constexpr ErrorId TooBig = {TARN_MSG(4, 0, 38, 3, 92), "Rpc buffer too big to send!"};
inline constexpr ErrorId Reconn = {TARN_MSG(4, 0, 38, 3, 93), "Can't connect an existing connection!"};
inline constexpr ErrorId Unopened = {TARN_MSG(4, 0, 38, 3, 94), "Connection attempt on unopened rpc!"};
inline constexpr ErrorId Exited = {TARN_MSG(3, 0, 38, 3, 95), "Partner exited unexpectedly."};
// The second number matches the placeholders in the text: 1 here for %function%, 0 in the records
// without one. Changing the text's placeholders means changing it too.
inline constexpr ErrorId Unregistered = {TARN_MSG(4, 1, 38, 3, 96), "Internal function '%function%' unregistered!"};
inline constexpr ErrorId Operat = {TARN_MSG(3, 1, 38, 3, 97), "Operation '%operation%' failed."};

// These four take 33 and 1 where the records above take 38 and 3, and their last numbers skip 17.
inline constexpr ErrorId DeflateFailed = {TARN_MSG(4, 0, 33, 1, 16), "Deflate failed!"};
inline constexpr ErrorId DeflateInitFailed = {TARN_MSG(4, 0, 33, 1, 18), "DeflateInit failed!"};
inline constexpr ErrorId InflateFailed = {TARN_MSG(4, 0, 33, 1, 19), "Inflate failed!"};
inline constexpr ErrorId InflateInitFailed = {TARN_MSG(4, 0, 33, 1, 20), "InflateInit failed!"};
}  // namespace MsgRpc
