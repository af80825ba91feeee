/*
 * Gets icons from the Windows shell as indexes into its system image lists. SetSystemImageLists
 * attaches those lists to a list view, and the numbers from the two icon getters have meaning only
 * against them.
 */
#include "plugin/dialogs/shellicons.h"

#include "platform/win32/sysinfo.h"
#include "platform/ui/uishell.h"

namespace {

// The Windows directory, which every system has, stands for "a folder".
const WCHAR* WindowsDirectory(WCHAR (&buffer)[260])
{
    // Zero means failure, and a result of 260 or more is the size a larger buffer would need; in
    // both cases the path is made empty.
    UINT n = GetWindowsDirectoryW(buffer, 260);
    if (n == 0 || n >= 260)
        buffer[0] = 0;
    return buffer;
}

HIMAGELIST SystemImageList(UINT size)
{
    WCHAR folder[260];
    SHFILEINFOW info{};
    auto list = reinterpret_cast<HIMAGELIST>(
        SHGetFileInfoW(WindowsDirectory(folder), 0, &info, sizeof info, SHGFI_SYSICONINDEX | size));
    // The structure starts zeroed, so the handle is null unless the shell filled it in; an icon
    // received this way belongs to the caller.
    if (info.hIcon)
        DestroyIcon(info.hIcon);
    return list;
}

int IconIndex(const WCHAR* path, DWORD attributes)
{
    SHFILEINFOW info{};
    // SHGFI_USEFILEATTRIBUTES makes the shell judge by name and attributes without reading the
    // disk, so depot paths work too.
    SHGetFileInfoW(path, attributes, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES);
    if (info.hIcon)
        DestroyIcon(info.hIcon);
    return info.iIcon;
}

}  // namespace

void SetSystemImageLists(HWND list)
{
    SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(SystemImageList(SHGFI_SMALLICON)));
    SendMessageW(list, LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(SystemImageList(0)));
}

int GetShellIcon(const WCHAR* name)
{
    return IconIndex(name, FILE_ATTRIBUTE_NORMAL);
}

int GetFolderIcon()
{
    WCHAR folder[260];
    return IconIndex(WindowsDirectory(folder), FILE_ATTRIBUTE_DIRECTORY);
}
