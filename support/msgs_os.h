// Catalog group 0: operating-system and file-system failures.
#pragma once

#include "support/errorid.h"

namespace MsgOs {
inline constexpr ErrorId Sys = {TARN_MSG(3, 3, 33, 0, 1), "%operation%: %arg%: %errmsg%"};
// Shows the bare error number, for an error without a text.
inline constexpr ErrorId NetUnknown = {TARN_MSG(3, 3, 38, 0, 4), "%operation%: %arg%: unknown network error %errno%"};
// Same shape as Sys with parameters named apart, so values for the two can be told apart by name.
inline constexpr ErrorId Sys2 = {TARN_MSG(3, 3, 33, 0, 9), "%operation2%: %arg2%: %errmsg2%"};
inline constexpr ErrorId Net = {TARN_MSG(3, 3, 38, 0, 26), "%operation%: %arg%: %errmsg%, %errstr%"};
}  // namespace MsgOs
