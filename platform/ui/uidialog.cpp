// Dialogs from templates, the dialog procedure's default handling, the
// dialog-item calls, keyboard routing and message boxes.
#include <algorithm>

#include "platform/ui/uiresource.h"
#include "platform/ui/uidialog.h"
#include "platform/ui/uistate.h"

namespace platform::ui::detail {

namespace {

// Builds dialogs from parsed templates and runs them. The four creation calls read a template into
// DialogTemplateData, then RunModal or CreateModeless hands it to CreateFromTemplate, which makes
// the window, its controls and sends WM_INITDIALOG. Messages reach the dialog's own procedure
// through DefDlgProcW, which falls back to default handling. EndDialog only marks the window and
// stores a result; for a modal dialog, RunModal then reads that result and destroys the window. A
// message handler may destroy windows, so handles are looked up again after a send before they are
// used.
HWND TopLevelOf(HWND window) {
    Window* w = Find(window);
    while (w && w->parent) w = Find(w->parent);
    return w ? w->handle : nullptr;
}

// Only the control's own style bits count: a tab stop that is hidden or disabled is passed over,
// while the state of its parents is not looked at.
bool Focusable(HWND control) {
    Window* w = Find(control);
    return w && (w->style & WS_TABSTOP) && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED);
}

// The order of the child list is the tab order. Null means nothing can take the focus, and
// CreateFromTemplate then sets none.
HWND FirstTabStop(HWND dialog) {
    for (HWND c : Get(dialog).children) {
        if (Focusable(c)) return c;
    }
    return nullptr;
}

// Asks by message, so the dialog's own procedure can answer first. The reply holds DC_HASDEFID in
// the high word as proof that an id is present: id 1 comes back as 0x534B0001. Without that marker
// the control with IDOK is taken, which may be null.
HWND DefaultButton(HWND dialog) {
    LRESULT def = SendMessageW(dialog, DM_GETDEFID, 0, 0);
    if (HIWORD(static_cast<DWORD_PTR>(def)) == DC_HASDEFID) return GetDlgItem(dialog, LOWORD(static_cast<DWORD_PTR>(def)));
    return GetDlgItem(dialog, IDOK);
}

// The button type is a number in the low style bits, not a flag, so it is masked and compared.
// Check boxes and radio buttons fail the test, and Enter on them goes to the default button.
bool IsPushButton(const Window& w) {
    DWORD type = w.style & BS_TYPEMASK;
    return w.kind == Kind::Button && (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON);
}

// A missing button still produces WM_COMMAND, with fallbackId and a null lParam, so Escape cancels
// a dialog that has no Cancel button.
void PressButton(HWND dialog, HWND button, int fallbackId) {
    Window* b = Find(button);
    if (b && (b->style & WS_DISABLED)) return;  // a disabled default button does nothing
    int id = b ? b->id : fallbackId;
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

HWND CreateFromTemplate(const DialogTemplateData& t, int templateId, HINSTANCE instance, HWND parent, DLGPROC proc,
                        LPARAM param, bool modal) {
    // The window stays hidden while it is filled. RunModal shows it later, and CreateModeless does
    // so only when the template asked for WS_VISIBLE.
    DWORD style = t.style & ~WS_VISIBLE;
    POINT units = DialogBaseUnits(t);
    // The four fields carry x, y, width and height, so right and bottom of the result are a size,
    // not a corner.
    RECT place = DialogUnitsToPixels(units, {t.x, t.y, t.cx, t.cy});
    RECT r{0, 0, place.right, place.bottom};
    // The template gives the client size; this grows it by the frame. Left and top can become
    // negative, hence the later right - left and bottom - top.
    AdjustWindowRectEx(&r, style, FALSE, t.exStyle);
    int x = place.left, y = place.top;
    // A top-level dialog is placed relative to its owner's client area unless DS_ABSALIGN asks for
    // screen coordinates. A child's position is already relative to its parent.
    if (!(style & WS_CHILD) && !(style & DS_ABSALIGN) && Find(parent)) {
        POINT o = ClientOrigin(parent);
        x += o.x;
        y += o.y;
    }
    // Centering replaces the position worked out above: on a screen 1920 wide, a dialog 400 wide
    // gets x = 760.
    if (style & DS_CENTER) {
        x = (GetState().screenWidth - (r.right - r.left)) / 2;
        y = (GetState().screenHeight - (r.bottom - r.top)) / 2;
    }
    HWND dialog = CreateWindowExW(t.exStyle, u"#32770", t.caption.c_str(), style, x, y, r.right - r.left,
                                  r.bottom - r.top, parent, nullptr, instance, nullptr);
    if (!dialog) return nullptr;
    Window& w = Get(dialog);
    w.templateId = templateId;
    w.baseUnits = units;
    // Set after the window exists, so the procedure sees none of the messages sent during its
    // creation, but before the controls are made, so it can receive what they send.
    w.dialogProc = proc;
    w.modal = modal;
    for (const DialogItemData& item : t.items) {
        RECT at = DialogUnitsToPixels(units, {item.x, item.y, item.cx, item.cy});
        // For a child window the menu argument carries the control id, which GetDlgItem later
        // searches for.
        CreateWindowExW(item.exStyle, item.className.c_str(), item.text.c_str(), item.style | WS_CHILD, at.left, at.top,
                        at.right, at.bottom, dialog, reinterpret_cast<HMENU>(static_cast<std::intptr_t>(item.id)),
                        instance, nullptr);
    }
    HWND first = FirstTabStop(dialog);
    // Sent once all controls exist, so the procedure can fill them. wParam names the control that
    // will get the focus if the answer is nonzero.
    LRESULT focusDefault = SendMessageW(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
    // The procedure may have destroyed the dialog while handling WM_INITDIALOG; callers then see a
    // failed creation.
    if (!IsWindow(dialog)) return nullptr;
    // A zero answer means the procedure chose the focus itself. The control is checked again
    // because the handler could have removed it, and an ended dialog takes no focus.
    if (focusDefault && first && IsWindow(first) && !Get(dialog).ended) SetFocus(first);
    return dialog;
}

// A template resource of the module, read; 0 when it is missing or malformed.
bool LoadTemplate(HINSTANCE instance, LPCWSTR name, DialogTemplateData& t) {
    HRSRC resource = FindResourceW(instance, name, RT_DIALOG);
    if (!resource) return false;
    const auto* bytes = static_cast<const unsigned char*>(LockResource(LoadResource(instance, resource)));
    if (ParseDialogTemplate(bytes, SizeofResource(instance, resource), t)) return true;
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return false;
}

// A template named by a string has no number and yields 0, as in-memory templates do. DescribeFill
// reports a nested dialog as a page only when its number is nonzero.
int TemplateIdOf(LPCWSTR name) { return IS_INTRESOURCE(name) ? LOWORD(reinterpret_cast<ULONG_PTR>(name)) : 0; }

// An in-memory template carries no size: it is read up to its own end.
constexpr std::size_t kUnboundedTemplate = 0x7FFFFFFF;

bool ReadIndirect(LPCDLGTEMPLATEW bytes, DialogTemplateData& t) {
    if (ParseDialogTemplate(reinterpret_cast<const unsigned char*>(bytes), kUnboundedTemplate, t)) return true;
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
}

// Returns -1 when the dialog cannot be created, and 0 when its window is gone before the result
// could be read.
INT_PTR RunModal(const DialogTemplateData& t, int templateId, HINSTANCE instance, HWND parent, DLGPROC proc,
                 LPARAM param) {
    HWND owner = TopLevelOf(parent);
    // Only an owner that was enabled is disabled and later restored. A nested dialog thus leaves
    // alone an owner that an outer one had already disabled.
    bool disableOwner = owner && IsWindowEnabled(owner);
    HWND dialog = CreateFromTemplate(t, templateId, instance, owner, proc, param, true);
    if (!dialog) return -1;
    if (disableOwner) EnableWindow(owner, FALSE);
    // If EndDialog was called during WM_INITDIALOG, the dialog is neither shown nor run, but its
    // result is still returned.
    if (!Get(dialog).ended) {
        ShowWindow(dialog, SW_SHOW);
        RunModalDialog(dialog);
    }
    INT_PTR result = 0;
    if (IsWindow(dialog)) {
        // The record and the result are both taken while the window still exists; DestroyWindow
        // must come last.
        RecordDialog(dialog);
        result = Get(dialog).result;
        DestroyWindow(dialog);
    }
    // The owner is enabled before it is activated, so that the window becoming active can take
    // input.
    if (disableOwner && IsWindow(owner)) EnableWindow(owner, TRUE);
    if (IsWindow(owner)) SetActiveWindow(owner);
    return result;
}

// The parent is passed on as given, not replaced by its top-level window, so a child dialog can be
// placed inside another window.
HWND CreateModeless(const DialogTemplateData& t, int templateId, HINSTANCE instance, HWND parent, DLGPROC proc,
                    LPARAM param) {
    HWND dialog = CreateFromTemplate(t, templateId, instance, parent, proc, param, false);
    if (dialog && (t.style & WS_VISIBLE)) ShowWindow(dialog, SW_SHOW);
    return dialog;
}

}  // namespace

// A null control means that no control has the focus. A control is offered the key first; Enter
// and Escape fall through to the dialog's buttons when it does not claim them.
void RouteKey(HWND dialog, HWND control, WPARAM key) {
    MSG msg{control ? control : dialog, WM_KEYDOWN, key, 0, 0, {0, 0}, 0};
    if (control) {
        LRESULT code = SendMessageW(control, WM_GETDLGCODE, key, reinterpret_cast<LPARAM>(&msg));
        // The control gets any key it claims, and any key other than Enter and Escape unasked. A
        // multi-line edit with ES_WANTRETURN claims all keys, so Escape goes to it as well.
        if (code & (DLGC_WANTMESSAGE | DLGC_WANTALLKEYS) || (key != VK_RETURN && key != VK_ESCAPE)) {
            SendMessageW(control, WM_KEYDOWN, key, 0);
            // Handling the key press may have destroyed the control.
            if (IsWindow(control)) SendMessageW(control, WM_KEYUP, key, 0);
            return;
        }
    }
    if (key == VK_ESCAPE) {
        PressButton(dialog, GetDlgItem(dialog, IDCANCEL), IDCANCEL);
        return;
    }
    if (key == VK_RETURN) {
        Window* c = Find(control);
        // A focused push button wins over the default button.
        if (c && IsPushButton(*c)) {
            PressButton(dialog, control, c->id);
            return;
        }
        HWND def = DefaultButton(dialog);
        PressButton(dialog, def, IDOK);
        return;
    }
    SendMessageW(dialog, WM_KEYDOWN, key, 0);
}

// The procedure of the window class itself; the one supplied by the program is called from within
// DefDlgProcW.
LRESULT CALLBACK DialogClassProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefDlgProcW(dialog, message, wParam, lParam);
}

}  // namespace platform::ui::detail

using namespace platform::ui;
using namespace platform::ui::detail;

// The dialog's procedure sees each message first; a zero answer from it leads to the default
// handling below.
LRESULT DefDlgProcW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(dialog);
    if (!w) return 0;
    if (DLGPROC proc = w->dialogProc) {
        INT_PTR handled = proc(dialog, message, wParam, lParam);
        // The procedure may have destroyed the dialog, so the old pointer must not be used any
        // more.
        w = Find(dialog);
        if (handled) {
            switch (message) {
            // For these messages the procedure's return value is itself the answer, such as a
            // brush or the focus choice. For others it only says "handled", and the answer is
            // taken from msgResult.
            case WM_INITDIALOG:
            case WM_CTLCOLOREDIT:
            case WM_CTLCOLORLISTBOX:
            case WM_CTLCOLORBTN:
            case WM_CTLCOLORDLG:
            case WM_CTLCOLORSTATIC:
                return handled;
            default:
                return w ? w->msgResult : 0;
            }
        }
        if (!w) return 0;
    }
    switch (message) {
    case WM_CLOSE:
        // Closing is turned into a click on Cancel. Nothing is destroyed here; the dialog's
        // procedure decides what happens.
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
        return 0;
    case DM_GETDEFID:
        // The first default-style button in child order wins. A plain 0 lacks the DC_HASDEFID
        // marker and so means that there is none.
        for (HWND c : w->children) {
            Window& cw = Get(c);
            if (cw.kind == Kind::Button && (cw.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
                return MAKELRESULT(cw.id, DC_HASDEFID);
            }
        }
        return 0;
    case WM_INITDIALOG:
        return FALSE;
    default:
        return DefWindowProcW(dialog, message, wParam, lParam);
    }
}

INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC proc, LPARAM param) {
    DialogTemplateData t;
    if (!LoadTemplate(instance, templateName, t)) return -1;
    return RunModal(t, TemplateIdOf(templateName), instance, parent, proc, param);
}

INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND parent, DLGPROC proc,
                                LPARAM param) {
    DialogTemplateData t;
    if (!ReadIndirect(dialogTemplate, t)) return -1;
    return RunModal(t, 0, instance, parent, proc, param);
}

HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC proc, LPARAM param) {
    DialogTemplateData t;
    if (!LoadTemplate(instance, templateName, t)) return nullptr;
    return CreateModeless(t, TemplateIdOf(templateName), instance, parent, proc, param);
}

HWND CreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND parent, DLGPROC proc,
                                LPARAM param) {
    DialogTemplateData t;
    if (!ReadIndirect(dialogTemplate, t)) return nullptr;
    return CreateModeless(t, 0, instance, parent, proc, param);
}

// Does not destroy the window, so a handler can go on using the dialog after this call.
BOOL EndDialog(HWND dialog, INT_PTR result) {
    Window* w = Find(dialog);
    if (!w || w->kind != Kind::Dialog) return FALSE;
    w->ended = true;
    w->result = result;
    // A modeless dialog is only hidden and must still be destroyed by its creator. A modal one is
    // removed by RunModal.
    if (!w->modal) ShowWindow(dialog, SW_HIDE);
    return TRUE;
}

// TRUE means the message was used up and must not be dispatched again. Keys other than Enter and
// Escape, Tab included, return FALSE.
BOOL IsDialogMessageW(HWND dialog, LPMSG message) {
    if (!Find(dialog) || !message || message->message != WM_KEYDOWN) return FALSE;
    if (message->wParam != VK_RETURN && message->wParam != VK_ESCAPE) return FALSE;
    RouteKey(dialog, message->hwnd == dialog ? nullptr : message->hwnd, message->wParam);
    return TRUE;
}

// Converts with the base units stored at creation, the same ones that placed the dialog's
// controls.
BOOL MapDialogRect(HWND dialog, LPRECT rect) {
    Window* w = Find(dialog);
    if (!w || w->kind != Kind::Dialog || !rect) return FALSE;
    *rect = DialogUnitsToPixels(w->baseUnits, *rect);
    return TRUE;
}

LONG GetDialogBaseUnits() {
    POINT units = SystemDialogBaseUnits();
    // Width goes in the low word and height in the high word: 8 by 16 gives 0x00100008.
    return static_cast<LONG>(units.x | (units.y << 16));
}

// Searches direct children only, and the first match wins when ids repeat. The last error is set
// only on failure.
HWND GetDlgItem(HWND dialog, int id) {
    Window* w = Find(dialog);
    if (w) {
        for (HWND c : w->children) {
            if (Get(c).id == id) return c;
        }
    }
    SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return nullptr;
}

int GetDlgCtrlID(HWND window) {
    Window* w = Find(window);
    return w && w->parent ? w->id : 0;
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND item = GetDlgItem(dialog, id);
    return item ? SendMessageW(item, message, wParam, lParam) : 0;
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
    HWND item = GetDlgItem(dialog, id);
    return item ? SetWindowTextW(item, text) : FALSE;
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR text, int size) {
    // Emptied first, so a missing control leaves an empty string rather than old contents.
    if (text && size > 0) text[0] = 0;
    HWND item = GetDlgItem(dialog, id);
    return item ? static_cast<UINT>(GetWindowTextW(item, text, size)) : 0;
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
    // The same bits read differently: 0xFFFFFFFF becomes "-1" when signed and "4294967295"
    // otherwise.
    std::string text = isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
    std::u16string wide = Widen(text);
    return SetDlgItemTextW(dialog, id, wide.c_str());
}

// A return of 0 is ambiguous; translated tells a real zero from text that is no number.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
    if (translated) *translated = FALSE;
    HWND item = GetDlgItem(dialog, id);
    if (!item) return 0;
    std::string text = Narrow(Get(item).text);
    std::size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos) return 0;
    text.erase(0, start);
    bool negative = !text.empty() && text[0] == '-';
    if (negative && !isSigned) return 0;
    std::size_t i = negative ? 1 : 0;
    if (i >= text.size()) return 0;
    long long value = 0;
    for (; i < text.size(); ++i) {
        // The whole rest of the text must be digits, so "12 " with a trailing space fails although
        // leading spaces are skipped.
        if (text[i] < '0' || text[i] > '9') return 0;
        value = value * 10 + (text[i] - '0');
        // Checked after each digit, which keeps value far below the limit of long long however
        // long the text is.
        if (value > 0xFFFFFFFFLL) return 0;
    }
    if (translated) *translated = TRUE;
    // A negative number wraps into UINT: "-5" returns 4294967291, which the caller casts back to
    // int.
    return static_cast<UINT>(negative ? -value : value);
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND item = GetDlgItem(dialog, id);
    if (!item) return FALSE;
    SendMessageW(item, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    HWND item = GetDlgItem(dialog, id);
    return item ? static_cast<UINT>(SendMessageW(item, BM_GETCHECK, 0, 0)) : 0;
}

// Ids in the range without a control are skipped. A checkId outside the range clears the whole
// group.
BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId) {
    if (!Find(dialog)) return FALSE;
    for (int id = firstId; id <= lastId; ++id) {
        if (HWND item = GetDlgItem(dialog, id)) {
            SendMessageW(item, BM_SETCHECK, id == checkId ? BST_CHECKED : BST_UNCHECKED, 0);
        }
    }
    return TRUE;
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
    Window* w = Find(dialog);
    if (!w || w->children.empty()) return nullptr;
    // A copy, so that reversing it leaves the dialog's real child order alone.
    std::vector<HWND> order = w->children;
    if (previous) std::reverse(order.begin(), order.end());
    auto it = std::find(order.begin(), order.end(), control);
    // The search starts after the given control, or at the first entry when it is not a direct
    // child. With A, B, C and control B, start is 2 and the order tried is C, A, B, so B can be
    // returned itself.
    std::size_t start = it == order.end() ? 0 : static_cast<std::size_t>(it - order.begin()) + 1;
    for (std::size_t k = 0; k < order.size(); ++k) {
        HWND c = order[(start + k) % order.size()];
        if (Focusable(c)) return c;
    }
    return control;
}

// A null caption becomes "Error". The owner's top-level window is disabled while the box is
// answered, and only if it was enabled before.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    MessageBoxRecord box{owner, TextOf(text), caption ? TextOf(caption) : std::u16string(u"Error"), type, 0};
    HWND top = TopLevelOf(owner);
    bool disableOwner = top && IsWindowEnabled(top);
    if (disableOwner) EnableWindow(top, FALSE);
    box.answer = RunMessageBox(box);
    if (disableOwner && IsWindow(top)) EnableWindow(top, TRUE);
    // Stored after the answer is known, so the record includes it.
    GetState().messageBoxes.push_back(box);
    return box.answer;
}
