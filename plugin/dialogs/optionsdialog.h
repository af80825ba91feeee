// OptionsDialog: the plug-in's policies and switches on two tab pages.
#pragma once

#include "plugin/dialogs/plugindialog.h"

class PluginSettings;

class OptionsDialog : public PluginDialog {
public:
    OptionsDialog(PluginCommands* owner, PluginSettings& settings, bool fileReferences);

    // Writes every shown choice to the settings.
    void Apply(HWND dialog);
    static INT_PTR CALLBACK PageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

private:
    INT_PTR OnInit(HWND dialog) override;
    INT_PTR OnCommand(HWND dialog, int id, int code) override;
    INT_PTR OnNotify(HWND dialog, NMHDR* header) override;
    void Init(HWND dialog);
    void ShowPage(int index);

    PluginSettings& settings;
    bool fileReferences;
    HWND checkInPage = nullptr;
    HWND openPage = nullptr;
};
