// Catalog group 7: server command usage texts and results.
#pragma once

#include "support/errorid.h"

namespace MsgServer {
inline constexpr ErrorId AddressNoPort = {TARN_MSG(3, 1, 1, 7, 672),
                                          "This network address '%addr%' does not include a port name or number."};
}  // namespace MsgServer
