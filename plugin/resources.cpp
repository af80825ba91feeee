// The plug-in's dialog templates. Under Windows they are compiled from the
// resource script; here they are tables that the window stand-in reads.
#ifndef _WIN32

#include "plugin/pluginui.h"
#include "plugin/resources.h"

namespace {

using platform::ui::DialogItemTemplate;
using platform::ui::DialogTemplate;

// WS_THICKFRAME gives these dialogs a border the user can drag; kFixed has DS_MODALFRAME in its
// place. DS_SETFONT says that the template names its font.
constexpr DWORD kResizable = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_SETFONT;
constexpr DWORD kFixed = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
// A page is a child window without a caption that sits inside another dialog. DS_CONTROL lets Tab
// and the mnemonics move between the frame's controls and the page's as if they were one dialog.
constexpr DWORD kPage = WS_CHILD | DS_CONTROL | DS_SETFONT;

constexpr DWORD kStatic = SS_LEFT;
// A read-only edit control rather than a label, so the user can select and copy the text. Without
// WS_TABSTOP, Tab passes it by.
constexpr DWORD kReadOnlyLine = ES_READONLY | ES_AUTOHSCROLL | WS_BORDER;
// ES_AUTOHSCROLL keeps a multi-line box from wrapping, so lines break only where the text does.
constexpr DWORD kReadOnlyBox = ES_READONLY | ES_MULTILINE | ES_AUTOHSCROLL | WS_BORDER | WS_VSCROLL;
constexpr DWORD kDefault = BS_DEFPUSHBUTTON | WS_TABSTOP;
constexpr DWORD kPush = BS_PUSHBUTTON | WS_TABSTOP;
constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP;
// WS_GROUP starts a new group, which runs up to the next control with that style. Choosing an
// automatic radio button clears the others in its group, so a set must begin with kFirstRadio and
// go on with kRadio; a second kFirstRadio would split it and allow two choices at once.
constexpr DWORD kFirstRadio = BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP;
constexpr DWORD kRadio = BS_AUTORADIOBUTTON;

const WCHAR* const kSansSerif = WIDE("MS Sans Serif");
// Dialog units are measured from the dialog's font, so the options frame and its pages share this
// one. With different fonts the same number would mean different sizes in frame and page.
const WCHAR* const kShellDlg = WIDE("MS Shell Dlg");

// A row gives class, text, id and style, then left, top, width and height in dialog units. Labels
// that no code has to find take the id -1. The edit boxes span 5 to 320 of a width of 325, which
// leaves a margin of 5 on both sides.
const DialogItemTemplate kConfirmation[] = {
    {WC_STATICW, WIDE("Filename:"), -1, kStatic, 5, 5, 60, 8},
    {WC_EDITW, nullptr, IDC_FILENAME, kReadOnlyLine, 5, 15, 315, 12},
    {WC_STATICW, WIDE("Result:"), -1, kStatic, 5, 30, 50, 8},
    {WC_EDITW, nullptr, IDC_RESULT, kReadOnlyBox, 5, 40, 315, 110},
    {WC_BUTTONW, WIDE("OK"), IDOK, kDefault, 135, 165, 50, 14},
    {WC_BUTTONW, WIDE("&Don't show this dialog again."), IDC_DONT_SHOW_AGAIN, kCheck, 5, 155, 110, 10},
};

// LVS_SHAREIMAGELISTS keeps the list from destroying its image lists when it closes; they remain
// their owner's to free.
const DialogItemTemplate kCheckedOutFiles[] = {
    {WC_BUTTONW, WIDE("OK"), IDOK, kDefault, 139, 140, 50, 14},
    {WC_LISTVIEWW, nullptr, IDC_FILES,
     LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_SHAREIMAGELISTS | WS_BORDER | WS_TABSTOP, 5, 15, 320, 115},
    {WC_STATICW, WIDE("&Files:"), -1, kStatic, 5, 5, 80, 8},
};

// Rows without text have an id through which it can be set at run time. Table order is not screen
// order: the plug-in version, at height 14, is listed after the notice at 55.
const DialogItemTemplate kAbout[] = {
    {WC_BUTTONW, WIDE("OK"), IDOK, kDefault, 110, 75, 50, 14},
    {WC_STATICW, nullptr, IDC_TITLE, kStatic, 5, 5, 255, 8},
    {WC_STATICW, nullptr, IDC_HOST_VERSION, kStatic, 5, 30, 260, 8},
    {WC_STATICW, nullptr, IDC_WINDOWS_VERSION, kStatic, 5, 39, 260, 8},
    {WC_STATICW, WIDE("Copyright (C) Tarnwick Software Inc. All rights reserved."), IDC_LEGAL_NOTICE, kStatic, 5,
     55, 175, 8},
    {WC_STATICW, nullptr, IDC_PLUGIN_VERSION, kStatic, 5, 14, 255, 8},
    {WC_BUTTONW, WIDE("Copy to Clipboard"), IDC_COPY_TO_CLIPBOARD, kPush, 193, 75, 69, 14},
};

// C++ has no empty arrays and Dialog takes its count from one, so the window gets a single label
// of no size.
const DialogItemTemplate kPluginWindow[] = {
    {WC_STATICW, nullptr, -1, kStatic, 0, 0, 0, 0},
};

// Since long lines are not wrapped, this box adds a horizontal scroll bar to reach their ends.
const DialogItemTemplate kResult[] = {
    {WC_STATICW, WIDE("&Result:"), -1, kStatic, 5, 5, 45, 8},
    {WC_EDITW, nullptr, IDC_RESULT, kReadOnlyBox | WS_HSCROLL | ES_AUTOVSCROLL, 5, 15, 315, 110},
    {WC_BUTTONW, WIDE("OK"), IDOK, kDefault, 137, 135, 50, 14},
};

// The frame holds only the tab control, a small label and the buttons; the choices are in the two
// page templates below. IDCANCEL is also what the Esc key sends.
const DialogItemTemplate kOptions[] = {
    {WC_BUTTONW, WIDE("OK"), IDOK, kDefault, 89, 285, 50, 14},
    {WC_BUTTONW, WIDE("Cancel"), IDCANCEL, kPush, 146, 285, 50, 14},
    {WC_TABCONTROLW, nullptr, IDC_OPTIONS_TAB, WS_TABSTOP, 2, 5, 251, 248},
    {WC_STATICW, WIDE("Static"), IDC_OPTIONS_PAGE_MARK, kStatic, 15, 25, 19, 8},
    {WC_BUTTONW, WIDE("Apply"), IDC_APPLY, kPush, 202, 285, 50, 14},
};

// The letter after & should be unique on a page, here A, L, V and C. On a label it leads to the
// control that follows in the table, so a label stays directly in front of its set. The last row
// ends at 172 (162 + 10) of the page's 177, so further rows need a taller page in kDialogs.
const DialogItemTemplate kCheckInPage[] = {
    {WC_STATICW, WIDE("When &adding a file to Tarn, check in immediately:"), -1, kStatic, 7, 7, 221, 8},
    {WC_BUTTONW, WIDE("Always"), IDC_ADD_ALWAYS, kFirstRadio, 30, 18, 84, 10},
    {WC_BUTTONW, WIDE("Never"), IDC_ADD_NEVER, kRadio, 30, 30, 95, 10},
    {WC_BUTTONW, WIDE("Prompt"), IDC_ADD_PROMPT, kRadio, 30, 42, 90, 10},
    {WC_STATICW,
     WIDE("When checking out a file, automatically &lock it (prevent others from checking it in while you have "
          "it checked out):"),
     -1, kStatic, 6, 60, 219, 18},
    {WC_BUTTONW, WIDE("Always"), IDC_LOCK_ALWAYS, kFirstRadio, 30, 78, 90, 10},
    {WC_BUTTONW, WIDE("Never"), IDC_LOCK_NEVER, kRadio, 30, 90, 102, 10},
    {WC_BUTTONW, WIDE("Prompt"), IDC_LOCK_PROMPT, kRadio, 30, 102, 90, 10},
    {WC_STATICW, WIDE("When checking in a file:"), -1, kStatic, 6, 120, 204, 8},
    {WC_BUTTONW, WIDE("&View other files in changelist"), IDC_OTHER_DOCUMENTS, kCheck, 30, 132, 144, 10},
    {WC_STATICW, WIDE("Informational prompts:"), -1, kStatic, 6, 150, 162, 8},
    {WC_BUTTONW, WIDE("Display &confirmation dialogs (on add/check out)"), IDC_SHOW_CONFIRMATIONS, kCheck, 30,
     162, 198, 10},
};

// The label of the last set has an id, unlike the other labels, so code can reach it along with
// its three buttons. That set ends at 248 (238 + 10) of the page's 251.
const DialogItemTemplate kOpenPage[] = {
    {WC_STATICW, WIDE("When &opening a file, check out from Tarn:"), -1, kStatic, 7, 7, 221, 8},
    {WC_BUTTONW, WIDE("Always"), IDC_OPEN_ALWAYS, kFirstRadio, 30, 18, 78, 10},
    {WC_BUTTONW, WIDE("Never"), IDC_OPEN_NEVER, kRadio, 30, 30, 84, 10},
    {WC_BUTTONW, WIDE("Prompt"), IDC_OPEN_PROMPT, kRadio, 30, 42, 84, 10},
    {WC_STATICW, WIDE("When &reopening a file, after undo (reverting), check out from Tarn:"), -1, kStatic, 6, 60,
     222, 18},
    {WC_BUTTONW, WIDE("Always"), IDC_REOPEN_ALWAYS, kFirstRadio, 30, 78, 96, 10},
    {WC_BUTTONW, WIDE("Never"), IDC_REOPEN_NEVER, kRadio, 30, 90, 96, 10},
    {WC_BUTTONW, WIDE("Prompt"), IDC_REOPEN_PROMPT, kRadio, 30, 102, 102, 10},
    {WC_STATICW, WIDE("When closing a file, chec&k in to Tarn:"), -1, kStatic, 6, 120, 222, 8},
    {WC_BUTTONW, WIDE("Always"), IDC_CLOSE_ALWAYS, kFirstRadio, 30, 132, 102, 10},
    {WC_BUTTONW, WIDE("Never"), IDC_CLOSE_NEVER, kRadio, 30, 144, 90, 10},
    {WC_BUTTONW, WIDE("Prompt"), IDC_CLOSE_PROMPT, kRadio, 30, 156, 96, 10},
    {WC_STATICW, WIDE("When closing a file:"), -1, kStatic, 6, 172, 204, 8},
    {WC_BUTTONW, WIDE("&Prompt to revert file from Tarn"), IDC_REVERT_ON_CLOSE, kCheck, 30, 184, 144, 10},
    {WC_STATICW, WIDE("When opening a file, update e&xternal file references:"), IDC_REFS_LABEL, kStatic, 6, 202,
     222, 8},
    {WC_BUTTONW, WIDE("Always"), IDC_REFS_ALWAYS, kFirstRadio, 30, 214, 84, 10},
    {WC_BUTTONW, WIDE("Never"), IDC_REFS_NEVER, kRadio, 30, 226, 78, 10},
    {WC_BUTTONW, WIDE("Prompt"), IDC_REFS_PROMPT, kRadio, 30, 238, 78, 10},
};

// Taking the array by reference lets N be deduced, so the count cannot fall behind the rows. Only
// a pointer to the items is stored, so they must outlive the template, as the constants above do.
template <std::size_t N>
constexpr DialogTemplate Dialog(int id, DWORD style, short x, short y, short cx, short cy, const WCHAR* caption,
                                const WCHAR* font, const DialogItemTemplate (&items)[N])
{
    return DialogTemplate{id, style, x, y, cx, cy, caption, font, 8, items, N};
}

// DS_ABSALIGN makes the plug-in window's position relative to the screen instead of its owner. The
// pages pass a null caption because they have no title bar.
const DialogTemplate kDialogs[] = {
    Dialog(IDD_CONFIRMATION, kResizable, 0, 0, 325, 185, WIDE("Dialog"), kSansSerif, kConfirmation),
    Dialog(IDD_CHECKED_OUT_FILES, kResizable, 0, 0, 330, 160, WIDE("Tarnlink - Checked Out Files"), kSansSerif,
           kCheckedOutFiles),
    Dialog(IDD_ABOUT, kFixed, 0, 0, 267, 95, WIDE("Tarnlink - About"), kSansSerif, kAbout),
    Dialog(IDD_PLUGIN_WINDOW, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_ABSALIGN, 935,
           350, 144, 20, WIDE("Tarnlink - Photoshop"), kSansSerif, kPluginWindow),
    Dialog(IDD_RESULT, kResizable, 0, 0, 325, 155, WIDE("xxxx"), kSansSerif, kResult),
    Dialog(IDD_OPTIONS, kFixed, 0, 0, 255, 305, WIDE("Tarnlink - Options"), kShellDlg, kOptions),
    Dialog(IDD_OPTIONS_CHECKIN_PAGE, kPage, 0, 0, 235, 177, nullptr, kShellDlg, kCheckInPage),
    Dialog(IDD_OPTIONS_OPEN_PAGE, kPage, 0, 0, 235, 251, nullptr, kShellDlg, kOpenPage),
};

const platform::ui::ResourceTable kResources = {kDialogs, sizeof kDialogs / sizeof kDialogs[0], nullptr, 0};

// Its constructor runs at load time and gets the table's address. It stands last because objects
// in one source file are initialized from top to bottom.
const platform::ui::ResourceRegistration registration(&kResources);

}  // namespace

#endif  // _WIN32
