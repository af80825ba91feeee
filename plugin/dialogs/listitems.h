// List-view item states through LVM_SETITEMSTATE and LVM_GETITEMSTATE
// (the SDK's macros for them expand to the narrow SendMessage).
#pragma once

#include "plugin/host/pluginui.h"

inline void SetListItemState(HWND list, int item, UINT state, UINT mask)
{
    LVITEMW change{};
    change.stateMask = mask;
    change.state = state;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&change));
}

// Check boxes are state images 1 (clear) and 2 (checked).
inline void SetListCheck(HWND list, int item, bool checked)
{
    SetListItemState(list, item, INDEXTOSTATEIMAGEMASK(checked ? 2 : 1), LVIS_STATEIMAGEMASK);
}

inline bool ListChecked(HWND list, int item)
{
    UINT state = static_cast<UINT>(SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(item), LVIS_STATEIMAGEMASK));
    return (state >> 12) == 2;
}

inline void SetListSubItem(HWND list, int item, int column, const WCHAR* text)
{
    LVITEMW sub{};
    sub.iSubItem = column;
    sub.pszText = const_cast<WCHAR*>(text);
    SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&sub));
}
