/*
 * Checks UTF-8 to UTF-16 conversion and back, covering size queries, a short buffer and a rejected
 * code page.
 */
#include "platform/stringapi.h"

#include <gtest/gtest.h>

TEST(StringApi, SizesAndConvertsUtf8)
{
    const char* text = "a\xC3\xA9\xF0\x9F\x98\x80";  // a, e-acute, one astral character
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0), 5);  // with the terminator
    WCHAR wide[5];
    ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, 5), 5);
    EXPECT_EQ(wide[1], 0xE9);
    EXPECT_EQ(wide[4], 0);

    WCHAR small[3];
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, small, 3), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr), 8);
    char back[8];
    // The four units become 1 + 2 + 4 = 7 bytes, the surrogate pair forming one sequence. back
    // gets no terminator, so the string below needs its length.
    ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, 4, back, 8, nullptr, nullptr), 7);  // no terminator asked
    EXPECT_EQ(std::string(back, 7), text);
    EXPECT_EQ(MultiByteToWideChar(1252, 0, text, -1, nullptr, 0), 0);
}
