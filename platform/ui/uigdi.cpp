// Image lists, bitmaps from module resources, stock objects and painting.
// Nothing is rasterised: images are counted and remembered by resource id,
// and frame controls drawn while painting are recorded.
#include <algorithm>

#include "platform/ui/uistate.h"

namespace platform::ui::detail {

namespace {

ImageList* FindList(HIMAGELIST list) {
    auto& lists = GetState().imageLists;
    auto it = lists.find(reinterpret_cast<std::uintptr_t>(list));
    return it == lists.end() ? nullptr : it->second.get();
}

Bitmap* FindBitmap(HBITMAP bitmap) {
    auto& bitmaps = GetState().bitmaps;
    auto it = bitmaps.find(reinterpret_cast<std::uintptr_t>(bitmap));
    return it == bitmaps.end() ? nullptr : it->second.get();
}

struct StockBrush {
    char tag;
};
StockBrush gStock[6];

std::vector<FrameControlRecord>& FrameLog() {
    static std::vector<FrameControlRecord> log;
    return log;
}

}  // namespace

void ClearGdi() {
    State& s = GetState();
    std::erase_if(s.imageLists, [](const auto& entry) { return !entry.second->system; });
    s.bitmaps.clear();
    FrameLog().clear();
}

}  // namespace platform::ui::detail

using namespace platform::ui;
using namespace platform::ui::detail;

const std::vector<FrameControlRecord>& platform::ui::FrameControls() { return FrameLog(); }

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int, int) {
    if (cx <= 0 || cy <= 0) return nullptr;
    auto list = std::make_unique<ImageList>();
    list->cx = cx;
    list->cy = cy;
    list->flags = flags;
    auto handle = NewHandle();
    GetState().imageLists.emplace(handle, std::move(list));
    return reinterpret_cast<HIMAGELIST>(handle);
}

BOOL ImageList_Destroy(HIMAGELIST list) {
    ImageList* l = FindList(list);
    if (!l || l->system) return FALSE;
    GetState().imageLists.erase(reinterpret_cast<std::uintptr_t>(list));
    return TRUE;
}

namespace {

int AddBitmap(HIMAGELIST list, HBITMAP image) {
    ImageList* l = FindList(list);
    Bitmap* b = FindBitmap(image);
    if (!l || !b) return -1;
    int first = static_cast<int>(l->images.size());
    int count = std::max(1, b->width / l->cx);
    for (int i = 0; i < count; ++i) l->images.push_back(b->resourceId);
    return first;
}

}  // namespace

int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP) { return AddBitmap(list, image); }
int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF) { return AddBitmap(list, image); }

int ImageList_GetImageCount(HIMAGELIST list) {
    ImageList* l = FindList(list);
    return l ? static_cast<int>(l->images.size()) : 0;
}

BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy) {
    ImageList* l = FindList(list);
    if (!l) return FALSE;
    if (cx) *cx = l->cx;
    if (cy) *cy = l->cy;
    return TRUE;
}

HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name) {
    if (!instance || !IS_INTRESOURCE(name)) return nullptr;
    const BitmapResource* r = FindBitmapResource(LOWORD(reinterpret_cast<ULONG_PTR>(name)));
    if (!r) {
        SetLastError(1814);  // ERROR_RESOURCE_NAME_NOT_FOUND
        return nullptr;
    }
    auto bitmap = std::make_unique<Bitmap>();
    bitmap->width = r->width;
    bitmap->height = r->height;
    bitmap->resourceId = r->id;
    auto handle = NewHandle();
    GetState().bitmaps.emplace(handle, std::move(bitmap));
    return reinterpret_cast<HBITMAP>(handle);
}

HGDIOBJ GetStockObject(int object) {
    if (object < 0 || object > NULL_BRUSH) return nullptr;
    return &gStock[object];
}

BOOL DeleteObject(HGDIOBJ object) {
    for (auto& stock : gStock) {
        if (object == &stock) return TRUE;  // stock objects are never deleted
    }
    return GetState().bitmaps.erase(reinterpret_cast<std::uintptr_t>(object)) ? TRUE : FALSE;
}

HDC BeginPaint(HWND window, LPPAINTSTRUCT paint) {
    if (!Find(window) || !paint) return nullptr;
    *paint = PAINTSTRUCT{};
    paint->hdc = reinterpret_cast<HDC>(window);  // a window's DC names the window here
    GetClientRect(window, &paint->rcPaint);
    paint->fErase = TRUE;
    return paint->hdc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) { return Find(window) && paint ? TRUE : FALSE; }

BOOL DrawFrameControl(HDC dc, LPRECT rect, UINT type, UINT state) {
    HWND window = reinterpret_cast<HWND>(dc);
    if (!Find(window) || !rect) return FALSE;
    FrameLog().push_back({window, *rect, type, state});
    return TRUE;
}

BOOL InvalidateRect(HWND window, const RECT*, BOOL) { return Find(window) || !window ? TRUE : FALSE; }
BOOL UpdateWindow(HWND window) {
    if (!Find(window)) return FALSE;
    SendMessageW(window, WM_PAINT, 0, 0);
    return TRUE;
}
