// The commands that change the document's state on the server (Add, Check
// Out, Check In, Undo, Lock/Unlock) and the checks run when a document is
// opened or closed.
#include <memory>

#include "plugin/text/commandargs.h"
#include "plugin/commands/commanddialogs.h"
#include "plugin/commands/pluginconnection.h"
#include "plugin/commands/plugincommands.h"
#include "plugin/host/pluginhost.h"
#include "plugin/dialogs/resultdialogs.h"
#include "plugin/text/widetext.h"

namespace {

const WCHAR kCheckOutCaption[] = WIDE("Tarnlink - Check Out File");
const WCHAR kClosingCaption[] = WIDE("Tarnlink - Closing File");

}  // namespace

void PluginCommands::Add()
{
    StrBuf path;
    if (!host->GetCurrentDocumentPath(path)) {
        Message(WIDE("You need to save the file in a directory in the client workspace (Tarn controlled area) "
                     "before you can add it to Tarn."),
                WIDE("Tarnlink - Error Adding File to Tarn"), MB_OK | MB_ICONWARNING);
        return;
    }
    // A failed add ends here, so a check-in is never offered for a file that was not added.
    if (!RunCommand(WIDE("add"), WideText(path), settings->ReadNumber(PluginSettings::ShowConfirmationDialogs) != 0))
        return;
    int policy = settings->ReadNumber(PluginSettings::CheckInOnAdd);
    try {
        if (policy == PluginSettings::Always || (policy == PluginSettings::Ask && dialogs->AskAddCheckIn(*this) == IDOK))
            CheckInPath(path, false);
    } catch (const std::exception& failure) {
        ShowError(failure);
    }
}

void PluginCommands::CheckOut()
{
    StrBuf path;
    if (host->GetCurrentDocumentPath(path))
        CheckOutPath(path);
}

// Decides by fileStatus as the last refresh left it and makes no status query of its own.
// OnDocumentOpened refreshes just before it calls this.
void PluginCommands::CheckOutPath(const StrBuf& path)
{
    // An exclusive lock held by someone else ends the matter before any command is sent.
    if (fileStatus.IsExclusiveByOther()) {
        StrBuf text;
        SetWide(text, WIDE("This file is checked-in to Tarn.\r\n\r\n"
                           "The file is currently exclusively locked by someone else: "));
        AppendWide(text, fileStatus.OtherOpenersText());
        AppendWide(text, WIDE(".\r\n\r\nCheck Out is not possible at this time.\r\n"));
        Message(WideText(text), kCheckOutCaption, MB_OK | MB_ICONERROR);
        return;
    }
    int lockPolicy = settings->ReadNumber(PluginSettings::LockOnCheckOut);
    bool lockAfterwards = true;
    // Someone else's lock matters only if this check-out would lock too. With a lock policy of 0
    // the question is skipped and the file is checked out directly.
    if (fileStatus.IsLockedByOther() && lockPolicy != 0) {
        StrBuf text;
        SetWide(text, WIDE("This file is checked-in to Tarn.\r\n\r\n"
                           "The file has already been locked by someone else: "));
        AppendWide(text, fileStatus.OtherLocker());
        AppendWide(text, WIDE(".\r\n\r\nAutomatic locking after Check Out is not possible.\r\n"
                              "Do you still want to Check Out without locking it?"));
        if (Message(WideText(text), kCheckOutCaption, MB_YESNO | MB_ICONQUESTION) != IDYES)
            return;
        // The user accepted a check-out without a lock, so the method returns after "edit" and the
        // lock policy is not applied.
        lockAfterwards = false;
    }
    bool confirm = settings->ReadNumber(PluginSettings::ShowConfirmationDialogs) != 0;
    if (!RunCommand(WIDE("edit"), WideText(path), confirm) || !lockAfterwards)
        return;
    if (lockPolicy == PluginSettings::Always ||
        (lockPolicy == PluginSettings::Ask && Message(WIDE("This file has been Checked Out. Do you now want to lock the file?"),
                                       kCheckOutCaption, MB_YESNO | MB_ICONQUESTION) == IDYES)) {
        // The answers to the lock go to a scratch list, not to the results that ShowLastResult
        // displays.
        ResultList scratch;
        RunCommand(WIDE("lock"), WideText(path), false, &scratch);
    }
}

void PluginCommands::CheckIn()
{
    StrBuf path;
    if (host->GetCurrentDocumentPath(path))
        CheckInPath(path, false);
}

// closing: the document has just been closed in the host, which therefore
// knows nothing more of it; the active document there is another one, so
// nothing about it is asked or saved.
void PluginCommands::CheckInPath(const StrBuf& path, bool closing)
{
    ResultList scratch;
    // The decisions below rest on IsAtHead and DepotFile, and the state may have changed since the
    // document was opened.
    RefreshFileStatus(WideText(path), fileStatus, &scratch);
    // Answering No does not cancel the check-in; it goes on without saving.
    if (!closing && host->IsDocumentDirty() &&
        Message(WIDE("Save the latest changes before checking in to Tarn?"), WIDE("Tarnlink - Check In to Tarn"),
                MB_YESNO | MB_ICONQUESTION) == IDYES)
        host->SaveDocument();

    std::unique_ptr<TarnwickConnection> connection;
    StrBuf depotFile;
    try {
        connection.reset(NewConnection());
        if (StrBuf* known = fileStatus.DepotFile())
            SetWide(depotFile, *known);
        // Someone has submitted a newer revision. The user can discard the check-out, which ends
        // here through UndoPath, or keep their own version, which goes on to the submit; any other
        // choice stops without a command.
        if (!fileStatus.IsAtHead()) {
            int choice = 0;
            if (dialogs->AskResolve(*this, choice) != IDOK)
                return;
            if (choice == ChoiceUndoCheckOut) {
                UndoPath(path);
                return;
            }
            if (choice != ChoiceCheckInYours)
                return;
            // The order counts: sync brings in the newer revision, and only then can resolve
            // settle it in favour of the user's version, as chosen in the dialog.
            RunCommand(WIDE("sync"), WideText(depotFile), false);
            CommandArgs resolve(WIDE("resolve"), WIDE("-ay"), WideText(depotFile));
            connection->RunCommand(resolve, results);
        }
    } catch (const std::exception& failure) {
        ShowError(failure);
        return;
    }

    // Declared outside the try block because keepCheckedOut is needed again after the submit, for
    // the lock.
    CheckInAnswers answers;
    try {
        // The change form lands in results, from which the check-in dialog is filled. Cancelling
        // there leaves the server's changelists alone, but a sync and resolve done above are not
        // undone.
        CommandArgs change(WIDE("change"), WIDE("-o"));
        connection->RunCommand(change, results);
        int showFiles = settings->ReadNumber(PluginSettings::OtherChangelistDocuments);
        if (dialogs->AskCheckIn(*this, *connection, results, WideText(depotFile), showFiles, answers) != IDOK)
            return;
        CommandArgs submit(WIDE("submit"));
        // Servers that know "submit -f" get the dialog's option as its value; for others
        // keepCheckedOut becomes "-r". On such a server, keeping the file and choosing a job
        // status gives "submit -r -s -i".
        if (submitFMode) {
            submit.AddArg(WIDE("-f"));
            submit.AddArg(WideText(answers.submitOption));
        } else if (answers.keepCheckedOut) {
            submit.AddArg(WIDE("-r"));
        }
        if (answers.jobStatusChosen)
            submit.AddArg(WIDE("-s"));
        // With "-i" the submit reads its form from InputData, which writes out the fields set
        // below. They must all be set before the command runs.
        submit.AddArg(WIDE("-i"));
        submit.SetField("Change", WIDE("new"));
        submit.SetField("Description", WideText(answers.description));
        submit.SetField("Files", WideText(answers.files));
        // Left out of the form altogether when no jobs were given.
        if (WideLength(answers.jobs))
            submit.SetField("Jobs", WideText(answers.jobs));
        connection->RunCommand(submit, results);
        ResultDialog dialog(this, WIDE("submit"), results, nullptr);
        dialog.Run(host->ModuleInstance(), host->Window());
    } catch (const std::exception& failure) {
        ShowError(failure);
        return;
    }
    // The work on this connection is done; the lock below runs as a command of its own.
    connection.reset();
    // Any policy other than 0 locks here without a question, whereas CheckOutPath asks first under
    // Ask.
    if (answers.keepCheckedOut && settings->ReadNumber(PluginSettings::LockOnCheckOut) != 0)
        RunCommand(WIDE("lock"), WideText(path), false);
}

void PluginCommands::Undo()
{
    StrBuf path;
    if (host->GetCurrentDocumentPath(path))
        UndoPath(path);
}

void PluginCommands::UndoPath(const StrBuf& path)
{
    // A file opened for add has no previous version to go back to, so the question is skipped for
    // it.
    if (!fileStatus.IsOpenedForAdd() &&
        Message(WIDE("Are you sure you wish to discard changes and revert to the previous version?"),
                WIDE("Tarnlink - Undo Check Out"), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    RunCommand(WIDE("revert"), WideText(path), true);
}

void PluginCommands::LockUnlock()
{
    StrBuf path;
    // The direction follows fileStatus as last refreshed: our own lock is released, otherwise one
    // is requested.
    if (host->GetCurrentDocumentPath(path))
        RunCommand(fileStatus.IsLockedByUs() ? WIDE("unlock") : WIDE("lock"), WideText(path), true);
}

void PluginCommands::OnDocumentOpened()
{
    StrBuf path;
    if (!serverOnline || !host->GetCurrentDocumentPath(path))
        return;
    ResultList scratch;
    // Nothing is offered for a file whose status cannot be read or that is already checked out.
    if (!RefreshFileStatus(WideText(path), fileStatus, &scratch) || fileStatus.IsOpened())
        return;
    try {
        // An outdated file is dealt with before the check-out policy. Each path through this block
        // returns, so CheckOutOnOpen counts only for a file at the head revision.
        if (!fileStatus.IsAtHead()) {
            StrBuf have, head;
            if (StrBuf* rev = fileStatus.HaveRev())
                SetWide(have, *rev);
            else
                SetWide(have, WIDE("0"));
            if (StrBuf* rev = fileStatus.HeadRev())
                SetWide(head, *rev);
            int choice = 0;
            if (dialogs->AskNewerRevision(*this, FileNameOfPath(WideText(path)), WideText(have), WideText(head),
                                          choice) == 0)
                return;
            if (choice == ChoiceGetLatest) {
                // The reload must follow the sync, or the host would go on showing the old
                // content.
                RunCommand(WIDE("sync"), WideText(path), true);
                host->ReloadDocument();
            } else {
                CheckOutPath(path);
            }
            return;
        }
    } catch (const std::exception& failure) {
        ShowError(failure);
        return;
    }
    int policy = settings->ReadNumber(PluginSettings::CheckOutOnOpen);
    // Ask differs from Always only by this question: after OK both reach the same check-out below.
    // Any other policy value does nothing.
    if (policy == PluginSettings::Ask) {
        StrBuf text;
        SetWide(text, WIDE("The file '"));
        AppendWide(text, FileNameOfPath(WideText(path)));
        AppendWide(text, WIDE("' is in Tarn.\r\n\r\nClick OK to check out."));
        if (Message(WideText(text), WIDE("Tarnlink - Opening File"), MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
            return;
    }
    if (policy == PluginSettings::Always || policy == PluginSettings::Ask)
        CheckOutPath(path);
}

void PluginCommands::OnDocumentClosed()
{
    StrBuf path;
    if (!serverOnline || !host->GetCurrentDocumentPath(path))
        return;
    ResultList scratch;
    // Only a file that is still checked out leads to a question or an action on closing.
    if (!RefreshFileStatus(WideText(path), fileStatus, &scratch) || !fileStatus.IsOpened())
        return;
    int policy = settings->ReadNumber(PluginSettings::CheckInOnClose);
    bool checkIn = policy == PluginSettings::Always ||
                   (policy == PluginSettings::Ask && Message(WIDE("This file is checked-out from Tarn.\r\n\r\n"
                                                   "Do want to check-in this file?"),
                                              kClosingCaption, MB_YESNO | MB_ICONQUESTION) == IDYES);
    if (checkIn) {
        // Passing true keeps CheckInPath from asking about unsaved changes, which would concern
        // whichever document is active now. The return also means that a revert is offered only
        // when no check-in was started.
        CheckInPath(path, true);
        return;
    }
    if (settings->ReadNumber(PluginSettings::RevertOnClose) != 0 &&
        Message(WIDE("This file is checked-out from Tarn.\r\n\r\nDo you want to revert this file?"), kClosingCaption,
                MB_YESNO | MB_ICONQUESTION) == IDYES)
        UndoPath(path);
}
