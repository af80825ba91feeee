// PluginDialog: the head of every dialog object, its runner, and the
// placement, resize-and-anchor layout and helpers the dialogs share.
#pragma once

#include <exception>
#include <stdexcept>

#include "plugin/dialogs/layout.h"
#include "plugin/host/pluginui.h"
#include "support/base/strbuf.h"

class PluginCommands;

class PluginDialog {
public:
    PluginDialog(PluginCommands* owner, int templateId, DLGPROC procedure)
        : owner(owner), templateId(templateId), procedure(procedure)
    {
    }
    virtual ~PluginDialog() = default;
    PluginDialog(const PluginDialog&) = delete;
    PluginDialog& operator=(const PluginDialog&) = delete;

    // Runs the dialog modally; returns its result (-1 when it could not be
    // created), or throws the text of the failure that ended it.
    INT_PTR Run(HINSTANCE instance, HWND parent);

    // Ends the dialog because an operation inside it threw.
    void FailWith(HWND dialog, const std::exception& failure);

    // Every message of the dialog: the layout messages of a resizable one,
    // then the steps below by message; FALSE for what none of them takes.
    INT_PTR Message(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

protected:
    // WM_INITDIALOG; TRUE lets the dialog manager set the focus.
    virtual INT_PTR OnInit(HWND dialog) = 0;
    // WM_COMMAND from control (or menu item) `id` with notification `code`.
    virtual INT_PTR OnCommand(HWND dialog, int id, int code);
    // WM_NOTIFY; the header heads the control's larger notification record.
    virtual INT_PTR OnNotify(HWND dialog, NMHDR* header);
    // WM_CTLCOLORSTATIC: the brush for the static control, or FALSE.
    virtual INT_PTR OnStaticColor(HWND dialog, HWND control);

    // Set by dialogs whose children follow its size (ResizeLayoutInit).
    bool resizable = false;
    PluginCommands* owner;
    int templateId;
    DLGPROC procedure;
    HINSTANCE instance = nullptr;
    StrBuf errorText;
};

// The dialog procedure of dialog kind T: finds the object (kept at
// WM_INITDIALOG) and hands it the message; a failure inside ends the dialog
// instead of crossing the window system.
template <class T>
INT_PTR CALLBACK DialogProcOf(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

void SetDialogObject(HWND dialog, PluginDialog* object);
PluginDialog* GetDialogObject(HWND dialog);

// Placement and layout.
void CenterDialog(HWND dialog);
void ResizeLayoutInit(HWND dialog);
void SetLayoutProp(HWND child, unsigned flags);
void ResizeLayoutApply(HWND dialog, LPARAM size);
void GetLayoutProp(HWND dialog, MINMAXINFO* info);
BOOL HitTestSizeGrip(HWND dialog, LPARAM point);
void PaintSizeGrip(HWND dialog);
void ResizeLayoutRemove(HWND dialog, INT_PTR result);
// Handles the layout messages of a resizable dialog; true when it did.
bool HandleLayoutMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result);

// Shared routines.
RECT GetChildRect(HWND dialog, HWND child);
void MoveChildToY(HWND dialog, HWND child, int y);
// The text of a dialog item, as a wide buffer.
void GetItemText(HWND dialog, int id, StrBuf& wide);
// The stock white brush for one of the given read-only boxes, else FALSE.
INT_PTR WhiteBoxBrush(HWND dialog, HWND control, const int* ids, int count);

template <class T>
INT_PTR CALLBACK DialogProcOf(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG)
        SetDialogObject(dialog, reinterpret_cast<PluginDialog*>(lParam));
    T* self = static_cast<T*>(GetDialogObject(dialog));
    if (!self)
        return FALSE;
    try {
        return self->Message(dialog, message, wParam, lParam);
    } catch (const std::exception& failure) {
        self->FailWith(dialog, failure);
    } catch (...) {
        self->FailWith(dialog, std::runtime_error("Unexpected failure in a dialog."));
    }
    return TRUE;
}
