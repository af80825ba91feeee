// File types between server and client: the server's short type codes turned
// into FileSysType values, and the table that names a detected workspace
// file's type in the words a server of a given "xfiles" level understands;
// and a workspace file's time as a server gives it.
#pragma once

#include <cstdint>

#include "support/files/filesys.h"

class Error;
class StrPtr;

// Converts a server type code (one to three base-36 digits: base type, line
// ending, compression). Null or empty means text. A malformed code adds an
// E_FATAL error to e and still returns the best type it can; the caller
// decides whether that error counts.
FileSysType ParseServerFileType(const StrPtr* code, Error* e);

// A workspace file's time as the server gives it (seconds since 1970):
// false with e set when it lies outside what the file system can hold.
bool ServerFileTime(const StrPtr& value, const StrPtr& path, int64_t& seconds, Error* e);

class FileTypeTable {
public:
    // What a row does for a server below or at/above its minimum level.
    enum Action : int {
        kName = 0,        // the row's name, or "forceType"
        kAssumeBase = 1,  // the base name (or "forceType"), with a note
        kUseBase = 2,     // the base name, with a note
        kNameOrPacked = 3,  // "forceType", else the compressed or plain name
        kRefuse = 4,      // cannot be added
    };

    struct Row {
        FileSysType type;
        int minLevel;
        Action below;
        Action atOrAbove;
        const char* name;
        const char* baseName;
        const char* compressedName;
    };

    // The type name to send for a file detected as `detected`, or null when
    // it cannot be added. Notes (E_INFO, %file% first) go into notes.
    static const char* NameFor(FileSys* file, FileSysType detected, int xfiles, bool compressed, const StrPtr* type2,
                               const StrPtr* forceType, const StrPtr* type3, Error* notes);

    // The row for a type; an unknown type gets the first ("text").
    static const Row& RowFor(FileSysType type);

    static const Row rows[];
};
