// Catalog group 0: operating-system and file-system failures.
#pragma once

#include "support/base/errorid.h"

namespace MsgOs {
// Defines constant error entries for system calls, network calls, handles and file renames, each
// pairing a TARN_MSG code with a text whose %name% markers stand for arguments.
inline constexpr ErrorId Sys = {TARN_MSG(3, 3, 33, 0, 1), "%operation%: %arg%: %errmsg%"};
inline constexpr ErrorId NetUnknown = {TARN_MSG(3, 3, 38, 0, 4), "%operation%: %arg%: unknown network error %errno%"};
// The markers end in 2, so their names do not collide with those of Sys.
inline constexpr ErrorId Sys2 = {TARN_MSG(3, 3, 33, 0, 9), "%operation2%: %arg2%: %errmsg2%"};
inline constexpr ErrorId Net = {TARN_MSG(3, 3, 38, 0, 26), "%operation%: %arg%: %errmsg%, %errstr%"};
}  // namespace MsgOs

// Per-command handles.
namespace MsgOs {
// The three handle entries pass E_FATAL where the other entries here pass 3.
inline constexpr ErrorId TooManyHandles = {TARN_MSG(E_FATAL, 1, 33, 0, 5), "%handle%: too many handles!"};
inline constexpr ErrorId DeletedHandle = {TARN_MSG(E_FATAL, 1, 33, 0, 6), "%handle%: deleted handled!"};
inline constexpr ErrorId NoSuchHandle = {TARN_MSG(E_FATAL, 1, 33, 0, 7), "%handle%: no such handle!"};
}  // namespace MsgOs

// File objects: path length and the repairs of a rename.
namespace MsgOs {
// Both the actual length and the limit are arguments, so the text holds no fixed number.
inline constexpr ErrorId PathTooLong = {TARN_MSG(3, 3, 33, 0, 12),
    "Filename '%filename%' is length %actual% which exceeds the internal length limit of %maxlen%."};
// The first three rename entries take %file%, the last two %dir%; an argument must go to the
// matching name.
inline constexpr ErrorId RenameTempFailed = {TARN_MSG(3, 1, 33, 0, 40), "Rename of %file% to temporary name failed."};
inline constexpr ErrorId RenameMkDirFailed = {TARN_MSG(3, 1, 33, 0, 41), "Rename directory creation for %file% failed."};
inline constexpr ErrorId RenameRmDirFailed = {TARN_MSG(3, 1, 33, 0, 42), "Rename directory removal for %file% failed."};
inline constexpr ErrorId RenameDirSearchFailed = {TARN_MSG(3, 1, 33, 0, 43), "Rename directory search for %dir% failed."};
inline constexpr ErrorId RenameDirNotEmpty = {TARN_MSG(3, 1, 33, 0, 44), "Rename failed, directory %dir% not empty."};
}  // namespace MsgOs
