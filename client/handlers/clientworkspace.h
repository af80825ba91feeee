// Helpers shared by the handlers that delete, move, re-permission and
// convert workspace files (clientdelete.cpp, clientmove.cpp, clientchmod.cpp,
// clientconvert.cpp).
#pragma once

#include "support/files/filesys.h"

struct ClientServices;
class Error;
class StrPtr;

namespace ClientWorkspace {

// A flag variable of the message: present, and for "noclobber" and "rmdir"
// not the value "false".
const StrPtr* Flag(ClientServices* client, const char* name);

// The entries of the directory a file object names: 0 when it is not a
// directory, -1 (with e set) when it cannot be listed.
int CountDirEntries(FileSys* dir, Error* e);
// The same for a path, through a plain binary file object.
int CountDirEntries(const StrPtr& path, Error* e);

// Leaves the mark of a failure under the handle's name, so that a later
// "client-Ack" with that handle declines.
void MarkHandleFailed(ClientServices* client, const StrPtr& handle, Error* e);

// Removes the folders that deleting or moving `path` left empty, upward
// from its folder (FileSys::RemoveEmptyParents through `file`). The walk
// stops below every root the client keeps: each folder of the permitted
// paths (TARNCLIENTPATH, or the init root), the init root, the temporary
// folder, `stopDir` when it is not empty, and the current directory with
// `stopAtCwd`; a folder that holds one of them, or that the permitted-path
// check refuses, is never removed.
void RemoveEmptyParents(ClientServices* client, FileSys* file, const StrPtr& path, const StrPtr& stopDir, bool stopAtCwd,
                        Error* e);

// "rw" is read-write; anything else read-only.
FilePermKind PermKindOf(const StrPtr& perms);

}  // namespace ClientWorkspace
