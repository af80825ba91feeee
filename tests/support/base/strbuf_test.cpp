/*
 * Checks the string types: how StrBuf shares, grows and moves its storage, how numbers and indexed
 * names are written, and how StrPtr parses and compares text. Most tests walk a table of inputs
 * and expected results, and the growth tests pin exact sizes, so a change to the growth rule shows
 * up here. The comparisons depend on the global CaseMode, which the tests set through
 * CaseModeGuard so that the old value returns at the end of a scope.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "support/base/strbuf.h"

namespace {

// The old mode is saved by the member initializer, which runs before the constructor body
// overwrites it. The destructor puts it back even when a failed assertion leaves the test early.
struct CaseModeGuard {
    int saved = CaseMode;
    explicit CaseModeGuard(int m) { CaseMode = m; }
    ~CaseModeGuard() { CaseMode = saved; }
};

// Comparisons are checked by sign, not by amount, so this reduces a result to 1, 0 or -1.
int Sign(int v) { return (v > 0) - (v < 0); }

// A buffer that has held nothing points at a shared static byte and reports size 0, so Text is a
// valid empty string without an allocation.
TEST(StrBuf, EmptyBuffersShareOneByte)
{
    StrBuf a, b;
    EXPECT_EQ(a.Text(), StrBuf::EmptyBuffer);
    EXPECT_EQ(a.Text(), b.Text());
    EXPECT_EQ(a.Size(), 0u);
    a.Clear();
    EXPECT_EQ(a.Text(), StrBuf::EmptyBuffer);
    StrBuf c(a);
    EXPECT_EQ(c.Length(), 0);
}

// A first allocation holds the bytes and their NUL, plus a spare byte while the need is below
// 4096: 3 bytes need 4 and get 5, 4094 need 4095 and get 4096, and 4095 need 4096 and get just
// that.
TEST(StrBuf, GrowthFollowsTheRule)
{
    struct Case {
        int bytes;
        unsigned size;
    } cases[] = {{0, 2}, {3, 5}, {4094, 4096}, {4095, 4096}, {5000, 5001}};
    for (const auto& c : cases) {
        StrBuf s;
        std::string text(c.bytes, 'x');
        s.Append(text.data(), c.bytes);
        EXPECT_EQ(s.Size(), c.size) << c.bytes;
        EXPECT_EQ(s.Length(), c.bytes);
        EXPECT_EQ(s.Text()[c.bytes], 0);
    }

    StrBuf s;
    s.Append("abc");  // size 5, length 3
    ASSERT_EQ(s.Size(), 5u);
    s.Append("de");  // needs 6 with the NUL: (3*6+90)/2
    EXPECT_EQ(s.Size(), 54u);
    EXPECT_EQ(s.Length(), 5);
    EXPECT_STREQ(s.Text(), "abcde");

    // The buffer already has a block from "x", so the rule for growing applies even at length 0:
    // (3 * 100 + 90) / 2 = 195.
    StrBuf t;
    t.Append("x");
    t.SetLength(0);
    t.Alloc(100);
    EXPECT_EQ(t.Size(), 195u);
}

TEST(StrBuf, ExactAllocations)
{
    // Exact allocations add no spare room and no NUL, so the contents are compared by length. The
    // returned pointer is the start of the new part, which for a request of 0 is the current end,
    // 10.
    StrBuf s;
    char* p = s.AllocExact(10);
    std::memset(p, 'a', 10);
    EXPECT_EQ(s.Size(), 10u);
    EXPECT_EQ(s.AllocExact(0) - s.Text(), 10);
    s.AllocExact(5);
    EXPECT_EQ(s.Size(), 15u);
    EXPECT_EQ(std::string(s.Text(), 10), std::string(10, 'a'));

    s.SetLength(40);
    // The ten bytes written first must survive the step from 15 to 40 bytes.
    s.GrowExact(10);
    EXPECT_EQ(s.Size(), 40u);
    EXPECT_EQ(std::string(s.Text(), 10), std::string(10, 'a'));
}

TEST(StrBuf, AppendFromItselfAcrossReallocation)
{
    StrBuf s;
    s.Append("0123456789");
    // Ten characters leave a size of 12, and five more need 16 with the NUL, so the block must
    // move while the source still points into it.
    ASSERT_LT(s.Size(), 25u);
    s.Append(s.Text() + 2, 5);  // forces a reallocation while reading from the old block
    EXPECT_STREQ(s.Text(), "012345678923456");
    s.Append(s);
    EXPECT_STREQ(s.Text(), "012345678923456012345678923456");
}

TEST(StrBuf, SetOwnTextRecountsLength)
{
    StrBuf s;
    s.Set("hello world");
    // The NUL cuts the text short while the length still says 11. Setting the buffer from its own
    // pointer must count again and find 5.
    s.Text()[5] = 0;
    s.Set(s.Text());
    EXPECT_EQ(s.Length(), 5);
    EXPECT_STREQ(s.Text(), "hello");
}

TEST(StrBuf, AppendBytesAndCharDoNotTerminateUntilAsked)
{
    StrBuf s;
    s.Append("ab");
    s.AppendChar('c');
    s.AppendBytes("de", 2);
    EXPECT_EQ(s.Length(), 5);
    // Until this call the bytes after the text need not be NUL, so Text cannot be read as a C
    // string. The terminator does not count toward the length.
    s.Terminate();
    EXPECT_STREQ(s.Text(), "abcde");
    EXPECT_EQ(s.Length(), 5);
}

TEST(StrBuf, CopyAndAssignAreDeep)
{
    StrBuf a("value");
    StrBuf b = a;
    b.Text()[0] = 'V';
    EXPECT_STREQ(a.Text(), "value");
    // Assigning a buffer to itself must not release or clear the text before it is copied.
    a = a;
    EXPECT_STREQ(a.Text(), "value");
    StrBuf c;
    c << "n=" << 42 << StrView("!");
    EXPECT_STREQ(c.Text(), "n=42!");
}

// TrimSpaces works on both ends and TruncateTrailingSpaces on the tail alone. Neither touches a
// tab.
TEST(StrBuf, Trimming)
{
    struct Case {
        const char* in;
        const char* trimmed;
        const char* truncated;
    } cases[] = {
        {"  a b  ", "a b", "  a b"},
        {"\tx", "\tx", "\tx"},
        {"   ", "", ""},
        {"", "", ""},
        {"x ", "x", "x"},
    };
    for (const auto& c : cases) {
        StrBuf t(c.in), u(c.in);
        t.TrimSpaces();
        u.TruncateTrailingSpaces();
        EXPECT_STREQ(t.Text(), c.trimmed) << '"' << c.in << '"';
        EXPECT_EQ(t.Length(), static_cast<int>(std::strlen(c.trimmed)));
        EXPECT_STREQ(u.Text(), c.truncated) << '"' << c.in << '"';
    }
    StrBuf f("abcdef");
    // Just the first character of "-=" is used, and the text after the 3 filled bytes stays.
    f.Fill("-=", 3);
    EXPECT_STREQ(f.Text(), "---def");
}

// INT64_MIN is the hard case: its magnitude does not fit in int64_t, so it cannot simply be
// negated and printed.
TEST(StrDecimal, Renders)
{
    struct Case {
        int64_t v;
        const char* text;
    } cases[] = {{0, "0"}, {-7, "-7"}, {123456, "123456"}, {INT64_MAX, "9223372036854775807"},
                 {INT64_MIN, "-9223372036854775808"}};
    for (const auto& c : cases) {
        StrDecimal d(c.v);
        EXPECT_STREQ(d.Text(), c.text);
        EXPECT_EQ(d.Length(), static_cast<int>(std::strlen(c.text)));
        StrBuf b("x");
        b.AppendInt64(c.v);
        EXPECT_EQ(std::string(b.Text()), std::string("x") + c.text);
    }
}

TEST(StrIndexedName, Forms)
{
    StrIndexedName a(StrView("depotFile"), 3);
    EXPECT_STREQ(a.Text(), "depotFile3");
    StrIndexedName b(StrView("otherAction"), 2, 5);
    EXPECT_STREQ(b.Text(), "otherAction2,5");
    EXPECT_EQ(b.Length(), 14);
    std::string longName(100, 'n');
    StrIndexedName c(StrView(longName.c_str()), 12345);
    // The name is cut, not the index: 63 characters less 5 digits leave room for 58 of the 100.
    EXPECT_EQ(c.Length(), 63);
    EXPECT_TRUE(StrPtr(c).EndsWith("12345", 5));
}

TEST(StrPtr, StartsAndEnds)
{
    StrView s("abcdef");
    // A length of 0 or less matches whatever the text, and a prefix longer than the string does
    // not match.
    EXPECT_TRUE(s.StartsWith("abc", 3));
    EXPECT_TRUE(s.StartsWith("zzz", 0));
    EXPECT_TRUE(s.StartsWith("zzz", -1));
    EXPECT_FALSE(s.StartsWith("abcdefg", 7));
    EXPECT_TRUE(s.EndsWith("def", 3));
    EXPECT_FALSE(s.EndsWith("dex", 3));
}

TEST(StrPtr, LenientParse)
{
    // Leading white space and a sign are skipped, parsing stops at the first character that is no
    // digit, and no digits at all give 0.
    struct Case {
        const char* text;
        int64_t value;
    } cases[] = {
        {" -42abc", -42},
        {"\t\n+17", 17},
        {"abc", 0},
        {"", 0},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        // Overflow saturates rather than wrapping.
        {"99999999999999999999999", INT64_MAX},
        {"-99999999999999999999999", INT64_MIN},
        {"9223372036854775808", INT64_MAX},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StrPtr::ToInt64(c.text), c.value) << c.text;
}

TEST(StrPtr, StrictParse)
{
    // The base follows the prefix, so "010" is octal 8. Failure still stores a value: "12a" gives
    // 12, and overflow gives the limit.
    struct Case {
        const char* text;
        bool ok;
        int64_t value;
    } cases[] = {
        {"0x1f", true, 31}, {"010", true, 8}, {" -5", true, -5}, {"12a", false, 12},
        {"", false, 0}, {"99999999999999999999", false, INT64_MAX}, {"9223372036854775807", true, INT64_MAX},
    };
    for (const auto& c : cases) {
        // -1 shows that v is written even for the empty text. The odd errno must come back
        // unchanged, also after an overflow.
        int64_t v = -1;
        errno = 77;
        EXPECT_EQ(StrPtr::TryParseInt64(c.text, v), c.ok) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
        EXPECT_EQ(errno, 77);
    }
}

TEST(StrPtr, IsNumeric)
{
    // A leading blank is accepted and a trailing one is not. With fractions allowed, one dot
    // passes even with no digit beside it, and a second one fails.
    struct Case {
        const char* text;
        bool plain;
        bool fraction;
    } cases[] = {
        {"-12", true, true}, {" 7", true, true}, {"7 ", false, false}, {"+", false, false},
        {"", false, false}, {"1.5", false, true}, {"5.", false, true}, {".", false, true}, {"1.2.3", false, false},
    };
    for (const auto& c : cases) {
        StrView s(c.text);
        EXPECT_EQ(s.IsNumeric(false), c.plain) << c.text;
        EXPECT_EQ(s.IsNumeric(true), c.fraction) << c.text;
    }
}

TEST(StrPtr, CaseModeComparisons)
{
    // Mode 0 compares bytes, mode 1 folds case, and mode 2 folds first and breaks ties by bytes:
    // "ABC" against "abc" ties when folded, then 'A' sorts below 'a', giving -1.
    struct Case {
        const char* a;
        const char* b;
        int mode0, mode1, mode2;  // signs
    } cases[] = {
        {"abc", "ABD", 1, -1, -1},
        {"ABC", "abc", -1, 0, -1},
        {"abc", "abc", 0, 0, 0},
        {"ab", "abc", -1, -1, -1},
        {"abc", "ab", 1, 1, 1},
        {"a_", "aB", 1, -1, -1},  // folding to lower puts '_' before letters
        {"\xE9", "\xC9", 1, 1, 1},  // bytes above 0x80 are not folded
    };
    for (const auto& c : cases) {
        int expected[3] = {c.mode0, c.mode1, c.mode2};
        for (int m = 0; m < 3; ++m) {
            CaseModeGuard g(m);
            EXPECT_EQ(Sign(StrPtr::CompareCaseMode(c.a, c.b)), expected[m]) << c.a << " vs " << c.b << " mode " << m;
        }
    }
    EXPECT_EQ(StrPtr::CompareFolded("ABC", "abc"), 0);
    EXPECT_LT(StrPtr::CompareFolded("abc", "ABD"), 0);
    EXPECT_EQ(StrPtr::CompareFoldedN("abcX", "ABCy", 3), 0);
    EXPECT_NE(StrPtr::CompareFoldedN("abcX", "ABCy", 4), 0);
}

TEST(StrPtr, PrefixAndCharComparisons)
{
    StrView ab("ab");
    StrView abcd("ABCD");
    int expected[3] = {1, 0, 1};  // non-zero, zero, non-zero
    for (int m = 0; m < 3; ++m) {
        CaseModeGuard g(m);
        // The length of the left side sets how much is compared, so "ab" meets just the "AB" of
        // "ABCD".
        EXPECT_EQ(ab.CompareNCaseMode(abcd) != 0, expected[m] != 0) << m;
        // In mode 2 the two character tests differ: 'a' and 'A' are not equal here, yet the
        // comparison below returns 0 for them.
        EXPECT_EQ(StrPtr::EqualCharCaseMode('a', 'A'), m == 1) << m;
        EXPECT_EQ(StrPtr::CompareCharCaseMode('a', 'A') == 0, m != 0) << m;
    }
    CaseModeGuard g(0);
    EXPECT_EQ(StrView("abc").CompareNCaseMode(StrView("abcdef")), 0);
    EXPECT_NE(StrView("abd").CompareNCaseMode(StrView("abcdef")), 0);
}

TEST(FixedBuffer, SetSize)
{
    FixedBuffer f;
    f.SetSize(16);
    ASSERT_NE(f.Data(), nullptr);
    char* first = f.Data();
    // Asking for the current size again keeps the block, so pointers into it stay valid.
    f.SetSize(16);
    EXPECT_EQ(f.Data(), first);
    f.SetSize(32);
    EXPECT_EQ(f.Size(), 32);
    // The data must start on a 64-byte boundary at small and large sizes alike, also after
    // shrinking from 32 to 1.
    for (int n : {1, 100, 65536, 1 << 20}) {
        f.SetSize(n);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(f.Data()) % 64, 0u) << n;
    }
}

}  // namespace
