#include "platform/win32/unicode.h"

#include <algorithm>

namespace platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one scalar value at s[i], advancing i; returns kReplacement and clears
// *good on an ill-formed sequence (consuming one byte, as decoders conventionally do).
char32_t DecodeOne(std::string_view s, std::size_t& i, bool& good)
{
    unsigned char b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int extra;
    char32_t cp;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1; cp = b0 & 0x1F; min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2; cp = b0 & 0x0F; min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3; cp = b0 & 0x07; min = 0x10000;
    } else {
        ++i;
        good = false;
        return kReplacement;
    }
    if (s.size() - i <= static_cast<std::size_t>(extra)) {
        ++i;
        good = false;
        return kReplacement;
    }
    for (int k = 1; k <= extra; ++k) {
        unsigned char b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            good = false;
            return kReplacement;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        good = false;
        return kReplacement;
    }
    i += extra + 1;
    return cp;
}

void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

namespace {

// Lone surrogates U+DC80..U+DCFF stand for the bytes 0x80..0xFF that did not decode.
constexpr char16_t kEscapeBase = 0xDC00;

bool IsEscape(char32_t unit) { return unit >= 0xDC80 && unit <= 0xDCFF; }

std::u16string Decode(std::string_view utf8, bool escapeBytes, bool* ok)
{
    std::u16string out;
    out.reserve(utf8.size());
    bool good = true;
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t at = i;
        char32_t cp = DecodeOne(utf8, i, good);
        if (escapeBytes && cp == kReplacement && i == at + 1 && static_cast<unsigned char>(utf8[at]) >= 0x80) {
            out += static_cast<char16_t>(kEscapeBase | static_cast<unsigned char>(utf8[at]));
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 | (cp >> 10));
            out += static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    if (ok)
        *ok = good;
    return out;
}

std::string Encode(std::u16string_view utf16, bool escapeBytes, bool* ok)
{
    std::string out;
    out.reserve(utf16.size());
    bool good = true;
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t cp = utf16[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (escapeBytes && IsEscape(cp)) {
            out += static_cast<char>(cp & 0xFF);
            continue;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;
            good = false;
        }
        AppendUtf8(out, cp);
    }
    if (ok)
        *ok = good;
    return out;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view utf8, bool* ok) { return Decode(utf8, false, ok); }
std::string Utf16ToUtf8(std::u16string_view utf16, bool* ok) { return Encode(utf16, false, ok); }
std::u16string AnsiToUtf16(std::string_view bytes) { return Decode(bytes, true, nullptr); }
std::string Utf16ToAnsi(std::u16string_view utf16, bool* ok) { return Encode(utf16, true, ok); }

std::size_t WideLength(const WCHAR* s)
{
    std::size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

}  // namespace platform

namespace {

// Copies a converted text out as the two calls do; returns the count or 0.
template <typename Char, typename Text>
int CopyOut(const Text& converted, Char* buffer, int size)
{
    const int needed = static_cast<int>(converted.size());
    if (size == 0)
        return needed;
    if (size < needed || !buffer) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(converted.begin(), converted.end(), buffer);
    return needed;
}

bool ValidCall(UINT codePage, const void* input, int length, int size)
{
    if ((codePage != CP_UTF8 && codePage != CP_ACP) || !input || length == 0 || length < -1 || size < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int bytes, LPWSTR wide, int units)
{
    if (!ValidCall(codePage, text, bytes, units))
        return 0;
    const std::size_t length = bytes == -1 ? std::char_traits<char>::length(text) + 1 : std::size_t(bytes);
    bool ok = true;
    const std::string_view in(text, length);
    const std::u16string converted = codePage == CP_ACP && !(flags & MB_ERR_INVALID_CHARS)
                                         ? platform::AnsiToUtf16(in)
                                         : platform::Utf8ToUtf16(in, &ok);
    if (!ok && (flags & MB_ERR_INVALID_CHARS)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    return CopyOut(converted, wide, units);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int units, LPSTR text, int bytes, LPCSTR,
                        BOOL* usedDefaultChar)
{
    if (!ValidCall(codePage, wide, units, bytes))
        return 0;
    if (usedDefaultChar) {  // as Windows, for the UTF-8 code page
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::size_t length = units == -1 ? platform::WideLength(wide) + 1 : std::size_t(units);
    bool ok = true;
    const std::u16string_view in(wide, length);
    const std::string converted = codePage == CP_ACP ? platform::Utf16ToAnsi(in, &ok) : platform::Utf16ToUtf8(in, &ok);
    if (!ok && (flags & WC_ERR_INVALID_CHARS)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    return CopyOut(converted, text, bytes);
}
