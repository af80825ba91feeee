/*
 * Shows the settings as radio groups and check boxes on two child dialogs, one per tab, and writes
 * them back on OK or Apply. Static tables tie a setting to its control ids, so loading in Init and
 * saving in Apply walk the same rows. Both pages are created in Init and stay alive with the
 * dialog; changing tabs only shows one and hides the other, so choices on the hidden page survive
 * and are saved too. Clicks on a page arrive in PageProc, not in OnCommand, and enable the Apply
 * button from there.
 */
#include "plugin/dialogs/optionsdialog.h"

#include "platform/ui/uishell.h"
#include "plugin/host/pluginsettings.h"
#include "plugin/host/resources.h"

namespace {

// These values must match the tab positions inserted in Init, because ShowPage compares them with
// the index the tab control reports.
enum Page { CheckInPage, OpenPage };

struct PolicyButtons {
    int setting;
    Page page;
    int always, never, prompt;
};

struct SwitchBox {
    int setting;
    Page page;
    int box;
};

// In the order Apply writes them.
const PolicyButtons kCheckInPolicies[] = {
    {PluginSettings::CheckInOnAdd, CheckInPage, IDC_ADD_ALWAYS, IDC_ADD_NEVER, IDC_ADD_PROMPT},
    {PluginSettings::LockOnCheckOut, CheckInPage, IDC_LOCK_ALWAYS, IDC_LOCK_NEVER, IDC_LOCK_PROMPT},
};
const SwitchBox kCheckInSwitches[] = {
    {PluginSettings::OtherChangelistDocuments, CheckInPage, IDC_OTHER_DOCUMENTS},
    {PluginSettings::ShowConfirmationDialogs, CheckInPage, IDC_SHOW_CONFIRMATIONS},
};
const PolicyButtons kOpenPolicies[] = {
    {PluginSettings::CheckOutOnOpen, OpenPage, IDC_OPEN_ALWAYS, IDC_OPEN_NEVER, IDC_OPEN_PROMPT},
    {PluginSettings::CheckOutOnReopen, OpenPage, IDC_REOPEN_ALWAYS, IDC_REOPEN_NEVER, IDC_REOPEN_PROMPT},
    {PluginSettings::CheckInOnClose, OpenPage, IDC_CLOSE_ALWAYS, IDC_CLOSE_NEVER, IDC_CLOSE_PROMPT},
};
const SwitchBox kOpenSwitches[] = {
    {PluginSettings::RevertOnClose, OpenPage, IDC_REVERT_ON_CLOSE},
};
// Kept out of kOpenPolicies because it is loaded and saved only when fileReferences is set.
const PolicyButtons kReferencesPolicy = {PluginSettings::UpdateFileReferencesOnOpen, OpenPage, IDC_REFS_ALWAYS,
                                         IDC_REFS_NEVER, IDC_REFS_PROMPT};

// Holds the label as well as the buttons, so that hiding the group leaves no stray caption.
const int kReferenceControls[] = {IDC_REFS_LABEL, IDC_REFS_ALWAYS, IDC_REFS_NEVER, IDC_REFS_PROMPT};

constexpr int ETDT_ENABLETAB_VALUE = 6;

void ShowPolicy(HWND page, const PolicyButtons& p, int value)
{
    // A stored value other than Ask or Never is shown as Always.
    int id = value == PluginSettings::Ask ? p.prompt : value == PluginSettings::Never ? p.never : p.always;
    // CheckRadioButton clears the whole id range from its first to its last argument, so the id of
    // never has to lie between those of always and prompt.
    CheckRadioButton(page, p.always, p.prompt, id);
}

// The reverse of ShowPolicy. Always is the fallback, so a group with no button checked also reads
// as Always.
int ShownPolicy(HWND page, const PolicyButtons& p)
{
    if (IsDlgButtonChecked(page, p.prompt) == BST_CHECKED)
        return PluginSettings::Ask;
    if (IsDlgButtonChecked(page, p.never) == BST_CHECKED)
        return PluginSettings::Never;
    return PluginSettings::Always;
}

// Gives a page the tab control's themed background when the theme library is there.
void ThemePage(HWND page)
{
    // Loaded at run time, so the dialog still works without the library; the page then just keeps
    // its plain background.
    HMODULE theme = LoadLibraryW(WIDE("uxtheme.dll"));
    if (!theme)
        return;
    using EnableTexture = HRESULT(WINAPI*)(HWND, DWORD);
    if (FARPROC proc = GetProcAddress(theme, "EnableThemeDialogTexture"))
        reinterpret_cast<EnableTexture>(reinterpret_cast<void*>(proc))(page, ETDT_ENABLETAB_VALUE);
    FreeLibrary(theme);
}

}  // namespace

// The settings are held by reference and must outlive the dialog.
OptionsDialog::OptionsDialog(PluginCommands* owner, PluginSettings& settings, bool fileReferences)
    : PluginDialog(owner, IDD_OPTIONS, DialogProcOf<OptionsDialog>),
      settings(settings),
      fileReferences(fileReferences)
{
}

void OptionsDialog::Init(HWND dialog)
{
    HWND tab = GetDlgItem(dialog, IDC_OPTIONS_TAB);
    const WCHAR* names[] = {WIDE("Check In/Check Out"), WIDE("Open/Close")};
    for (int i = 0; i < 2; ++i) {
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<WCHAR*>(names[i]);
        SendMessageW(tab, TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    }
    // Needs the instance that Run stored before it opened the dialog. The object travels as the
    // creation parameter and reaches PageProc in WM_INITDIALOG.
    checkInPage = CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_OPTIONS_CHECKIN_PAGE), dialog, PageProc,
                                     reinterpret_cast<LPARAM>(this));
    openPage = CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_OPTIONS_OPEN_PAGE), dialog, PageProc,
                                  reinterpret_cast<LPARAM>(this));
    // The template's static only marks where the pages go; left visible, its
    // text "Static" would show over them.
    HWND mark = GetDlgItem(dialog, IDC_OPTIONS_PAGE_MARK);
    // The mark's rectangle comes back in the dialog's client coordinates. Only its corner is used;
    // the pages keep the size of their own templates.
    RECT at = GetChildRect(dialog, mark);
    for (HWND page : {checkInPage, openPage})
        SetWindowPos(page, mark, at.left, at.top, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    ShowWindow(mark, SW_HIDE);

    for (const PolicyButtons& p : kCheckInPolicies)
        ShowPolicy(checkInPage, p, settings.ReadNumber(p.setting));
    for (const SwitchBox& s : kCheckInSwitches)
        CheckDlgButton(checkInPage, s.box, settings.ReadNumber(s.setting) ? BST_CHECKED : BST_UNCHECKED);
    for (const PolicyButtons& p : kOpenPolicies)
        ShowPolicy(openPage, p, settings.ReadNumber(p.setting));
    for (const SwitchBox& s : kOpenSwitches)
        CheckDlgButton(openPage, s.box, settings.ReadNumber(s.setting) ? BST_CHECKED : BST_UNCHECKED);
    if (fileReferences) {
        ShowPolicy(openPage, kReferencesPolicy, settings.ReadNumber(kReferencesPolicy.setting));
    } else {
        for (int id : kReferenceControls)
            ShowWindow(GetDlgItem(openPage, id), SW_HIDE);
    }
    // The controls now match the stored settings, so there is nothing to apply until a click on a
    // page enables the button.
    EnableWindow(GetDlgItem(dialog, IDC_APPLY), FALSE);
    ShowPage(CheckInPage);
    CenterDialog(dialog);
}

void OptionsDialog::ShowPage(int index)
{
    ShowWindow(checkInPage, index == CheckInPage ? SW_SHOW : SW_HIDE);
    ShowWindow(openPage, index == OpenPage ? SW_SHOW : SW_HIDE);
}

// Reads the controls of both pages, shown or hidden, and writes each row even if it did not
// change.
void OptionsDialog::Apply(HWND)
{
    for (const PolicyButtons& p : kCheckInPolicies)
        settings.WriteNumber(p.setting, ShownPolicy(checkInPage, p));
    for (const SwitchBox& s : kCheckInSwitches)
        settings.WriteNumber(s.setting, IsDlgButtonChecked(checkInPage, s.box) == BST_CHECKED ? 1 : 0);
    for (const PolicyButtons& p : kOpenPolicies)
        settings.WriteNumber(p.setting, ShownPolicy(openPage, p));
    for (const SwitchBox& s : kOpenSwitches)
        settings.WriteNumber(s.setting, IsDlgButtonChecked(openPage, s.box) == BST_CHECKED ? 1 : 0);
    // Without file references the hidden buttons were never filled from the settings, so reading
    // them could overwrite the stored policy with Always.
    if (fileReferences)
        settings.WriteNumber(kReferencesPolicy.setting, ShownPolicy(openPage, kReferencesPolicy));
}

INT_PTR OptionsDialog::OnInit(HWND dialog)
{
    Init(dialog);
    return TRUE;
}

INT_PTR OptionsDialog::OnNotify(HWND, NMHDR* header)
{
    // TCN_SELCHANGE comes after the selection has moved, so TCM_GETCURSEL already gives the new
    // tab.
    if (header->idFrom == IDC_OPTIONS_TAB && header->code == TCN_SELCHANGE)
        ShowPage(static_cast<int>(SendMessageW(header->hwndFrom, TCM_GETCURSEL, 0, 0)));
    return FALSE;
}

INT_PTR OptionsDialog::OnCommand(HWND dialog, int id, int)
{
    switch (id) {
    case IDOK:
        Apply(dialog);
        EndDialog(dialog, 1);
        return TRUE;
    case IDCANCEL:
        // Cancel does not take back what an earlier Apply has written.
        EndDialog(dialog, 0);
        return TRUE;
    case IDC_APPLY:
        Apply(dialog);
        EnableWindow(GetDlgItem(dialog, IDC_APPLY), FALSE);
        return TRUE;
    default:
        return FALSE;
    }
}

INT_PTR CALLBACK OptionsDialog::PageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(page, GWLP_USERDATA, lParam);
        ThemePage(page);
        return TRUE;
    case WM_COMMAND:
        // The high word is the notification code, and 0 is BN_CLICKED; other notifications do not
        // count as a change. The page's parent is the options dialog, which owns the Apply button.
        if (HIWORD(wParam) == 0) {
            HWND options = GetParent(page);
            EnableWindow(GetDlgItem(options, IDC_APPLY), TRUE);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}
