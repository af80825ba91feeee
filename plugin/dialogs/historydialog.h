// FileHistoryDialog: the revisions of the current document as "filelog -l"
// gives them, the full description of the selected one, and View (print an
// old revision into a read-only temporary file for the host to open) or
// Sync (sync the workspace to it).
#pragma once

#include "plugin/dialogs/plugindialog.h"

class ConnectionSource;
class ResultList;
class UniStrDict;

class FileHistoryDialog : public PluginDialog {
public:
    FileHistoryDialog(PluginCommands* owner, ResultList& results, ConnectionSource& server);

    // Prints a revision into the temporary folder (the viewed path); a
    // failure throws std::exception.
    void ViewRevision(int revision);

    // 47025 after View, 47028 after Sync, 0 otherwise.
    int Pressed() const { return pressed; }
    // The temporary file of the revision printed by View.
    const WCHAR* ViewedPath() const;

private:
    INT_PTR OnInit(HWND dialog) override;
    INT_PTR OnCommand(HWND dialog, int id, int code) override;
    INT_PTR OnNotify(HWND dialog, NMHDR* header) override;
    INT_PTR OnStaticColor(HWND dialog, HWND control) override;
    void Init(HWND dialog);
    void FillList(HWND list, UniStrDict& entry);
    void ShowDescription(HWND dialog, int index);
    void SortBy(HWND list, int column);
    void View(HWND dialog);
    void Sync(HWND dialog);
    void FileRevision(int revision, StrBuf& wide);
    static int CALLBACK CompareItems(LPARAM first, LPARAM second, LPARAM self);

    ResultList& results;
    StrBuf viewedPath;
    int sortColumn = 0;
    int sortDirection = 1;
    int columnDirections[6] = {-1, -1, -1, -1, -1, -1};
    int pressed = 0;
    ConnectionSource& server;
};

// The decimal number at the start of the first selected item's text, 0 when
// no item is selected.
int SelectedListNumber(HWND list);

// The temporary file name of a printed revision: "Ver-" + revision + "-" +
// the depot file's name, made safe as one file name (no separators, drive
// or stream colons, or "..").
void ViewedFileName(const WCHAR* depotFile, int revision, StrBuf& wide);
