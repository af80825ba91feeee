// Operations built on the file objects: temporary names, lock files, whole
// file reading and writing, copying, comparing, content digests and the
// classification of a file by its status and a sample of its content.
#pragma once

#include <cstdint>

#include "support/files/filesys.h"

class Error;
class StrBuf;
class StrPtr;

bool IsRelativePath(const StrPtr& path);
bool PathIsUnder(const char* path, const char* entry, int entryLength);
// The same for the entry the path names itself: the links of its folders are
// resolved, a link in its last component is not (a link inside a folder lies
// there, wherever it leads).
bool EntryIsUnder(const char* path, const char* entry, int entryLength);
bool IsReadWritePerm(const char* text);
