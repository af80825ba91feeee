/*
 * Runs server commands for the plug-in and turns their failures into message boxes. A command gets
 * a fresh connection, made while the folder of currentFile is the process's current one;
 * RefreshFileStatus sets currentFile, and the other runners here rely on it. Answers go to the
 * shared results unless the caller passes its own receiver. Exceptions from the connection end in
 * ShowError, which can also switch the plug-in off-line, so callers see only true or false.
 */
#include "plugin/commands/plugincommands.h"

#include <cstring>
#include <memory>
#include <stdexcept>

#include "plugin/text/commandargs.h"
#include "plugin/commands/commanddialogs.h"
#include "plugin/commands/pluginconnection.h"
#include "support/base/secrettext.h"
#include "plugin/host/pluginhost.h"
#include "plugin/dialogs/resultdialogs.h"
#include "plugin/text/unistrdict.h"
#include "plugin/text/widetext.h"

PluginCommands::PluginCommands(PluginHost* host)
    : host(host), settings(new PluginSettings(host->GetApplicationName())), dialogs(&PluginCommandDialogs())
{
    serverOnline = settings->ReadNumber(PluginSettings::ServerOnline);
    // Registers the common control classes for header, tree, list and extended combo controls,
    // which must be known before a dialog that contains them is created.
    INITCOMMONCONTROLSEX controls{sizeof controls,
                                  ICC_USEREX_CLASSES | ICC_BAR_CLASSES | ICC_TREEVIEW_CLASSES | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
}

PluginCommands::~PluginCommands()
{
    delete settings;
    WipeText(password);
}

void PluginCommands::SetDialogs(CommandDialogs* replacement)
{
    // The replacement is not owned: it must outlive its use here, and the destructor does not
    // delete it. Null brings back the plug-in's own dialogs.
    dialogs = replacement ? replacement : &PluginCommandDialogs();
}

void PluginCommands::NoteServerLevel(bool login, bool submitF)
{
    loginMode = loginMode || login;
    submitFMode = submitFMode || submitF;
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
    // Off-line, not a flip: a second failure in the same action (a check-in
    // runs several commands) must not switch the server back on.
    if (std::strstr(failure.what(), "check $TARNPORT") && serverOnline) {
        serverOnline = 0;
        settings->WriteNumber(PluginSettings::ServerOnline, serverOnline);
    }
}

bool PluginCommands::EnterDocumentDirectory()
{
    // An empty savedFolder tells RestoreDirectory that nothing was changed. Without this line the
    // early returns below would leave a folder from an earlier call to be restored.
    savedFolder[0] = 0;
    const WCHAR* file = WideText(currentFile);
    int separator = -1;
    for (int i = 0; file[i]; ++i) {
        if (file[i] == '\\' || file[i] == '/')
            separator = i;
    }
    // No separator (-1) or only a leading one (0) names no folder to enter, so the current folder
    // stays and the call succeeds.
    if (separator <= 0)
        return true;
    // "C:\a.psd" lives in "C:\", the drive's root; "C:" alone would be the
    // drive's current folder.
    int length = file[separator - 1] == ':' ? separator + 1 : separator;
    // For "C:\a.psd" the separator is at 2 and the length 3, for "C:\art\a.psd" they are 6 and 6.
    // The length may be 259 at most, since the terminator needs the last of the 260 units.
    if (length >= kFolderUnits)
        return false;
    DWORD n = GetCurrentDirectoryW(kFolderUnits, savedFolder);
    // GetCurrentDirectoryW returns 0 on failure and the needed size when the buffer is too small.
    // Either way there is no folder to come back to, so the current one is not changed.
    if (n == 0 || n >= static_cast<DWORD>(kFolderUnits)) {
        savedFolder[0] = 0;
        return false;
    }
    WCHAR folder[kFolderUnits];
    for (int i = 0; i < length; ++i)
        folder[i] = file[i];
    folder[length] = 0;
    SetCurrentDirectoryW(folder);
    return true;
}

void PluginCommands::RestoreDirectory()
{
    if (savedFolder[0])
        SetCurrentDirectoryW(savedFolder);
}

TarnwickConnection* PluginCommands::NewConnection()
{
    if (!EnterDocumentDirectory()) {
        StrBuf text;
        WideToUtf8(WideText(currentFile), text);
        throw std::runtime_error(std::string("The folder of this document cannot be used for a Tarn command: ") +
                                 text.Text());
    }
    TarnwickConnection* connection = new TarnwickConnection(this);
    RestoreDirectory();
    return connection;
}

bool PluginCommands::RunCommand(const WCHAR* name, const WCHAR* path, bool confirm, ResultList* receiver)
{
    // The add checks below read the same list the command filled, whichever one it is.
    ResultList& answers = receiver ? *receiver : results;
    try {
        std::unique_ptr<TarnwickConnection> connection(NewConnection());
        CommandArgs args(name, path);
        connection->RunCommand(args, answers);
        if (WideEquals(name, WIDE("add"))) {
            const WCHAR* outside = WIDE("is not under client's root");
            if (StrBuf* msg = answers.Count() ? answers.Entry(0)->GetWide("msg") : nullptr) {
                // In "x is not under client's root 'c:\w'" the match starts at 2 and is 26 units
                // long, so from is 29 and the text from the quote on is appended.
                int at = WideFind(WideText(*msg), outside);
                if (at >= 0) {
                    // The root follows the match and one more character;
                    // a message that stops short has no root to show.
                    int from = at + WideLength(outside) + 1;
                    StrBuf text;
                    SetWide(text, WIDE("This file cannot be added to Tarn as it is outside the client root "));
                    if (from < WideLength(*msg))
                        AppendWide(text, WideText(*msg) + from);
                    ShowAddFailure(WideText(text));
                    return false;
                }
            }
            StrBuf* msg = answers.Count() ? answers.Entry(0)->GetWide("msg") : nullptr;
            if (msg && WideFind(WideText(*msg), WIDE("file(s) not in client view")) >= 0) {
                ShowAddFailure(WIDE("This file cannot be added to Tarn as it is outside the client view."));
                return false;
            }
        }
        // Runs inside the try, so a failure thrown by the dialog is shown like one from the
        // server.
        if (confirm) {
            ConfirmationDialog dialog(this, name, path, answers, *settings);
            dialog.Run(host->ModuleInstance(), host->Window());
        }
        return true;
    } catch (const std::exception& failure) {
        ShowError(failure);
        return false;
    }
}

void PluginCommands::ShowAddFailure(const WCHAR* text)
{
    Message(text, WIDE("Tarnlink - Error Adding File to Tarn"), MB_OK | MB_ICONERROR);
}

bool PluginCommands::RefreshFileStatus(const WCHAR* path, FileStatus& status, ResultList* receiver)
{
    // Must come before NewConnection, which takes the folder to work in from currentFile.
    SetWide(currentFile, path);
    if (!WideLength(currentFile))
        return false;
    ResultList& answers = receiver ? *receiver : results;
    try {
        std::unique_ptr<TarnwickConnection> connection(NewConnection());
        CommandArgs args(WIDE("fstat"), path);
        connection->RunCommand(args, answers);
        // Only a single record with a depot file counts as known. In all other cases status keeps
        // its former record, so callers must go by the return value.
        if (answers.Count() == 1 && answers.Entry(0)->GetWide("depotFile")) {
            status.Set(*answers.Entry(0));
            return true;
        }
    } catch (const std::exception& failure) {
        ShowError(failure);
    }
    return false;
}

bool PluginCommands::RunGuarded(CommandArgs& args, TarnwickConnection** kept)
{
    try {
        std::unique_ptr<TarnwickConnection> connection(NewConnection());
        connection->RunCommand(args, results);
        // Passes the connection to the caller, who must delete it; after a failure kept is not
        // written.
        if (kept)
            *kept = connection.release();
        return true;
    } catch (const std::exception& failure) {
        ShowError(failure);
        return false;
    }
}

MenuState* PluginCommands::GetMenuState()
{
    // Off-line or without a document no server command is run. The MenuState returned here and
    // below belongs to the caller.
    if (!serverOnline || !host->HasOpenDocument())
        return new MenuState(serverOnline, nullptr, false);
    StrBuf path;
    host->GetCurrentDocumentPath(path);
    // A list of its own keeps this fstat from overwriting the result of the user's last command;
    // the status copies the record, so the list may go.
    ResultList scratch;
    bool inDepot = RefreshFileStatus(WideText(path), fileStatus, &scratch);
    return new MenuState(serverOnline, &fileStatus, inDepot);
}

void PluginCommands::SetPassword(const WCHAR* text)
{
    // Clears the old password before its buffer is used for the new one.
    WipeText(password);
    SetWide(password, text);
}

bool PluginCommands::SyncFile(const WCHAR* path, bool confirm)
{
    return RunCommand(WIDE("sync"), path, confirm);
}

const WCHAR* FileNameOfPath(const WCHAR* path)
{
    const WCHAR* name = path;
    for (const WCHAR* p = path; *p; ++p) {
        // Moves on with each separator, so "C:\art\a.psd" gives "a.psd" and a path ending in a
        // separator gives an empty text. The result points into path and lives no longer than it.
        if (*p == '\\' || *p == '/')
            name = p + 1;
    }
    return name;
}
