// The plug-in's floating window, its "&Tarn" menu and the window procedure
// that hands menu commands to the command object.
#pragma once

#include "plugin/host/pluginui.h"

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
