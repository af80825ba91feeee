// AboutDialog: the plug-in's title and version, the host's and the
// system's version, with a copy to the clipboard for support requests.
#pragma once

#include "plugin/dialogs/plugindialog.h"

class AboutDialog : public PluginDialog {
public:
    AboutDialog(PluginCommands* owner, const WCHAR* title, const WCHAR* version, const WCHAR* hostVersion);

private:
    INT_PTR OnInit(HWND dialog) override;
    INT_PTR OnCommand(HWND dialog, int id, int code) override;
    void Init(HWND dialog);
    void CopyToClipboard(HWND dialog);

    const WCHAR* title;
    const WCHAR* version;
    const WCHAR* hostVersion;
};

// Appends "Windows version: " and the system's name, build and update revision.
void GetWindowsVersionText(StrBuf& wide);
