// Internal to the user-interface stand-in: the window, menu and GDI object
// tables and the per-control data. Not for code above platform/.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/uicontrols.h"
#include "platform/ui/uimenu.h"
#include "platform/ui/uirecords.h"

namespace platform::ui::detail {

// The resource lookups' error code, shared by the dialog and resource sources.
inline constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;

enum class Kind { Generic, Dialog, Static, Button, Edit, Combo, ComboEx, ListView, Tab, Toolbar };

// Per-kind data of a control; each kind's source file defines its own.
struct ControlData {
    virtual ~ControlData() = default;
};

struct Prop {
    std::u16string name;  // upper-cased; "#n" for an integer atom
    HANDLE value;
};

struct Window {
    HWND handle = nullptr;
    Kind kind = Kind::Generic;
    std::u16string className;
    std::u16string text;
    DWORD style = 0;
    DWORD exStyle = 0;
    int id = 0;
    HWND parent = nullptr;  // child windows only
    HWND owner = nullptr;   // top-level windows only
    std::vector<HWND> children;  // z-order, top first
    RECT rect{};  // window rectangle: screen coordinates when top-level, else the parent's client coordinates
    WNDPROC proc = nullptr;
    LONG_PTR userData = 0;
    HINSTANCE instance = nullptr;
    std::vector<Prop> props;
    HMENU menu = nullptr;
    bool destroying = false;
    // Dialogs.
    DLGPROC dialogProc = nullptr;
    LONG_PTR msgResult = 0;
    LONG_PTR dialogUser = 0;
    int templateId = 0;
    POINT baseUnits{7, 13};  // of the template's font: what MapDialogRect scales by
    bool modal = false;
    bool ended = false;
    INT_PTR result = 0;
    DWORD themeTexture = 0;
    std::unique_ptr<ControlData> data;
};

struct ImageList {
    int cx = 0, cy = 0;
    UINT flags = 0;
    std::vector<int> images;  // the bitmap resource id each image came from (0 when unknown)
    std::vector<std::vector<COLORREF>> pixels;  // per image, cx × cy from the top; empty when unknown
    std::vector<COLORREF> masks;                // per image: its transparent colour, or kNoMask
    static constexpr COLORREF kNoMask = 0xFFFFFFFF;
    bool system = false;
};

struct Bitmap {
    int width = 0, height = 0;
    int resourceId = 0;
    std::vector<COLORREF> pixels;  // row by row from the top; empty when the resource gave none
};

// A module's resources, read from its .res image (platform/ui/uiresource.h).
struct ResourceEntry {
    std::u16string type, name;  // upper-cased; "#n" for an ordinal
    WORD language = 0;
    const unsigned char* data = nullptr;
    DWORD size = 0;
};
struct ResourceImageData {
    const unsigned char* bytes = nullptr;
    HMODULE module = nullptr;  // null: an application module's; else one of the stand-in's own
    std::vector<ResourceEntry> entries;
};

// A dialog template read from its binary form (DLGTEMPLATEEX or DLGTEMPLATE).
struct DialogItemData {
    std::u16string className, text;
    int id = 0;
    DWORD style = 0, exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
};
struct DialogTemplateData {
    DWORD style = 0, exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    std::u16string menu, className, caption, fontName;
    WORD pointSize = 0;  // 0 without DS_SETFONT
    std::vector<DialogItemData> items;
};

struct MenuItem {
    UINT id = 0;
    UINT type = MFT_STRING;  // MFT_STRING or MFT_SEPARATOR (and the other MFT_ bits)
    UINT state = 0;          // MFS_ bits
    std::u16string text;
    HMENU submenu = nullptr;
    ULONG_PTR data = 0;
};

struct Menu {
    bool popup = false;
    std::vector<MenuItem> items;
    int holders = 0;  // menus that hold this one as a popup
};

struct State {
    std::map<std::uintptr_t, std::unique_ptr<Window>> windows;
    std::vector<HWND> topLevel;  // creation order
    std::uintptr_t nextHandle = 0x10000;
    HWND focus = nullptr;
    HWND active = nullptr;
    int screenWidth = 1920, screenHeight = 1080;
    std::map<std::uintptr_t, std::unique_ptr<ImageList>> imageLists;
    std::map<std::uintptr_t, std::unique_ptr<Bitmap>> bitmaps;
    std::vector<std::unique_ptr<ResourceImageData>> resources;  // newest first
    std::vector<std::string> failures;
    std::function<void(const std::string&)> failureReporter;
    std::function<void(const std::string&)> traceSink;
    std::map<std::uintptr_t, std::unique_ptr<Menu>> menus;
    std::vector<MessageBoxRecord> messageBoxes;
    std::vector<ShellExecuteRecord> shellExecutes;
    // Clipboard and global memory.
    std::map<std::uintptr_t, std::vector<char>> globals;
    std::map<UINT, HGLOBAL> clipboard;
    bool clipboardOpen = false;
    // Modules.
    bool themePresent = true;
    int loadedModules = 0;
    HIMAGELIST systemSmall = nullptr;
    HIMAGELIST systemLarge = nullptr;
    std::map<std::uintptr_t, int> icons;  // live icon handles from SHGetFileInfoW
    std::vector<DialogRecord> dialogs;
};

// The one table of the process, shared by every module that links the
// stand-in: a plug-in library resolves this function to its host's copy.
State& GetState();

std::uintptr_t NewHandle();
Window* Find(HWND window);
Window& Get(HWND window);  // asserts that the window exists

// Window procedures of the built-in classes.
LRESULT CALLBACK StaticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ButtonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK EditProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ComboProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ComboExProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ListViewProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK TabProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ToolbarProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK DialogClassProc(HWND, UINT, WPARAM, LPARAM);

// Window geometry helpers.
RECT NonClientInsets(const Window& w);  // left, top, right, bottom thickness of the frame, caption and menu bar
POINT ClientOrigin(HWND window);         // screen position of the client area's top-left corner
RECT ScreenRect(HWND window);

// Sends WM_COMMAND with a notification code from a control to its parent.
void NotifyCommand(HWND control, WORD code);
// Sends WM_NOTIFY from a control to its parent; header is filled in.
LRESULT NotifyParent(HWND control, NMHDR& header, UINT code);

// Records a failure of the test driving the interface.
void Fail(std::string message);
void Trace(const std::string& message);

std::u16string Upper(std::u16string_view text);
std::string Narrow(std::u16string_view text);
std::u16string Widen(std::string_view text);
std::u16string TextOf(LPCWSTR text);  // empty for null or an integer resource
// Copies text with its terminator into a buffer of size characters,
// truncating; returns the characters copied without the terminator.
int CopyText(std::u16string_view text, LPWSTR buffer, int size);

// Text widths for layout: a fixed 6 pixels per character.
int TextWidth(std::u16string_view text);

// Control data accessors used across files (rendering, test hooks).
struct ListColumn {
    std::u16string text;
    int width = 0;
    int format = 0;
};
struct ListItem {
    std::vector<std::u16string> texts;  // by sub-item
    int image = -1;
    UINT state = 0;
    LPARAM param = 0;
    int indent = 0;
};
struct ListViewData : ControlData {
    std::vector<ListColumn> columns;
    std::vector<ListItem> items;
    DWORD extended = 0;
    DWORD view = 0;
    HIMAGELIST imageLists[3]{};
};
struct ComboItem {
    std::u16string text;
    LPARAM data = 0;
    int image = -1, selectedImage = -1, indent = 0;
};
struct ComboData : ControlData {
    std::vector<ComboItem> items;
    int selection = -1;
    HIMAGELIST imageList = nullptr;
};
struct TabItem {
    std::u16string text;
    int image = -1;
    LPARAM param = 0;
};
struct TabData : ControlData {
    std::vector<TabItem> items;
    int selection = -1;
};
struct ToolbarButton {
    int bitmap = 0;
    int command = 0;
    BYTE state = 0;
    BYTE style = 0;
    DWORD_PTR data = 0;
    INT_PTR string = 0;
};
struct ToolbarData : ControlData {
    std::vector<ToolbarButton> buttons;
    std::vector<std::pair<UINT_PTR, UINT_PTR>> bitmaps;  // (instance, id) of TB_LOADIMAGES / TB_ADDBITMAP
    HIMAGELIST imageList = nullptr;
};
struct ButtonData : ControlData {
    UINT check = BST_UNCHECKED;
    HANDLE image = nullptr;
};
struct EditData : ControlData {
    DWORD selStart = 0, selEnd = 0;
    int limit = 0;  // 0: no limit
    bool modified = false;
};

template <class T>
T& DataOf(Window& w) {
    if (!w.data) w.data = std::make_unique<T>();
    return static_cast<T&>(*w.data);
}

// The dialog manager: runs a modal dialog's queued actions (or fails and
// cancels it), and answers a message box.
void RunModalDialog(HWND dialog);
int RunMessageBox(const MessageBoxRecord& box);
void RecordDialog(HWND dialog);
// Enter, Escape and other keys pressed in a control of a dialog, routed as
// the dialog manager does (WM_GETDLGCODE first).
void RouteKey(HWND dialog, HWND control, WPARAM key);
// Resources and dialog templates.
std::u16string OrdinalKey(WORD ordinal);
bool RegisterImage(const unsigned char* bytes, std::size_t size, HMODULE module);
const ResourceEntry* FindResourceEntry(HMODULE module, LPCWSTR name, LPCWSTR type);
// Reads a bitmap resource (a DIB); false for a form this reader does not know.
bool DecodeDib(const unsigned char* dib, std::size_t size, Bitmap& out);
// The stand-in's own common-control bitmaps (TB_LOADIMAGES with HINST_COMMCTRL).
bool LoadCommonControlBitmap(UINT_PTR id, Bitmap& out);
// Reads a template of at most size bytes; false when it is malformed.
bool ParseDialogTemplate(const unsigned char* bytes, std::size_t size, DialogTemplateData& out);

// Dialog layout, the one place where dialog units become pixels: the base
// units of a template's font, and a rectangle in dialog units mapped by them.
POINT SystemDialogBaseUnits();  // of the system font: templates without DS_SETFONT
POINT DialogBaseUnits(const DialogTemplateData& t);
RECT DialogUnitsToPixels(POINT baseUnits, RECT rect);
// The height a control takes when given height: a combo box that drops a
// list is as high as its closed box.
int FittedHeight(const Window& w, int height);

void ClearGdi();
Menu* FindMenu(HMENU menu);

// Toolbar and list-view operations the test hooks share with the controls.
bool ToolbarPress(HWND toolbar, int command);
void ListViewSelect(HWND list, int item);
void ListViewSetCheck(HWND list, int item, bool checked);

}  // namespace platform::ui::detail
