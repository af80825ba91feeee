// Code pages: UTF-8 both ways with the error flags, lengths and short
// buffers, and the ANSI code page keeping every byte of a name.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32/unicode.h"
#include "tests/win32/conformance.h"

using conformance::WString;

namespace {

// Converts in two calls: the first has no buffer and only returns the number of UTF-16 units, the
// second fills a string of exactly that size. If the first call fails, its 0 is returned and *out
// is left as it was, with no further call that could replace the last error. The length is
// explicit, so an embedded NUL is converted as data and no terminator is counted.
int ToWide(const std::string& bytes, DWORD flags, WString* out)
{
    const int units = MultiByteToWideChar(CP_UTF8, flags, bytes.data(), int(bytes.size()), nullptr, 0);
    if (units <= 0)
        return units;
    out->assign(units, 0);
    return MultiByteToWideChar(CP_UTF8, flags, bytes.data(), int(bytes.size()), &(*out)[0], units);
}

// The same two calls in the other direction. The last two arguments stay null because CP_UTF8
// accepts neither a default character nor a report of one having been used.
int ToUtf8(const WString& wide, DWORD flags, std::string* out)
{
    const int bytes = WideCharToMultiByte(CP_UTF8, flags, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return bytes;
    out->assign(bytes, 0);
    return WideCharToMultiByte(CP_UTF8, flags, wide.data(), int(wide.size()), &(*out)[0], bytes, nullptr, nullptr);
}

// Both directions run with the strict flag, so a sequence wrongly taken as ill-formed shows up as
// a result of 0 and not as a replacement character.
TEST(CodePages, WellFormedUtf8RoundTrips)
{
    // The cases cover sequences of one to four bytes. The four-byte ones become surrogate pairs:
    // F4 8F BF BF is U+10FFFF, the last code point, and gives DBFF DFFF. The NUL case needs its
    // length of 3, as a plain literal would end after "a".
    const struct {
        std::string utf8;
        WString utf16;
    } cases[] = {
        {"ascii", WIDE("ascii")},
        {"\xC3\xA9t\xC3\xA9", WString{0xE9, 't', 0xE9}},
        {"\xE2\x82\xAC\xEF\xBF\xBD", WString{0x20AC, 0xFFFD}},
        {"\xF0\x9F\x98\x80", WString{0xD83D, 0xDE00}},
        {"\xF4\x8F\xBF\xBF", WString{0xDBFF, 0xDFFF}},
        {std::string("a\0b", 3), WString{'a', 0, 'b'}},
    };
    for (const auto& c : cases) {
        WString wide;
        EXPECT_EQ(ToWide(c.utf8, MB_ERR_INVALID_CHARS, &wide), int(c.utf16.size()));
        EXPECT_EQ(wide, c.utf16);
        std::string back;
        EXPECT_EQ(ToUtf8(c.utf16, WC_ERR_INVALID_CHARS, &back), int(c.utf8.size()));
        EXPECT_EQ(back, c.utf8);
    }
}

TEST(CodePages, IllFormedUtf8FailsUnderTheFlagAndIsReplacedWithout)
{
    // In order: a continuation byte with no lead, a lead byte followed by a letter, an overlong
    // form of '/', and a byte that UTF-8 never uses. The overlong pair yields two replacements
    // because C0 cannot start a sequence, so each byte is bad by itself.
    const struct {
        const char* bytes;
        WString replaced;  // without the flag
    } cases[] = {
        {"a\x80z", WString{'a', 0xFFFD, 'z'}},
        {"a\xC3z", WString{'a', 0xFFFD, 'z'}},
        {"a\xC0\xAFz", WString{'a', 0xFFFD, 0xFFFD, 'z'}},
        {"a\xFFz", WString{'a', 0xFFFD, 'z'}},
    };
    for (const auto& c : cases) {
        WString wide;
        // Cleared so that the code left by the previous case cannot satisfy the check below.
        SetLastError(0);
        EXPECT_EQ(ToWide(c.bytes, MB_ERR_INVALID_CHARS, &wide), 0) << c.bytes;
        EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION) << c.bytes;
        EXPECT_EQ(ToWide(c.bytes, 0, &wide), int(c.replaced.size())) << c.bytes;
        EXPECT_EQ(wide, c.replaced) << c.bytes;
    }
}

// E2 82 is a valid start of a three-byte sequence such as E2 82 AC, so both bytes together become
// one U+FFFD: 'a', U+FFFD, 'z' are 3 units.
TEST(CodePages, ATruncatedSequenceIsOneReplacement)
{
    WString wide;
    EXPECT_EQ(ToWide("a\xE2\x82z", 0, &wide), 3);
    EXPECT_EQ(wide, (WString{'a', 0xFFFD, 'z'}));
}

// ED A0 80 would decode to the surrogate D800, and F4 90 80 80 to 0x110000, one past the last code
// point.
TEST(CodePages, EncodedSurrogatesAndValuesPastTheLastAreIllFormed)
{
    // How many replacements such a sequence becomes is left open.
    for (const char* bytes : {"a\xED\xA0\x80z", "a\xF4\x90\x80\x80z"}) {
        WString wide;
        SetLastError(0);
        EXPECT_EQ(ToWide(bytes, MB_ERR_INVALID_CHARS, &wide), 0) << bytes;
        EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION) << bytes;
        // More than 2 units means 'a', 'z' and at least one replacement between them. It is an
        // assertion because front() and back() below need a string that is not empty.
        ASSERT_GT(ToWide(bytes, 0, &wide), 2) << bytes;
        EXPECT_EQ(wide.front(), 'a');
        EXPECT_EQ(wide.back(), 'z');
        // Searching from index 1, the first unit that is not U+FFFD has to be the final 'z', so
        // everything between is a replacement, whatever the count.
        EXPECT_EQ(wide.find_first_not_of(WCHAR(0xFFFD), 1), wide.size() - 1) << bytes;
    }
}

TEST(CodePages, LoneSurrogatesFailUnderTheFlagAndAreReplacedWithout)
{
    // A high surrogate before a letter, a low one with no high before it, and a high one at the
    // end of the input.
    for (const WString& wide : {WString{'a', 0xD800, 'z'}, WString{'a', 0xDC00, 'z'}, WString{'a', 0xD800}}) {
        std::string text;
        SetLastError(0);
        EXPECT_EQ(ToUtf8(wide, WC_ERR_INVALID_CHARS, &text), 0);
        EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
        EXPECT_GT(ToUtf8(wide, 0, &text), 0);
        // EF BF BD is U+FFFD in UTF-8.
        EXPECT_NE(text.find("\xEF\xBF\xBD"), std::string::npos);
    }
}

TEST(CodePages, LengthsNulsAndShortBuffers)
{
    // -1 converts through the NUL, which is counted.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xC3\xA9t", -1, nullptr, 0), 3);
    WCHAR wide[8];
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xC3\xA9t", -1, wide, 8), 3);
    EXPECT_EQ(wide[2], 0);
    // Two bytes for the accented letter, one for 't' and one for the NUL make 4.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr), 4);
    char text[8];
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, 8, nullptr, nullptr), 4);
    EXPECT_STREQ(text, "\xC3\xA9t");

    SetLastError(0);
    // Six units do not fit in three, and the result is 0, not the number that did fit.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abcdef", 6, wide, 3), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    SetLastError(0);
    const WCHAR accented[] = {0xE9, 't'};
    // The first character takes both bytes of the buffer, which leaves no room for 't'.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, accented, 2, text, 2, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // An empty input converts to nothing and fails.
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "", 0, wide, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(CodePages, TheAnsiCodePageKeepsEveryByte)
{
    // Bytes 1 to 255; NUL is left out.
    std::string bytes;
    for (int b = 1; b < 256; ++b)
        bytes += char(b);
    const int units = MultiByteToWideChar(CP_ACP, 0, bytes.data(), int(bytes.size()), nullptr, 0);
    ASSERT_GT(units, 0);
    WString wide(units, 0);
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, bytes.data(), int(bytes.size()), &wide[0], units), units);
    // Three bytes for each source byte, 765 in all, so a result longer than the 255 expected shows
    // as a mismatch and not as a short buffer.
    std::string back(bytes.size() * 3, 0);
    const int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), units, &back[0], int(back.size()), nullptr, nullptr);
    // A failed conversion leaves an empty string, which fails the comparison below.
    back.resize(n > 0 ? n : 0);
    EXPECT_EQ(back, bytes);
}

}  // namespace
