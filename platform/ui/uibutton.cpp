// Static and button controls: text, images, check state, radio groups and clicks.
#include "platform/ui/uidialog.h"
#include "platform/ui/uistate.h"

namespace platform::ui::detail {

namespace {

DWORD ButtonType(const Window& w) { return w.style & BS_TYPEMASK; }

bool IsRadio(const Window& w) {
    return w.kind == Kind::Button && (ButtonType(w) == BS_RADIOBUTTON || ButtonType(w) == BS_AUTORADIOBUTTON);
}

// The siblings of an auto radio button that form its group: from the
// nearest WS_GROUP at or before it up to the next WS_GROUP.
std::vector<HWND> RadioGroup(HWND button) {
    Window& w = Get(button);
    std::vector<HWND> group;
    if (!w.parent) return group;
    const std::vector<HWND>& siblings = Get(w.parent).children;
    std::size_t at = 0;
    while (siblings[at] != button) ++at;
    std::size_t start = at;
    while (start > 0 && !(Get(siblings[start]).style & WS_GROUP)) --start;
    // With siblings A (WS_GROUP), B, C (WS_GROUP) and D, a call for B starts at A and stops before
    // C; the result includes the button asked about.
    for (std::size_t i = start; i < siblings.size(); ++i) {
        if (i > start && (Get(siblings[i]).style & WS_GROUP)) break;
        // Labels and other controls inside the group are passed over, so the caller may take
        // ButtonData of each result.
        if (IsRadio(Get(siblings[i]))) group.push_back(siblings[i]);
    }
    return group;
}

void Click(HWND button) {
    Window& w = Get(button);
    if (w.style & WS_DISABLED) return;
    ButtonData& data = DataOf<ButtonData>(w);
    switch (ButtonType(w)) {
    case BS_AUTOCHECKBOX:
        data.check = data.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
        break;
    case BS_AUTO3STATE:
        // Cycles 0, 1, 2 and back to 0: unchecked, checked, indeterminate.
        data.check = (data.check + 1) % 3;
        break;
    case BS_AUTORADIOBUTTON:
        // The group contains this button as well, so it is checked after the clearing; a button
        // without a parent has an empty group and is just checked.
        for (HWND other : RadioGroup(button)) DataOf<ButtonData>(Get(other)).check = BST_UNCHECKED;
        data.check = BST_CHECKED;
        break;
    // Other types keep their check state, leaving any change to the code that receives the click.
    default:
        break;
    }
    // Sent last, so that code handling the click reads the new check state.
    NotifyCommand(button, BN_CLICKED);
}

}  // namespace

LRESULT CALLBACK StaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(window);
    if (!w) return 0;
    switch (message) {
    case STM_SETICON:
    case STM_SETIMAGE: {
        ButtonData& data = DataOf<ButtonData>(*w);
        HANDLE old = data.image;
        // STM_SETICON carries the handle in wParam, STM_SETIMAGE in lParam; both share one slot
        // and return the handle replaced, which is not freed here.
        data.image = reinterpret_cast<HANDLE>(message == STM_SETICON ? static_cast<LPARAM>(wParam) : lParam);
        return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETICON:
    case STM_GETIMAGE:
        return reinterpret_cast<LRESULT>(DataOf<ButtonData>(*w).image);
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

LRESULT CALLBACK ButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(window);
    if (!w) return 0;
    ButtonData& data = DataOf<ButtonData>(*w);
    switch (message) {
    case BM_GETCHECK:
        return data.check;
    case BM_SETCHECK:
        // Sets this button alone; the others in a radio group keep their state.
        data.check = static_cast<UINT>(wParam) & 3;
        return 0;
    case BM_GETSTATE:
        return data.check | (GetFocus() == window ? BST_FOCUS : 0);
    case BM_SETSTYLE:
        // Only the low 16 bits, which hold the button's own styles, are replaced; the window style
        // bits above them stay.
        w->style = (w->style & ~0xFFFFu) | (static_cast<DWORD>(wParam) & 0xFFFFu);
        return 0;
    case BM_CLICK:
        Click(window);
        return 0;
    case WM_GETDLGCODE: {
        DWORD type = ButtonType(*w);
        if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        if (type == BS_PUSHBUTTON) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        if (IsRadio(*w)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
        return DLGC_BUTTON;
    }
    case WM_SETFOCUS:
        if (w->style & BS_NOTIFY) NotifyCommand(window, BN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        if (w->style & BS_NOTIFY) NotifyCommand(window, BN_KILLFOCUS);
        return 0;
    case WM_KEYDOWN:
        // Goes through Click as BM_CLICK does, so a disabled button ignores the key too.
        if (wParam == VK_SPACE) Click(window);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace platform::ui::detail
