// Win32 user-interface base types: handles, message parameters, rectangles,
// window and dialog procedures and the small macros over them. With the
// Windows SDK they are the SDK's own; on this host they are ours, with the
// SDK's names, sizes and values.
#pragma once

#include "platform/win32/win32.h"

#ifdef _WIN32

#include <windowsx.h>

#else

#include <cstdint>

#ifndef CALLBACK
#define CALLBACK
#endif
#ifndef WINAPI
#define WINAPI
#endif
#ifndef APIENTRY
#define APIENTRY
#endif

using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using HRESULT = LONG;
using COLORREF = DWORD;
using ATOM = WORD;
using PUINT = UINT*;

// Each handle points to its own incomplete type, so the compiler rejects an HDC where an HWND is
// expected; HCURSOR and HICON share one type and stay interchangeable.
struct HWND__;
struct HINSTANCE__;
struct HMENU__;
struct HICON__;
struct HBITMAP__;
struct HBRUSH__;
struct HDC__;
struct HFONT__;
struct _IMAGELIST;
using HWND = HWND__*;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
using HMENU = HMENU__*;
using HICON = HICON__*;
using HCURSOR = HICON;
using HBITMAP = HBITMAP__*;
using HBRUSH = HBRUSH__*;
using HDC = HDC__*;
using HFONT = HFONT__*;
using HGDIOBJ = void*;
using HGLOBAL = HANDLE;
using HIMAGELIST = _IMAGELIST*;
using FARPROC = INT_PTR (*)();

struct POINT {
    LONG x;
    LONG y;
};
using LPPOINT = POINT*;

struct SIZE {
    LONG cx;
    LONG cy;
};

// By Win32 convention right and bottom lie just outside the area, so the width is right - left
// with no 1 added.
struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
using LPRECT = RECT*;
using LPCRECT = const RECT*;

using WNDPROC = LRESULT(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);
using DLGPROC = INT_PTR(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);

inline constexpr HRESULT S_OK = 0;
// The set top bit makes the value negative, which is how HRESULT failures are told from successes.
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);

constexpr WORD LOWORD(DWORD_PTR v) { return static_cast<WORD>(v & 0xFFFF); }
// Takes bits 16 to 31 only; in a 64-bit value the bits above are dropped.
constexpr WORD HIWORD(DWORD_PTR v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }
// Red sits in the lowest byte: RGB(0x11, 0x22, 0x33) is 0x00332211.
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) { return r | (WORD{g} << 8) | (DWORD{b} << 16); }

// Each half is cut to 16 bits first, so a negative low part cannot spill into the high one: (-5,
// 1) packs to 0x0001FFFB.
#define MAKEWPARAM(l, h) (static_cast<WPARAM>(static_cast<DWORD>((static_cast<WORD>(l)) | (static_cast<DWORD>(static_cast<WORD>(h)) << 16))))
#define MAKELPARAM(l, h) (static_cast<LPARAM>(static_cast<DWORD>((static_cast<WORD>(l)) | (static_cast<DWORD>(static_cast<WORD>(h)) << 16))))
#define MAKELRESULT(l, h) (static_cast<LRESULT>(static_cast<DWORD>((static_cast<WORD>(l)) | (static_cast<DWORD>(static_cast<WORD>(h)) << 16))))
// The cast to short restores the sign that LOWORD loses: 0xFFFB reads as -5, not 65531.
#define GET_X_LPARAM(lp) (static_cast<int>(static_cast<short>(LOWORD(lp))))
#define GET_Y_LPARAM(lp) (static_cast<int>(static_cast<short>(HIWORD(lp))))
// Carries a 16-bit number in a pointer, which must not be dereferenced.
#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
// A value below 0x10000 is a number, not a string address; null passes the test too.
#define IS_INTRESOURCE(r) ((reinterpret_cast<ULONG_PTR>(r) >> 16) == 0)

// number * numerator / denominator rounded to nearest, -1 for a zero denominator.
int MulDiv(int number, int numerator, int denominator);

#endif  // _WIN32
