// The plug-in's floating window, its "&Tarn" menu and the window procedure
// that hands menu commands to the command object.
#pragma once

#include "plugin/host/pluginui.h"
#include "support/base/vararray.h"

class UglyDialog;

// Creates the floating window from its template, shows it and gives it an
// empty menu bar.
HWND CreatePluginWindow(UglyDialog& window);
// Subclasses the window and puts the plug-in's popup into its menu bar.
void InstallPluginMenu();
void InsertPluginMenu(HWND window);
void RestoreWindowProc();
void UpdateMenuState();
LRESULT CALLBACK PluginWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Whether a host version text ("<name> version: <major>...") names a host
// that loses the plug-in's popup from its menu bar.
bool IsOldHost(const char* versionText);

// The file-type filters of the Open From browser: owned UTF-16 copies.
class FileTypeFilterList {
public:
    FileTypeFilterList() = default;
    ~FileTypeFilterList();
    FileTypeFilterList(const FileTypeFilterList&) = delete;
    FileTypeFilterList& operator=(const FileTypeFilterList&) = delete;

    void Add(const WCHAR* text);
    const WCHAR* Get(int index) const;
    int Count() const { return entries.Count(); }

    // The filters the browser offers, filled once.
    void FillOnce();

private:
    VarArray entries;
};

FileTypeFilterList& FileTypeFilters();
