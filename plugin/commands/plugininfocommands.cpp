// The menu commands that do not change the document's state on the server:
// status and listing views, connection information, the last result, Open
// From, File History, options, help, About and Connect/Disconnect.
#include <memory>

#include "platform/win32/registry.h"
#include "plugin/dialogs/aboutdialog.h"
#include "plugin/text/commandargs.h"
#include "plugin/commands/commanddialogs.h"
#include "plugin/dialogs/optionsdialog.h"
#include "plugin/commands/pluginconnection.h"
#include "plugin/commands/plugincommands.h"
#include "plugin/host/pluginhost.h"
#include "plugin/dialogs/resultdialogs.h"
#include "plugin/text/widetext.h"

namespace {

// Counted in bytes, as the registry does: 260 bytes are 130 wide characters.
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
    DWORD size = kHelpValueBytes;
    LONG status =
        RegQueryValueExW(handle, WIDE("HelpFileURL"), nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    // Closed before the result is looked at, so that both outcomes below release the key.
    RegCloseKey(handle);
    if (status != ERROR_SUCCESS || type != REG_SZ)
        return false;
    // size now holds the bytes actually read. Registry strings need not end with a terminator, so
    // the scan is bounded by this count as well.
    int units = static_cast<int>(size / 2);
    int length = 0;
    while (length < units && text[length])
        ++length;
    // A value filling all 130 units without a zero is refused, so 129 characters are the most
    // accepted. A shorter value without a terminator still passes: 20 bytes give 10 characters.
    if (length == kHelpValueBytes / 2)
        return false;  // no room for its terminator
    // SetWide takes its length in bytes, hence the doubling.
    SetWide(url, text, length * 2);
    // An empty value counts as missing, which makes ShowHelp report the registry key instead of
    // opening nothing.
    return length > 0;
}

}  // namespace

// Shows whatever the results member holds at the moment, without asking the server.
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
    // Each host application has its own key, named after it. When the value cannot be read, the
    // same key is spelled out in the message so that the user can check it.
    SetWide(key, WIDE("Software\\Tarnwick\\"));
    AppendWide(key, host->GetApplicationName());
    if (ReadHelpFileUrl(key, url)) {
        ShellExecuteW(nullptr, nullptr, WideText(url), nullptr, nullptr, SW_SHOW);
        return;
    }
    StrBuf text;
    SetWide(text, WIDE("Possible installer problem. Unable to find value named HelpFileURL under this registry "
                       "key: HKEY_LOCAL_MACHINE\\"));
    AppendWide(text, key);
    Message(WideText(text), WIDE("Tarnlink - Error"), MB_OK | MB_ICONERROR);
}

// Only flips and stores the setting; no connection is opened or closed. While it is 0,
// OnDocumentOpened and OnDocumentClosed return at once.
void PluginCommands::ToggleServerOnline()
{
    serverOnline = serverOnline == 0 ? 1 : 0;
    settings->WriteNumber(PluginSettings::ServerOnline, serverOnline);
}

void PluginCommands::ShowFileStatus()
{
    StrBuf path;
    if (!host->GetCurrentDocumentPath(path))
        return;
    // No scratch list is passed here, unlike in the open and close handlers, because the dialog
    // displays results. It is shown whether or not the refresh succeeded.
    RefreshFileStatus(WideText(path), fileStatus);
    ConfirmationDialog dialog(this, WIDE("fstat"), WideText(path), results, *settings);
    dialog.Run(host->ModuleInstance(), host->Window());
}

void PluginCommands::ShowCheckedOutFiles()
{
    // Limits the list to files in the default changelist.
    CommandArgs args(WIDE("opened"), WIDE("-c"), WIDE("default"));
    if (!RunGuarded(args))
        return;
    CheckedOutFilesDialog dialog(this, results);
    dialog.Run(host->ModuleInstance(), host->Window());
}

void PluginCommands::ShowConnectionInfo()
{
    TarnwickConnection* kept = nullptr;
    CommandArgs args(WIDE("info"));
    if (!RunGuarded(args, &kept))
        return;
    // RunGuarded hands the connection over to the caller. It must outlive the dialog, because
    // CwdWide returns a pointer into the connection's own buffer.
    std::unique_ptr<TarnwickConnection> connection(kept);
    ResultDialog dialog(this, WIDE("info"), results, connection->CwdWide());
    dialog.Run(host->ModuleInstance(), host->Window());
}

// Answering No is not a cancel: the callers carry on with their open or reload either way.
void PluginCommands::OfferSave(const WCHAR* question, const WCHAR* caption)
{
    if (Message(question, caption, MB_YESNO | MB_ICONQUESTION) == IDYES)
        host->SaveDocument();
}

void PluginCommands::OpenFromDepot(FileTypeFilterList& filters)
{
    try {
        StrBuf path;
        if (dialogs->BrowseDepot(*this, filters, path) != IDOK || !WideLength(path))
            return;
        // Only a host limited to one document needs the question, since opening another file there
        // takes the place of the current one.
        if (!host->SupportsMultipleDocuments() && host->IsDocumentDirty())
            OfferSave(WIDE("Save the latest changes to the current file before opening the file from Tarn?"),
                      WIDE("Tarnlink - Open From Tarn"));
        host->OpenDocument(path);
    } catch (const std::exception& failure) {
        ShowError(failure);
    }
}

void PluginCommands::ShowFileHistory()
{
    StrBuf path;
    if (!host->GetCurrentDocumentPath(path))
        return;
    SetWide(currentFile, path);
    CommandArgs args(WIDE("filelog"), WIDE("-l"), WideText(path));
    if (!RunGuarded(args))
        return;
    try {
        int pressed = 0;
        StrBuf viewed;
        // A result of 0 means that there is nothing further to do, whatever pressed holds.
        if (dialogs->ShowHistory(*this, results, pressed, viewed) == 0)
            return;
        const WCHAR* question = WIDE("Save the latest changes to the current file before loading previous version?");
        const WCHAR* caption = WIDE("Tarnlink - View Previous Version");
        if (pressed == ChoiceViewRevision) {
            // The viewed revision opens as a separate document, so unsaved changes are at stake
            // only in a host with a single document.
            if (!host->SupportsMultipleDocuments() && host->IsDocumentDirty())
                OfferSave(question, caption);
            host->OpenDocument(viewed);
        } else if (pressed == ChoiceSyncRevision) {
            // A reload replaces the current document's content in every kind of host, so unsaved
            // changes are asked about regardless of how many documents it supports.
            if (host->IsDocumentDirty())
                OfferSave(question, caption);
            host->ReloadDocument();
        }
    } catch (const std::exception& failure) {
        ShowError(failure);
    }
}
