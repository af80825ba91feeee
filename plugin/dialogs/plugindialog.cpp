/*
 * Runs modal dialogs backed by objects and supplies the window work they share: centring, anchored
 * resizing, a size grip and text reading. Run hands the object to the dialog procedure, which
 * forwards messages to Message; a failure there goes to FailWith, and Run throws its text again
 * once the dialog has closed. The layout keeps its state in window properties: ResizeLayoutInit
 * records the starting rectangles, SetLayoutProp gives a child its anchors, WM_SIZE recomputes the
 * anchored children from those records, and ResizeLayoutRemove clears the properties and ends the
 * dialog.
 */
#include "plugin/dialogs/plugindialog.h"

#include <cstring>

#include "plugin/text/widetext.h"

namespace {

// Layout property names.
const WCHAR* const kLeft = WIDE("left");
const WCHAR* const kTop = WIDE("top");
const WCHAR* const kRight = WIDE("right");
const WCHAR* const kBottom = WIDE("bottom");
const WCHAR* const kWidth = WIDE("width");
const WCHAR* const kHeight = WIDE("height");
const WCHAR* const kResize = WIDE("resize");

// Properties hold integers in their handle value.
void SetIntProp(HWND window, const WCHAR* name, LONG_PTR value)
{
    SetPropW(window, name, reinterpret_cast<HANDLE>(value));
}

// GetPropW returns null for a property that was never set, so the result is 0. ResizeLayoutApply
// relies on this to skip children without anchors.
int IntProp(HWND window, const WCHAR* name)
{
    return static_cast<int>(reinterpret_cast<LONG_PTR>(GetPropW(window, name)));
}

void SetRectProps(HWND window, const RECT& rect)
{
    SetIntProp(window, kLeft, rect.left);
    SetIntProp(window, kTop, rect.top);
    SetIntProp(window, kRight, rect.right);
    SetIntProp(window, kBottom, rect.bottom);
}

void RemoveRectProps(HWND window)
{
    RemovePropW(window, kTop);
    RemovePropW(window, kBottom);
    RemovePropW(window, kLeft);
    RemovePropW(window, kRight);
}

// The grip square in screen coordinates: the client area's bottom-right corner.
RECT SizeGripRect(HWND dialog, bool screen)
{
    RECT client;
    GetClientRect(dialog, &client);
    POINT corner{client.right - GetSystemMetrics(SM_CXHSCROLL), client.bottom - GetSystemMetrics(SM_CYVSCROLL)};
    POINT end{client.right, client.bottom};
    // Hit testing compares with a mouse position in screen coordinates, while painting needs
    // client coordinates.
    if (screen) {
        ClientToScreen(dialog, &corner);
        ClientToScreen(dialog, &end);
    }
    return RECT{corner.x, corner.y, end.x, end.y};
}

}  // namespace

INT_PTR PluginDialog::Run(HINSTANCE moduleInstance, HWND parent)
{
    // Stored before the dialog opens because OnInit may need it, as when OptionsDialog creates its
    // pages.
    instance = moduleInstance;
    INT_PTR result = DialogBoxParamW(instance, MAKEINTRESOURCEW(templateId), parent, procedure,
                                     reinterpret_cast<LPARAM>(this));
    if (errorText.Length())
        throw std::runtime_error(errorText.Text());
    return result;
}

void PluginDialog::FailWith(HWND dialog, const std::exception& failure)
{
    const char* text = failure.what();
    // When what() points at errorText's own buffer, copying would read from the buffer being
    // written, so only the length is set from the terminator.
    if (text == errorText.Text())
        errorText.SetLength(static_cast<int>(std::strlen(text)));
    else
        errorText.Set(text);
    // Also serves dialogs without a layout: removing a property that is absent does nothing, and
    // the call ends the dialog.
    ResizeLayoutRemove(dialog, 0);
}

void SetDialogObject(HWND dialog, PluginDialog* object)
{
    SetWindowLongPtrW(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(object));
}

// Null until WM_INITDIALOG has stored the object; DialogProcOf answers FALSE to messages that come
// earlier, such as WM_SETFONT.
PluginDialog* GetDialogObject(HWND dialog)
{
    return reinterpret_cast<PluginDialog*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
}

void CenterDialog(HWND dialog)
{
    RECT box;
    GetWindowRect(dialog, &box);
    int width = box.right - box.left;
    int height = box.bottom - box.top;
    HWND owner = reinterpret_cast<HWND>(GetWindowLongPtrW(dialog, GWLP_HWNDPARENT));
    LayoutBox ownerBox{};
    bool hasOwner = owner && IsWindow(owner);
    if (hasOwner) {
        RECT r;
        GetWindowRect(owner, &r);
        ownerBox = LayoutBox{r.left, r.top, r.right - r.left, r.bottom - r.top};
    }
    int x = 0, y = 0;
    // An owner at 100, 100 of 800 by 600 puts a 400 by 300 dialog at 300, 250, provided that fits
    // on the screen.
    CentredPosition(hasOwner ? &ownerBox : nullptr, width, height, GetSystemMetrics(SM_CXSCREEN),
                    GetSystemMetrics(SM_CYSCREEN), x, y);
    SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

RECT GetChildRect(HWND dialog, HWND child)
{
    RECT rect;
    GetWindowRect(child, &rect);
    // Converts from screen to client coordinates, treating the rectangle as two points.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<LPPOINT>(&rect), 2);
    return rect;
}

// Keeps the child's left edge and size. The move does not repaint, so a caller moving a visible
// child has to redraw it.
void MoveChildToY(HWND dialog, HWND child, int y)
{
    RECT rect = GetChildRect(dialog, child);
    MoveWindow(child, rect.left, y, rect.right - rect.left, rect.bottom - rect.top, FALSE);
}

// Call this while the dialog has its starting size, since later resizes are measured from it. The
// client rectangle starts at 0, 0, so its right and bottom are the client size, the same measure
// WM_SIZE reports; the outer size is kept apart as the minimum for GetLayoutProp.
void ResizeLayoutInit(HWND dialog)
{
    RECT client, window;
    GetClientRect(dialog, &client);
    GetWindowRect(dialog, &window);
    SetRectProps(dialog, client);
    SetIntProp(dialog, kWidth, window.right - window.left);
    SetIntProp(dialog, kHeight, window.bottom - window.top);
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        SetRectProps(child, GetChildRect(dialog, child));
}

void SetLayoutProp(HWND child, unsigned flags)
{
    SetIntProp(child, kResize, static_cast<LONG_PTR>(flags));
}

void ResizeLayoutApply(HWND dialog, LPARAM size)
{
    // Growth is measured from the recorded size, not the last one, so rounding never builds up. A
    // client width of 400 now at 500 gives dx = 100, and a LeftByHalfDx child sits 50 right of its
    // recorded place.
    int dx = LOWORD(static_cast<DWORD_PTR>(size)) - IntProp(dialog, kRight);
    int dy = HIWORD(static_cast<DWORD_PTR>(size)) - IntProp(dialog, kBottom);
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        unsigned flags = static_cast<unsigned>(IntProp(child, kResize));
        if (!flags)
            continue;
        int left = IntProp(child, kLeft), top = IntProp(child, kTop);
        LayoutBox box = AnchorBox(
            LayoutBox{left, top, IntProp(child, kRight) - left, IntProp(child, kBottom) - top}, flags, dx, dy);
        MoveWindow(child, box.left, box.top, box.width, box.height, TRUE);
    }
    InvalidateRect(dialog, nullptr, TRUE);
}

// The outer size recorded at the start becomes the smallest the user can drag to, which keeps
// children from being squeezed below their template layout.
void GetLayoutProp(HWND dialog, MINMAXINFO* info)
{
    info->ptMinTrackSize.x = IntProp(dialog, kWidth);
    info->ptMinTrackSize.y = IntProp(dialog, kHeight);
}

BOOL HitTestSizeGrip(HWND dialog, LPARAM point)
{
    RECT grip = SizeGripRect(dialog, true);
    // The signed macros matter: screen coordinates are negative on a monitor left of or above the
    // primary one.
    POINT at{GET_X_LPARAM(point), GET_Y_LPARAM(point)};
    if (!PtInRect(&grip, at))
        return FALSE;
    // A dialog procedure returns the hit code through DWLP_MSGRESULT together with TRUE.
    // HTBOTTOMRIGHT makes the system treat a drag on the grip as resizing by the corner.
    SetWindowLongPtrW(dialog, DWLP_MSGRESULT, HTBOTTOMRIGHT);
    return TRUE;
}

void PaintSizeGrip(HWND dialog)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(dialog, &paint);
    RECT grip = SizeGripRect(dialog, false);
    DrawFrameControl(dc, &grip, DFC_SCROLL, DFCS_SCROLLSIZEGRIP);
    EndPaint(dialog, &paint);
}

// Properties have to come off before their windows are destroyed, so this runs ahead of EndDialog.
void ResizeLayoutRemove(HWND dialog, INT_PTR result)
{
    RemoveRectProps(dialog);
    RemovePropW(dialog, kWidth);
    RemovePropW(dialog, kHeight);
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        RemoveRectProps(child);
        RemovePropW(child, kResize);
    }
    EndDialog(dialog, result);
}

INT_PTR PluginDialog::Message(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    INT_PTR result = FALSE;
    // For a resizable dialog the layout messages stop here and do not reach the virtual steps
    // below.
    if (resizable && HandleLayoutMessage(dialog, message, wParam, lParam, result))
        return result;
    switch (message) {
    case WM_INITDIALOG:
        return OnInit(dialog);
    case WM_COMMAND:
        return OnCommand(dialog, LOWORD(wParam), HIWORD(wParam));
    case WM_NOTIFY:
        return OnNotify(dialog, reinterpret_cast<NMHDR*>(lParam));
    case WM_CTLCOLORSTATIC:
        return OnStaticColor(dialog, reinterpret_cast<HWND>(lParam));
    default:
        return FALSE;
    }
}

INT_PTR PluginDialog::OnCommand(HWND, int, int)
{
    return FALSE;
}

INT_PTR PluginDialog::OnNotify(HWND, NMHDR*)
{
    return FALSE;
}

INT_PTR PluginDialog::OnStaticColor(HWND, HWND)
{
    return FALSE;
}

// The return value says whether the message was taken; what the dialog procedure must answer goes
// into result. The two can differ, as for WM_PAINT, which is taken but answered with FALSE.
bool HandleLayoutMessage(HWND dialog, UINT message, WPARAM, LPARAM lParam, INT_PTR& result)
{
    switch (message) {
    case WM_SIZE:
        ResizeLayoutApply(dialog, lParam);
        result = TRUE;
        return true;
    case WM_GETMINMAXINFO:
        GetLayoutProp(dialog, reinterpret_cast<MINMAXINFO*>(lParam));
        result = TRUE;
        return true;
    case WM_NCHITTEST:
        result = HitTestSizeGrip(dialog, lParam);
        return true;
    case WM_PAINT:
        PaintSizeGrip(dialog);
        result = FALSE;
        return true;
    default:
        return false;
    }
}

// The buffer is left empty when the item does not exist or has no text.
void GetItemText(HWND dialog, int id, StrBuf& wide)
{
    HWND item = GetDlgItem(dialog, id);
    int length = item ? GetWindowTextLengthW(item) : 0;
    wide.Clear();
    if (length <= 0)
        return;
    StrBuf buffer;
    WCHAR* text = reinterpret_cast<WCHAR*>(buffer.Alloc(static_cast<unsigned>(length + 1) * 2));
    // GetWindowTextLengthW may report more than the real length, so the count actually copied
    // decides how much is appended.
    int got = GetWindowTextW(item, text, length + 1);
    AppendWide(wide, text, got < 0 ? 0 : got);
}

// Suits WM_CTLCOLORSTATIC, which read-only edit boxes send as well as statics. The brush is a
// stock object, so nobody has to delete it.
INT_PTR WhiteBoxBrush(HWND dialog, HWND control, const int* ids, int count)
{
    for (int i = 0; i < count; ++i) {
        if (GetDlgItem(dialog, ids[i]) == control)
            return reinterpret_cast<INT_PTR>(GetStockObject(WHITE_BRUSH));
    }
    return FALSE;
}
