// The code-page conversions of the wide calls: MultiByteToWideChar and
// WideCharToMultiByte for CP_UTF8, with the Win32 sizing convention (a zero
// output size asks for the size needed; -1 as input length takes the text
// with its terminator).
#pragma once

#include "platform/win32.h"

#ifdef _WIN32
#include <windows.h>
#else

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_UTF8 = 65001;

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR out, int outSize);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR text, int length, LPSTR out, int outSize,
                        LPCSTR defaultChar, BOOL* usedDefault);

#endif
