// OptionsDialog: the plug-in's policies and switches on two tab pages.
#pragma once

#include "plugin/dialogs/plugindialog.h"

class PluginSettings;

class OptionsDialog : public PluginDialog {
public:
    OptionsDialog(PluginCommands* owner, PluginSettings& settings, bool fileReferences);
    INT_PTR Message(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

    // Writes every shown choice to the settings.
    void Apply(HWND dialog);
    static INT_PTR CALLBACK PageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

private:
    void Init(HWND dialog);
    void ShowPage(int index);

    PluginSettings& settings;
    bool fileReferences;
    HWND checkInPage = nullptr;
    HWND openPage = nullptr;
};
