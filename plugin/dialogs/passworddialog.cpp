/*
 * Asks for a password in a modal dialog and keeps it in the object's own buffer, which is wiped
 * before a new read and on destruction. OK calls TakePassword before the dialog ends, and the
 * caller then fetches the text through Password while the object still exists.
 */
#include "plugin/dialogs/passworddialog.h"

#include "plugin/host/resources.h"
#include "support/base/secrettext.h"
#include "plugin/text/widetext.h"

// Only the pointers are kept, so both strings must stay valid until Init has built the prompt.
PasswordDialog::PasswordDialog(PluginCommands* owner, const WCHAR* user, const WCHAR* port)
    : PluginDialog(owner, IDD_PASSWORD, DialogProcOf<PasswordDialog>), port(port), user(user)
{
}

PasswordDialog::~PasswordDialog()
{
    WipeText(password);
}

const WCHAR* PasswordDialog::Password() const
{
    // The flag tells an empty password, accepted with OK, from a cancelled dialog.
    return entered ? WideText(password) : nullptr;
}

void PasswordDialog::Init(HWND dialog)
{
    StrBuf prompt;
    SetWide(prompt, WIDE("A password is required for user '"));
    AppendWide(prompt, user ? user : WIDE(""));
    AppendWide(prompt, WIDE("' on server '"));
    AppendWide(prompt, port ? port : WIDE(""));
    AppendWide(prompt, WIDE("'."));
    SetDlgItemTextW(dialog, IDC_PASSWORD_PROMPT, WideText(prompt));
    SetFocus(GetDlgItem(dialog, IDC_PASSWORD));
    CenterDialog(dialog);
}

// Reads the box straight into the object's buffer (no intermediate copy),
// then empties the box so that the window keeps no copy either.
void PasswordDialog::TakePassword(HWND dialog)
{
    WipeText(password);
    HWND box = GetDlgItem(dialog, IDC_PASSWORD);
    int units = box ? GetWindowTextLengthW(box) : 0;
    if (units < 0)
        units = 0;
    // Alloc is given bytes: 8 characters need (8 + 1) * 2 = 18. The length set below leaves out
    // the terminator, here 16.
    WCHAR* text = reinterpret_cast<WCHAR*>(password.Alloc(static_cast<unsigned>(units + 1) * 2));
    int got = units ? GetWindowTextW(box, text, units + 1) : 0;
    if (got < 0)
        got = 0;
    text[got] = 0;
    password.SetLength(got * 2);
    entered = true;
    if (box)
        SetWindowTextW(box, WIDE(""));
}

INT_PTR PasswordDialog::OnInit(HWND dialog)
{
    Init(dialog);
    return FALSE;  // the focus is set
}

INT_PTR PasswordDialog::OnCommand(HWND dialog, int id, int)
{
    if (id == IDOK) {
        TakePassword(dialog);
        EndDialog(dialog, 1);
        return TRUE;
    }
    if (id == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
    }
    return FALSE;
}
