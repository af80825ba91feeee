// List views: columns, items with sub-item texts, images, parameters and
// states (selection, focus, check boxes), views, and sorting.
#include <algorithm>

#include "platform/ui/uidialog.h"
#include "platform/ui/uistate.h"

namespace platform::ui::detail {

namespace {

// Implements the list view control as a window procedure over a ListViewData record attached to
// the window. ListViewProc decodes each message and either edits the columns and items directly or
// hands over to helpers for insertion, state changes, widths and sorting. State changes made by
// message or by ListViewSelect go through ApplyState, which keeps selection and focus exclusive
// where needed, and then SetState, which asks and informs the parent. Because a parent may alter
// or destroy the list while it handles a notification, code that continues afterwards has to look
// up the window and item again.
constexpr UINT kCheckedImage = INDEXTOSTATEIMAGEMASK(2);
// The check box is a one-based state image index kept in bits 12 to 15 of the item state: 0x1000
// is unchecked, 0x2000 checked, and zero means no state image.
constexpr UINT kUncheckedImage = INDEXTOSTATEIMAGEMASK(1);

// Also rejects -1, so messages that let -1 mean all items must test for it themselves.
bool Valid(const ListViewData& data, int item) { return item >= 0 && item < static_cast<int>(data.items.size()); }

// The view is not stored separately: it is the low two bits of the window style, which LVM_SETVIEW
// rewrites.
DWORD ViewOf(const Window& w, const ListViewData& data) {
    (void)data;
    return w.style & LVS_TYPEMASK;
}

// Changes only the bits in mask. With an item selected and focused (3), state 0 and mask
// LVIS_SELECTED (2) give 1, so the focus stays. The parent hears LVN_ITEMCHANGING first and can
// refuse with a nonzero answer; LVN_ITEMCHANGED follows once the new state is stored.
void SetState(HWND list, int item, UINT state, UINT mask) {
    Window* w = Find(list);
    if (!w) return;
    ListViewData& data = DataOf<ListViewData>(*w);
    if (!Valid(data, item)) return;
    UINT old = data.items[item].state;
    UINT now = (old & ~mask) | (state & mask);
    // Without a real change the parent is not notified, so setting the same state again is silent.
    if (now == old) return;
    NMLISTVIEW change{};
    change.iItem = item;
    change.uNewState = now;
    change.uOldState = old;
    change.uChanged = LVIF_STATE;
    change.lParam = data.items[item].param;
    if (NotifyParent(list, change.hdr, LVN_ITEMCHANGING)) return;  // the parent refused
    // The parent's handler may have destroyed the window or removed items, so the earlier pointer
    // and reference are not used past this point.
    Window* again = Find(list);
    if (!again) return;
    ListViewData& d = DataOf<ListViewData>(*again);
    if (!Valid(d, item)) return;
    d.items[item].state = now;
    NotifyParent(list, change.hdr, LVN_ITEMCHANGED);
}

// Gives 0 once the window is gone, which ends the loops in ApplyState if a handler destroys the
// list.
int ItemCount(HWND list) {
    Window* w = Find(list);
    return w ? static_cast<int>(DataOf<ListViewData>(*w).items.size()) : 0;
}

// Selecting an item in a single-selection list clears the other items first.
// Every change notifies the parent, which may change the list: the count is
// read again each time.
void ApplyState(HWND list, int item, UINT state, UINT mask) {
    if (item == -1) {
        for (int i = 0; i < ItemCount(list); ++i) SetState(list, i, state, mask);
        return;
    }
    bool single = Find(list) && (Get(list).style & LVS_SINGLESEL);
    // mask & state leaves only bits being switched on; clearing a selection therefore does not
    // touch the other items.
    if ((mask & state & LVIS_SELECTED) && single) {
        for (int i = 0; i < ItemCount(list); ++i) {
            if (i != item) SetState(list, i, 0, LVIS_SELECTED);
        }
    }
    // Focus belongs to one item at a time, even in a list that allows several selections.
    if (mask & state & LVIS_FOCUSED) {
        for (int i = 0; i < ItemCount(list); ++i) {
            if (i != item) SetState(list, i, 0, LVIS_FOCUSED);
        }
    }
    SetState(list, item, state, mask);
}

// The search starts after start, and -1 starts it at the first item. With items 1 and 4 selected,
// LVNI_SELECTED gives 1 from -1, 4 from 1 and -1 from 4. If both flags are set an item must have
// both states; with neither, the next item matches.
int NextItem(const ListViewData& data, int start, UINT flags) {
    for (int i = start < 0 ? 0 : start + 1; i < static_cast<int>(data.items.size()); ++i) {
        UINT want = flags & (LVNI_SELECTED | LVNI_FOCUSED);
        if ((data.items[i].state & want) == want) return i;
    }
    return -1;
}

// Takes the widest text in the column plus fixed extras. In column 0, a widest text of 50 with a
// small image list and check boxes gives 50 + 12 + 20 + 16 = 98. Items with no text stored for the
// column do not count.
int ContentWidth(const Window& w, const ListViewData& data, int column) {
    int width = 0;
    for (const ListItem& item : data.items) {
        if (static_cast<std::size_t>(column) < item.texts.size()) {
            width = std::max(width, TextWidth(item.texts[column]));
        }
    }
    width += 12;
    if (column == 0 && data.imageLists[LVSIL_SMALL]) width += 20;
    if (column == 0 && (data.extended & LVS_EX_CHECKBOXES)) width += 16;
    (void)w;
    return width;
}

// The column index must already be checked. The two LVSCW values are negative, so they are handled
// before the plain width, where any other negative number becomes 0.
void SetColumnWidth(HWND list, Window& w, ListViewData& data, int column, int cx) {
    if (cx == LVSCW_AUTOSIZE) {
        data.columns[column].width = ContentWidth(w, data, column);
    } else if (cx == LVSCW_AUTOSIZE_USEHEADER) {
        int width = std::max(ContentWidth(w, data, column), TextWidth(data.columns[column].text) + 12);
        if (column + 1 == static_cast<int>(data.columns.size())) {
            // The last column fills what the others leave of the client width.
            RECT client;
            GetClientRect(list, &client);
            int others = 0;
            for (int i = 0; i < column; ++i) others += data.columns[i].width;
            // With a client width of 300 and earlier columns of 100 and 80, the last column gets
            // at least 120. If the others already fill the client, the content width stands.
            width = std::max(width, static_cast<int>(client.right) - others);
        }
        data.columns[column].width = width;
    } else {
        data.columns[column].width = std::max(cx, 0);
    }
}

// Stable bottom-up merge sort that asks the comparator only "does the right
// element go first?" (a result above 0), so an inconsistent comparator
// yields some order of the same elements, never a fault.
void MergeSort(std::vector<ListItem>& items, PFNLVCOMPARE compare, LPARAM sortParam) {
    std::vector<ListItem> buffer(items.size());
    // Each pass merges neighbouring runs of width elements into buffer and swaps the two vectors.
    // Five items take passes of width 1, 2 and 4; in the second, the fifth item has no partner,
    // since mid and hi are both capped at 5, and is simply carried over.
    for (std::size_t width = 1; width < items.size(); width *= 2) {
        for (std::size_t lo = 0; lo < items.size(); lo += 2 * width) {
            std::size_t mid = std::min(lo + width, items.size());
            std::size_t hi = std::min(lo + 2 * width, items.size());
            std::size_t a = lo, b = mid, out = lo;
            while (a < mid && b < hi) {
                // The comparator sees the items' params, not their indexes or texts. A result of 0
                // takes the left element, which keeps equal items in their previous order.
                if (compare(items[a].param, items[b].param, sortParam) > 0) {
                    buffer[out++] = std::move(items[b++]);
                } else {
                    buffer[out++] = std::move(items[a++]);
                }
            }
            while (a < mid) buffer[out++] = std::move(items[a++]);
            while (b < hi) buffer[out++] = std::move(items[b++]);
        }
        items.swap(buffer);
    }
}

// Only fields named in out.mask are written. A sub-item without stored text reads as empty, and
// the state is cut down to the bits the caller lists in stateMask.
void CopyItemOut(const ListItem& item, LVITEMW& out) {
    if (out.mask & LVIF_TEXT) {
        static const std::u16string empty;
        std::size_t sub = static_cast<std::size_t>(std::max(out.iSubItem, 0));
        CopyText(sub < item.texts.size() ? item.texts[sub] : empty, out.pszText, out.cchTextMax);
    }
    if (out.mask & LVIF_IMAGE) out.iImage = item.image;
    if (out.mask & LVIF_PARAM) out.lParam = item.param;
    if (out.mask & LVIF_STATE) out.state = item.state & out.stateMask;
    if (out.mask & LVIF_INDENT) out.iIndent = item.indent;
}

void SetText(ListItem& item, int sub, LPCWSTR text) {
    if (sub < 0) return;
    // Texts grow on demand: setting sub-item 3 on an item with one text leaves empty strings at 1
    // and 2.
    if (item.texts.size() <= static_cast<std::size_t>(sub)) item.texts.resize(sub + 1);
    item.texts[sub] = TextOf(text);
}

// Returns the index the item really got, which differs from iItem when the list sorts or the
// request is out of range. The initial state is stored directly, without the state change
// notifications of SetState.
int Insert(HWND list, Window& w, ListViewData& data, const LVITEMW& in) {
    ListItem item;
    // Each inserted item has at least a main text, even an empty one; the sorted search below
    // reads texts[0] without checking.
    item.texts.resize(1);
    if (in.mask & LVIF_TEXT) SetText(item, 0, in.pszText);
    if (in.mask & LVIF_IMAGE) item.image = in.iImage;
    if (in.mask & LVIF_PARAM) item.param = in.lParam;
    if (in.mask & LVIF_INDENT) item.indent = in.iIndent;
    if (in.mask & LVIF_STATE) item.state = in.state & in.stateMask;
    // A caller that supplies its own state image keeps it; otherwise a list with check boxes
    // starts the item unchecked.
    if ((data.extended & LVS_EX_CHECKBOXES) && !(item.state & LVIS_STATEIMAGEMASK)) item.state |= kUncheckedImage;
    int at = std::clamp(in.iItem, 0, static_cast<int>(data.items.size()));
    if (w.style & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) {
        bool descending = w.style & LVS_SORTDESCENDING;
        std::u16string key = Upper(item.texts[0]);
        at = 0;
        while (at < static_cast<int>(data.items.size())) {
            std::u16string other = Upper(data.items[at].texts[0]);
            // Stops at the first item that must follow the new one, so equal texts keep insertion
            // order. Case is ignored: adding B to a, b, b in ascending order gives index 3.
            if (descending ? other < key : other > key) break;
            ++at;
        }
    }
    data.items.insert(data.items.begin() + at, std::move(item));
    NMLISTVIEW inserted{};
    inserted.iItem = at;
    // Sent after the insertion so the parent finds the item in place. Only at is used afterwards,
    // because the handler may change the list.
    NotifyParent(list, inserted.hdr, LVN_INSERTITEM);
    return at;
}

}  // namespace

// Going through ApplyState means a single-selection list drops its old selection, and the old
// focus is removed in either mode.
void ListViewSelect(HWND list, int item) {
    ApplyState(list, item, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

// Replaces the whole state image field, so the checked and unchecked bits never combine. The
// parent is asked as for other state changes and can refuse; an invalid item is ignored.
void ListViewSetCheck(HWND list, int item, bool checked) {
    SetState(list, item, checked ? kCheckedImage : kUncheckedImage, LVIS_STATEIMAGEMASK);
}

LRESULT CALLBACK ListViewProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(list);
    if (!w) return 0;
    ListViewData& data = DataOf<ListViewData>(*w);
    // Many of these messages carry an item, column or image list index in wParam; those that carry
    // it in the structure ignore this value.
    const int item = static_cast<int>(wParam);
    switch (message) {
    case LVM_INSERTCOLUMNW: {
        const auto* in = reinterpret_cast<const LVCOLUMNW*>(lParam);
        if (!in) return -1;
        ListColumn column;
        if (in->mask & LVCF_TEXT) column.text = TextOf(in->pszText);
        if (in->mask & LVCF_WIDTH) column.width = in->cx;
        if (in->mask & LVCF_FMT) column.format = in->fmt;
        int at = std::clamp(item, 0, static_cast<int>(data.columns.size()));
        data.columns.insert(data.columns.begin() + at, std::move(column));
        return at;
    }
    case LVM_SETCOLUMNW:
    case LVM_GETCOLUMNW: {
        auto* io = reinterpret_cast<LVCOLUMNW*>(lParam);
        if (!io || item < 0 || item >= static_cast<int>(data.columns.size())) return FALSE;
        ListColumn& column = data.columns[item];
        if (message == LVM_SETCOLUMNW) {
            if (io->mask & LVCF_TEXT) column.text = TextOf(io->pszText);
            if (io->mask & LVCF_WIDTH) column.width = io->cx;
            if (io->mask & LVCF_FMT) column.format = io->fmt;
        } else {
            if (io->mask & LVCF_TEXT) CopyText(column.text, io->pszText, io->cchTextMax);
            if (io->mask & LVCF_WIDTH) io->cx = column.width;
            if (io->mask & LVCF_FMT) io->fmt = column.format;
        }
        return TRUE;
    }
    case LVM_DELETECOLUMN:
        if (item < 0 || item >= static_cast<int>(data.columns.size())) return FALSE;
        data.columns.erase(data.columns.begin() + item);
        return TRUE;
    case LVM_SETCOLUMNWIDTH:
        if (item < 0 || item >= static_cast<int>(data.columns.size())) return FALSE;
        // The width is the low word read as signed, so 0xFFFF becomes -1 and 0xFFFE becomes -2,
        // the two automatic width requests.
        SetColumnWidth(list, *w, data, item, static_cast<int>(static_cast<short>(LOWORD(static_cast<DWORD_PTR>(lParam)))));
        return TRUE;
    case LVM_GETCOLUMNWIDTH:
        return item >= 0 && item < static_cast<int>(data.columns.size()) ? data.columns[item].width : 0;
    case LVM_INSERTITEMW: {
        const auto* in = reinterpret_cast<const LVITEMW*>(lParam);
        if (!in || in->iSubItem != 0) return -1;
        return Insert(list, *w, data, *in);
    }
    case LVM_SETITEMW: {
        const auto* in = reinterpret_cast<const LVITEMW*>(lParam);
        if (!in || !Valid(data, in->iItem)) return FALSE;
        ListItem& target = data.items[in->iItem];
        if (in->mask & LVIF_TEXT) SetText(target, in->iSubItem, in->pszText);
        // Sub-items have only a text of their own; image, param, indent and state belong to the
        // whole item.
        if (in->iSubItem == 0) {
            if (in->mask & LVIF_IMAGE) target.image = in->iImage;
            if (in->mask & LVIF_PARAM) target.param = in->lParam;
            if (in->mask & LVIF_INDENT) target.indent = in->iIndent;
            // State comes last because ApplyState notifies the parent, which may change the items
            // and leave target dangling.
            if (in->mask & LVIF_STATE) ApplyState(list, in->iItem, in->state, in->stateMask);
        }
        return TRUE;
    }
    case LVM_GETITEMW: {
        auto* out = reinterpret_cast<LVITEMW*>(lParam);
        if (!out || !Valid(data, out->iItem)) return FALSE;
        CopyItemOut(data.items[out->iItem], *out);
        return TRUE;
    }
    case LVM_SETITEMTEXTW: {
        const auto* in = reinterpret_cast<const LVITEMW*>(lParam);
        if (!in || !Valid(data, item)) return FALSE;
        SetText(data.items[item], in->iSubItem, in->pszText);
        return TRUE;
    }
    case LVM_GETITEMTEXTW: {
        auto* out = reinterpret_cast<LVITEMW*>(lParam);
        if (!out || !Valid(data, item)) return 0;
        const ListItem& source = data.items[item];
        std::size_t sub = static_cast<std::size_t>(std::max(out->iSubItem, 0));
        return CopyText(sub < source.texts.size() ? source.texts[sub] : std::u16string(), out->pszText,
                        out->cchTextMax);
    }
    case LVM_GETITEMCOUNT:
        return static_cast<LRESULT>(data.items.size());
    case LVM_DELETEITEM: {
        if (!Valid(data, item)) return FALSE;
        NMLISTVIEW deleted{};
        deleted.iItem = item;
        deleted.lParam = data.items[item].param;
        // The parent is told while the item still exists, so it can read it and release what its
        // param refers to. The index is checked again afterwards in case the handler changed the
        // list.
        NotifyParent(list, deleted.hdr, LVN_DELETEITEM);
        ListViewData& d = DataOf<ListViewData>(Get(list));
        if (Valid(d, item)) d.items.erase(d.items.begin() + item);
        return TRUE;
    }
    case LVM_DELETEALLITEMS: {
        NMLISTVIEW all{};
        // One notification with item -1 covers the whole list; there is no LVN_DELETEITEM for each
        // item.
        all.iItem = -1;
        NotifyParent(list, all.hdr, LVN_DELETEALLITEMS);
        DataOf<ListViewData>(Get(list)).items.clear();
        return TRUE;
    }
    case LVM_GETNEXTITEM:
        return NextItem(data, item, static_cast<UINT>(LOWORD(static_cast<DWORD_PTR>(lParam))));
    case LVM_SETITEMSTATE: {
        const auto* in = reinterpret_cast<const LVITEMW*>(lParam);
        if (!in || (item != -1 && !Valid(data, item))) return FALSE;
        ApplyState(list, item, in->state, in->stateMask);
        return TRUE;
    }
    case LVM_GETITEMSTATE:
        return Valid(data, item) ? static_cast<LRESULT>(data.items[item].state & static_cast<UINT>(lParam)) : 0;
    case LVM_GETSELECTEDCOUNT:
        return std::count_if(data.items.begin(), data.items.end(),
                             [](const ListItem& i) { return (i.state & LVIS_SELECTED) != 0; });
    case LVM_SORTITEMS: {
        auto compare = reinterpret_cast<PFNLVCOMPARE>(lParam);
        if (!compare) return FALSE;
        // The comparator may call back into the list: sort a copy.
        std::vector<ListItem> items = data.items;
        MergeSort(items, compare, static_cast<LPARAM>(wParam));
        // The comparator may also have destroyed the window, so the sorted copy is stored only if
        // the list is still there.
        if (Window* again = Find(list)) DataOf<ListViewData>(*again).items = std::move(items);
        return TRUE;
    }
    case LVM_SETIMAGELIST: {
        // Slots 0 to 2 are the normal, small and state image lists. The previous handle is
        // returned and the list it names is not destroyed.
        if (item < 0 || item > 2) return 0;
        HIMAGELIST old = data.imageLists[item];
        data.imageLists[item] = reinterpret_cast<HIMAGELIST>(lParam);
        return reinterpret_cast<LRESULT>(old);
    }
    case LVM_GETIMAGELIST:
        return item >= 0 && item <= 2 ? reinterpret_cast<LRESULT>(data.imageLists[item]) : 0;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        DWORD old = data.extended;
        // A zero mask means that all bits are replaced. Otherwise only masked bits change: 0x24
        // with mask 4 and value 0 becomes 0x20.
        DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFFu;
        data.extended = (data.extended & ~mask) | (static_cast<DWORD>(lParam) & mask);
        // When check boxes are switched on, items with no state image become unchecked, while
        // those that have one keep it.
        if ((data.extended & LVS_EX_CHECKBOXES) && !(old & LVS_EX_CHECKBOXES)) {
            for (ListItem& i : data.items) {
                if (!(i.state & LVIS_STATEIMAGEMASK)) i.state |= kUncheckedImage;
            }
        }
        return old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
        return data.extended;
    case LVM_SETVIEW:
        // The views from icon to list have the same numbers, 0 to 3, as the style bits, so the
        // value can be stored as it is; larger ones would not fit LVS_TYPEMASK.
        if (wParam > LV_VIEW_LIST) return -1;
        w->style = (w->style & ~LVS_TYPEMASK) | static_cast<DWORD>(wParam);
        return 1;
    case LVM_GETVIEW:
        return ViewOf(*w, data);
    case LVM_ENSUREVISIBLE:
    case LVM_REDRAWITEMS:
    case LVM_SETBKCOLOR:
        return TRUE;
    case LVM_GETHEADER:
        return 0;
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_KEYDOWN: {
        // The header comes first because NotifyParent is given only the header, and the parent
        // reaches the key through it.
        struct {
            NMHDR hdr;
            WORD wVKey;
            UINT flags;
        } key{};
        key.wVKey = static_cast<WORD>(wParam);
        NotifyParent(list, key.hdr, LVN_KEYDOWN);
        // Enter produces two notifications, LVN_KEYDOWN and then NM_RETURN.
        if (wParam == VK_RETURN) {
            NMHDR ret{};
            NotifyParent(list, ret, NM_RETURN);
        }
        return 0;
    }
    case WM_SETFOCUS: {
        NMHDR focus{};
        NotifyParent(list, focus, NM_SETFOCUS);
        return 0;
    }
    case WM_KILLFOCUS: {
        NMHDR focus{};
        NotifyParent(list, focus, NM_KILLFOCUS);
        return 0;
    }
    default:
        return DefWindowProcW(list, message, wParam, lParam);
    }
}

}  // namespace platform::ui::detail
