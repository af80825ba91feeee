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

// Apple files; text-only messages.
namespace MsgSupport {
inline constexpr ErrorId AppleBadHeader = {TARN_MSG(E_FAILED, 0, 0, 0, 0), "Bad AppleSingle/Double header."};
inline constexpr ErrorId AppleCorrupted = {TARN_MSG(E_FAILED, 0, 0, 0, 0), "AppleSingle/Double corrupted."};
inline constexpr ErrorId AppleNoHandler = {TARN_MSG(E_FATAL, 0, 0, 0, 0), "Missing AppleSingle/Double handler."};
inline constexpr ErrorId ApplePremature = {TARN_MSG(E_FAILED, 0, 0, 0, 0), "Premature end of AppleSingle/Double data."};
inline constexpr ErrorId AppleReadHeader = {TARN_MSG(E_FAILED, 0, 0, 0, 0), "Unable to read AppleDouble Header."};
inline constexpr ErrorId AppleReadData = {TARN_MSG(E_FAILED, 0, 0, 0, 0), "Unable to read AppleDouble Data."};
inline constexpr ErrorId AppleWriteHeader = {TARN_MSG(E_FAILED, 0, 0, 0, 0), "Unable to write AppleDouble Header."};
}  // namespace MsgSupport
