// Catalog group 1: the support library.
#pragma once

#include "support/errorid.h"

// Compressed files, buffered text and Unicode files, Apple files, file helpers.
namespace MsgSupport {
inline constexpr ErrorId Deflate = {TARN_MSG(E_FATAL, 0, 33, 1, 16), "Deflate failed!"};
inline constexpr ErrorId DeflateEnd = {TARN_MSG(E_FATAL, 0, 33, 1, 17), "DeflateEnd failed!"};
inline constexpr ErrorId DeflateInit = {TARN_MSG(E_FATAL, 0, 33, 1, 18), "DeflateInit failed!"};
inline constexpr ErrorId Inflate = {TARN_MSG(E_FATAL, 0, 33, 1, 19), "Inflate failed!"};
inline constexpr ErrorId InflateInit = {TARN_MSG(E_FATAL, 0, 33, 1, 20), "InflateInit failed!"};
inline constexpr ErrorId MagicHeader = {TARN_MSG(E_FATAL, 0, 33, 1, 21), "Gzip magic header wrong!"};
}  // namespace MsgSupport
