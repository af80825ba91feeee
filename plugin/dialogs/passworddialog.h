// PasswordDialog: asks for the server password when a command failed for
// want of one. The typed text lives only in this object and is wiped when
// the object goes.
#pragma once

#include "plugin/dialogs/plugindialog.h"

class PasswordDialog : public PluginDialog {
public:
    PasswordDialog(PluginCommands* owner, const WCHAR* user, const WCHAR* port);
    ~PasswordDialog() override;

    // The typed password after OK (possibly empty), null before.
    const WCHAR* Password() const;

private:
    INT_PTR OnInit(HWND dialog) override;
    INT_PTR OnCommand(HWND dialog, int id, int code) override;
    void Init(HWND dialog);
    void TakePassword(HWND dialog);

    StrBuf password;  // UTF-16, with its terminator
    bool entered = false;
    const WCHAR* port;
    const WCHAR* user;
};
