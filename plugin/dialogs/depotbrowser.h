// DepotBrowserDialog: browses the server's depots and folders the way a
// file-open dialog browses a disk, and picks a file to fetch into the
// workspace and open in the host. It runs its own commands ("depots",
// "dirs", "fstat", "sync") through a connection of its own and remembers its
// view, size, folder and file-type filter in the settings.
#pragma once

#include <memory>

#include "plugin/dialogs/plugindialog.h"
#include "plugin/dialogs/resultlist.h"

class ConnectionSource;
class DialogConnection;
class FileTypeFilterList;
class PluginSettings;
class UniStrDict;

class DepotBrowserDialog : public PluginDialog {
public:
    // fileTypes may be null or empty ("All Files (*.*)" only). The connection
    // is made at once, in the document's folder.
    DepotBrowserDialog(PluginCommands* owner, PluginSettings& settings, const FileTypeFilterList* fileTypes,
                       ConnectionSource& server);
    ~DepotBrowserDialog() override;

    // After a result of 1: syncs the chosen file and gives its workspace
    // path, or null when the server names none. Failures throw.
    const WCHAR* SyncSelected();

    // The depot folder shown, "//depot/folder/...", and the chosen file.
    const WCHAR* CurrentPath() const;
    const WCHAR* SelectedPath() const;

private:
    INT_PTR OnInit(HWND dialog) override;
    INT_PTR OnCommand(HWND dialog, int id, int code) override;
    INT_PTR OnNotify(HWND dialog, NMHDR* header) override;
    // Window procedure of the subclassed list: Enter on a folder enters it.
    static LRESULT CALLBACK ListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam);

    void Init(HWND dialog);
    void InsertColumns(HWND list);
    void CreateLookInImages(HWND dialog);
    HWND CreateToolbar(HWND dialog, int id, int x, int y, int width, const TBBUTTON* buttons, int count);
    void FillFileTypes(HWND dialog);
    void RestoreSize(HWND dialog);
    void RestoreView(HWND dialog);

    void FillLookIn(HWND dialog);
    void SelectLookIn(HWND dialog, int index);
    void PushLookIn(HWND dialog, const WCHAR* name);
    void GoToLookIn(HWND dialog, int index);
    void FillList(HWND dialog, bool refresh);
    void AddFileItem(HWND list, int position, UniStrDict* entry);
    bool MatchesFileType(HWND dialog, const WCHAR* depotPath);
    static int CALLBACK CompareItems(LPARAM first, LPARAM second, LPARAM self);
    void EnterFolder(HWND dialog, const WCHAR* name);
    void SaveViewSettings(HWND dialog);
    // The chosen file becomes the current folder's name.
    void SelectName(const StrBuf& name);

    void OnListNotify(HWND dialog, const NMHDR* header);
    bool OnOpen(HWND dialog);
    void SetView(HWND dialog, int view);
    UniStrDict* SelectedEntry(HWND dialog);

    std::unique_ptr<DialogConnection> connection;
    StrBuf currentPath;
    StrBuf selectedPath;
    HIMAGELIST lookInImages = nullptr;
    ResultList folders;
    ResultList files;
    PluginSettings& settings;
    int sortColumn = 0;
    int sortDirection = 1;
    int columnDirections[6] = {1, -1, -1, -1, -1, -1};
    const FileTypeFilterList* fileTypes;
    HWND upToolbar = nullptr;
    HWND viewToolbar = nullptr;
    WNDPROC listProc = nullptr;
};
