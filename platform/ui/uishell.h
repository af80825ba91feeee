// Shell, clipboard and module calls of the user interface: file icons from
// the shell's system image lists (SHGetFileInfoW), ShellExecuteW, the
// clipboard with global memory blocks, and run-time loading of uxtheme for
// EnableThemeDialogTexture (LoadLibraryW, GetProcAddress, FreeLibrary).
//
// Here the system image lists are two fixed image lists and icon indexes are
// deterministic (folders 3, files by extension); ShellExecuteW records the
// call and starts nothing; "uxtheme.dll" is a built-in module that a test
// can make absent (platform/ui/uitest.h).
#pragma once

#include "platform/ui/uibase.h"

#ifdef _WIN32

#include <shellapi.h>
#include <uxtheme.h>

#else

// ---- Shell ----
struct SHFILEINFOW {
    HICON hIcon;
    int iIcon;
    DWORD dwAttributes;
    WCHAR szDisplayName[260];
    WCHAR szTypeName[80];
};
static_assert(sizeof(SHFILEINFOW) == 696);

inline constexpr UINT SHGFI_LARGEICON = 0x000000000;
inline constexpr UINT SHGFI_SMALLICON = 0x000000001;
inline constexpr UINT SHGFI_OPENICON = 0x000000002;
inline constexpr UINT SHGFI_SHELLICONSIZE = 0x000000004;
inline constexpr UINT SHGFI_PIDL = 0x000000008;
inline constexpr UINT SHGFI_USEFILEATTRIBUTES = 0x000000010;
inline constexpr UINT SHGFI_ICON = 0x000000100;
inline constexpr UINT SHGFI_DISPLAYNAME = 0x000000200;
inline constexpr UINT SHGFI_TYPENAME = 0x000000400;
inline constexpr UINT SHGFI_ATTRIBUTES = 0x000000800;
inline constexpr UINT SHGFI_ICONLOCATION = 0x000001000;
inline constexpr UINT SHGFI_EXETYPE = 0x000002000;
inline constexpr UINT SHGFI_SYSICONINDEX = 0x000004000;
inline constexpr UINT SHGFI_LINKOVERLAY = 0x000008000;
inline constexpr UINT SHGFI_SELECTED = 0x000010000;

// With SHGFI_SYSICONINDEX the result is the system image list (small or
// large); otherwise non-zero on success. The file need not exist when
// SHGFI_USEFILEATTRIBUTES is given.
DWORD_PTR SHGetFileInfoW(LPCWSTR path, DWORD fileAttributes, SHFILEINFOW* info, UINT infoSize, UINT flags);
BOOL DestroyIcon(HICON icon);

// Returns a value above 32 on success.
HINSTANCE ShellExecuteW(HWND owner, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                        INT show);

// ---- Clipboard and global memory ----
inline constexpr UINT CF_TEXT = 1;
inline constexpr UINT CF_UNICODETEXT = 13;
inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
inline constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
LPVOID GlobalLock(HGLOBAL memory);
BOOL GlobalUnlock(HGLOBAL memory);
SIZE_T GlobalSize(HGLOBAL memory);
HGLOBAL GlobalFree(HGLOBAL memory);

BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
BOOL EmptyClipboard();
// On success the clipboard owns the block; it is freed when the clipboard is emptied.
HANDLE SetClipboardData(UINT format, HANDLE data);
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);

// ---- Modules ----
inline constexpr DWORD DLL_PROCESS_DETACH = 0;
inline constexpr DWORD DLL_PROCESS_ATTACH = 1;
inline constexpr DWORD DLL_THREAD_ATTACH = 2;
inline constexpr DWORD DLL_THREAD_DETACH = 3;
inline constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
inline constexpr DWORD ERROR_PROC_NOT_FOUND = 127;

HMODULE LoadLibraryW(LPCWSTR name);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
BOOL FreeLibrary(HMODULE module);

// ---- Themes (uxtheme.dll, loaded at run time) ----
inline constexpr DWORD ETDT_DISABLE = 0x00000001;
inline constexpr DWORD ETDT_ENABLE = 0x00000002;
inline constexpr DWORD ETDT_USETABTEXTURE = 0x00000004;
inline constexpr DWORD ETDT_ENABLETAB = ETDT_ENABLE | ETDT_USETABTEXTURE;

#endif  // _WIN32
