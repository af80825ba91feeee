// Edit controls: text with its change notifications, selection, limits,
// read-only and password styles.
#include <algorithm>

#include "platform/ui/uidialog.h"
#include "platform/ui/uistate.h"

namespace platform::ui::detail {

// Handles the messages of an edit control over two pieces of state: the text in the Window and the
// selection, limit and modified flag in EditData. The selection is kept ordered and within the
// text, which EM_REPLACESEL relies on when it cuts by those positions. Changes and focus moves are
// reported through NotifyCommand, and messages not handled here go to DefWindowProcW.
LRESULT CALLBACK EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(window);
    if (!w) return 0;
    EditData& data = DataOf<EditData>(*w);
    switch (message) {
    case WM_SETTEXT: {
        std::u16string text = TextOf(reinterpret_cast<LPCWSTR>(lParam));
        // A limit of 0 or less means none. Longer text is cut, not refused.
        if (data.limit > 0 && text.size() > static_cast<std::size_t>(data.limit)) text.resize(data.limit);
        w->text = text;
        data.selStart = data.selEnd = 0;
        data.modified = false;
        // A multi-line edit does not report text set by its program.
        if (!(w->style & ES_MULTILINE)) NotifyCommand(window, EN_CHANGE);
        return TRUE;
    }
    case EM_GETSEL: {
        // The pointers receive full positions; the return value has only 16 bits for each, so it
        // is capped at 0xFFFF.
        if (wParam) *reinterpret_cast<DWORD*>(wParam) = data.selStart;
        if (lParam) *reinterpret_cast<DWORD*>(lParam) = data.selEnd;
        return MAKELRESULT(std::min<DWORD>(data.selStart, 0xFFFF), std::min<DWORD>(data.selEnd, 0xFFFF));
    }
    case EM_SETSEL: {
        auto size = static_cast<long long>(w->text.size());
        // Narrowing to int first restores a -1 that was passed through the wider, unsigned wParam.
        long long start = static_cast<long long>(static_cast<int>(wParam));
        long long end = static_cast<long long>(static_cast<int>(lParam));
        if (start < 0) {
            start = end = size;  // -1 removes the selection
        }
        // An end of -1 means the end of the text: 0 and -1 on "abcde" select 0 to 5.
        if (end < 0 || end > size) end = size;
        start = std::min(start, size);
        // Reversed bounds are swapped, so selStart never exceeds selEnd.
        data.selStart = static_cast<DWORD>(std::min(start, end));
        data.selEnd = static_cast<DWORD>(std::max(start, end));
        return 0;
    }
    case EM_REPLACESEL: {
        std::u16string insert = TextOf(reinterpret_cast<LPCWSTR>(lParam));
        w->text.replace(data.selStart, data.selEnd - data.selStart, insert);
        // The caret lands after the insertion: "abcd" with 1 to 3 selected and "X" inserted gives
        // "aXd" and position 2.
        data.selStart = data.selEnd = data.selStart + static_cast<DWORD>(insert.size());
        data.modified = true;
        NotifyCommand(window, EN_CHANGE);
        return 0;
    }
    case EM_LIMITTEXT:
        // Text already in the control is not cut.
        data.limit = static_cast<int>(wParam);
        return 0;
    case EM_GETMODIFY:
        return data.modified;
    case EM_SETMODIFY:
        data.modified = wParam != 0;
        return 0;
    case EM_SETREADONLY:
        w->style = wParam ? (w->style | ES_READONLY) : (w->style & ~ES_READONLY);
        return TRUE;
    case EM_GETLINECOUNT:
        // Empty text counts as one line, and a "\r\n" pair adds one.
        return 1 + std::count(w->text.begin(), w->text.end(), u'\n');
    case EM_SCROLLCARET:
        return TRUE;
    case EM_SETPASSWORDCHAR:
        // Only the style bit is kept, not the character, so EM_GETPASSWORDCHAR answers '*'
        // whichever one was set.
        w->style = wParam ? (w->style | ES_PASSWORD) : (w->style & ~ES_PASSWORD);
        return 0;
    case EM_GETPASSWORDCHAR:
        return (w->style & ES_PASSWORD) ? u'*' : 0;
    case WM_GETDLGCODE: {
        LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
        // Makes RouteKey give Enter to the text instead of pressing the default button.
        if ((w->style & ES_MULTILINE) && (w->style & ES_WANTRETURN)) code |= DLGC_WANTALLKEYS;
        return code;
    }
    case WM_SETFOCUS:
        NotifyCommand(window, EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        NotifyCommand(window, EN_KILLFOCUS);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace platform::ui::detail
