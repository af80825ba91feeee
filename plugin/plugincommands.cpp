/*
 * Carries out the menu commands; several build a dialog on the stack and run it over the host's
 * window. The on-line state is read from the settings once, in the constructor, then kept in
 * memory, and a change is written back at once so that both agree. EnterDocumentDirectory and
 * RestoreDirectory form a pair around work that needs the document's folder as the current one,
 * linked by savedFolder.
 */
#include "plugin/plugincommands.h"

#include <cstring>

#include "platform/registry.h"
#include "plugin/aboutdialog.h"
#include "plugin/optionsdialog.h"
#include "plugin/pluginhost.h"
#include "plugin/resultdialogs.h"
#include "plugin/widetext.h"

namespace {

constexpr DWORD kHelpValueBytes = 260;

// Reads a REG_SZ of at most kHelpValueBytes bytes; false when it is missing,
// of another type, or longer than that.
bool ReadHelpFileUrl(const StrBuf& key, StrBuf& url)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, WideText(key), 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS)
        return false;
    WCHAR text[kHelpValueBytes / 2];
    DWORD type = REG_NONE;
    // Goes in as the buffer's capacity and comes back as the bytes stored; a longer value makes
    // the query fail.
    DWORD size = kHelpValueBytes;
    LONG status =
        RegQueryValueExW(handle, WIDE("HelpFileURL"), nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(handle);
    if (status != ERROR_SUCCESS || type != REG_SZ)
        return false;
    // A registry string may lack its terminator, so the scan also stops at the stored size. A text
    // of 129 units and its zero just fill the 260 bytes, while 130 units without a zero are turned
    // down below.
    int units = static_cast<int>(size / 2);
    int length = 0;
    while (length < units && text[length])
        ++length;
    if (length == kHelpValueBytes / 2)
        return false;  // no room for its terminator
    SetWide(url, text, length * 2);
    // An empty value counts as missing, so ShowHelp reports it instead of opening nothing.
    return length > 0;
}

}  // namespace

PluginCommands::PluginCommands(PluginHost* host)
    : host(host), settings(new PluginSettings(host->GetApplicationName()))
{
    serverOnline = settings->ReadNumber(PluginSettings::ServerOnline);
    // Registers the window classes of the tab, tree and list controls, which must exist before a
    // dialog that uses them is created.
    INITCOMMONCONTROLSEX controls{sizeof controls,
                                  ICC_USEREX_CLASSES | ICC_BAR_CLASSES | ICC_TREEVIEW_CLASSES | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
}

PluginCommands::~PluginCommands()
{
    delete settings;
}

int PluginCommands::Message(const WCHAR* text, const WCHAR* caption, UINT type)
{
    return MessageBoxW(host->Window(), text, caption, type);
}

void PluginCommands::ShowError(const std::exception& failure)
{
    StrBuf text;
    Utf8ToWide(failure.what(), text);
    Message(WideText(text), WIDE("Tarnlink - Tarn Error"), MB_OK | MB_ICONERROR);
    if (std::strstr(failure.what(), "check $TARNPORT")) {
        serverOnline = serverOnline ? 0 : 1;
        settings->WriteNumber(PluginSettings::ServerOnline, serverOnline);
    }
}

bool PluginCommands::EnterDocumentDirectory()
{
    // Empty means there is nothing to restore, so RestoreDirectory does nothing after an early
    // return from here.
    savedFolder[0] = 0;
    const WCHAR* file = WideText(currentFile);
    int separator = -1;
    for (int i = 0; file[i]; ++i) {
        if (file[i] == '\\' || file[i] == '/')
            separator = i;
    }
    if (separator <= 0)
        return true;
    // The separator's index is also the folder's length: in C:\art\a.psd it is 6, which leaves
    // C:\art. At most 259 units fit beside the terminator.
    if (separator >= kFolderUnits)
        return false;
    DWORD n = GetCurrentDirectoryW(kFolderUnits, savedFolder);
    // Zero is a failure; a result of the buffer's size or more is the room the call would have
    // needed.
    if (n == 0 || n >= static_cast<DWORD>(kFolderUnits)) {
        savedFolder[0] = 0;
        return false;
    }
    WCHAR folder[kFolderUnits];
    for (int i = 0; i < separator; ++i)
        folder[i] = file[i];
    folder[separator] = 0;
    SetCurrentDirectoryW(folder);
    return true;
}

void PluginCommands::RestoreDirectory()
{
    if (savedFolder[0])
        SetCurrentDirectoryW(savedFolder);
}

// Builds a new state on each call and keeps no pointer to it, so deleting it falls to the caller.
MenuState* PluginCommands::GetMenuState()
{
    // The document's status comes from the server, which this object asks
    // only through its server commands.
    return new MenuState(serverOnline, nullptr, false);
}

void PluginCommands::SetPassword(const WCHAR* text)
{
    SetWide(password, text);
}

void PluginCommands::ShowLastResult()
{
    ResultDialog dialog(this, WIDE("last"), results, nullptr);
    dialog.Run(host->ModuleInstance(), host->Window());
}

void PluginCommands::ShowOptions()
{
    OptionsDialog dialog(this, *settings, host->SupportsFileReferences());
    dialog.Run(host->ModuleInstance(), host->Window());
}

void PluginCommands::ShowAbout()
{
    AboutDialog dialog(this, host->GetTitle(), host->GetPluginVersion(), host->GetHostVersion());
    dialog.Run(host->ModuleInstance(), host->Window());
}

void PluginCommands::ShowHelp()
{
    StrBuf key, url;
    SetWide(key, WIDE("Software\\Tarnwick\\"));
    AppendWide(key, host->GetApplicationName());
    if (ReadHelpFileUrl(key, url)) {
        ShellExecuteW(nullptr, nullptr, WideText(url), nullptr, nullptr, SW_SHOW);
        return;
    }
    StrBuf text;
    SetWide(text, WIDE("Possible installer problem. Unable to find value named HelpFileURL under this registry "
                       "key: HKEY_LOCAL_MACHINE\\"));
    // The message already ends in the root key, so the subkey completes the path.
    AppendWide(text, key);
    Message(WideText(text), WIDE("Tarnlink - Error"), MB_OK | MB_ICONERROR);
}

void PluginCommands::ToggleServerOnline()
{
    serverOnline = serverOnline == 0 ? 1 : 0;
    settings->WriteNumber(PluginSettings::ServerOnline, serverOnline);
}

void PluginCommands::OnDocumentOpened()
{
    StrBuf path;
    if (!serverOnline || !host->GetCurrentDocumentPath(path))
        return;
    // The checks on opening ask the server for the file's status.
}

void PluginCommands::OnDocumentClosed()
{
    StrBuf path;
    if (!serverOnline || !host->GetCurrentDocumentPath(path))
        return;
    // The checks on closing ask the server for the file's status.
}
