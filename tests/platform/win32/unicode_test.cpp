/*
 * Checks conversion between UTF-8 and UTF-16 in both directions. Valid text is compared with
 * Python's codec as an independent reference and then converted back. Ill-formed input must clear
 * the ok flag and yield replacement characters, also after plain ASCII.
 */
#include <gtest/gtest.h>

#include "platform/win32/unicode.h"
#include "testlib/testlib.h"

namespace {

// Prints four digits per unit, high digits first, to match Python's big-endian output: the euro
// sign gives 20ac.
std::string Hex(const std::u16string& s)
{
    std::string out;
    char b[8];
    for (char16_t c : s) {
        std::snprintf(b, sizeof b, "%04x", static_cast<unsigned>(c));
        out += b;
    }
    return out;
}

TEST(Unicode, AgreesWithPythonCodec)
{
    // The four-byte character needs a surrogate pair, d83d de00.
    std::string text = "plain \xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xE4\xB8\xAD";
    auto r = testlib::RunTool("python3 -c \"import sys; print(sys.stdin.buffer.read().decode('utf-8')"
                              ".encode('utf-16-be').hex(), end='')\"",
                              text);
    ASSERT_EQ(r.status, 0);
    bool ok = false;
    std::u16string wide = platform::Utf8ToUtf16(text, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(Hex(wide), r.out);
    EXPECT_EQ(platform::Utf16ToUtf8(wide, &ok), text);
    EXPECT_TRUE(ok);
}

TEST(Unicode, IllFormedInputIsReplaced)
{
    const char* bad[] = {"\x80", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82"};
    for (const char* b : bad) {
        bool ok = true;
        std::u16string w = platform::Utf8ToUtf16(b, &ok);
        EXPECT_FALSE(ok) << b;
        ASSERT_FALSE(w.empty());
        EXPECT_EQ(w[0], u'\xFFFD');
    }
    // Behind a run of plain ASCII, which both directions copy as it is.
    bool tailOk = true;
    // Each of the two bad bytes gets its own replacement character.
    EXPECT_EQ(platform::Utf8ToUtf16("C:\\dir\xC0\xAF", &tailOk), u"C:\\dir\xFFFD\xFFFD");
    EXPECT_FALSE(tailOk);
    // The narrow conversion keeps the stray byte instead: 0xDC00 + 0xE9 = 0xDCE9.
    EXPECT_EQ(platform::AnsiToUtf16("C:\\d\xE9"), u"C:\\d\xDCE9");
    bool ok = true;
    EXPECT_EQ(platform::Utf16ToUtf8(std::u16string(1, char16_t(0xD800)), &ok), "\xEF\xBF\xBD");
    EXPECT_FALSE(ok);
    EXPECT_EQ(platform::Utf16ToUtf8(u"C:\\d\xD800", &ok), "C:\\d\xEF\xBF\xBD");
    EXPECT_FALSE(ok);
}

}  // namespace
