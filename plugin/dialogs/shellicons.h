// File and folder icons from the shell's system image lists.
#pragma once

#include "plugin/host/pluginui.h"

// Gives a list view the shell's small and large system image lists.
void SetSystemImageLists(HWND list);
// The small-icon index the shell shows for a file name (the file need not exist).
int GetShellIcon(const WCHAR* name);
// The small-icon index of a folder.
int GetFolderIcon();
