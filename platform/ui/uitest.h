// Test hooks of the user-interface stand-in: driving modal dialogs and
// message boxes through a queue of expectations, driving menus, reading
// what was shown (message boxes, clipboard, shell calls, theme calls, frame
// controls), describing and drawing window trees, and resetting it all.
//
// A modal dialog (DialogBoxParamW) or message box that opens takes the next
// expectation from the queue. A dialog that matches runs its actions in
// order, after WM_INITDIALOG; when it is still open after the last one, that
// is a failure and the dialog is cancelled. A dialog or message box with
// nothing queued, or with a different expectation at the head, is a failure
// too: it is cancelled (IDCANCEL) and the expectation stays queued. Nothing
// ever waits. Failures collect until a test reads them:
//
//   ui::ExpectDialog(2006, {ui::Click(2009), ui::Click(IDOK)});
//   ui::ExpectMessageBox(IDYES, u"check it in");
//   SendMessageW(window, WM_COMMAND, 24562, 0);
//   EXPECT_THAT(ui::TakeFailures(), IsEmpty());
//
// Setting TARNLINK_UI_SNAPSHOTS to a folder writes every modal dialog as
// SVG there (NNN-<template>.svg), just before its actions run, and beside it
// its contents (NNN-<template>.fill, see DescribeFill).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/uicontrols.h"
#include "platform/ui/uirecords.h"
#include "platform/ui/uidialog.h"
#include "platform/ui/uimenu.h"
#include "platform/ui/uipaint.h"
#include "platform/ui/uishell.h"

namespace platform::ui {

// ---- Actions in a modal dialog ----
struct Action {
    enum class Kind {
        Type,         // replace an edit's text: WM_SETTEXT, EN_CHANGE, then focus leaves (EN_KILLFOCUS)
        Click,        // BM_CLICK: check boxes and radio buttons change state, BN_CLICKED to the parent
        SetCheck,     // a check box to a state; BN_CLICKED when it changed
        Select,       // combo or ComboBoxEx entry, list-view item or tab by index, with its notification
        SelectText,   // the same by the entry's or item's text
        CheckItem,    // a list-view item's check box
        DoubleClick,  // NM_DBLCLK on a list-view item (selecting it first)
        ColumnClick,  // LVN_COLUMNCLICK on a list-view column
        Toolbar,      // a toolbar button: WM_COMMAND with its command id (check groups update)
        Key,          // a key pressed in a control: Enter and Escape as the dialog manager routes them
        Focus,        // SetFocus to a control
        Resize,       // the dialog's client area to a size (WM_SIZE after WM_GETMINMAXINFO limits)
        Close,        // the close box: WM_CLOSE
        Inspect,      // calls a function with the dialog
        Snapshot,     // writes the dialog as SVG to a path
    };
    Kind kind = Kind::Inspect;
    int id = 0;  // control id (Toolbar: the toolbar's id; Resize: width)
    int index = 0;  // entry, item, column, command id, key, state, height
    std::u16string text;
    std::function<void(HWND)> inspect;
};

Action Type(int id, std::u16string text);
Action Click(int id);
Action SetCheck(int id, bool checked);
Action Select(int id, int index);
Action SelectText(int id, std::u16string text);
Action CheckItem(int listId, int item, bool checked);
Action DoubleClick(int listId, int item);
Action ColumnClick(int listId, int column);
Action Toolbar(int toolbarId, int commandId);
Action Key(int id, WPARAM virtualKey);  // id 0: the dialog itself
Action Focus(int id);
Action Resize(int clientWidth, int clientHeight);
Action Close();
Action Inspect(std::function<void(HWND dialog)> check);
Action Snapshot(std::string svgPath);

// ---- Expectations ----
// A modal dialog from template templateId; its actions run after WM_INITDIALOG.
void ExpectDialog(int templateId, std::vector<Action> actions);
// A message box whose text contains textPart (any text when empty), answered with answer.
void ExpectMessageBox(int answer, std::u16string textPart = {});
// Expectations not yet met.
std::size_t PendingExpectations();
// Failures since the last call, each a sentence; a test that ends with
// expectations still pending should report them itself (see PendingExpectations).
std::vector<std::string> TakeFailures();
// Also receives each failure as it happens (a test fixture can turn it into
// a test failure at once); null to stop.
void SetFailureReporter(std::function<void(const std::string&)> reporter);
// Receives a description of every modal dialog (before its actions run) and
// message box as it is shown; null to stop.
void SetTraceSink(std::function<void(const std::string&)> sink);

// Every message box shown since the last reset, in order.
const std::vector<MessageBoxRecord>& MessageBoxes();

// Every modal dialog run since the last reset, in order.
const std::vector<DialogRecord>& Dialogs();

// ---- Menus ----
struct MenuItemView {
    UINT id;  // 0 for a separator or a popup
    std::u16string caption;
    bool separator;
    bool greyed;
    bool checked;
    HMENU submenu;
};
std::vector<MenuItemView> MenuItems(HMENU menu);
// Sends WM_INITMENUPOPUP for the popup at a position of the window's menu
// bar, as opening it does; returns the popup, or null.
HMENU OpenMenuBarPopup(HWND window, int position);
// Opens the bar popup that holds command id and chooses the item as a user
// would: WM_COMMAND is sent only when the item is enabled after
// WM_INITMENUPOPUP. Returns whether it was sent.
bool ChooseMenuItem(HWND window, UINT id);

// ---- Recordings ----
std::u16string ClipboardText();  // CF_UNICODETEXT on the clipboard, empty when none
void SetClipboardText(std::u16string_view text);

const std::vector<ShellExecuteRecord>& ShellExecutes();

// Whether LoadLibraryW("uxtheme.dll") finds the module (default true).
void SetThemeLibraryPresent(bool present);
// The flags EnableThemeDialogTexture last gave a window, 0 when none.
DWORD ThemeDialogTexture(HWND window);
// Modules loaded with LoadLibraryW and not yet freed.
int LoadedModuleCount();

struct FrameControlRecord {
    HWND window;
    RECT rect;
    UINT type;
    UINT state;
};
const std::vector<FrameControlRecord>& FrameControls();

// ---- Windows ----
// Top-level windows (no parent), in creation order.
std::vector<HWND> TopLevelWindows();
// The window whose template id (dialogs) is templateId and that still exists, or null.
HWND FindDialog(int templateId);
int DialogTemplateId(HWND dialog);  // 0 for a window not made from a template
std::u16string WindowText(HWND window);
std::string ClassName(HWND window);
// A list view's rows: the item text and every sub-item text, in display order.
std::vector<std::vector<std::u16string>> ListViewRows(HWND list);
// A combo box's or ComboBoxEx's entries.
std::vector<std::u16string> ComboEntries(HWND combo);
// The tooltip text a toolbar's parent gives for a button (TTN_GETDISPINFOW).
std::u16string ToolbarTooltip(HWND toolbar, int commandId);
// The size a test gives the screen (default 1920 × 1080).
void SetScreenSize(int width, int height);

// A readable multi-line description of a window and its children: class,
// id, text (passwords masked), rectangle, state and control contents.
std::string DescribeWindow(HWND window);
// The window and its children drawn as an SVG image.
std::string RenderSvg(HWND window);
bool WriteSvg(HWND window, const std::string& path);
// A dialog's contents (texts, checks, entries, rows, tabs, toolbars, pages) as
// lines that another dialog manager can fill the same template with
// (platform/ui/uifill.cpp gives the form).
std::string DescribeFill(HWND dialog);
bool WriteFill(HWND dialog, const std::string& path);

// Destroys every window and menu, and clears the expectations, failures,
// recordings, clipboard, focus and settings above.
void ResetUi();

}  // namespace platform::ui
