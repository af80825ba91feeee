// The dialogs that show what a server command returned: the confirmation
// (and file-status view), the whole-text result, and the checked-out files.
#pragma once

#include "plugin/dialogs/plugindialog.h"

class PluginSettings;
class ResultList;

// Borrows its arguments: the two strings are kept as pointers and the list and settings as
// references. Pressing OK may store a setting.
class ConfirmationDialog : public PluginDialog {
public:
    ConfirmationDialog(PluginCommands* owner, const WCHAR* command, const WCHAR* file, ResultList& results,
                       PluginSettings& settings);

private:
    INT_PTR OnInit(HWND dialog) override;
    INT_PTR OnCommand(HWND dialog, int id, int code) override;
    INT_PTR OnStaticColor(HWND dialog, HWND control) override;
    void Init(HWND dialog);

    // Selects the caption and, for "fstat", the labelled view instead of the joined text.
    const WCHAR* command;
    const WCHAR* file;
    ResultList& results;
    PluginSettings& settings;
};

// Leaves the template's title in place when the command has no caption of its own.
class ResultDialog : public PluginDialog {
public:
    ResultDialog(PluginCommands* owner, const WCHAR* command, ResultList& results, const WCHAR* directory);

private:
    INT_PTR OnInit(HWND dialog) override;
    INT_PTR OnCommand(HWND dialog, int id, int code) override;
    INT_PTR OnStaticColor(HWND dialog, HWND control) override;
    void Init(HWND dialog);

    ResultList& results;
    const WCHAR* command;
    // Used for a single "info" record only; null gives an empty value.
    const WCHAR* directory;
};

// Needs no command name, since it builds its rows the same way for every list. A missing tag in a
// record does not drop its row.
class CheckedOutFilesDialog : public PluginDialog {
public:
    CheckedOutFilesDialog(PluginCommands* owner, ResultList& results);

private:
    INT_PTR OnInit(HWND dialog) override;
    INT_PTR OnCommand(HWND dialog, int id, int code) override;
    void Init(HWND dialog);

    ResultList& results;
};
