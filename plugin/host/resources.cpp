// The plug-in's dialog templates. Under Windows they are compiled from the
// resource script; here they are tables that the window stand-in reads.
#ifndef _WIN32

#include "plugin/host/pluginui.h"
#include "plugin/host/resources.h"

namespace {

using platform::ui::DialogItemTemplate;
using platform::ui::DialogTemplate;

constexpr DWORD kResizable = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_SETFONT;
constexpr DWORD kFixed = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
constexpr DWORD kPage = WS_CHILD | DS_CONTROL | DS_SETFONT;

constexpr DWORD kStatic = SS_LEFT;
constexpr DWORD kReadOnlyLine = ES_READONLY | ES_AUTOHSCROLL | WS_BORDER;
constexpr DWORD kReadOnlyBox = ES_READONLY | ES_MULTILINE | ES_AUTOHSCROLL | WS_BORDER | WS_VSCROLL;
constexpr DWORD kDefault = BS_DEFPUSHBUTTON | WS_TABSTOP;
constexpr DWORD kPush = BS_PUSHBUTTON | WS_TABSTOP;
constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP;
constexpr DWORD kFirstRadio = BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP;
constexpr DWORD kRadio = BS_AUTORADIOBUTTON;

const WCHAR* const kSansSerif = WIDE("MS Sans Serif");
const WCHAR* const kShellDlg = WIDE("MS Shell Dlg");

const DialogItemTemplate kConfirmation[] = {
    {WC_STATICW, WIDE("Filename:"), -1, kStatic, 5, 5, 60, 8},
    {WC_EDITW, nullptr, IDC_FILENAME, kReadOnlyLine, 5, 15, 315, 12},
    {WC_STATICW, WIDE("Result:"), -1, kStatic, 5, 30, 50, 8},
    {WC_EDITW, nullptr, IDC_RESULT, kReadOnlyBox, 5, 40, 315, 110},
    {WC_BUTTONW, WIDE("OK"), IDOK, kDefault, 135, 165, 50, 14},
    {WC_BUTTONW, WIDE("&Don't show this dialog again."), IDC_DONT_SHOW_AGAIN, kCheck, 5, 155, 110, 10},
};

const DialogItemTemplate kCheckedOutFiles[] = {
    {WC_BUTTONW, WIDE("OK"), IDOK, kDefault, 139, 140, 50, 14},
    {WC_LISTVIEWW, nullptr, IDC_FILES,
     LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_SHAREIMAGELISTS | WS_BORDER | WS_TABSTOP, 5, 15, 320, 115},
    {WC_STATICW, WIDE("&Files:"), -1, kStatic, 5, 5, 80, 8},
};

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

const DialogItemTemplate kPluginWindow[] = {
    {WC_STATICW, nullptr, -1, kStatic, 0, 0, 0, 0},
};

const DialogItemTemplate kResult[] = {
    {WC_STATICW, WIDE("&Result:"), -1, kStatic, 5, 5, 45, 8},
    {WC_EDITW, nullptr, IDC_RESULT, kReadOnlyBox | WS_HSCROLL | ES_AUTOVSCROLL, 5, 15, 315, 110},
    {WC_BUTTONW, WIDE("OK"), IDOK, kDefault, 137, 135, 50, 14},
};

const DialogItemTemplate kOptions[] = {
    {WC_BUTTONW, WIDE("OK"), IDOK, kDefault, 89, 285, 50, 14},
    {WC_BUTTONW, WIDE("Cancel"), IDCANCEL, kPush, 146, 285, 50, 14},
    {WC_TABCONTROLW, nullptr, IDC_OPTIONS_TAB, WS_TABSTOP, 2, 5, 251, 248},
    {WC_STATICW, WIDE("Static"), IDC_OPTIONS_PAGE_MARK, kStatic, 15, 25, 19, 8},
    {WC_BUTTONW, WIDE("Apply"), IDC_APPLY, kPush, 202, 285, 50, 14},
};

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

template <std::size_t N>
constexpr DialogTemplate Dialog(int id, DWORD style, short x, short y, short cx, short cy, const WCHAR* caption,
                                const WCHAR* font, const DialogItemTemplate (&items)[N])
{
    return DialogTemplate{id, style, x, y, cx, cy, caption, font, 8, items, N};
}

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

const platform::ui::ResourceRegistration registration(&kResources);

}  // namespace

#endif  // _WIN32

// ---- Check In, password and choice, Open From and File History ----
#ifndef _WIN32

#include <array>

namespace {

constexpr DWORD kLine = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
constexpr DWORD kDropList = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
constexpr DWORD kCheckList =
    LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_NOSORTHEADER | LVS_SHAREIMAGELISTS | WS_BORDER | WS_TABSTOP;

const DialogItemTemplate kNewerRevision[] = {
    {WC_STATICW, WIDE("This file is in Tarn."), IDC_NEWER_TITLE, kStatic, 10, 5, 454, 8},
    {WC_STATICW, nullptr, IDC_NEWER_TEXT, kStatic, 10, 20, 454, 20},
    {WC_STATICW,
     WIDE("Click 'Get Latest Revision' to copy the latest version from the depot to your computer which you can "
          "then check out."),
     -1, kStatic, 7, 45, 457, 20},
    {WC_STATICW,
     WIDE("Click 'Checkout' to check your current version out - you will be required to resolve your changes with "
          "the newest version in Tarn when you check in."),
     -1, kStatic, 7, 70, 457, 30},
    {WC_BUTTONW, WIDE("&Get Latest Revision"), IDC_GET_LATEST, kDefault, 134, 105, 81, 14},
    {WC_BUTTONW, WIDE("Check&out"), IDC_CHECK_OUT, kPush, 226, 105, 50, 14},
    {WC_BUTTONW, WIDE("Cancel"), IDCANCEL, kPush, 287, 105, 50, 14},
};

const DialogItemTemplate kDepotBrowser[] = {
    {WC_STATICW, WIDE("&Look in:"), -1, kStatic, 5, 5, 30, 12},
    {WC_COMBOBOXEXW, nullptr, IDC_LOOK_IN, kDropList, 35, 5, 136, 90},
    {WC_LISTVIEWW, nullptr, IDC_BROWSER_LIST, LVS_ICON | LVS_SINGLESEL | LVS_SHAREIMAGELISTS | WS_BORDER | WS_TABSTOP,
     5, 24, 263, 110},
    {WC_STATICW, WIDE("&File name:"), IDC_FILE_NAME_LABEL, kStatic, 5, 140, 50, 12},
    {WC_EDITW, nullptr, IDC_FILE_NAME, kLine, 59, 140, 142, 12},
    {WC_STATICW, WIDE("Files of &type:"), IDC_FILE_TYPE_LABEL, kStatic, 5, 157, 48, 12},
    {WC_COMBOBOXEXW, nullptr, IDC_FILE_TYPE, kDropList, 59, 156, 142, 98},
    {WC_BUTTONW, WIDE("Open"), IDOK, kDefault, 218, 140, 50, 14},
    {WC_BUTTONW, WIDE("Cancel"), IDCANCEL, kPush, 218, 158, 50, 14},
};

const DialogItemTemplate kFileHistory[] = {
    {WC_LISTVIEWW, nullptr, IDC_HISTORY_LIST, LVS_REPORT | LVS_SINGLESEL | WS_BORDER | WS_TABSTOP, 7, 5, 394, 95},
    {WC_STATICW, nullptr, IDC_HISTORY_LABEL, kStatic, 5, 106, 155, 8},
    {WC_EDITW, nullptr, IDC_HISTORY_DESCRIPTION, kReadOnlyBox, 7, 115, 394, 65},
    {WC_BUTTONW, WIDE("&View"), IDC_VIEW, kPush, 7, 188, 50, 14},
    {WC_BUTTONW, WIDE("Close"), IDCANCEL, kDefault, 350, 188, 50, 14},
    {WC_BUTTONW, WIDE("&Sync"), IDC_SYNC, kPush, 68, 188, 50, 14},
};

const DialogItemTemplate kCheckIn[] = {
    {WC_STATICW, WIDE("&Change Description:"), -1, kStatic, 5, 5, 95, 8},
    {WC_EDITW, nullptr, IDC_DESCRIPTION,
     ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 5, 15, 320, 55},
    {WC_STATICW, WIDE("Job &Status:"), IDC_JOB_STATUS_LABEL, kStatic, 180, 75, 40, 12},
    {WC_COMBOBOXW, nullptr, IDC_JOB_STATUS, kDropList, 220, 75, 105, 50},
    {WC_STATICW, WIDE("&Jobs:"), IDC_JOBS_LABEL, kStatic, 5, 80, 40, 8},
    {WC_LISTVIEWW, nullptr, IDC_JOBS, kCheckList, 5, 90, 320, 55},
    {WC_BUTTONW, WIDE("&Files:"), IDC_FILES_CHECK, kCheck, 5, 155, 65, 8},
    {WC_LISTVIEWW, nullptr, IDC_FILES, kCheckList, 5, 165, 320, 50},
    {WC_BUTTONW, WIDE("&Keep checked out"), IDC_KEEP_CHECKED_OUT, kCheck, 5, 220, 120, 10},
    {WC_STATICW, WIDE("&On submit:"), IDC_ON_SUBMIT_LABEL, kStatic, 175, 220, 40, 12},
    {WC_COMBOBOXW, nullptr, IDC_ON_SUBMIT, kDropList, 215, 220, 110, 50},
    {WC_BUTTONW, WIDE("Submit"), IDOK, kDefault, 110, 237, 50, 14},
    {WC_BUTTONW, WIDE("Cancel"), IDCANCEL, kPush, 168, 237, 50, 14},
};

const DialogItemTemplate kResolve[] = {
    {WC_STATICW,
     WIDE("You've edited an old version of this file, or another user has checked a new version into the depot. "
          "What would you like to do?"),
     -1, kStatic, 5, 5, 262, 20},
    {WC_BUTTONW, WIDE("&Cancel the check-in (keep checked out)."), IDC_RESOLVE_CANCEL, kFirstRadio, 5, 25, 155, 10},
    {WC_BUTTONW, WIDE("Check in your &version, superseding the changes in the current depot version."),
     IDC_RESOLVE_SUPERSEDE, kRadio, 5, 35, 262, 10},
    {WC_BUTTONW, WIDE("&Undo check-out and discard your changes."), IDC_RESOLVE_UNDO, kRadio, 5, 45, 176, 10},
    {WC_BUTTONW, WIDE("OK"), IDOK, kDefault, 82, 65, 50, 14},
    {WC_BUTTONW, WIDE("Cancel"), IDCANCEL, kPush, 142, 65, 50, 14},
};

const DialogItemTemplate kPassword[] = {
    {WC_STATICW, WIDE("A password is required."), IDC_PASSWORD_PROMPT, kStatic, 5, 5, 190, 20},
    {WC_STATICW, WIDE("Please enter the password:"), -1, kStatic, 5, 30, 105, 10},
    {WC_EDITW, nullptr, IDC_PASSWORD, ES_PASSWORD | kLine, 5, 40, 190, 12},
    {WC_BUTTONW, WIDE("OK"), IDOK, kDefault, 90, 60, 50, 14},
    {WC_BUTTONW, WIDE("Cancel"), IDCANCEL, kPush, 145, 60, 50, 14},
};

const DialogItemTemplate kAddCheckIn[] = {
    {WC_BUTTONW, WIDE("OK"), IDOK, kDefault, 35, 50, 50, 14},
    {WC_BUTTONW, WIDE("Cancel"), IDCANCEL, kPush, 95, 50, 50, 14},
    {WC_STATICW, WIDE("You have successfully added the file to Tarn - would you like to check it in now?"), -1,
     kStatic, 5, 5, 168, 20},
    {WC_BUTTONW, WIDE("&Don't show this dialog again."), IDC_DONT_SHOW_AGAIN, kCheck, 5, 30, 135, 10},
};

const DialogTemplate kMoreDialogs[] = {
    Dialog(IDD_NEWER_REVISION, kFixed, 0, 0, 470, 125, WIDE("Tarnlink - Get Latest Revision/Checkout"), kSansSerif,
           kNewerRevision),
    Dialog(IDD_DEPOT_BROWSER, kResizable, 0, 0, 273, 178, WIDE("Tarnlink - Get Latest Revision from Tarn"),
           kSansSerif, kDepotBrowser),
    Dialog(IDD_FILE_HISTORY, kResizable, 0, 0, 407, 207, WIDE("Tarnlink - File History"), kSansSerif, kFileHistory),
    Dialog(IDD_CHECK_IN, kResizable, 0, 0, 330, 256, WIDE("Tarnlink - Check In to Tarn"), kSansSerif, kCheckIn),
    Dialog(IDD_RESOLVE, kFixed, 0, 0, 272, 85, WIDE("Tarnlink - Resolve Conflicts"), kSansSerif, kResolve),
    Dialog(IDD_PASSWORD, kFixed, 0, 0, 200, 80, WIDE("Tarnlink - Tarn Password Required"), kSansSerif, kPassword),
    Dialog(IDD_ADD_CHECK_IN, kFixed, 0, 0, 180, 70, WIDE("Tarnlink - Add File to Tarn"), kSansSerif, kAddCheckIn),
};

// The Look-in images, 21 x 13, drawn as text: '.' is the transparent cyan.
constexpr int kLookInWidth = 21;
constexpr int kLookInHeight = 13;
using LookInPixels = std::array<COLORREF, kLookInWidth * kLookInHeight>;

constexpr COLORREF PixelColour(char c)
{
    switch (c) {
    case 'k': return 0x00000000;  // outline
    case 'y': return 0x0000C8F0;  // folder
    case 'Y': return 0x0080E8FF;  // folder, lit edge
    case 'g': return 0x00A0A0A0;  // depot body
    case 'G': return 0x00D8D8D8;  // depot top
    case 'b': return 0x00A05000;  // depot band
    default: return 0x00FFFF00;   // transparent cyan
    }
}

constexpr LookInPixels Draw(const char* const (&rows)[kLookInHeight])
{
    LookInPixels pixels{};
    for (int y = 0; y < kLookInHeight; ++y) {
        for (int x = 0; x < kLookInWidth; ++x)
            pixels[y * kLookInWidth + x] = PixelColour(rows[y][x]);
    }
    return pixels;
}

constexpr const char* kFolderArt[kLookInHeight] = {
    ".....................", "..kkkkk..............", ".kYYYYYk.............", ".kyyyyyykkkkkkkkkk...",
    ".kYYYYYYYYYYYYYYYk...", ".kYyyyyyyyyyyyyyyk...", ".kYyyyyyyyyyyyyyyk...", ".kYyyyyyyyyyyyyyyk...",
    ".kYyyyyyyyyyyyyyyk...", ".kYyyyyyyyyyyyyyyk...", ".kkkkkkkkkkkkkkkkk...", ".....................",
    ".....................",
};
constexpr const char* kOpenFolderArt[kLookInHeight] = {
    ".....................", "..kkkkk..............", ".kYYYYYk.............", ".kyyyyyykkkkkkkk.....",
    ".kyyyyyyyyyyyyyk.....", ".kyyykkkkkkkkkkkkkkk.", ".kyykYYYYYYYYYYYYYk..", ".kykYyyyyyyyyyyyyk...",
    ".kykYyyyyyyyyyyyyk...", ".kkYyyyyyyyyyyyyk....", ".kkkkkkkkkkkkkkkk....", ".....................",
    ".....................",
};
constexpr const char* kDepotArt[kLookInHeight] = {
    "......kkkkkkkkk......", "....kkGGGGGGGGGkk....", "...kGGGGGGGGGGGGGk...", "...kkGGGGGGGGGGGkk...",
    "...kgkkkkkkkkkkkgk...", "...kgggggggggggggk...", "...kbbbbbbbbbbbbbk...", "...kgggggggggggggk...",
    "...kgggggggggggggk...", "...kbbbbbbbbbbbbbk...", "...kgggggggggggggk...", "....kkgggggggggkk....",
    "......kkkkkkkkk......",
};

constexpr LookInPixels kFolderPixels = Draw(kFolderArt);
constexpr LookInPixels kOpenFolderPixels = Draw(kOpenFolderArt);
constexpr LookInPixels kDepotPixels = Draw(kDepotArt);

const platform::ui::BitmapResource kBitmaps[] = {
    {IDB_LOOKIN_FOLDER, kLookInWidth, kLookInHeight, kFolderPixels.data()},
    {IDB_LOOKIN_OPEN_FOLDER, kLookInWidth, kLookInHeight, kOpenFolderPixels.data()},
    {IDB_LOOKIN_DEPOT, kLookInWidth, kLookInHeight, kDepotPixels.data()},
};

const platform::ui::ResourceTable kMoreResources = {kMoreDialogs, sizeof kMoreDialogs / sizeof kMoreDialogs[0],
                                                    kBitmaps, sizeof kBitmaps / sizeof kBitmaps[0]};

const platform::ui::ResourceRegistration moreRegistration(&kMoreResources);

}  // namespace

#endif  // _WIN32
