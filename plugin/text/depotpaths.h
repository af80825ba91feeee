// The texts of the server file browser: depot names, paths, file-type
// filters and typed file names.
#pragma once

#include "platform/win32/win32.h"

class StrBuf;

// "//depot/folder" gives "depot": the text after the first two characters
// up to the next "/".
void DepotOfPath(const WCHAR* path, StrBuf& name);

// "Depot name date local map 'desc'" gives "name": the text between the
// first and second blank; false when there is none.
bool DepotNameOfMessage(const WCHAR* message, StrBuf& name);

// The last "/" component of a path is cut off, never the "//" of a depot.
void CutLastComponent(StrBuf& path);

// Whether a depot path passes a file-type filter text such as "Photoshop
// files (*.PSD;*.PDD)": every "." starts a pattern up to ";", ")" or the end,
// matched against the file name's extension ignoring letter case; a name
// without an extension passes only the pattern "*".
bool FilterMatches(const WCHAR* filter, const WCHAR* depotPath);

// Whether a typed file name is one plain name: no wildcards ("*", "?",
// "...", "%%"), no revision ("#", "@") and no separator.
bool IsPlainFileName(const WCHAR* name);
