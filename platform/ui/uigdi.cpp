// Image lists, bitmaps from module resources, stock objects and painting.
// Nothing is rasterised: images are counted and remembered by resource id,
// and frame controls drawn while painting are recorded.
#include <algorithm>

#include "platform/ui/uiresource.h"
#include "platform/ui/uitest.h"
#include "platform/ui/uistate.h"

namespace platform::ui::detail {

namespace {

// Implements image lists, bitmaps, stock objects and painting calls on plain records in memory.
// Handles are keys into the maps of GetState(), and the lookups here turn them back into records
// that the maps own. LoadBitmapW passes a module resource through DecodeDib and stores the pixels;
// AddBitmap then cuts them into images of the list's size, copying them so the bitmap can be
// deleted afterwards. BeginPaint hands out the window handle as the DC, which DrawFrameControl
// casts back to log the control with its window. ClearGdi drops this state but keeps system image
// lists.
ImageList* FindList(HIMAGELIST list) {
    auto& lists = GetState().imageLists;
    auto it = lists.find(reinterpret_cast<std::uintptr_t>(list));
    return it == lists.end() ? nullptr : it->second.get();
}

// The map keeps ownership, so the pointer is good only until DeleteObject or ClearGdi erases the
// entry.
Bitmap* FindBitmap(HBITMAP bitmap) {
    auto& bitmaps = GetState().bitmaps;
    auto it = bitmaps.find(reinterpret_cast<std::uintptr_t>(bitmap));
    return it == bitmaps.end() ? nullptr : it->second.get();
}

// One byte is enough: the address of each array element serves as a distinct stock handle.
struct StockBrush {
    char tag;
};
StockBrush gStock[6];

std::vector<FrameControlRecord>& FrameLog() {
    static std::vector<FrameControlRecord> log;
    return log;
}

}  // namespace

// System image lists survive the reset, so handles to them stay usable; handles to other lists and
// to bitmaps no longer resolve.
void ClearGdi() {
    State& s = GetState();
    std::erase_if(s.imageLists, [](const auto& entry) { return !entry.second->system; });
    s.bitmaps.clear();
    FrameLog().clear();
}

}  // namespace platform::ui::detail

using namespace platform::ui;
using namespace platform::ui::detail;

// This is the live log, not a copy: later DrawFrameControl calls extend it and ClearGdi empties
// it.
const std::vector<FrameControlRecord>& platform::ui::FrameControls() { return FrameLog(); }

// Sizes of zero or less are refused here, which is what keeps the division by cx in AddBitmap
// valid. The last two arguments, the initial and growth counts, are ignored because the vectors
// grow as needed.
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

// The image of a strip that starts at column left, cut or padded to the
// list's size; padding is transparent.
std::vector<COLORREF> Slice(const Bitmap& b, int left, const ImageList& l, COLORREF pad) {
    std::vector<COLORREF> out(static_cast<std::size_t>(l.cx) * l.cy, pad);
    // A bitmap without pixels yields an empty image rather than a padded one.
    if (b.pixels.empty()) return {};
    for (int y = 0; y < std::min(l.cy, b.height); ++y) {
        for (int x = 0; x < l.cx && left + x < b.width; ++x)
            out[static_cast<std::size_t>(y) * l.cx + x] = b.pixels[static_cast<std::size_t>(y) * b.width + left + x];
    }
    return out;
}

int AddBitmap(HIMAGELIST list, HBITMAP image, COLORREF mask) {
    ImageList* l = FindList(list);
    Bitmap* b = FindBitmap(image);
    if (!l || !b) return -1;
    int first = static_cast<int>(l->images.size());
    // A strip holds as many images as whole widths fit: 48 pixels at cx 16 give three, 40 give two
    // and the last 8 columns are left out. A bitmap narrower than cx still gives one image, padded
    // by Slice.
    int count = std::max(1, b->width / l->cx);
    for (int i = 0; i < count; ++i) {
        // The three vectors grow together, so one index addresses an image's id, pixels and mask.
        l->images.push_back(b->resourceId);
        l->pixels.push_back(Slice(*b, i * l->cx, *l, mask));
        l->masks.push_back(mask);
    }
    return first;
}

}  // namespace

int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP) { return AddBitmap(list, image, ImageList::kNoMask); }
int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF mask) { return AddBitmap(list, image, mask); }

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

namespace {

// Reads from the last byte down, so the bytes 34 12 (hex) become 0x1234 whatever the host's byte
// order or the pointer's alignment.
std::uint32_t LittleEndian(const unsigned char* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

}  // namespace

// A bitmap resource is a DIB: a BITMAPINFOHEADER, a colour table for 8 bits
// per pixel and fewer, and the rows (bottom-up unless the height is negative),
// each padded to four bytes. Uncompressed only; false for anything else.
bool platform::ui::detail::DecodeDib(const unsigned char* dib, std::size_t size, Bitmap& out) {
    if (size < 40) return false;
    std::uint32_t header = LittleEndian(dib, 4);
    auto width = static_cast<std::int32_t>(LittleEndian(dib + 4, 4));
    auto height = static_cast<std::int32_t>(LittleEndian(dib + 8, 4));
    int bits = static_cast<int>(LittleEndian(dib + 14, 2));
    std::uint32_t compression = LittleEndian(dib + 16, 4), used = LittleEndian(dib + 32, 4);
    bool topDown = height < 0;
    std::int64_t rows = topDown ? -static_cast<std::int64_t>(height) : height;
    // The height was widened to 64 bits before negation, so the lowest 32-bit value does not
    // overflow. Capping both sides at 0x4000 also bounds the size arithmetic below.
    if (header < 40 || header > size || width <= 0 || rows <= 0 || width > 0x4000 || rows > 0x4000) return false;
    if (compression != 0 || (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)) return false;
    // A used count of zero means the full table, such as 16 colours at 4 bits per pixel; 24 and 32
    // bits have no table here.
    std::size_t colours = bits <= 8 ? (used ? used : (std::size_t(1) << bits)) : 0;
    // Rounds the row's bits up to whole 32-bit units: 3 pixels at 24 bits are 72 bits, (72 + 31) /
    // 32 = 3 units, 12 bytes.
    std::size_t stride = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
    std::size_t pixels = header + colours * 4;
    // Table and rows must both lie within the resource. The pixels > size test comes first so that
    // size - pixels cannot wrap around.
    if (colours > 256 || pixels > size || stride * static_cast<std::size_t>(rows) > size - pixels) return false;
    auto colourAt = [&](std::size_t row, std::size_t x) -> COLORREF {
        const unsigned char* line = dib + pixels + row * stride;
        if (bits >= 24) {
            const unsigned char* p = line + x * (bits / 8);
            return RGB(p[2], p[1], p[0]);
        }
        std::size_t bit = x * bits;
        // The leftmost pixel sits in the high bits. At 4 bits, x = 0 shifts by 4 and takes the
        // high half of the byte; x = 1 shifts by 0 and takes the low half.
        std::size_t index = (line[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        if (index >= colours) return 0;
        const unsigned char* q = dib + header + index * 4;
        return RGB(q[2], q[1], q[0]);
    };
    // Nothing is written to out before this point, so a rejected resource leaves it unchanged.
    out.width = width;
    out.height = static_cast<int>(rows);
    out.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(rows));
    for (std::int64_t y = 0; y < rows; ++y) {
        // Output is top-down: with 10 bottom-up rows, y = 0 reads stored row 9.
        std::size_t row = static_cast<std::size_t>(topDown ? y : rows - 1 - y);
        for (std::int32_t x = 0; x < width; ++x)
            out.pixels[static_cast<std::size_t>(y) * width + x] = colourAt(row, static_cast<std::size_t>(x));
    }
    return true;
}

HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name) {
    // Only integer resource ids are looked up; a string name or a null instance gives nullptr.
    HRSRC resource = instance && IS_INTRESOURCE(name) ? FindResourceW(instance, name, RT_BITMAP) : nullptr;
    if (!resource) return nullptr;
    auto bitmap = std::make_unique<Bitmap>();
    const auto* dib = static_cast<const unsigned char*>(LockResource(LoadResource(instance, resource)));
    if (!DecodeDib(dib, SizeofResource(instance, resource), *bitmap)) {
        SetLastError(1813);  // ERROR_RESOURCE_TYPE_NOT_FOUND: not a bitmap this reader knows
        return nullptr;
    }
    bitmap->resourceId = LOWORD(reinterpret_cast<ULONG_PTR>(name));
    auto handle = NewHandle();
    GetState().bitmaps.emplace(handle, std::move(bitmap));
    return reinterpret_cast<HBITMAP>(handle);
}

HGDIOBJ GetStockObject(int object) {
    // Accepts 0 to NULL_BRUSH, which is 5, matching the six elements of gStock.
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
    // Reverses the cast made in BeginPaint, so a DC is valid here just as long as its window
    // exists.
    HWND window = reinterpret_cast<HWND>(dc);
    if (!Find(window) || !rect) return FALSE;
    FrameLog().push_back({window, *rect, type, state});
    return TRUE;
}

// A null window is accepted too. No update region is recorded, which is why UpdateWindow sends
// WM_PAINT without checking for one.
BOOL InvalidateRect(HWND window, const RECT*, BOOL) { return Find(window) || !window ? TRUE : FALSE; }
BOOL UpdateWindow(HWND window) {
    if (!Find(window)) return FALSE;
    SendMessageW(window, WM_PAINT, 0, 0);
    return TRUE;
}
