// PluginCommands: the command object behind the plug-in's menu and the
// host's document events. It keeps what the plug-in knows between commands:
// the last result, the document's file status, the settings, the password
// for old servers and what it learned of the server.
#pragma once

#include <exception>

#include "plugin/commands/filestatus.h"
#include "plugin/commands/menustate.h"
#include "plugin/host/pluginsettings.h"
#include "plugin/host/pluginui.h"
#include "plugin/dialogs/resultlist.h"
#include "support/base/strbuf.h"

class CommandArgs;
class CommandDialogs;
class FileTypeFilterList;
class PluginHost;
class TarnwickConnection;

class PluginCommands {
public:
    explicit PluginCommands(PluginHost* host);
    ~PluginCommands();
    PluginCommands(const PluginCommands&) = delete;
    PluginCommands& operator=(const PluginCommands&) = delete;

    // One server command with one path argument into receiver (the own
    // results when null), then the confirmation dialog when asked; false
    // when it failed (the failure has been shown).
    bool RunCommand(const WCHAR* name, const WCHAR* path, bool confirm, ResultList* receiver = nullptr);
    // Shows a failure in the plug-in's error box; a connection failure
    // switches the plug-in off-line.
    void ShowError(const std::exception& failure);
    // Makes the document's folder current, keeping the former one; false when
    // the folder does not fit the folder buffer (nothing changed then).
    bool EnterDocumentDirectory();
    void RestoreDirectory();
    // A connection made in the document's folder (the process keeps its own);
    // throws when that folder cannot be used. Owned by the caller.
    TarnwickConnection* NewConnection();
    // Refills status from "fstat" of path; true when the server knows the file.
    bool RefreshFileStatus(const WCHAR* path, FileStatus& status, ResultList* receiver = nullptr);

    MenuState* GetMenuState();
    void SetPassword(const WCHAR* text);
    bool SyncFile(const WCHAR* path, bool confirm);

    // Document commands.
    void Add();
    void CheckOut();
    void CheckIn();
    void LockUnlock();
    void Undo();
    void OnDocumentOpened();
    void OnDocumentClosed();

    // Information, browsing and settings commands.
    void ShowFileStatus();
    void ShowCheckedOutFiles();
    void ShowConnectionInfo();
    void ShowOptions();
    void ShowAbout();
    void ShowHelp();
    void OpenFromDepot(FileTypeFilterList& filters);
    void ShowFileHistory();
    void ShowLastResult();
    void ToggleServerOnline();

    int ServerOnline() const { return serverOnline; }
    PluginHost* Host() const { return host; }
    PluginSettings& Settings() { return *settings; }
    ResultList& Results() { return results; }
    FileStatus& Status() { return fileStatus; }

    // What the connections learn of the server and need of the user.
    bool LoginMode() const { return loginMode; }
    bool SubmitFMode() const { return submitFMode; }
    // The two flags only ever go from clear to set.
    void NoteServerLevel(bool login, bool submitF);
    const StrBuf& Password() const { return password; }

    // The dialogs that ask on the road of a command; tests answer for them.
    CommandDialogs& Dialogs() { return *dialogs; }
    void SetDialogs(CommandDialogs* replacement);

    // A message box owned by the plug-in window.
    int Message(const WCHAR* text, const WCHAR* caption, UINT type);

private:
    static constexpr int kFolderUnits = 260;

    // Runs one command with its own connection into the own results; false
    // when it failed (shown).
    bool RunGuarded(CommandArgs& args, TarnwickConnection** kept = nullptr);
    void CheckInPath(const StrBuf& path, bool closing);
    void UndoPath(const StrBuf& path);
    void CheckOutPath(const StrBuf& path);
    void ShowAddFailure(const WCHAR* text);
    void OfferSave(const WCHAR* question, const WCHAR* caption);

    ResultList results;
    PluginHost* host;
    FileStatus fileStatus;
    PluginSettings* settings;
    StrBuf password;
    bool loginMode = false;
    StrBuf currentFile;
    WCHAR savedFolder[kFolderUnits] = {0};
    int serverOnline;
    bool submitFMode = false;
    CommandDialogs* dialogs;
};

// The file name of a path: the text after its last '\' or '/'.
const WCHAR* FileNameOfPath(const WCHAR* path);
