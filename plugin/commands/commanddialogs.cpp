/*
 * Runs the questions of a command as modal steps: the caller passes its command object and output
 * buffers, a dialog is built and run over the plug-in window, and the answers are copied out while
 * the dialog still exists. Password, Check In and Open From hand over their answers only on IDOK,
 * whereas the dialogs with several buttons report the choice in every case. Browsing and history
 * receive a CommandConnections source and so connect on their own.
 */
#include "plugin/commands/commanddialogs.h"

#include "plugin/commands/plugincommands.h"
#include "plugin/host/pluginhost.h"
#include "plugin/text/widetext.h"

#include <memory>

#include "plugin/dialogs/checkindialog.h"
#include "plugin/dialogs/choicedialogs.h"
#include "plugin/dialogs/depotbrowser.h"
#include "plugin/dialogs/dialogconnection.h"
#include "plugin/dialogs/historydialog.h"
#include "plugin/dialogs/passworddialog.h"
#include "plugin/commands/pluginconnection.h"

namespace {

// A dialog's optional text output: null when it has none.
void SetAnswer(StrBuf& out, const WCHAR* text)
{
    SetWide(out, text ? text : WIDE(""));
}

// Connections for the dialogs that talk to the server, made as the command
// runner makes them; a document folder that cannot be used is refused.
class CommandConnections final : public ConnectionSource {
public:
    explicit CommandConnections(PluginCommands& owner) : owner(owner) {}

    // Ownership moves twice here: the connection goes to the wrapper, and the wrapper goes to the
    // dialog that called.
    DialogConnection* NewConnection() override { return new Owned(owner.NewConnection()); }
    bool SyncFile(const WCHAR* path, bool confirm) override { return owner.SyncFile(path, confirm); }

private:
    // Gives a TarnwickConnection the narrow face the dialogs know, and deletes it together with
    // the wrapper.
    class Owned final : public DialogConnection {
    public:
        explicit Owned(TarnwickConnection* connection) : connection(connection) {}
        void RunCommand(CommandArgs& args, ResultList& receiver) override { connection->RunCommand(args, receiver); }

    private:
        std::unique_ptr<TarnwickConnection> connection;
    };

    PluginCommands& owner;
};

class PluginDialogs final : public CommandDialogs {
public:
    INT_PTR AskPassword(PluginCommands& owner, const WCHAR* user, const WCHAR* port, StrBuf& password) override
    {
        PasswordDialog dialog(&owner, user, port);
        INT_PTR result = Run(owner, dialog);
        // Any result but IDOK leaves the password buffer as the caller passed it.
        if (result == IDOK)
            SetAnswer(password, dialog.Password());
        return result;
    }
    INT_PTR AskResolve(PluginCommands& owner, int& choice) override
    {
        ResolveDialog dialog(&owner);
        INT_PTR result = Run(owner, dialog);
        choice = dialog.Choice();
        return result;
    }
    INT_PTR AskAddCheckIn(PluginCommands& owner) override
    {
        AddCheckInDialog dialog(&owner, owner.Settings());
        return Run(owner, dialog);
    }
    INT_PTR AskNewerRevision(PluginCommands& owner, const WCHAR* fileName, const WCHAR* haveRev, const WCHAR* headRev,
                             int& choice) override
    {
        NewerRevisionDialog dialog(&owner, fileName, haveRev, headRev);
        INT_PTR result = Run(owner, dialog);
        // Meaningful only together with the result: it is stored after Cancel as well, with
        // whatever the dialog then holds.
        choice = dialog.Choice();
        return result;
    }
    INT_PTR AskCheckIn(PluginCommands& owner, TarnwickConnection& connection, ResultList& form, const WCHAR* depotFile,
                       int showFiles, CheckInAnswers& answers) override
    {
        DialogConnectionOf<TarnwickConnection> server(connection);
        CheckInDialog dialog(&owner, server, form, depotFile, showFiles, owner.SubmitFMode());
        INT_PTR result = Run(owner, dialog);
        // After Cancel the answers keep their former values, so the caller must not start the
        // submit from them unless the result is IDOK.
        if (result == IDOK) {
            SetAnswer(answers.description, dialog.Description());
            SetWide(answers.files, dialog.Files());
            SetWide(answers.jobs, dialog.Jobs());
            SetAnswer(answers.submitOption, dialog.SubmitOption());
            answers.keepCheckedOut = dialog.KeepCheckedOut();
            answers.jobStatusChosen = dialog.JobStatusChosen();
        }
        return result;
    }
    INT_PTR BrowseDepot(PluginCommands& owner, FileTypeFilterList& filters, StrBuf& path) override
    {
        // Declared before the dialog because the dialog uses it while running; locals are
        // destroyed in reverse order, so the source goes last.
        CommandConnections server(owner);
        DepotBrowserDialog dialog(&owner, owner.Settings(), &filters, server);
        INT_PTR result = Run(owner, dialog);
        if (result == IDOK)
            SetAnswer(path, dialog.SyncSelected());
        return result;
    }
    INT_PTR ShowHistory(PluginCommands& owner, ResultList& history, int& pressed, StrBuf& viewedPath) override
    {
        CommandConnections server(owner);
        FileHistoryDialog dialog(&owner, history, server);
        INT_PTR result = Run(owner, dialog);
        pressed = dialog.Pressed();
        // A null path is stored as an empty text, which also clears what the buffer held before.
        SetAnswer(viewedPath, dialog.ViewedPath());
        return result;
    }

private:
    // The common way in for every dialog here, so that all of them get the same module instance
    // and the plug-in window.
    static INT_PTR Run(PluginCommands& owner, PluginDialog& dialog)
    {
        return dialog.Run(owner.Host()->ModuleInstance(), owner.Host()->Window());
    }
};

}  // namespace

CommandDialogs& PluginCommandDialogs()
{
    // One instance is enough because the class has no data members; it is created on first use and
    // is not the caller's to delete.
    static PluginDialogs dialogs;
    return dialogs;
}
