// Catalog group 7: server command usage texts and results.
#pragma once

#include "support/base/errorid.h"

namespace MsgServer {
inline constexpr ErrorId AddressNoPort = {TARN_MSG(3, 1, 1, 7, 672),
                                          "This network address '%addr%' does not include a port name or number."};
}  // namespace MsgServer

// Server messages that the client recognises by their id.
namespace MsgServer {
inline constexpr ErrorId UnknownCommand = {TARN_MSG(E_FAILED, 0, 1, 7, 1),
                                           "Unknown command.  Try '%'tarn help'%' for info."};
inline constexpr ErrorId DomainSaved = {TARN_MSG(E_INFO, 2, 0, 6, 226), "%domainType% %domainName% saved."};
}  // namespace MsgServer
