// WorkspaceFiles: the file objects a connection makes for the paths its
// server names, and the checks that keep the server's writes where the user
// permits them: the client path, links leading out of the workspace, the
// client's own control files (the system-ignore list). It keeps the
// clean-folder sets that spare those checks a second look while a run of
// calls follows each other. The Client owns one; handlers reach it through
// ClientServices::workspace.
//
// Its bodies that read the connection's settings and user are in
// clientfileopen.cpp and clientsysignore.cpp.
#pragma once

#include <cstdint>
#include <memory>

#include "support/files/filesys.h"

class CleanFolders;
class Client;
class Error;
class MapEndNames;
class MapTable;
class StrPtr;

class WorkspaceFiles {
public:
    explicit WorkspaceFiles(Client& client);
    ~WorkspaceFiles();
    WorkspaceFiles(const WorkspaceFiles&) = delete;
    WorkspaceFiles& operator=(const WorkspaceFiles&) = delete;

    // The file object for the message's "path" of the message's "type"; null
    // after reporting why (a bad type code counts from server level 54 on).
    FileSys* OpenClientFile(Error* e);
    // The same for a path and type code the handler has read (a null code
    // means text). With entryItself the permitted paths judge the entry the
    // path names (a link removed, moved or replaced itself), not where a
    // link leads.
    FileSys* OpenFile(const StrPtr& path, const StrPtr* typeCode, Error* e, bool entryItself = false);
    // A file object from the current user for a workspace path, checked for
    // length and against the permitted paths; null after reporting why.
    FileSys* MakeFileForPath(const StrPtr& path, FileSysType type, const StrPtr* utf8bom, Error* e,
                             bool entryItself = false);
    // 1 when the file's path may be written, else 0 with the reason in e.
    // With entryItself a link in the path's last component is judged where
    // it stands, its folders resolved.
    int CheckPermittedPath(FileSys* file, Error* e, int skipPathCheck, bool entryItself = false);
    // True when the path is one of the client's own control files; the list
    // is built on first use and again after the environment is reloaded.
    bool IsSystemIgnored(const StrPtr& path);

    // Scan speed (scanperf): folders that the permitted-path check may take
    // as clean while a reconcile call runs (CleanFolderScope lends them).
    void SetCleanFolders(CleanFolders* folders) { cleanFolders = folders; }
    CleanFolders* GetCleanFolders() const { return cleanFolders; }
    // The clean folders of receiving files: every receiving call asks for
    // them, so they hold while only such calls follow each other.
    CleanFolders* ReceiveFolders();

private:
    void BuildSystemIgnoreList();

    Client& client;
    std::unique_ptr<MapTable> systemIgnore;
    std::unique_ptr<MapEndNames> systemIgnoreNames;  // rules a path out by its last name
    int64_t systemIgnoreGeneration = -1;
    CleanFolders* cleanFolders = nullptr;  // lent, not owned
    std::unique_ptr<CleanFolders> receiveFolders;
};

// Lends a clean-folder set to the workspace's permitted-path check while a
// handler runs; null lends none.
class CleanFolderScope {
public:
    CleanFolderScope(WorkspaceFiles& workspace, CleanFolders* folders)
        : workspace(workspace), saved(workspace.GetCleanFolders())
    {
        workspace.SetCleanFolders(folders);
    }
    ~CleanFolderScope() { workspace.SetCleanFolders(saved); }
    CleanFolderScope(const CleanFolderScope&) = delete;
    CleanFolderScope& operator=(const CleanFolderScope&) = delete;

private:
    WorkspaceFiles& workspace;
    CleanFolders* saved;
};
