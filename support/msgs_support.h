// Catalog group 1: the support library (dictionaries, format language,
// regular expressions and the other helpers of this folder).
#pragma once

#include "support/errorid.h"

namespace MsgSupport {
inline constexpr ErrorId ParamMissing = {TARN_MSG(4, 1, 33, 1, 9), "Required parameter '%arg%' not set!"};
inline constexpr ErrorId RegexError = {TARN_MSG(3, 1, 1, 1, 30), "Regular expression error: %text%"};
}  // namespace MsgSupport

// Compressed files, buffered text and Unicode files, Apple files and the file
// helpers. Messages without a catalog number carry only their text.
namespace MsgSupport {
// The six messages from here to MagicHeader are fatal and take no parameter, so they say which
// step failed but not on which file.
inline constexpr ErrorId Deflate = {TARN_MSG(E_FATAL, 0, 33, 1, 16), "Deflate failed!"};
inline constexpr ErrorId DeflateEnd = {TARN_MSG(E_FATAL, 0, 33, 1, 17), "DeflateEnd failed!"};
inline constexpr ErrorId DeflateInit = {TARN_MSG(E_FATAL, 0, 33, 1, 18), "DeflateInit failed!"};
inline constexpr ErrorId Inflate = {TARN_MSG(E_FATAL, 0, 33, 1, 19), "Inflate failed!"};
inline constexpr ErrorId InflateInit = {TARN_MSG(E_FATAL, 0, 33, 1, 20), "InflateInit failed!"};
inline constexpr ErrorId MagicHeader = {TARN_MSG(E_FATAL, 0, 33, 1, 21), "Gzip magic header wrong!"};
// Group and number are 0, as in AppleBadHeader, whose other numbers match too: the two differ only
// in their text.
inline constexpr ErrorId UnexpectedEof = {TARN_MSG(E_FAILED, 0, 0, 0, 0), "Unexpected end of file"};

inline constexpr ErrorId AppleBadHeader = {TARN_MSG(E_FAILED, 0, 0, 0, 0), "Bad AppleSingle/Double header."};
inline constexpr ErrorId AppleCorrupted = {TARN_MSG(E_FAILED, 0, 0, 0, 0), "AppleSingle/Double corrupted."};
// Fatal, unlike the other Apple messages, which report trouble with the data: here the missing
// piece is a handler.
inline constexpr ErrorId AppleNoHandler = {TARN_MSG(E_FATAL, 0, 0, 0, 0), "Missing AppleSingle/Double handler."};
inline constexpr ErrorId ApplePremature = {TARN_MSG(E_FAILED, 0, 0, 0, 0), "Premature end of AppleSingle/Double data."};
inline constexpr ErrorId AppleReadHeader = {TARN_MSG(E_FAILED, 0, 0, 0, 0), "Unable to read AppleDouble Header."};
inline constexpr ErrorId AppleReadData = {TARN_MSG(E_FAILED, 0, 0, 0, 0), "Unable to read AppleDouble Data."};
inline constexpr ErrorId AppleWriteHeader = {TARN_MSG(E_FAILED, 0, 0, 0, 0), "Unable to write AppleDouble Header."};

// A warning with two parameters: %arg% is the line number, which the text gives only as near, and
// %name% the file.
inline constexpr ErrorId TranslationFailed = {TARN_MSG(E_WARN, 2, 4, 1, 14), "Translation of file content failed near line %arg%[ file %name%]"};
inline constexpr ErrorId PartialChar = {TARN_MSG(E_INFO, 0, 4, 1, 13), "Partial character in translation"};
// Fatal, where LockUnrecoverable is a failure; this one has no system error to show, so %file% is
// its only parameter.
inline constexpr ErrorId LockTooManyTries = {TARN_MSG(E_FATAL, 1, 33, 1, 268), "Too many trys to get lock %file%."};
inline constexpr ErrorId LockUnrecoverable = {TARN_MSG(E_FAILED, 2, 33, 1, 366), "Unrecoverable lock error '%file%' (%errmsg%)."};
}  // namespace MsgSupport

// Character-set translation (transdict.cpp).
namespace MsgSupport {
// %arg% names the parameter and %value% is the text for which no translation was found.
inline constexpr ErrorId NoTranslation = {TARN_MSG(2, 2, 4, 1, 1),
                                          "No Translation for parameter '%arg%' value '%value%'!"};
}  // namespace MsgSupport

// Environment lookup, ticket and trust files (enviro.cpp, ticketfile.cpp).
namespace MsgSupport {
inline constexpr ErrorId HidesRegistry = {TARN_MSG(E_WARN, 1, 0, 1, 11),
                                          "Warning: environment variable hides registry definition of %name%."};
inline constexpr ErrorId UnknownVariable = {
    TARN_MSG(E_WARN, 1, 0, 1, 34),
    "Unrecognized variable name %varName%. Comment lines should contain '#' in column 1."};
// A warning, since the setting is ignored and the text says where to put it instead; the setting's
// name and its file together lead the user to the entry.
inline constexpr ErrorId ConfigTunableRefused = {
    TARN_MSG(E_WARN, 2, 0, 0, 0),
    "Setting %name% ignored in configuration file %file%: set it in the environment or the registry."};
// %field% is the kind of value and not the value itself, as "Cannot store this %field%" is worded.
inline constexpr ErrorId TicketFieldRefused = {
    TARN_MSG(E_FAILED, 2, 0, 0, 0),
    "Cannot store this %field% in %file%: it would not read back as one entry."};
}  // namespace MsgSupport
