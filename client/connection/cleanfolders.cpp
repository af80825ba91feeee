/*
 * Puts a given folder set on the client for one scope and brings back the previous one, so scopes
 * nest.
 */
#include "client/connection/cleanfolders.h"

#include "client/connection/clientservices.h"

CleanFolderScope::CleanFolderScope(ClientServices* client, CleanFolders* folders)
    : client(client), saved(client->GetCleanFolders())
{
    client->SetCleanFolders(folders);
}

CleanFolderScope::~CleanFolderScope() { client->SetCleanFolders(saved); }
