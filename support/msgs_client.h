// Catalog group 8: client core.
#pragma once

#include "support/errorid.h"

// Chunk maps.
namespace MsgClient {
inline constexpr ErrorId ChunkMapFormat = {TARN_MSG(E_FATAL, 3, 0, 8, 750),
                                           "Chunk map format error: '%source%', '%file%', '%error%'"};
}  // namespace MsgClient
