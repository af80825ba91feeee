/*
 * Puts the plug-in's dialogs behind the CommandDialogs interface. With the dialogs built in, a
 * call creates one dialog on the stack, runs it over the plug-in window and copies its answers
 * into the caller's buffers before the dialog goes. Open From and File History make their own
 * connections through CommandConnections, while Check In works on the connection of the running
 * command. The presence of passworddialog.h decides for the whole set: with it the other dialog
 * headers must exist too, without it each question ends in an error box and 0.
 */
#include "plugin/commanddialogs.h"

#include "plugin/plugincommands.h"
#include "plugin/pluginhost.h"
#include "plugin/widetext.h"

// The dialogs are built in their own files; a build that does not have
// them yet answers their questions with Cancel (below), after saying so.
#if __has_include("plugin/passworddialog.h")
#define TARN_PLUGIN_DIALOGS 1
#include <memory>

#include "plugin/checkindialog.h"
#include "plugin/choicedialogs.h"
#include "plugin/depotbrowser.h"
#include "plugin/dialogconnection.h"
#include "plugin/historydialog.h"
#include "plugin/passworddialog.h"
#include "plugin/pluginconnection.h"
#endif

namespace {

#if TARN_PLUGIN_DIALOGS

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

    // The wrapper takes over the raw pointer that owner.NewConnection hands out. That call throws
    // when the document's folder cannot be used, and the exception passes on to the dialog that
    // asked.
    DialogConnection* NewConnection() override { return new Owned(owner.NewConnection()); }
    bool SyncFile(const WCHAR* path, bool confirm) override { return owner.SyncFile(path, confirm); }

private:
    class Owned final : public DialogConnection {
    public:
        explicit Owned(TarnwickConnection* connection) : connection(connection) {}
        void RunCommand(CommandArgs& args, ResultList& receiver) override { connection->RunCommand(args, receiver); }

    private:
        std::unique_ptr<TarnwickConnection> connection;
    };

    // Held by reference, so the command object must outlive this source; a source lives only for
    // one call, beside its dialog.
    PluginCommands& owner;
};

// Keeps no state between calls, which is why one shared instance can serve every command object;
// what a dialog needs comes in as arguments or through owner.
class PluginDialogs final : public CommandDialogs {
public:
    INT_PTR AskPassword(PluginCommands& owner, const WCHAR* user, const WCHAR* port, StrBuf& password) override
    {
        PasswordDialog dialog(&owner, user, port);
        INT_PTR result = Run(owner, dialog);
        // The password is copied only on IDOK, so after Cancel the caller's buffer still holds
        // what it held before.
        if (result == IDOK)
            SetAnswer(password, dialog.Password());
        return result;
    }
    INT_PTR AskResolve(PluginCommands& owner, int& choice) override
    {
        ResolveDialog dialog(&owner);
        INT_PTR result = Run(owner, dialog);
        // Written whatever the result is, so the caller has to look at the returned result before
        // it acts on the choice.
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
        choice = dialog.Choice();
        return result;
    }
    INT_PTR AskCheckIn(PluginCommands& owner, TarnwickConnection& connection, ResultList& form, const WCHAR* depotFile,
                       int showFiles, CheckInAnswers& answers) override
    {
        // Check In works on the caller's connection, which this method does not own, instead of
        // making a new one. The adapter is declared before the dialog that uses it and is
        // therefore destroyed after it.
        DialogConnectionOf<TarnwickConnection> server(connection);
        CheckInDialog dialog(&owner, server, form, depotFile, showFiles, owner.SubmitFMode());
        INT_PTR result = Run(owner, dialog);
        if (result == IDOK) {
            SetAnswer(answers.description, dialog.Description());
            // Files and jobs go straight to SetWide; the description and the submit option pass
            // through SetAnswer because those texts can be null.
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
        // Copied on Cancel too: a null path becomes an empty text, so a path left in the buffer by
        // an earlier call cannot pass for this one.
        SetAnswer(viewedPath, dialog.ViewedPath());
        return result;
    }

private:
    static INT_PTR Run(PluginCommands& owner, PluginDialog& dialog)
    {
        return dialog.Run(owner.Host()->ModuleInstance(), owner.Host()->Window());
    }
};

#else

class PluginDialogs final : public CommandDialogs {
public:
    INT_PTR AskPassword(PluginCommands& owner, const WCHAR*, const WCHAR*, StrBuf&) override
    {
        return Missing(owner, WIDE("password"));
    }
    INT_PTR AskResolve(PluginCommands& owner, int&) override { return Missing(owner, WIDE("resolve")); }
    INT_PTR AskAddCheckIn(PluginCommands& owner) override { return Missing(owner, WIDE("add and check in")); }
    INT_PTR AskNewerRevision(PluginCommands& owner, const WCHAR*, const WCHAR*, const WCHAR*, int&) override
    {
        return Missing(owner, WIDE("newer revision"));
    }
    INT_PTR AskCheckIn(PluginCommands& owner, TarnwickConnection&, ResultList&, const WCHAR*, int,
                       CheckInAnswers&) override
    {
        return Missing(owner, WIDE("Check In"));
    }
    INT_PTR BrowseDepot(PluginCommands& owner, FileTypeFilterList&, StrBuf&) override
    {
        return Missing(owner, WIDE("Open From"));
    }
    INT_PTR ShowHistory(PluginCommands& owner, ResultList&, int&, StrBuf&) override
    {
        return Missing(owner, WIDE("File History"));
    }

private:
    // For the name "password" the box reads "The password dialog is not part of this build; the
    // command stops here." The 0 is the interface's value for Cancel, so a caller goes on as if
    // the user had backed out, and the output arguments stay untouched.
    static INT_PTR Missing(PluginCommands& owner, const WCHAR* name)
    {
        StrBuf text;
        SetWide(text, WIDE("The "));
        AppendWide(text, name);
        AppendWide(text, WIDE(" dialog is not part of this build; the command stops here."));
        owner.Message(WideText(text), WIDE("Tarnlink - Error"), MB_OK | MB_ICONERROR);
        return 0;
    }
};

#endif

}  // namespace

CommandDialogs& PluginCommandDialogs()
{
    // Built on the first call and kept from then on; callers share the reference and must not
    // delete it.
    static PluginDialogs dialogs;
    return dialogs;
}
