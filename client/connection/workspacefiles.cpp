/*
 * Constructs and destroys WorkspaceFiles here, where the types its unique_ptr members own are
 * complete.
 */
#include "client/connection/workspacefiles.h"

#include "client/connection/cleanfolders.h"
#include "client/mapping/mapendnames.h"
#include "client/mapping/maptable.h"

WorkspaceFiles::WorkspaceFiles(Client& client) : client(client), receiveFolders(std::make_unique<CleanFolders>()) {}

WorkspaceFiles::~WorkspaceFiles() = default;
