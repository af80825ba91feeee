// PluginSettings: the plug-in's per-user options under
// HKEY_CURRENT_USER\Software\Tarn\<application name>, read afresh every time.
#pragma once

#include "platform/win32/win32.h"
#include "support/base/strbuf.h"

class PluginSettings {
public:
    // The settings by number.
    enum Setting {
        CheckInOnClose = 1,
        CheckOutOnOpen = 2,
        CheckOutOnReopen = 3,
        CheckInOnAdd = 4,
        LockOnCheckOut = 5,
        ShowConfirmationDialogs = 6,
        OtherChangelistDocuments = 7,
        UpdateFileReferencesOnOpen = 8,
        TarnwickOpenViewType = 9,
        TarnwickOpenWidth = 10,
        TarnwickOpenHeight = 11,
        ServerOnline = 12,
        TarnwickOpenDir = 13,
        TarnwickOpenFileType = 14,
        RevertOnClose = 15,
    };

    // A policy's values.
    enum Policy { Never = 0, Always = 1, Ask = 2 };

    explicit PluginSettings(const WCHAR* applicationName);

    // The value name of a setting, or null outside 1 to 15.
    static const WCHAR* ValueName(int number);

    // A stored REG_DWORD of four bytes; otherwise the setting's default.
    int ReadNumber(int number) const;
    // A stored REG_SZ into out; false (out unchanged) when there is none.
    bool ReadString(int number, StrBuf& out) const;
    void WriteNumber(int number, int value) const;
    void WriteString(int number, const WCHAR* text) const;

private:
    const WCHAR* applicationName;
    StrBuf keyPath;
};
