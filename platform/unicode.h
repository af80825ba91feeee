// UTF-8 <-> UTF-16 for the wide (W) forms of the stand-in calls.
#pragma once

#include <string>
#include <string_view>

#include "platform/win32.h"

namespace platform {

// Converts UTF-8 to UTF-16. Ill-formed input (bad sequences, overlong forms,
// surrogates, values past U+10FFFF) becomes U+FFFD and *ok is set false.
std::u16string Utf8ToUtf16(std::string_view utf8, bool* ok = nullptr);

// Converts UTF-16 to UTF-8. An unpaired surrogate becomes U+FFFD and *ok is set false.
std::string Utf16ToUtf8(std::u16string_view utf16, bool* ok = nullptr);

// Length of a NUL-terminated wide string.
std::size_t WideLength(const WCHAR* s);

}  // namespace platform
