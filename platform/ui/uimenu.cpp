// Menus: bars and popups, items by command or position, state and captions.
#include <algorithm>

#include "platform/ui/uistate.h"

namespace platform::ui::detail {

// Implements menus as records in a map of GetState(), with handles as the keys that are looked up
// here. Items refer to their popups by handle, and each popup counts its holders: MakeItem and
// SetMenuItemInfoW add one, Remove and ReleaseSubmenu take one away, and the last release destroys
// the popup through DestroyMenu, which in turn releases the popups below it. Calls that read or
// change a single item mostly find it through Locate, then work on the item in place. SetMenu ties
// a menu to a window without taking ownership.
Menu* FindMenu(HMENU menu) {
    auto& menus = GetState().menus;
    auto it = menus.find(reinterpret_cast<std::uintptr_t>(menu));
    return it == menus.end() ? nullptr : it->second.get();
}

namespace {

// A new menu has no holders yet; a popup that is never attached has to be destroyed by its
// creator.
HMENU NewMenu(bool popup) {
    auto menu = std::make_unique<Menu>();
    menu->popup = popup;
    auto handle = NewHandle();
    GetState().menus.emplace(handle, std::move(menu));
    return reinterpret_cast<HMENU>(handle);
}

// The item a call names: by position, or by command searched depth first
// through the popups, as Windows does.
MenuItem* Locate(HMENU menu, UINT item, bool byPosition) {
    Menu* m = FindMenu(menu);
    if (!m) return nullptr;
    // A position counts only this menu's own items, separators included, and is never looked for
    // in popups.
    if (byPosition) return item < m->items.size() ? &m->items[item] : nullptr;
    for (MenuItem& it : m->items) {
        // Popups and separators cannot be found by command. The returned pointer points into the
        // items vector, so it is good only until items are added or removed.
        if (!it.submenu && !(it.type & MFT_SEPARATOR) && it.id == item) return &it;
        if (it.submenu) {
            if (MenuItem* inner = Locate(it.submenu, item, false)) return inner;
        }
    }
    return nullptr;
}

// Building an item with MF_POPUP already counts it as a holder, so the result must end up in a
// menu for the count to stay true.
MenuItem MakeItem(UINT flags, UINT_PTR idNewItem, LPCWSTR newItem) {
    MenuItem item;
    if (flags & MF_SEPARATOR) {
        item.type = MFT_SEPARATOR;
    } else {
        item.type = flags & (MF_BITMAP | MF_OWNERDRAW | MF_MENUBARBREAK | MF_MENUBREAK);
        if (!(flags & (MF_BITMAP | MF_OWNERDRAW))) item.text = TextOf(newItem);
    }
    item.state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
    // MFS_GRAYED covers both the grayed and the disabled bit, so either flag sets the two
    // together.
    if (item.state & (MF_GRAYED | MF_DISABLED)) item.state |= MFS_GRAYED;
    if (flags & MF_POPUP) {
        // With MF_POPUP the id argument carries the submenu's handle, and the item keeps no
        // command of its own.
        item.submenu = reinterpret_cast<HMENU>(idNewItem);
        if (Menu* sub = FindMenu(item.submenu)) ++sub->holders;
    } else {
        item.id = static_cast<UINT>(idNewItem);
    }
    return item;
}

// With two holders the first release only lowers the count to 1; the second reaches 0 and destroys
// the popup with everything only it held.
void ReleaseSubmenu(HMENU submenu) {
    Menu* sub = FindMenu(submenu);
    if (sub && --sub->holders <= 0) DestroyMenu(submenu);
}

}  // namespace

}  // namespace platform::ui::detail

using namespace platform::ui::detail;

HMENU CreateMenu() { return NewMenu(false); }
HMENU CreatePopupMenu() { return NewMenu(true); }

BOOL DestroyMenu(HMENU menu) {
    Menu* m = FindMenu(menu);
    if (!m) return FALSE;
    // The submenu handles are copied first because erasing the menu frees its items.
    std::vector<HMENU> submenus;
    for (const MenuItem& item : m->items) {
        if (item.submenu) submenus.push_back(item.submenu);
    }
    // Erased before the submenus are released, so a chain of popups leading back to this menu
    // finds it gone and the recursion ends.
    GetState().menus.erase(reinterpret_cast<std::uintptr_t>(menu));
    for (auto& [handle, window] : GetState().windows) {
        // Windows showing this menu lose it. Child windows are skipped because in Win32 their menu
        // value is a control id, which could equal a handle by chance.
        if (window->menu == menu && !(window->style & WS_CHILD)) window->menu = nullptr;
    }
    // A popup that another menu still holds lives on with it.
    for (HMENU sub : submenus) ReleaseSubmenu(sub);
    return TRUE;
}

BOOL IsMenu(HMENU menu) { return FindMenu(menu) ? TRUE : FALSE; }

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idNewItem, LPCWSTR newItem) {
    Menu* m = FindMenu(menu);
    if (!m) return FALSE;
    m->items.push_back(MakeItem(flags, idNewItem, newItem));
    return TRUE;
}

BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idNewItem, LPCWSTR newItem) {
    Menu* m = FindMenu(menu);
    if (!m) return FALSE;
    // Starting at the end means that an insertion before an unknown command appends the item.
    std::size_t at = m->items.size();
    if (flags & MF_BYPOSITION) {
        at = std::min<std::size_t>(position, m->items.size());  // past the end (or -1) appends
    } else {
        for (std::size_t i = 0; i < m->items.size(); ++i) {
            if (!m->items[i].submenu && m->items[i].id == position) {
                at = i;
                break;
            }
        }
    }
    m->items.insert(m->items.begin() + static_cast<std::ptrdiff_t>(at), MakeItem(flags, idNewItem, newItem));
    return TRUE;
}

namespace {

BOOL Remove(HMENU menu, UINT position, UINT flags, bool destroy) {
    Menu* m = FindMenu(menu);
    if (!m) return FALSE;
    for (std::size_t i = 0; i < m->items.size(); ++i) {
        bool match = (flags & MF_BYPOSITION) ? i == position : (!m->items[i].submenu && m->items[i].id == position);
        if (!match) continue;
        // Read before the erase, which destroys the item holding it.
        HMENU sub = m->items[i].submenu;
        m->items.erase(m->items.begin() + static_cast<std::ptrdiff_t>(i));
        if (Menu* s = FindMenu(sub)) {
            if (destroy) {
                // DeleteMenu gives up this item's hold and destroys the popup if it was the last.
                // RemoveMenu only lowers the count, leaving the popup alive for the caller to
                // reuse or destroy.
                ReleaseSubmenu(sub);
            } else {
                --s->holders;
            }
        }
        return TRUE;
    }
    return FALSE;
}

}  // namespace

BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) { return Remove(menu, position, flags, false); }
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) { return Remove(menu, position, flags, true); }

BOOL SetMenu(HWND window, HMENU menu) {
    Window* w = Find(window);
    // A null menu is allowed and takes the bar away; a handle that names no menu is refused. The
    // menu being replaced is not destroyed.
    if (!w || (w->style & WS_CHILD) || (menu && !FindMenu(menu))) return FALSE;
    // The client area gives way to the menu bar; the window keeps its size.
    RECT before;
    GetClientRect(window, &before);
    w->menu = menu;
    RECT after;
    GetClientRect(window, &after);
    // WM_SIZE is sent only if the client height really changed, so swapping menus that leave it
    // the same stays silent.
    if (after.bottom != before.bottom) {
        SendMessageW(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(after.right, after.bottom));
    }
    return TRUE;
}

HMENU GetMenu(HWND window) {
    Window* w = Find(window);
    // The stored handle is checked again, so a menu that no longer exists is reported as none.
    return w && !(w->style & WS_CHILD) && FindMenu(w->menu) ? w->menu : nullptr;
}

BOOL DrawMenuBar(HWND window) { return Find(window) ? TRUE : FALSE; }

int GetMenuItemCount(HMENU menu) {
    Menu* m = FindMenu(menu);
    return m ? static_cast<int>(m->items.size()) : -1;
}

HMENU GetSubMenu(HMENU menu, int position) {
    Menu* m = FindMenu(menu);
    if (!m || position < 0 || position >= static_cast<int>(m->items.size())) return nullptr;
    return m->items[position].submenu;
}

// The value -1 covers both an invalid position and an item that opens a popup, since popups have
// no command id.
UINT GetMenuItemID(HMENU menu, int position) {
    Menu* m = FindMenu(menu);
    if (!m || position < 0 || position >= static_cast<int>(m->items.size())) return static_cast<UINT>(-1);
    const MenuItem& item = m->items[position];
    return item.submenu ? static_cast<UINT>(-1) : item.id;
}

UINT GetMenuState(HMENU menu, UINT id, UINT flags) {
    MenuItem* item = Locate(menu, id, flags & MF_BYPOSITION);
    if (!item) return static_cast<UINT>(-1);
    UINT state = item->state | (item->type & MFT_SEPARATOR);
    // For a popup the item count goes above the low byte: three items give 0x300, plus MF_POPUP
    // (0x10), 0x310. This applies only to lookups by position, as Locate never returns a popup by
    // command.
    if (Menu* sub = FindMenu(item->submenu)) state |= MF_POPUP | (static_cast<UINT>(sub->items.size()) << 8);
    return state;
}

int GetMenuStringW(HMENU menu, UINT item, LPWSTR text, int size, UINT flags) {
    MenuItem* it = Locate(menu, item, flags & MF_BYPOSITION);
    if (!it) return 0;
    // Without a buffer the result is the text's length, so a caller can size one first.
    if (!text || size <= 0) return static_cast<int>(it->text.size());
    return CopyText(it->text, text, size);
}

// Returns the earlier grayed and disabled bits, so 0 means the item was enabled and -1 that it was
// not found. MF_ENABLED is zero and clears both bits.
BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable) {
    MenuItem* it = Locate(menu, item, enable & MF_BYPOSITION);
    if (!it) return -1;
    BOOL old = static_cast<BOOL>(it->state & MFS_GRAYED);
    it->state = (it->state & ~MFS_GRAYED) | (enable & (MF_GRAYED | MF_DISABLED));
    return old;
}

// Returns the earlier check bit, 8 or 0, or -1 if no item matches.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT check) {
    MenuItem* it = Locate(menu, item, check & MF_BYPOSITION);
    if (!it) return static_cast<DWORD>(-1);
    DWORD old = it->state & MF_CHECKED;
    it->state = (it->state & ~MF_CHECKED) | (check & MF_CHECKED);
    return old;
}

BOOL SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info) {
    MenuItem* it = Locate(menu, item, byPosition);
    if (!it || !info || info->cbSize < sizeof(MENUITEMINFOW)) return FALSE;
    if (info->fMask & MIIM_STATE) it->state = info->fState;
    if (info->fMask & MIIM_ID) it->id = info->wID;
    if (info->fMask & (MIIM_TYPE | MIIM_FTYPE)) it->type = info->fType;
    // MIIM_TYPE sets type and text together, but separators, bitmaps and owner-drawn items keep
    // their text. MIIM_STRING sets the text whatever the type.
    if ((info->fMask & MIIM_TYPE) && !(info->fType & (MFT_SEPARATOR | MFT_BITMAP | MFT_OWNERDRAW))) {
        it->text = TextOf(info->dwTypeData);
    }
    if (info->fMask & MIIM_STRING) it->text = TextOf(info->dwTypeData);
    if (info->fMask & MIIM_DATA) it->data = info->dwItemData;
    if ((info->fMask & MIIM_SUBMENU) && it->submenu != info->hSubMenu) {
        // The new popup is counted before the old one is released. If the new one was held only by
        // the old, releasing first would destroy it. Setting the same popup again skips this
        // block, so its count does not change.
        if (Menu* sub = FindMenu(info->hSubMenu)) ++sub->holders;
        if (it->submenu) ReleaseSubmenu(it->submenu);
        it->submenu = info->hSubMenu;
    }
    return TRUE;
}

BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOW info) {
    MenuItem* it = Locate(menu, item, byPosition);
    if (!it || !info || info->cbSize < sizeof(MENUITEMINFOW)) return FALSE;
    if (info->fMask & MIIM_STATE) info->fState = it->state;
    if (info->fMask & MIIM_ID) info->wID = it->id;
    if (info->fMask & (MIIM_TYPE | MIIM_FTYPE)) info->fType = it->type;
    if (info->fMask & MIIM_DATA) info->dwItemData = it->data;
    if (info->fMask & MIIM_SUBMENU) info->hSubMenu = it->submenu;
    if (info->fMask & (MIIM_TYPE | MIIM_STRING)) {
        // cch is the buffer size on entry and a length on return. With no buffer or a zero size it
        // gets the full text length, 4 for Open, so the caller can allocate one more for the
        // terminator and ask again.
        if (info->dwTypeData && info->cch > 0) {
            info->cch = static_cast<UINT>(CopyText(it->text, info->dwTypeData, static_cast<int>(info->cch)));
        } else {
            info->cch = static_cast<UINT>(it->text.size());
        }
    }
    return TRUE;
}
