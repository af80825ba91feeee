// Combo boxes and ComboBoxEx32 controls: entries, selection, item data and
// the extended control's images and indents.
#include <algorithm>

#include "platform/ui/uidialog.h"
#include "platform/ui/uistate.h"

namespace platform::ui::detail {

namespace {

// WPARAM is unsigned, so a negative index arrives as a huge number and fails this one comparison
// along with those past the end. An empty list accepts no index.
bool Valid(const ComboData& data, WPARAM index) { return index < data.items.size(); }

int InsertAt(ComboData& data, int index, ComboItem item) {
    // A negative index, or one past the end, means append. An index equal to the count is already
    // the append position.
    if (index < 0 || index > static_cast<int>(data.items.size())) index = static_cast<int>(data.items.size());
    data.items.insert(data.items.begin() + index, std::move(item));
    // Keeps the selection on the same entry when one goes in at or before it: with entry 2
    // selected, an insert at 1 makes the selection 3. No selection is -1, which is below every
    // index and so stays put.
    if (data.selection >= index) ++data.selection;
    return index;
}

int FindItem(const ComboData& data, WPARAM start, std::u16string_view text, bool exact) {
    std::u16string needle = Upper(text);
    int count = static_cast<int>(data.items.size());
    // The search begins after the start entry, or at 0 when start is -1 or out of range. The sum
    // may equal the count, which the modulo below turns into 0.
    int from = static_cast<int>(start) < 0 || static_cast<int>(start) >= count ? 0 : static_cast<int>(start) + 1;
    for (int k = 0; k < count; ++k) {
        // Wraps round so that the start entry is tried last: with 5 entries and start 3 the order
        // is 4, 0, 1, 2, 3. An empty list does not enter the loop, so there is no modulo by zero.
        int i = (from + k) % count;
        std::u16string item = Upper(data.items[i].text);
        if (exact ? item == needle : item.starts_with(needle)) return i;
    }
    return static_cast<int>(CB_ERR);
}

// A drop list's text is its selected entry; an extended combo box shows its
// selection through the combo box inside it, and its own text stays as made.
void ShowSelection(Window& w, ComboData& data) {
    // Must come before the assignment below, which would replace the extended control's own text.
    if (w.kind == Kind::ComboEx) return;
    // Relies on the selection being -1 or a valid index, so callers settle the entries and the
    // selection before calling.
    w.text = data.selection >= 0 ? data.items[data.selection].text : std::u16string();
}

// Messages both kinds of combo box answer alike.
bool CommonMessage(Window& w, ComboData& data, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    switch (message) {
    case CB_GETCOUNT:
        result = static_cast<LRESULT>(data.items.size());
        return true;
    case CB_GETCURSEL:
        result = data.selection;
        return true;
    case CB_SETCURSEL:
        // Passing -1 is the usual way to clear the selection. It takes the same path as a bad
        // index, so it also answers CB_ERR although the clearing worked.
        if (static_cast<int>(wParam) < 0 || !Valid(data, wParam)) {
            data.selection = -1;
            ShowSelection(w, data);
            result = CB_ERR;
        } else {
            data.selection = static_cast<int>(wParam);
            ShowSelection(w, data);
            result = data.selection;
        }
        return true;
    case CB_RESETCONTENT:
        data.items.clear();
        // The entries are gone by now, so the selection has to be reset before ShowSelection would
        // index them.
        data.selection = -1;
        ShowSelection(w, data);
        result = CB_OKAY;
        return true;
    case CB_DELETESTRING:
        if (!Valid(data, wParam)) {
            result = CB_ERR;
            return true;
        }
        data.items.erase(data.items.begin() + static_cast<std::ptrdiff_t>(wParam));
        // Indices after the removed entry move down by one: with entry 3 selected, deleting 1
        // leaves the selection at 2, while deleting 3 leaves none.
        if (data.selection == static_cast<int>(wParam)) {
            data.selection = -1;
        } else if (data.selection > static_cast<int>(wParam)) {
            --data.selection;
        }
        result = static_cast<LRESULT>(data.items.size());
        return true;
    case CB_GETITEMDATA:
        // An entry whose stored data is -1 gives the same answer as a bad index.
        result = Valid(data, wParam) ? data.items[wParam].data : CB_ERR;
        return true;
    case CB_SETITEMDATA:
        if (!Valid(data, wParam)) {
            result = CB_ERR;
            return true;
        }
        data.items[wParam].data = lParam;
        result = TRUE;
        return true;
    case CB_SHOWDROPDOWN:
        // Reports success without changing any state, as no list is opened here.
        result = TRUE;
        return true;
    case WM_GETDLGCODE:
        result = DLGC_WANTCHARS | DLGC_WANTARROWS;
        return true;
    default:
        return false;
    }
}

// The fields of a ComboBoxEx item record that its mask names, into the entry.
void TakeFields(ComboItem& item, const COMBOBOXEXITEMW& in) {
    // A field whose bit is not set keeps its value: the default in a new entry, the earlier value
    // in an existing one.
    if (in.mask & CBEIF_TEXT) item.text = TextOf(in.pszText);
    if (in.mask & CBEIF_IMAGE) item.image = in.iImage;
    if (in.mask & CBEIF_SELECTEDIMAGE) item.selectedImage = in.iSelectedImage;
    if (in.mask & CBEIF_INDENT) item.indent = in.iIndent;
    if (in.mask & CBEIF_LPARAM) item.data = in.lParam;
}

// The entry a ComboBoxEx item record names (-1 there: the selection); -1
// when there is none.
INT_PTR IndexOf(const ComboData& data, INT_PTR item) {
    const INT_PTR index = item == -1 ? data.selection : item;
    // The selection may itself be -1, so the sign is tested after the substitution and before the
    // cast to an unsigned index.
    return index < 0 || !Valid(data, static_cast<WPARAM>(index)) ? -1 : index;
}

using KindMessage = LRESULT (*)(HWND window, Window& w, ComboData& data, UINT message, WPARAM wParam, LPARAM lParam);

// A message to a combo box of either kind: those both answer alike, then
// those of its kind.
LRESULT Dispatch(HWND window, UINT message, WPARAM wParam, LPARAM lParam, KindMessage kind) {
    Window* w = detail::Find(window);
    if (!w) return 0;
    ComboData& data = DataOf<ComboData>(*w);
    // The answer travels apart from the handled flag, because 0 and -1 are both proper answers.
    // Whatever CommonMessage handles does not reach the kind's own function.
    LRESULT result = 0;
    if (CommonMessage(*w, data, message, wParam, lParam, result)) return result;
    return kind(window, *w, data, message, wParam, lParam);
}

LRESULT ComboMessage(HWND window, Window& w, ComboData& data, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case CB_ADDSTRING: {
        ComboItem item{TextOf(reinterpret_cast<LPCWSTR>(lParam))};
        int at = static_cast<int>(data.items.size());
        // A sorted box puts the entry before the first one with a greater key, so equal keys keep
        // their order of arrival: "c" added to "b", "d" lands at 1. This counts on the list being
        // in order already.
        if (w.style & CBS_SORT) {
            std::u16string key = Upper(item.text);
            at = 0;
            while (at < static_cast<int>(data.items.size()) && Upper(data.items[at].text) <= key) ++at;
        }
        return InsertAt(data, at, std::move(item));
    }
    case CB_INSERTSTRING:
        // The caller's position is used as given even with CBS_SORT, and -1 appends.
        return InsertAt(data, static_cast<int>(wParam), ComboItem{TextOf(reinterpret_cast<LPCWSTR>(lParam))});
    case CB_GETLBTEXT:
        if (!Valid(data, wParam)) return CB_ERR;
        // The message carries no buffer size, so the limit is the entry's own length plus the
        // terminator. The caller must provide that much, which CB_GETLBTEXTLEN plus one gives.
        return CopyText(data.items[wParam].text, reinterpret_cast<LPWSTR>(lParam),
                        static_cast<int>(data.items[wParam].text.size()) + 1);
    case CB_GETLBTEXTLEN:
        return Valid(data, wParam) ? static_cast<LRESULT>(data.items[wParam].text.size()) : CB_ERR;
    case CB_FINDSTRING:
    case CB_FINDSTRINGEXACT:
        return FindItem(data, wParam, TextOf(reinterpret_cast<LPCWSTR>(lParam)), message == CB_FINDSTRINGEXACT);
    case CB_SELECTSTRING: {
        // Matches by prefix, like CB_FINDSTRING. On a miss the selection and the shown text stay
        // as they were and the caller gets CB_ERR.
        int at = FindItem(data, wParam, TextOf(reinterpret_cast<LPCWSTR>(lParam)), false);
        if (at >= 0) {
            data.selection = at;
            ShowSelection(w, data);
        }
        return at;
    }
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

LRESULT ComboExMessage(HWND window, Window& w, ComboData& data, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case CBEM_SETIMAGELIST: {
        // The previous handle goes back to the caller and is not destroyed here, so whoever owns
        // it still has to release it.
        HIMAGELIST old = data.imageList;
        data.imageList = reinterpret_cast<HIMAGELIST>(lParam);
        return reinterpret_cast<LRESULT>(old);
    }
    case CBEM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(data.imageList);
    case CBEM_INSERTITEMW: {
        const auto* in = reinterpret_cast<const COMBOBOXEXITEMW*>(lParam);
        if (!in) return -1;
        ComboItem item;
        TakeFields(item, *in);
        // Here iItem -1 means append, through InsertAt, and not the selection as it does in
        // CBEM_SETITEMW and CBEM_GETITEMW.
        return InsertAt(data, static_cast<int>(in->iItem), std::move(item));
    }
    case CBEM_SETITEMW: {
        const auto* in = reinterpret_cast<const COMBOBOXEXITEMW*>(lParam);
        if (!in) return FALSE;
        const INT_PTR index = IndexOf(data, in->iItem);
        if (index < 0) return FALSE;
        TakeFields(data.items[static_cast<std::size_t>(index)], *in);
        if (index == data.selection) ShowSelection(w, data);
        return TRUE;
    }
    case CBEM_GETITEMW: {
        auto* out = reinterpret_cast<COMBOBOXEXITEMW*>(lParam);
        if (!out) return FALSE;
        const INT_PTR index = IndexOf(data, out->iItem);
        if (index < 0) return FALSE;
        const ComboItem& item = data.items[static_cast<std::size_t>(index)];
        // The caller supplies both the buffer and its capacity; the mask decides which members are
        // written, and the rest of the record is left alone.
        if (out->mask & CBEIF_TEXT) CopyText(item.text, out->pszText, out->cchTextMax);
        if (out->mask & CBEIF_IMAGE) out->iImage = item.image;
        if (out->mask & CBEIF_SELECTEDIMAGE) out->iSelectedImage = item.selectedImage;
        if (out->mask & CBEIF_INDENT) out->iIndent = item.indent;
        if (out->mask & CBEIF_LPARAM) out->lParam = item.data;
        return TRUE;
    }
    case CBEM_GETCOMBOCONTROL:
    case CBEM_GETEDITCONTROL:
        // No inner combo box or edit window is handed out, so callers must be ready for a null
        // handle.
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace

LRESULT CALLBACK ComboProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return Dispatch(window, message, wParam, lParam, ComboMessage);
}

LRESULT CALLBACK ComboExProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return Dispatch(window, message, wParam, lParam, ComboExMessage);
}

}  // namespace platform::ui::detail
