// Text between the library's UTF-8 and the UTF-16 of the wide (W) calls.
#pragma once

#include <string>
#include <string_view>

#include "platform/win32/unicode.h"

using WideString = std::basic_string<WCHAR>;
using WideView = std::basic_string_view<WCHAR>;

// Ill-formed input becomes U+FFFD and the result is false.
bool ToWide(std::string_view utf8, WideString& out);
bool FromWide(WideView wide, std::string& out);

// Convenience forms that drop the well-formedness result.
inline WideString ToWide(std::string_view utf8)
{
    WideString out;
    ToWide(utf8, out);
    return out;
}
inline std::string FromWide(WideView wide)
{
    std::string out;
    FromWide(wide, out);
    return out;
}
