// Shell file information and ShellExecuteW, the clipboard with global
// memory, and the built-in uxtheme module.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "platform/win32/drives.h"
#include "platform/ui/uifiles.h"
#include "platform/ui/uishell.h"
#include "platform/ui/uistate.h"

namespace platform::ui::detail {

namespace {

// Icon indexes of the system image list: fixed for folders and a few kinds,
// a stable hash of the extension for the rest.
constexpr int kFolderIcon = 3;
constexpr int kPlainFileIcon = 0;

// Only the part after the last separator is searched for a dot, so "C:\a.b\readme" counts as
// having no extension. Upper-casing gives "a.txt" and "B.TXT" the same index. Hashed results lie
// in 100 to 999, clear of the two fixed indexes and within the 1000 images SystemList sets up;
// different extensions may share an index.
int IconForName(std::u16string_view name) {
    std::size_t slash = name.find_last_of(u"\\/");
    std::u16string_view base = slash == std::u16string_view::npos ? name : name.substr(slash + 1);
    std::size_t dot = base.rfind(u'.');
    if (dot == std::u16string_view::npos || dot + 1 == base.size()) return kPlainFileIcon;
    std::u16string ext = Upper(base.substr(dot + 1));
    std::uint32_t hash = 2166136261u;
    for (char16_t c : ext) hash = (hash ^ c) * 16777619u;
    return 100 + static_cast<int>(hash % 900);
}

// The list is made on the first request and its handle kept in State, so later calls return the
// same one. The lookup uses at(), which throws if ImageList_Create did not enter the handle in
// imageLists.
HIMAGELIST SystemList(bool small) {
    State& s = GetState();
    HIMAGELIST& list = small ? s.systemSmall : s.systemLarge;
    if (!list) {
        int size = small ? 16 : 32;
        list = ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, 1000, 0);
        auto& entry = s.imageLists.at(reinterpret_cast<std::uintptr_t>(list));
        entry->system = true;
        entry->images.assign(1000, 0);
    }
    return list;
}

// The Windows folder counts as present whether or not the host has it, so
// that the system image lists can always be asked for.
bool IsWindowsDirectory(std::u16string_view path) {
    WCHAR windows[260];
    UINT length = GetWindowsDirectoryW(windows, 260);
    std::u16string p = Upper(path);
    while (!p.empty() && (p.back() == u'\\' || p.back() == u'/')) p.pop_back();
    // A length of 260 or more means the buffer was too small and holds no usable path. Both sides
    // are upper-cased and trailing separators were stripped from the argument, so "c:\windows\"
    // matches "C:\Windows".
    return length > 0 && length < 260 && p == Upper(std::u16string_view(windows, length));
}

// Attributes of an existing file, or INVALID_FILE_ATTRIBUTES.
DWORD ExistingAttributes(std::u16string_view path) {
    if (IsWindowsDirectory(path)) return FILE_ATTRIBUTE_DIRECTORY;
    std::string host;
    if (!HostPath(Narrow(path), host)) return INVALID_FILE_ATTRIBUTES;
    struct stat st {};
    if (stat(host.c_str(), &st) != 0) return INVALID_FILE_ATTRIBUTES;
    return S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

// A marker value, not an address: LoadLibraryW hands it out, and GetProcAddress and FreeLibrary
// compare against it. It lies below 0x10000, where State::nextHandle starts.
constexpr std::uintptr_t kThemeModule = 0x7E00;

HRESULT WINAPI EnableThemeDialogTextureStandIn(HWND window, DWORD flags) {
    Window* w = Find(window);
    if (!w) return E_FAIL;
    w->themeTexture = flags;
    return S_OK;
}

}  // namespace

}  // namespace platform::ui::detail

using namespace platform::ui;
using namespace platform::ui::detail;

// With SHGFI_USEFILEATTRIBUTES the caller's attributes decide between folder and file and the disk
// is not consulted. Without it, a path that does not exist gives 0.
DWORD_PTR SHGetFileInfoW(LPCWSTR path, DWORD fileAttributes, SHFILEINFOW* info, UINT infoSize, UINT flags) {
    if (!path) return 0;
    std::u16string name = TextOf(path);
    DWORD attributes = (flags & SHGFI_USEFILEATTRIBUTES) ? fileAttributes : ExistingAttributes(name);
    if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
    bool folder = attributes & FILE_ATTRIBUTE_DIRECTORY;
    int index = folder ? kFolderIcon : IconForName(name);
    // A null or undersized info is skipped without failing the call, and then no icon handle is
    // created either.
    if (info && infoSize >= sizeof(SHFILEINFOW)) {
        *info = SHFILEINFOW{};
        info->iIcon = index;
        info->dwAttributes = attributes;
        if (flags & SHGFI_DISPLAYNAME) {
            std::size_t slash = name.find_last_of(u"\\/");
            CopyText(slash == std::u16string::npos ? name : name.substr(slash + 1), info->szDisplayName, 260);
        }
        if (flags & SHGFI_TYPENAME) CopyText(folder ? u"File folder" : u"File", info->szTypeName, 80);
        if (flags & SHGFI_ICON) {
            // The handle stays in State::icons until the caller passes it to DestroyIcon.
            auto handle = NewHandle();
            GetState().icons.emplace(handle, index);
            info->hIcon = reinterpret_cast<HICON>(handle);
        }
    }
    if (flags & SHGFI_SYSICONINDEX) return reinterpret_cast<DWORD_PTR>(SystemList(flags & SHGFI_SMALLICON));
    return 1;
}

BOOL DestroyIcon(HICON icon) { return GetState().icons.erase(reinterpret_cast<std::uintptr_t>(icon)) ? TRUE : FALSE; }

HINSTANCE ShellExecuteW(HWND owner, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                        INT show) {
    GetState().shellExecutes.push_back(
        {owner, TextOf(operation), TextOf(file), TextOf(parameters), TextOf(directory), show});
    return reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(42));  // above 32: success
}

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    // At least one byte is allocated, so that data() is not null and GlobalLock can signal failure
    // with null; GlobalSize then reports 1 for a request of 0.
    std::vector<char> block(std::max<SIZE_T>(bytes, 1), 0);  // every block starts zeroed here
    // A fixed block's handle is its address, as on Windows; a moveable one gets a handle of its own.
    auto handle = (flags & GMEM_MOVEABLE) ? NewHandle() : reinterpret_cast<std::uintptr_t>(block.data());
    // Moving a vector keeps its buffer, so the address taken above as a fixed block's handle stays
    // right.
    GetState().globals.emplace(handle, std::move(block));
    return reinterpret_cast<HGLOBAL>(handle);
}

// No lock is counted: the pointer is the block's own storage, valid until GlobalFree.
LPVOID GlobalLock(HGLOBAL memory) {
    auto& globals = GetState().globals;
    auto it = globals.find(reinterpret_cast<std::uintptr_t>(memory));
    return it == globals.end() ? nullptr : it->second.data();
}

// FALSE comes back either way; an unknown handle shows only in the last error.
BOOL GlobalUnlock(HGLOBAL memory) {
    if (!GlobalLock(memory)) SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;  // no lock count remains
}

SIZE_T GlobalSize(HGLOBAL memory) {
    auto& globals = GetState().globals;
    auto it = globals.find(reinterpret_cast<std::uintptr_t>(memory));
    return it == globals.end() ? 0 : it->second.size();
}

HGLOBAL GlobalFree(HGLOBAL memory) {
    return GetState().globals.erase(reinterpret_cast<std::uintptr_t>(memory)) ? nullptr : memory;
}

BOOL OpenClipboard(HWND) {
    State& s = GetState();
    if (s.clipboardOpen) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    s.clipboardOpen = true;
    return TRUE;
}

BOOL CloseClipboard() {
    State& s = GetState();
    bool wasOpen = s.clipboardOpen;
    s.clipboardOpen = false;
    return wasOpen ? TRUE : FALSE;
}

BOOL EmptyClipboard() {
    State& s = GetState();
    if (!s.clipboardOpen) return FALSE;
    // The map holds only handles, so the blocks must be freed before it is cleared.
    for (auto& [format, block] : s.clipboard) GlobalFree(block);
    s.clipboard.clear();
    return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
    State& s = GetState();
    // GlobalLock serves as a test that the block is live. On a null result the caller still owns
    // it.
    if (!s.clipboardOpen || !GlobalLock(data)) return nullptr;
    auto it = s.clipboard.find(format);
    // Setting the same handle again for a format must not free the block about to be stored.
    if (it != s.clipboard.end() && it->second != data) GlobalFree(it->second);
    s.clipboard[format] = data;
    return data;
}

// The handle still belongs to the clipboard, so the caller must not free it.
HANDLE GetClipboardData(UINT format) {
    State& s = GetState();
    if (!s.clipboardOpen) return nullptr;
    auto it = s.clipboard.find(format);
    return it == s.clipboard.end() ? nullptr : it->second;
}

BOOL IsClipboardFormatAvailable(UINT format) { return GetState().clipboard.count(format) ? TRUE : FALSE; }

// Directory and case are ignored, so "C:\x\UxTheme.dll" also matches; each success adds one to the
// count FreeLibrary takes down.
HMODULE LoadLibraryW(LPCWSTR name) {
    State& s = GetState();
    std::u16string upper = Upper(TextOf(name));
    std::size_t slash = upper.find_last_of(u"\\/");
    std::u16string base = slash == std::u16string::npos ? upper : upper.substr(slash + 1);
    if ((base == u"UXTHEME.DLL" || base == u"UXTHEME") && s.themePresent) {
        ++s.loadedModules;
        return reinterpret_cast<HMODULE>(kThemeModule);
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    if (reinterpret_cast<std::uintptr_t>(module) == kThemeModule && name &&
        std::strcmp(name, "EnableThemeDialogTexture") == 0) {
        // void(*)() converts to and from every function pointer type without a warning.
        return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&EnableThemeDialogTextureStandIn));
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

BOOL FreeLibrary(HMODULE module) {
    State& s = GetState();
    // The count must not fall below zero, so a call without a matching LoadLibraryW fails.
    if (reinterpret_cast<std::uintptr_t>(module) != kThemeModule || s.loadedModules == 0) return FALSE;
    --s.loadedModules;
    return TRUE;
}
