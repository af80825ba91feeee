// Operations built on the file objects: temporary names, lock files, whole
// file reading and writing, copying, comparing, content digests and the
// classification of a file by its status and a sample of its content.
#pragma once

#include <cstdint>

#include "support/filesys.h"

class Error;
class StrBuf;
class StrPtr;

// The object for the types of the compressed, buffered, Unicode, append and
// Apple classes (binary with bits 0xC00, 1, 12, 14, 15, 17, 0x201, 0x202);
// null for every other type. The factory calls it for those types.
FileSys* CreateTextOrAppleFile(FileSysType type);

// Gives `file` a temporary name, not yet taken, in the temporary directory
// (TEMP, else TMP, else ".").
void MakeTempInTempDir(FileSys* file);

// Makes a new temporary file, opened for writing and marked delete-on-close:
// beside `beside`, or in the temporary directory when it is null. The create
// is exclusive and retried under a new name when the name is taken.
void CreateTempFile(FileSys* file, const char* beside, Error* e);

// Creates and opens the lock file of the file's path (the path and ".lck");
// the caller holds the lock until it deletes the returned object. Null when
// the lock could not be taken (the reason is in e).
FileSys* CreateLockFile(FileSys* file, Error* e);

void ChmodOrCopy(FileSys* file, FilePermKind kind, Error* e);
void CopyTo(FileSys* file, FileSys* target, FilePermKind kind, Error* e);
void CopyRange(FileSys* file, int64_t from, int64_t count, FileSys* target, int64_t at, Error* e);
bool ContentDiffers(FileSys* file, FileSys* other, Error* e);
void ReadAll(FileSys* file, StrBuf* out, Error* e);
void WriteAll(FileSys* file, const StrPtr& text, Error* e);

// The FileSysType of the file named by the object's path.
FileSysType DetectType(FileSys* file, int scanSize);

bool IsRelativePath(const StrPtr& path);
// True when the file's path lies under one of the ';'-separated directories.
bool IsUnderPaths(FileSys* file, const StrPtr& list);
bool PathIsUnder(const char* path, const char* entry, int entryLength);
bool IsReadWritePerm(const char* text);
