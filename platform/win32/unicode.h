// UTF-8 <-> UTF-16: MultiByteToWideChar and WideCharToMultiByte for the
// UTF-8 code page, and the conversions the wide (W) stand-in calls use.
#pragma once

#include "platform/win32/win32.h"

#ifndef _WIN32

#include <string>
#include <string_view>

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_UTF8 = 65001;
inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;
inline constexpr DWORD WC_ERR_INVALID_CHARS = 0x00000080;

// Only CP_UTF8 and CP_ACP are served. The ANSI code page here is UTF-8 whose
// undecodable bytes pass through as U+DC80..U+DCFF, so that every host name
// survives the narrow calls as under a single-byte ANSI code page.
// A length of -1 converts through the terminating NUL, which is counted. A
// size of 0 asks for the length needed. Ill-formed input becomes U+FFFD,
// unless the ERR_INVALID_CHARS flag makes it fail with
// ERROR_NO_UNICODE_TRANSLATION; a short buffer fails with
// ERROR_INSUFFICIENT_BUFFER.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int bytes, LPWSTR wide, int units);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int units, LPSTR text, int bytes,
                        LPCSTR defaultChar, BOOL* usedDefaultChar);

namespace platform {

// Converts UTF-8 to UTF-16. Ill-formed input (bad sequences, overlong forms,
// surrogates, values past U+10FFFF) becomes U+FFFD and *ok is set false.
std::u16string Utf8ToUtf16(std::string_view utf8, bool* ok = nullptr);

// Converts UTF-16 to UTF-8. An unpaired surrogate becomes U+FFFD and *ok is set false.
std::string Utf16ToUtf8(std::u16string_view utf16, bool* ok = nullptr);

// The ANSI code page: bytes that do not decode as UTF-8 become U+DC80..U+DCFF,
// and those units become the bytes again.
std::u16string AnsiToUtf16(std::string_view bytes);
std::string Utf16ToAnsi(std::u16string_view utf16, bool* ok = nullptr);

// Length of a NUL-terminated wide string.
std::size_t WideLength(const WCHAR* s);

}  // namespace platform

#endif  // !_WIN32
