// Painting as the dialogs use it: BeginPaint/EndPaint, the size grip drawn
// with DrawFrameControl, stock brushes for coloured backgrounds,
// invalidation, and bitmaps loaded from a module's resources. Nothing is
// rasterised here: the calls are recorded so that tests and the SVG
// rendering (platform/ui/uitest.h) can show what was drawn.
#pragma once

#include "platform/ui/uibase.h"

#ifndef _WIN32

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};
using LPPAINTSTRUCT = PAINTSTRUCT*;
static_assert(sizeof(PAINTSTRUCT) == 72);

inline constexpr UINT DFC_CAPTION = 1;
inline constexpr UINT DFC_MENU = 2;
inline constexpr UINT DFC_SCROLL = 3;
inline constexpr UINT DFC_BUTTON = 4;
inline constexpr UINT DFCS_SCROLLSIZEGRIP = 0x0008;

inline constexpr int WHITE_BRUSH = 0;
inline constexpr int LTGRAY_BRUSH = 1;
inline constexpr int GRAY_BRUSH = 2;
inline constexpr int DKGRAY_BRUSH = 3;
inline constexpr int BLACK_BRUSH = 4;
inline constexpr int NULL_BRUSH = 5;
inline constexpr int HOLLOW_BRUSH = NULL_BRUSH;

HDC BeginPaint(HWND window, LPPAINTSTRUCT paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
BOOL DrawFrameControl(HDC dc, LPRECT rect, UINT type, UINT state);
HGDIOBJ GetStockObject(int object);
BOOL DeleteObject(HGDIOBJ object);
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL UpdateWindow(HWND window);
HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name);

#endif  // _WIN32
