/*
 * Asks three short questions and reports the answers through the dialog result and, in two of the
 * dialogs, a choice. Each OnInit centers the window, after setting its starting state where there
 * is one. Each OnCommand ends the dialog with 1 for an answer and 0 for cancel, and choice stays 0
 * after a cancel, so callers should look at the result first.
 */
#include "plugin/dialogs/choicedialogs.h"

#include "plugin/host/pluginsettings.h"
#include "plugin/host/resources.h"
#include "plugin/text/widetext.h"

namespace {

const int kResolveChoices[] = {IDC_RESOLVE_CANCEL, IDC_RESOLVE_SUPERSEDE, IDC_RESOLVE_UNDO};

// Lets a missing name or revision show as nothing in the message texts.
const WCHAR* OrEmpty(const WCHAR* text)
{
    return text ? text : WIDE("");
}

}  // namespace

ResolveDialog::ResolveDialog(PluginCommands* owner) : PluginDialog(owner, IDD_RESOLVE, DialogProcOf<ResolveDialog>)
{
}

INT_PTR ResolveDialog::OnInit(HWND dialog)
{
    // Clears the whole id range and sets one button, so the three ids must stay consecutive with
    // cancel first and undo last.
    CheckRadioButton(dialog, IDC_RESOLVE_CANCEL, IDC_RESOLVE_UNDO, IDC_RESOLVE_CANCEL);
    CenterDialog(dialog);
    return TRUE;
}

INT_PTR ResolveDialog::OnCommand(HWND dialog, int id, int)
{
    if (id == IDOK) {
        // Takes the first checked button as the choice.
        for (int choiceId : kResolveChoices) {
            if (IsDlgButtonChecked(dialog, choiceId) == BST_CHECKED) {
                choice = choiceId;
                break;
            }
        }
        EndDialog(dialog, 1);
        return TRUE;
    }
    if (id == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
    }
    return FALSE;
}

AddCheckInDialog::AddCheckInDialog(PluginCommands* owner, PluginSettings& settings)
    : PluginDialog(owner, IDD_ADD_CHECK_IN, DialogProcOf<AddCheckInDialog>), settings(settings)
{
}

// "Don't show this dialog again." counts whichever button closes the dialog.
void AddCheckInDialog::End(HWND dialog, INT_PTR result)
{
    // Read before EndDialog, while the check box still exists. Only 0 is written: a clear box
    // leaves the stored setting as it is.
    if (IsDlgButtonChecked(dialog, IDC_DONT_SHOW_AGAIN) == BST_CHECKED)
        settings.WriteNumber(PluginSettings::CheckInOnAdd, 0);
    EndDialog(dialog, result);
}

INT_PTR AddCheckInDialog::OnInit(HWND dialog)
{
    CenterDialog(dialog);
    return TRUE;
}

INT_PTR AddCheckInDialog::OnCommand(HWND dialog, int id, int)
{
    if (id == IDOK || id == IDCANCEL) {
        End(dialog, id == IDOK ? 1 : 0);
        return TRUE;
    }
    return FALSE;
}

// Keeps the three pointers without copying the texts, so they must stay valid until Init has shown
// them; null is allowed.
NewerRevisionDialog::NewerRevisionDialog(PluginCommands* owner, const WCHAR* fileName, const WCHAR* haveRevision,
                                         const WCHAR* headRevision)
    : PluginDialog(owner, IDD_NEWER_REVISION, DialogProcOf<NewerRevisionDialog>),
      fileName(fileName),
      haveRevision(haveRevision),
      headRevision(headRevision)
{
}

void NewerRevisionDialog::Init(HWND dialog)
{
    StrBuf title, text;
    SetWide(title, WIDE("The file '"));
    AppendWide(title, OrEmpty(fileName));
    AppendWide(title, WIDE("' is in Tarn."));
    SetDlgItemTextW(dialog, IDC_NEWER_TITLE, WideText(title));
    SetWide(text, WIDE("You have an old version of this file ("));
    AppendWide(text, OrEmpty(haveRevision));
    AppendWide(text, WIDE(") and the newest version in the Tarn depot is "));
    AppendWide(text, OrEmpty(headRevision));
    AppendWide(text, WIDE("."));
    SetDlgItemTextW(dialog, IDC_NEWER_TEXT, WideText(text));
    CenterDialog(dialog);
}

INT_PTR NewerRevisionDialog::OnInit(HWND dialog)
{
    Init(dialog);
    return TRUE;
}

INT_PTR NewerRevisionDialog::OnCommand(HWND dialog, int id, int)
{
    switch (id) {
    case IDOK:  // Enter, where the dialog manager names no default button
        choice = IDC_GET_LATEST;
        EndDialog(dialog, 1);
        return TRUE;
    case IDC_GET_LATEST:
    case IDC_CHECK_OUT:
        // The button's own id is the choice.
        choice = id;
        EndDialog(dialog, 1);
        return TRUE;
    case IDCANCEL:
        EndDialog(dialog, 0);
        return TRUE;
    default:
        return FALSE;
    }
}
