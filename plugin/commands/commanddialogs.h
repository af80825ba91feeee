// The dialogs that ask the user something on the road of a command (password,
// resolve, add-then-check-in, newer revision, Check In, Open From, File
// History), each behind one call. The command object and the connection
// reach them only through this interface, so that a test can answer for
// them and the dialogs themselves stay in their own files.
#pragma once

#include "plugin/host/pluginui.h"
#include "support/base/strbuf.h"

class FileTypeFilterList;
class PluginCommands;
class ResultList;
class TarnwickConnection;

// What the Check In dialog leaves for the "submit" that follows it.
struct CheckInAnswers {
    StrBuf description;  // wide
    StrBuf files;        // wide
    StrBuf jobs;         // wide
    StrBuf submitOption; // wide; set only on servers that take "submit -f"
    bool keepCheckedOut = false;
    bool jobStatusChosen = false;
};

// Ids of the choices the dialogs return.
enum DialogChoice : int {
    ChoiceGetLatest = 47008,       // newer revision: get the latest revision
    ChoiceCheckOutOld = 47010,     // newer revision: check the old one out
    ChoiceViewRevision = 47025,    // file history: view
    ChoiceSyncRevision = 47028,    // file history: sync
    ChoiceCancelCheckIn = 47048,   // resolve
    ChoiceCheckInYours = 47049,    // resolve
    ChoiceUndoCheckOut = 47050,    // resolve
};

class CommandDialogs {
public:
    virtual ~CommandDialogs() = default;

    // Each returns the dialog's result: 1 for OK (or a chosen action), 0 for
    // Cancel; a failure inside a dialog is thrown.
    virtual INT_PTR AskPassword(PluginCommands& owner, const WCHAR* user, const WCHAR* port, StrBuf& password) = 0;
    virtual INT_PTR AskResolve(PluginCommands& owner, int& choice) = 0;
    virtual INT_PTR AskAddCheckIn(PluginCommands& owner) = 0;
    virtual INT_PTR AskNewerRevision(PluginCommands& owner, const WCHAR* fileName, const WCHAR* haveRev,
                                     const WCHAR* headRev, int& choice) = 0;
    virtual INT_PTR AskCheckIn(PluginCommands& owner, TarnwickConnection& connection, ResultList& form,
                               const WCHAR* depotFile, int showFiles, CheckInAnswers& answers) = 0;
    // On 1 the chosen file has been synced; path is its workspace path, or
    // empty when the server did not name one.
    virtual INT_PTR BrowseDepot(PluginCommands& owner, FileTypeFilterList& filters, StrBuf& path) = 0;
    // On 1 pressed is ChoiceViewRevision (viewedPath names the printed
    // revision) or ChoiceSyncRevision (the revision has been synced).
    virtual INT_PTR ShowHistory(PluginCommands& owner, ResultList& history, int& pressed, StrBuf& viewedPath) = 0;
};

// The plug-in's own dialogs.
CommandDialogs& PluginCommandDialogs();
