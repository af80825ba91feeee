// The small fixed-size questions on the road of a command: what to do with
// a document that is not at the head revision when it is checked in,
// whether to check in a file just added, and what to do with a document
// opened at an older revision.
#pragma once

#include "plugin/dialogs/plugindialog.h"

class PluginSettings;

class ResolveDialog : public PluginDialog {
public:
    explicit ResolveDialog(PluginCommands* owner);

    // 47048 (cancel the check-in), 47049 (check in your version) or 47050
    // (undo the check-out), after OK.
    int Choice() const { return choice; }

private:
    INT_PTR OnInit(HWND dialog) override;
    INT_PTR OnCommand(HWND dialog, int id, int code) override;
    int choice = 0;
};

class AddCheckInDialog : public PluginDialog {
public:
    AddCheckInDialog(PluginCommands* owner, PluginSettings& settings);

private:
    INT_PTR OnInit(HWND dialog) override;
    INT_PTR OnCommand(HWND dialog, int id, int code) override;
    void End(HWND dialog, INT_PTR result);

    PluginSettings& settings;
};

class NewerRevisionDialog : public PluginDialog {
public:
    NewerRevisionDialog(PluginCommands* owner, const WCHAR* fileName, const WCHAR* haveRevision,
                        const WCHAR* headRevision);

    // 47008 (get the latest revision) or 47010 (check out).
    int Choice() const { return choice; }

private:
    INT_PTR OnInit(HWND dialog) override;
    INT_PTR OnCommand(HWND dialog, int id, int code) override;
    void Init(HWND dialog);

    const WCHAR* fileName;
    const WCHAR* haveRevision;
    const WCHAR* headRevision;
    int choice = 0;
};
