// Tab controls: tabs with text, image and parameter, and the selection.
#include <algorithm>

#include "platform/ui/uidialog.h"
#include "platform/ui/uistate.h"

namespace platform::ui::detail {

namespace {

constexpr int kTabHeight = 22;

}  // namespace

// wParam is read as a tab index up front, whatever the message, and the cases that need an
// existing tab test valid themselves. The TabData is created by the first message that arrives.
LRESULT CALLBACK TabProc(HWND tab, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(tab);
    if (!w) return 0;
    TabData& data = DataOf<TabData>(*w);
    const int index = static_cast<int>(wParam);
    const bool valid = index >= 0 && index < static_cast<int>(data.items.size());
    switch (message) {
    case TCM_INSERTITEMW: {
        const auto* in = reinterpret_cast<const TCITEMW*>(lParam);
        if (!in || index < 0) return -1;
        TabItem item;
        if (in->mask & TCIF_TEXT) item.text = TextOf(in->pszText);
        if (in->mask & TCIF_IMAGE) item.image = in->iImage;
        if (in->mask & TCIF_PARAM) item.param = in->lParam;
        // An index past the end appends: 99 with two tabs gives 2.
        int at = std::min(index, static_cast<int>(data.items.size()));
        data.items.insert(data.items.begin() + at, std::move(item));
        // With nothing selected, an insertion selects tab 0, wherever the new tab went. Otherwise
        // the selection follows its tab: 1 becomes 2 when a tab is inserted at 0.
        if (data.selection < 0) {
            data.selection = 0;
        } else if (data.selection >= at && data.items.size() > 1) {
            ++data.selection;
        }
        return at;
    }
    case TCM_SETITEMW:
    case TCM_GETITEMW: {
        auto* io = reinterpret_cast<TCITEMW*>(lParam);
        if (!io || !valid) return FALSE;
        TabItem& item = data.items[index];
        if (message == TCM_SETITEMW) {
            if (io->mask & TCIF_TEXT) item.text = TextOf(io->pszText);
            if (io->mask & TCIF_IMAGE) item.image = io->iImage;
            if (io->mask & TCIF_PARAM) item.param = io->lParam;
        } else {
            if (io->mask & TCIF_TEXT) CopyText(item.text, io->pszText, io->cchTextMax);
            if (io->mask & TCIF_IMAGE) io->iImage = item.image;
            if (io->mask & TCIF_PARAM) io->lParam = item.param;
        }
        return TRUE;
    }
    case TCM_GETITEMCOUNT:
        return static_cast<LRESULT>(data.items.size());
    case TCM_DELETEITEM:
        if (!valid) return FALSE;
        data.items.erase(data.items.begin() + index);
        // Deleting the selected tab leaves none selected; deleting one before it shifts the index,
        // so 2 becomes 1.
        if (data.selection == index) {
            data.selection = -1;
        } else if (data.selection > index) {
            --data.selection;
        }
        return TRUE;
    case TCM_DELETEALLITEMS:
        data.items.clear();
        data.selection = -1;
        return TRUE;
    case TCM_GETCURSEL:
        return data.selection;
    case TCM_SETCURSEL: {
        // The result is the previous selection, which may itself be -1; an invalid index also
        // gives -1 and changes nothing.
        int old = data.selection;
        if (!valid) return -1;
        data.selection = index;
        return old;
    }
    case TCM_GETITEMRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        if (!rect || !valid) return FALSE;
        int left = 2;
        // Tabs run left to right from 2, each as wide as its text plus 12. At 6 pixels a
        // character, a first tab "Name" spans 2 to 38 and the next starts at 38.
        for (int i = 0; i < index; ++i) left += TextWidth(data.items[i].text) + 12;
        *rect = {left, 2, left + TextWidth(data.items[index].text) + 12, kTabHeight};
        return TRUE;
    }
    case TCM_ADJUSTRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        if (!rect) return 0;
        // The two directions undo each other: with wParam 0, a window rectangle of 0, 0, 200, 100
        // becomes 4, 24, 196, 96.
        int sign = wParam ? -1 : 1;  // TRUE: from display area to window rectangle
        rect->left += sign * 4;
        rect->right -= sign * 4;
        rect->top += sign * (kTabHeight + 2);
        rect->bottom -= sign * 4;
        return 0;
    }
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS;
    default:
        return DefWindowProcW(tab, message, wParam, lParam);
    }
}

}  // namespace platform::ui::detail
