/*
 * Puts the plug-in's popup menu on its window and turns menu commands into calls on the command
 * object. CreatePluginWindow comes first and supplies the window and its menu bar.
 * InstallPluginMenu then replaces the window's procedure with PluginWindowProc and keeps the
 * former one in the plug-in state, where PassOn finds it for messages that need its handling. The
 * popup's items are refreshed whenever it is about to open. RestoreWindowProc undoes the
 * replacement and does nothing once the window is gone.
 */
#include "plugin/app/pluginwindow.h"

#include <cstring>

#include "plugin/app/hostactions.h"
#include "plugin/commands/menustate.h"
#include "plugin/commands/plugincommands.h"
#include "plugin/host/pluginhost.h"
#include "plugin/host/pluginstate.h"
#include "plugin/host/resources.h"
#include "plugin/dialogs/filetypefilters.h"
#include "plugin/dialogs/uglydialog.h"
#include "plugin/text/widetext.h"

namespace {

struct MenuEntry {
    UINT id;  // 0 for a separator
    const WCHAR* caption;
};

// The captions of Lock/Unlock, Undo and Server Online are only starting values; UpdateMenuState
// replaces them. An id added here also needs an entry in kRoutes or a branch in OnCommand, or its
// command goes on to the former procedure.
const MenuEntry kPopup[] = {
    {CmdAdd, WIDE("&Add to Tarn")},
    {CmdCheckOut, WIDE("Check &Out")},
    {CmdCheckIn, WIDE("Check &In...")},
    {CmdLockUnlock, WIDE("Lock/Unlock File")},
    {CmdUndo, WIDE("Undo Add")},
    {0, nullptr},
    {CmdLastResult, WIDE("&Result of Last Command...")},
    {CmdFileStatus, WIDE("File &Status...")},
    {CmdFileHistory, WIDE("Fi&le History...")},
    {CmdCheckedOutFiles, WIDE("Checked Out &Files...")},
    {CmdConnectionInfo, WIDE("&Tarn Information...")},
    {0, nullptr},
    {CmdOpenFromDepot, WIDE("Get Latest Revision &from Tarn...")},
    {0, nullptr},
    {CmdOptions, WIDE("Op&tions...")},
    {CmdHelp, WIDE("&Help...")},
    {CmdAbout, WIDE("A&bout Tarnlink...")},
    {0, nullptr},
    {CmdServerOnline, WIDE("Ser&ver Online")},
};

using Command = void (PluginCommands::*)();

struct CommandRoute {
    UINT id;
    Command run;
};

// The commands that reach the command object (Open From, which takes the
// file-type filters, is routed on its own).
const CommandRoute kRoutes[] = {
    {CmdAdd, &PluginCommands::Add},
    {CmdCheckOut, &PluginCommands::CheckOut},
    {CmdCheckIn, &PluginCommands::CheckIn},
    {CmdLockUnlock, &PluginCommands::LockUnlock},
    {CmdUndo, &PluginCommands::Undo},
    {CmdFileStatus, &PluginCommands::ShowFileStatus},
    {CmdCheckedOutFiles, &PluginCommands::ShowCheckedOutFiles},
    {CmdConnectionInfo, &PluginCommands::ShowConnectionInfo},
    {CmdFileHistory, &PluginCommands::ShowFileHistory},
    {CmdOptions, &PluginCommands::ShowOptions},
    {CmdAbout, &PluginCommands::ShowAbout},
    {CmdHelp, &PluginCommands::ShowHelp},
    {CmdLastResult, &PluginCommands::ShowLastResult},
    {CmdServerOnline, &PluginCommands::ToggleServerOnline},
};

HWND PluginWindow()
{
    UglyDialog* window = Plugin().window;
    return window ? window->Window() : nullptr;
}

LRESULT PassOn(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    WNDPROC previous = Plugin().previousWindowProc;
    return previous ? CallWindowProcW(previous, window, message, wParam, lParam)
                    : DefWindowProcW(window, message, wParam, lParam);
}

void SetItemState(HMENU menu, UINT id, bool enabled)
{
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STATE;
    info.fState = enabled ? MFS_ENABLED : MFS_GRAYED | MFS_DISABLED;
    SetMenuItemInfoW(menu, id, FALSE, &info);
}

void SetItemCaption(HMENU menu, UINT id, const WCHAR* caption)
{
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_TYPE;
    info.fType = MFT_STRING;
    // The cast only satisfies the structure's type; setting an item reads the text and copies it.
    info.dwTypeData = const_cast<WCHAR*>(caption);
    SetMenuItemInfoW(menu, id, FALSE, &info);
}

// Whether the window's menu bar still holds the plug-in's popup.
bool MenuBarHoldsPopup(HWND window, HMENU popup)
{
    HMENU bar = GetMenu(window);
    int count = bar ? GetMenuItemCount(bar) : 0;
    for (int i = 0; i < count; ++i) {
        // A plain item yields null, so popup must not be null; the WM_SETFOCUS case tests that
        // first.
        if (GetSubMenu(bar, i) == popup)
            return true;
    }
    return false;
}

LRESULT OnCommand(HWND window, WPARAM wParam, LPARAM lParam)
{
    PluginState& plugin = Plugin();
    // Any command but Close leaves the window marked as open. PluginStartup rebuilds everything
    // when it finds the closed flag set.
    if (plugin.host)
        plugin.host->SetWindowClosed(false);
    UINT id = LOWORD(wParam);
    if (id == CmdClose) {
        if (plugin.host)
            plugin.host->SetWindowClosed(true);
        return PassOn(window, WM_COMMAND, wParam, lParam);
    }
    if (id == CmdOpenFromDepot) {
        FileTypeFilters().FillOnce();
        if (plugin.commands)
            plugin.commands->OpenFromDepot(FileTypeFilters());
        return 0;
    }
    for (const CommandRoute& route : kRoutes) {
        if (route.id == id) {
            if (plugin.commands)
                (plugin.commands->*route.run)();
            return 0;
        }
    }
    return PassOn(window, WM_COMMAND, wParam, lParam);
}

LRESULT Dispatch(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    PluginState& plugin = Plugin();
    switch (message) {
    case WM_COMMAND:
        return OnCommand(window, wParam, lParam);
    case WM_INITMENUPOPUP:
        // The message comes for other popups of the window as well, so the handle is compared. The
        // refresh precedes passing on, so that the menu appears with current states.
        if (reinterpret_cast<HMENU>(wParam) == plugin.popup && plugin.popup)
            UpdateMenuState();
        return PassOn(window, message, wParam, lParam);
    case WM_CLOSE: {
        if (plugin.host)
            plugin.host->SetWindowClosed(true);
        WNDPROC previous = plugin.previousWindowProc;
        DestroyWindow(window);
        // Destroying the window destroys its menu bar and the popup in it, so the handle is
        // dropped and the next InstallPluginMenu builds a new one.
        plugin.popup = nullptr;
        return previous ? CallWindowProcW(previous, window, message, wParam, lParam) : 0;
    }
    case WM_SETFOCUS:
        // Hosts with a major version below 10 get the popup put back when the window gains focus,
        // but only if the bar no longer holds it, so that it is not added twice.
        if (plugin.popup && IsOldHost(nullptr) && !MenuBarHoldsPopup(window, plugin.popup))
            InsertPluginMenu(window);
        return PassOn(window, message, wParam, lParam);
    case WM_QUERYENDSESSION: {
        LRESULT result = PassOn(window, message, wParam, lParam);
        // The former procedure answers first. Only if the session may end and the window still
        // exists is that procedure put back.
        if (result && IsWindow(window))
            RestoreWindowProc();
        return result;
    }
    default:
        return PassOn(window, message, wParam, lParam);
    }
}

}  // namespace

HWND CreatePluginWindow(UglyDialog& window)
{
    HWND handle = window.Create(Plugin().moduleInstance, IDD_PLUGIN_WINDOW);
    if (!handle)
        return nullptr;
    ShowWindow(handle, SW_SHOW);
    SetMenu(handle, CreateMenu());
    return handle;
}

void InsertPluginMenu(HWND window)
{
    HMENU bar = GetMenu(window);
    int count = GetMenuItemCount(bar);
    // Inserting at count - 1 places the popup before the last entry: in a bar of four it takes
    // index 3 and the last entry moves to 4.
    UINT position = count >= 1 ? static_cast<UINT>(count - 1) : 1;
    InsertMenuW(bar, position, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(Plugin().popup),
                WIDE("&Tarn"));
}

void InstallPluginMenu()
{
    PluginState& plugin = Plugin();
    HWND window = PluginWindow();
    plugin.previousWindowProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(PluginWindowProc)));
    // A popup that still exists is used again, so its items are not appended twice.
    if (!plugin.popup) {
        plugin.popup = CreatePopupMenu();
        for (const MenuEntry& entry : kPopup) {
            if (entry.id)
                AppendMenuW(plugin.popup, MF_STRING, entry.id, entry.caption);
            else
                AppendMenuW(plugin.popup, MF_SEPARATOR, 0, nullptr);
        }
    }
    InsertPluginMenu(window);
    DrawMenuBar(window);
}

void RestoreWindowProc()
{
    PluginState& plugin = Plugin();
    HWND window = PluginWindow();
    // The saved procedure is kept, so messages still under way can be passed on and a repeated
    // call sets the same value.
    if (window && IsWindow(window) && plugin.previousWindowProc)
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(plugin.previousWindowProc));
}

void UpdateMenuState()
{
    PluginState& plugin = Plugin();
    if (!plugin.commands || !plugin.popup)
        return;
    // The state object belongs to this function, which deletes it once the menu has taken the
    // captions. kFlagItems[i] names the item that enabled[i] applies to.
    MenuState* state = plugin.commands->GetMenuState();
    for (int i = 0; i < MenuState::kFlagCount; ++i)
        SetItemState(plugin.popup, MenuState::kFlagItems[i], state->enabled[i]);
    SetItemCaption(plugin.popup, CmdServerOnline, state->serverCaption);
    SetItemCaption(plugin.popup, CmdLockUnlock, state->lockCaption);
    SetItemCaption(plugin.popup, CmdUndo, state->undoCaption);
    delete state;
}

bool IsOldHost(const char* versionText)
{
    char own[kHostVersionBytes];
    if (!versionText) {
        GetHostVersionText(own);
        versionText = own;
    }
    // The major version follows "version: "; hosts before 10 lose the popup.
    const char* marker = std::strstr(versionText, " version: ");
    if (!marker)
        return false;
    const char* digits = marker + std::strlen(" version: ");
    // "9.0.2" stops at the first dot with major 9, an old host; "10.0.0" gives 10, which is not
    // old. At most six digits are read, so major cannot overflow, and a text without digits counts
    // as not old.
    int major = 0, n = 0;
    for (; digits[n] >= '0' && digits[n] <= '9' && n < 6; ++n)
        major = major * 10 + (digits[n] - '0');
    return n > 0 && major < 10;
}

LRESULT CALLBACK PluginWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Nothing may escape into the host's message loop.
    try {
        return Dispatch(window, message, wParam, lParam);
    } catch (...) {
        return 0;
    }
}
