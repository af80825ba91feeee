// Toolbars: buttons with images, commands, states and check groups, and the
// standard bitmaps they load.
#include <algorithm>

#include "platform/ui/uistate.h"

namespace platform::ui::detail {

namespace {

// Separators are skipped, so one whose command value equals a real button's is not picked in its
// place. The pointer leads into data.buttons and goes stale once a button is inserted or erased.
ToolbarButton* ButtonOf(ToolbarData& data, int command) {
    for (ToolbarButton& b : data.buttons) {
        if (b.command == command && !(b.style & BTNS_SEP)) return &b;
    }
    return nullptr;
}

// Checking a button of a check group releases the others of its run of
// adjacent group buttons.
void Check(ToolbarData& data, ToolbarButton& button, bool checked) {
    // BTNS_CHECKGROUP is made of two bits, check and group, so the whole mask is compared; a plain
    // check button has just one of them and leaves its neighbours alone.
    if (checked && (button.style & BTNS_CHECKGROUP) == BTNS_CHECKGROUP) {
        auto at = std::find_if(data.buttons.begin(), data.buttons.end(), [&](const ToolbarButton& b) { return &b == &button; });
        auto isGroup = [](const ToolbarButton& b) { return (b.style & BTNS_CHECKGROUP) == BTNS_CHECKGROUP; };
        // Walks back to the start of the run, then forward over it. With group buttons at 2 to 4
        // and button 3 being checked, first stops at 2, the loop clears 2, 3 and 4, and the last
        // line sets 3 again. A separator ends a run, so two groups can stand side by side.
        auto first = at;
        while (first != data.buttons.begin() && isGroup(*(first - 1))) --first;
        for (auto it = first; it != data.buttons.end() && isGroup(*it); ++it) it->state &= ~TBSTATE_CHECKED;
    }
    button.state = checked ? (button.state | TBSTATE_CHECKED) : (button.state & ~TBSTATE_CHECKED);
}

}  // namespace

// Acts as a user's click would: a disabled toolbar, an unknown command, or a disabled or hidden
// button gives false and changes nothing.
bool ToolbarPress(HWND toolbar, int command) {
    Window* w = Find(toolbar);
    if (!w || (w->style & WS_DISABLED)) return false;
    ToolbarData& data = DataOf<ToolbarData>(*w);
    ToolbarButton* button = ButtonOf(data, command);
    if (!button || !(button->state & TBSTATE_ENABLED) || (button->state & TBSTATE_HIDDEN)) return false;
    if ((button->style & BTNS_CHECKGROUP) == BTNS_CHECKGROUP) {
        // Pressing a group button always checks it, so a second press cannot leave its group with
        // none checked; a plain check button toggles instead.
        Check(data, *button, true);
    } else if (button->style & BTNS_CHECK) {
        Check(data, *button, !(button->state & TBSTATE_CHECKED));
    }
    // The check state is already updated here, so the parent's handler reads the new one. That
    // handler may change or destroy the toolbar, which is why neither the window nor the button is
    // touched after the call.
    if (w->parent) {
        SendMessageW(w->parent, WM_COMMAND, MAKEWPARAM(command, BN_CLICKED), reinterpret_cast<LPARAM>(toolbar));
    }
    return true;
}

LRESULT CALLBACK ToolbarProc(HWND toolbar, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(toolbar);
    if (!w) return 0;
    ToolbarData& data = DataOf<ToolbarData>(*w);
    const int command = static_cast<int>(wParam);
    switch (message) {
    case TB_BUTTONSTRUCTSIZE:
        return 0;
    case TB_LOADIMAGES:
    case TB_ADDBITMAP: {
        // The index the new images start at, counting one image per bitmap here.
        int first = static_cast<int>(data.bitmaps.size());
        if (message == TB_LOADIMAGES) {
            data.bitmaps.emplace_back(reinterpret_cast<UINT_PTR>(reinterpret_cast<HINSTANCE>(lParam)), wParam);
        } else if (const auto* add = reinterpret_cast<const TBADDBITMAP*>(lParam)) {
            data.bitmaps.emplace_back(reinterpret_cast<UINT_PTR>(add->hInst), add->nID);
        }
        return first;
    }
    case TB_ADDBUTTONSW:
    case TB_INSERTBUTTONW: {
        const auto* in = reinterpret_cast<const TBBUTTON*>(lParam);
        if (!in) return FALSE;
        std::size_t count = message == TB_ADDBUTTONSW ? wParam : 1;
        // The position is fixed before the loop because the list grows inside it. Adding two
        // buttons to three gives at = 3 and fills places 3 and 4 in order; an insert index past
        // the end becomes an append.
        std::size_t at = message == TB_ADDBUTTONSW ? data.buttons.size() : std::min<std::size_t>(wParam, data.buttons.size());
        for (std::size_t i = 0; i < count; ++i) {
            ToolbarButton b{in[i].iBitmap, in[i].idCommand, in[i].fsState, in[i].fsStyle, in[i].dwData, in[i].iString};
            data.buttons.insert(data.buttons.begin() + static_cast<std::ptrdiff_t>(at + i), b);
        }
        return TRUE;
    }
    case TB_DELETEBUTTON:
        // wParam is unsigned, so a caller's negative index turns into a huge one and is refused
        // here too.
        if (wParam >= data.buttons.size()) return FALSE;
        data.buttons.erase(data.buttons.begin() + static_cast<std::ptrdiff_t>(wParam));
        return TRUE;
    case TB_BUTTONCOUNT:
        return static_cast<LRESULT>(data.buttons.size());
    case TB_COMMANDTOINDEX:
        for (std::size_t i = 0; i < data.buttons.size(); ++i) {
            if (data.buttons[i].command == command) return static_cast<LRESULT>(i);
        }
        return -1;
    case TB_GETBUTTON: {
        auto* out = reinterpret_cast<TBBUTTON*>(lParam);
        if (!out || wParam >= data.buttons.size()) return FALSE;
        const ToolbarButton& b = data.buttons[wParam];
        *out = TBBUTTON{b.bitmap, b.command, b.state, b.style, {}, b.data, b.string};
        return TRUE;
    }
    case TB_CHECKBUTTON:
    case TB_ENABLEBUTTON:
    case TB_HIDEBUTTON:
    case TB_PRESSBUTTON: {
        ToolbarButton* b = ButtonOf(data, command);
        if (!b) return FALSE;
        // Only the low word of lParam holds the switch, so the high word is dropped before the
        // test.
        bool on = LOWORD(static_cast<DWORD_PTR>(lParam)) != 0;
        if (message == TB_CHECKBUTTON) {
            // Goes through Check rather than setting the flag directly, so that checking a group
            // button releases its neighbours.
            Check(data, *b, on);
        } else {
            BYTE flag = message == TB_ENABLEBUTTON ? TBSTATE_ENABLED : message == TB_HIDEBUTTON ? TBSTATE_HIDDEN : TBSTATE_PRESSED;
            b->state = on ? (b->state | flag) : (b->state & ~flag);
        }
        return TRUE;
    }
    case TB_ISBUTTONCHECKED:
    case TB_ISBUTTONENABLED: {
        ToolbarButton* b = ButtonOf(data, command);
        // An unknown command gives -1, apart from the FALSE of a button without the flag. As -1 is
        // nonzero, a bare truth test would take it for a yes.
        if (!b) return -1;
        return (b->state & (message == TB_ISBUTTONCHECKED ? TBSTATE_CHECKED : TBSTATE_ENABLED)) ? TRUE : FALSE;
    }
    case TB_GETSTATE: {
        ToolbarButton* b = ButtonOf(data, command);
        return b ? b->state : -1;
    }
    case TB_SETSTATE: {
        ToolbarButton* b = ButtonOf(data, command);
        if (!b) return FALSE;
        // Replaces the whole state byte, so flags the caller leaves out are cleared.
        b->state = static_cast<BYTE>(LOWORD(static_cast<DWORD_PTR>(lParam)));
        return TRUE;
    }
    case TB_SETIMAGELIST: {
        HIMAGELIST old = data.imageList;
        data.imageList = reinterpret_cast<HIMAGELIST>(lParam);
        // The previous list goes back to the caller and is not destroyed here.
        return reinterpret_cast<LRESULT>(old);
    }
    case TB_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(data.imageList);
    case TB_GETITEMRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        if (!rect || wParam >= data.buttons.size()) return FALSE;
        int left = 0;
        // Sums the widths to the left: separators take 8 pixels, other buttons 23. For button,
        // separator, button, index 2 starts at 23 + 8 = 31 and ends at 54.
        for (std::size_t i = 0; i < wParam; ++i) left += (data.buttons[i].style & BTNS_SEP) ? 8 : 23;
        *rect = {left, 0, left + ((data.buttons[wParam].style & BTNS_SEP) ? 8 : 23), 22};
        return TRUE;
    }
    case TB_SETEXTENDEDSTYLE:
    case TB_GETEXTENDEDSTYLE:
    case TB_SETBUTTONSIZE:
    case TB_SETBITMAPSIZE:
    case TB_AUTOSIZE:
    case TB_GETTOOLTIPS:
        return 0;
    default:
        return DefWindowProcW(toolbar, message, wParam, lParam);
    }
}

}  // namespace platform::ui::detail
