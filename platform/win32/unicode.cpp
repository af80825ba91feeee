/*
 * Converts between UTF-8 and UTF-16 and puts the two Win32 conversion calls on top. Decode and
 * Encode do the work for both code pages: each copies the leading ASCII run as it is, then goes on
 * one code point at a time. With escapeBytes set, undecodable bytes travel as lone low surrogates
 * and turn back into bytes on the way out. The Win32 calls check their arguments, convert the
 * whole input into a temporary string and only then look at the output buffer, so a size query
 * costs a full conversion.
 */
#include "platform/win32/unicode.h"

#include <algorithm>
#include <string_view>
#include <type_traits>

namespace platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The range the byte after a lead byte must fall in: the lead decides it, so
// that overlong forms, surrogates and values past U+10FFFF never start.
bool SecondByteFits(unsigned char lead, unsigned char b)
{
    // E0 80 would start an overlong form, ED A0 a surrogate and F4 90 the value 0x110000; each is
    // refused at its second byte. Other leads take any continuation byte.
    switch (lead) {
    case 0xE0: return b >= 0xA0 && b <= 0xBF;
    case 0xED: return b >= 0x80 && b <= 0x9F;
    case 0xF0: return b >= 0x90 && b <= 0xBF;
    case 0xF4: return b >= 0x80 && b <= 0x8F;
    default: return (b & 0xC0) == 0x80;
    }
}

// Decodes one scalar value at s[i], advancing i; returns kReplacement and clears
// *good on an ill-formed sequence. The replacement stands for the longest
// start of a well-formed sequence there (at least one byte), as Windows
// decodes; byBytes makes it stand for one byte, whatever follows.
char32_t DecodeOne(std::string_view s, std::size_t& i, bool& good, bool byBytes)
{
    // The caller guarantees that i is inside s.
    const unsigned char b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int extra = 0;
    char32_t cp = 0;
    // C0, C1, F5 and above, and stray continuation bytes match no branch. They leave extra at 0,
    // so the loop is skipped and they fail as a single byte.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        extra = 1; cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        extra = 2; cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        extra = 3; cp = b0 & 0x07;
    }
    int k = 1;
    for (; extra && k <= extra && i + k < s.size(); ++k) {
        const unsigned char b = static_cast<unsigned char>(s[i + k]);
        if (k == 1 ? !SecondByteFits(b0, b) : (b & 0xC0) != 0x80)
            break;
        cp = (cp << 6) | (b & 0x3F);
    }
    // k passes extra only when each expected byte was present and fitted.
    if (extra && k > extra) {
        i += extra + 1;
        return cp;
    }
    // Here k is the number of bytes that were acceptable. For E2 82 at the end of the input it is
    // 2, so both share one replacement; with byBytes each of them fails by itself.
    i += byBytes ? 1 : k;
    good = false;
    return kReplacement;
}

void AppendUtf8(std::string& out, char32_t cp)
{
    // U+20AC takes the three-byte branch and becomes E2 82 AC. Surrogates would be encoded here
    // like other values, so Encode replaces them first.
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

// The length of the leading run of ASCII, which both directions copy unit for
// unit: paths and names are mostly nothing else.
template <typename Unit>
std::size_t AsciiRun(std::basic_string_view<Unit> text)
{
    std::size_t n = 0;
    // The unsigned cast matters where char is signed: a byte such as 0xC3 would be negative and
    // pass for ASCII.
    while (n < text.size() && static_cast<std::make_unsigned_t<Unit>>(text[n]) < 0x80)
        ++n;
    return n;
}

std::u16string Decode(std::string_view utf8, bool escapeBytes, bool* ok)
{
    const std::size_t ascii = AsciiRun(utf8);
    std::u16string out(utf8.begin(), utf8.begin() + static_cast<std::ptrdiff_t>(ascii));
    // Enough for the whole result, since no sequence yields more units than it has bytes.
    out.reserve(utf8.size());
    bool good = true;
    for (std::size_t i = ascii; i < utf8.size();) {
        const std::size_t at = i;
        char32_t cp = DecodeOne(utf8, i, good, escapeBytes);
        // A real U+FFFD in the input is three bytes long, so the advance of one byte tells a
        // failed decode from it. The byte 0xFF becomes U+DCFF.
        if (escapeBytes && cp == kReplacement && i == at + 1 && static_cast<unsigned char>(utf8[at]) >= 0x80) {
            out += static_cast<char16_t>(kEscapeBase | static_cast<unsigned char>(utf8[at]));
            continue;
        }
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper ten bits give D83D and lower ten bits DE00.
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
    const std::size_t ascii = AsciiRun(utf16);
    std::string out(utf16.begin(), utf16.begin() + static_cast<std::ptrdiff_t>(ascii));
    // Only a starting size: a unit above ASCII can need up to three bytes, and the string then
    // grows.
    out.reserve(utf16.size());
    bool good = true;
    for (std::size_t i = ascii; i < utf16.size(); ++i) {
        char32_t cp = utf16[i];
        // Pairs are tested before escapes, because the low half of a valid pair can itself lie in
        // U+DC80..U+DCFF.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (escapeBytes && IsEscape(cp)) {
            // An escape restores its byte and leaves good unchanged, so it does not count as
            // ill-formed.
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

// These four differ only in the escape mode and in whether the caller can learn of ill-formed
// input.
std::u16string Utf8ToUtf16(std::string_view utf8, bool* ok) { return Decode(utf8, false, ok); }
std::string Utf16ToUtf8(std::u16string_view utf16, bool* ok) { return Encode(utf16, false, ok); }
std::u16string AnsiToUtf16(std::string_view bytes) { return Decode(bytes, true, nullptr); }
std::string Utf16ToAnsi(std::u16string_view utf16, bool* ok) { return Encode(utf16, true, ok); }

std::size_t WideLength(const WCHAR* s)
{
    std::size_t n = 0;
    // The string must be non-null and terminated; nothing bounds the scan.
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
    // The size query is answered before the buffer is looked at, so it may be null. No NUL is
    // added: the output has one only if the converted input did.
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
    // A length of zero is refused, and -1 is the only negative length accepted. An output size of
    // zero passes, being the query.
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
    // Strict decoding under CP_ACP goes through the UTF-8 converter, because AnsiToUtf16 reports
    // no errors; its bytes would pass as escapes.
    const std::u16string converted = codePage == CP_ACP && !(flags & MB_ERR_INVALID_CHARS)
                                         ? platform::AnsiToUtf16(in)
                                         : platform::Utf8ToUtf16(in, &ok);
    // Without the flag the replacements stay in the result and the call succeeds.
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
    // Under CP_ACP a lone U+DC80 passes even with the flag, while a lone U+D800 fails.
    if (!ok && (flags & WC_ERR_INVALID_CHARS)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    return CopyOut(converted, text, bytes);
}
