// Catalog group 0: operating-system and file-system failures.
#pragma once

#include "support/errorid.h"

namespace MsgOs {
inline constexpr ErrorId Sys = {TARN_MSG(3, 3, 33, 0, 1), "%operation%: %arg%: %errmsg%"};
inline constexpr ErrorId NetUnknown = {TARN_MSG(3, 3, 38, 0, 4), "%operation%: %arg%: unknown network error %errno%"};
inline constexpr ErrorId Sys2 = {TARN_MSG(3, 3, 33, 0, 9), "%operation2%: %arg2%: %errmsg2%"};
inline constexpr ErrorId Net = {TARN_MSG(3, 3, 38, 0, 26), "%operation%: %arg%: %errmsg%, %errstr%"};
}  // namespace MsgOs

// Per-command handles.
namespace MsgOs {
inline constexpr ErrorId TooManyHandles = {TARN_MSG(E_FATAL, 1, 33, 0, 5), "%handle%: too many handles!"};
inline constexpr ErrorId DeletedHandle = {TARN_MSG(E_FATAL, 1, 33, 0, 6), "%handle%: deleted handled!"};
inline constexpr ErrorId NoSuchHandle = {TARN_MSG(E_FATAL, 1, 33, 0, 7), "%handle%: no such handle!"};
}  // namespace MsgOs
