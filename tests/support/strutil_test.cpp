/*
 * Checks string helpers that expand templates, quote command line arguments, escape or strip
 * format markers, and unpack values from a byte block. The tests are mostly tables of input and
 * expected text. The expanders append to their output, while the unpack functions move a cursor
 * forward, so successive calls on one cursor depend on their order. Text is built and compared by
 * length wherever it may contain zero bytes.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "support/error.h"
#include "support/strbufdict.h"
#include "support/strutil.h"
#include "testlib/testlib.h"

namespace {

std::string S(const StrPtr& p)
{
    return std::string(p.Text(), p.Length());
}

// Passes on the string's own pointer and length, so the string has to outlive the use of the
// result.
StrPtr Bytes(const std::string& s)
{
    return StrPtr(s.data(), static_cast<int>(s.size()));
}

struct FormatCase {
    const char* fmt;
    std::vector<std::pair<const char*, const char*>> args;
    const char* expected;
};

TEST(ExpandFormat, Language)
{
    // A name in a format is cut to 63 characters before the lookup: the template has 70 and the
    // value is stored under 63. These strings are declared before the cases, which keep pointers
    // into them.
    const std::string name70(70, 'n');
    const std::string name63(63, 'n');
    const std::string long70 = "<%" + name70 + "%>";
    // An unknown name expands to nothing, and a section in brackets depends on its first name
    // having a nonempty value; otherwise the text after | is used, if there is one. Later names in
    // the section are copied as they stand, so [x %a% %b% y] gives x A %b% y. Markers that are not
    // closed, such as %'abc or [x %a% y, stay in the text unchanged.
    const std::vector<FormatCase> cases = {
        {"%'--only'%: argument restricts operation.", {}, "--only: argument restricts operation."},
        {"a %b% c", {}, "a  c"},
        {"100%% done", {}, "100% done"},
        {"ends in %x", {}, "ends in %x"},
        {"%'abc", {}, "%'abc"},
        {"pre %'abc' post", {}, "pre %'abc' post"},
        {"%'a%b'%", {{"b", "B"}}, "a%b"},
        {"%'[x|y]'% %a%", {{"a", "A"}}, "[x|y] A"},
        {"%''%x", {}, "x"},
        {"Invalid URL: %url%[ (%reason%)]", {{"url", "x"}}, "Invalid URL: x"},
        {"Invalid URL: %url%[ (%reason%)]", {{"url", "x"}, {"reason", "bad"}}, "Invalid URL: x (bad)"},
        {"Script ran over %type% limit of %limit%[ %suffix%|].", {{"type", "t"}, {"limit", "9"}},
         "Script ran over t limit of 9."},
        {"Script ran over %type% limit of %limit%[ %suffix%|].", {{"type", "t"}, {"limit", "9"}, {"suffix", ""}},
         "Script ran over t limit of 9."},
        {"[%a%|none] and %b%", {{"b", "B"}}, "none and B"},
        {"[x %a% y|alt]", {{"a", ""}}, "alt"},
        {"[x %a% y|alt]", {{"a", "A"}}, "x A y"},
        {"<[x %a% %b% y]>", {{"a", "A"}, {"b", "B"}}, "<x A %b% y>"},
        {"[x %a% y", {{"a", "A"}}, "[x %a% y"},
        {"p %a% [q %b%] r", {{"a", "A"}, {"b", "B"}}, "p A q B r"},
        {"%a%%b%", {{"a", "1"}, {"b", "2"}}, "12"},
        {"no pieces", {}, "no pieces"},
        {"", {}, ""},
        {long70.c_str(), {{name63.c_str(), "cut"}}, "<cut>"},
    };
    for (const FormatCase& c : cases) {
        StrBufDict args;
        for (auto& [n, v] : c.args)
            args.SetVar(n, v);
        StrBuf out;
        // Text already in the buffer has to survive, which shows that the expansion is appended.
        // The check at index Length makes sure that the result still ends with a zero byte.
        out.Append("=");
        StrUtil::ExpandFormat(out, StrView(c.fmt), &args);
        EXPECT_EQ(S(out), std::string("=") + c.expected) << c.fmt;
        EXPECT_EQ(out.Text()[out.Length()], 0);
    }
}

TEST(ExpandFormat, LookupIsExactAndNullDictExpandsToNothing)
{
    StrBufDict args;
    args.SetVar("Name", "x");
    StrBuf out;
    // Lookup respects case: %name% is not found beside Name, so the section takes its alternative.
    StrUtil::ExpandFormat(out, StrView("[%name%|none] %Name%"), &args);
    EXPECT_EQ(S(out), "none x");
    out.Clear();
    StrUtil::ExpandFormat(out, StrView("a%b%c"), nullptr);
    EXPECT_EQ(S(out), "ac");
}

TEST(ExpandVars, TemplatesKeepMissingNames)
{
    StrBufDict values, missing;
    values.SetVar("cmd", "login");
    StrBuf out;
    // Unlike ExpandFormat, a name without a value stays in the text with its percent signs. It is
    // also recorded in the second dictionary with an empty value, so the caller can learn what to
    // supply.
    StrUtil::ExpandVars(out, StrView("run %cmd% %user%"), &values, &missing);
    EXPECT_EQ(S(out), "run login %user%");
    ASSERT_EQ(missing.DoGetVarCount(), 1);
    ASSERT_NE(missing.GetVar("user"), nullptr);
    EXPECT_EQ(missing.GetVar("user")->Length(), 0);

    // Brackets and quotes mean nothing here: %'lit'% is looked up as a name, not found and put
    // back. A percent sign with no partner is dropped, so tail %cmd becomes tail cmd.
    struct {
        const char* tmpl;
        const char* expected;
    } cases[] = {
        {"plain text, no percent", "plain text, no percent"},
        {"", ""},
        {"100%% %cmd%", "100% login"},
        {"tail %cmd", "tail cmd"},
        {"%cmd%%cmd%", "loginlogin"},
        {"[%cmd%|x] %'lit'%", "[login|x] %'lit'%"},
    };
    for (auto& c : cases) {
        out.Clear();
        StrUtil::ExpandVars(out, StrView(c.tmpl), &values);
        EXPECT_EQ(S(out), c.expected) << c.tmpl;
    }
}

TEST(ExpandVars, NamesOfAnyLength)
{
    // At 200 characters the name is well past the 63 at which ExpandFormat cuts.
    std::string name(200, 'k');
    StrBufDict values;
    values.SetVar(name.c_str(), "v");
    StrBuf out;
    StrUtil::ExpandVars(out, Bytes("<%" + name + "%>"), &values);
    EXPECT_EQ(S(out), "<v>");
}

TEST(ExpandVars, QuotedValuesStayOneArgument)
{
    StrBufDict values;
    values.SetVar("user", "bob & \"x\" c:\\dir\\");
    values.SetVar("plain", "bob");
    StrBuf out;
    // The final true turns on quoting of the inserted values, not of the template. The value of
    // user has spaces and is quoted, with its inner quotes escaped and its last backslash doubled,
    // since a single one would escape the closing quote. The value of plain needs no quotes and
    // gets none.
    StrUtil::ExpandVars(out, StrView("sso %user% %plain%"), &values, nullptr, true);
    EXPECT_EQ(S(out), "sso \"bob & \\\"x\\\" c:\\dir\\\\\" bob");
}

TEST(QuoteArg, WindowsArgumentRules)
{
    struct {
        std::string arg, quoted;
    } cases[] = {
        {"plain", "plain"},
        {"", "\"\""},
        {"a b", "\"a b\""},
        {"tab\there", "\"tab\there\""},
        {"a\"b", "\"a\\\"b\""},
        {"c:\\dir\\", "c:\\dir\\"},
        {"c:\\my dir\\", "\"c:\\my dir\\\\\""},
        {"c:\\dir\\x", "c:\\dir\\x"},
        {"a\\\"b", "\"a\\\\\\\"b\""},
        {"two spaces\\\\", "\"two spaces\\\\\\\\\""},
        {"line\nbreak", "\"line\nbreak\""},
    };
    for (auto& c : cases) {
        StrBuf out;
        StrUtil::QuoteArg(out, Bytes(c.arg));
        EXPECT_EQ(S(out), c.quoted) << c.arg;
    }
}

TEST(EscapePercents, DoublesFromOffset)
{
    // Percent signs before start are left alone: %x% from offset 1 becomes %x%%.
    struct {
        const char* text;
        int start;
        const char* expected;
    } cases[] = {
        {"a%b%%c", 0, "a%%b%%%%c"},
        {"%x%", 1, "%x%%"},
        {"none", 0, "none"},
        {"%", 0, "%%"},
        {"", 0, ""},
    };
    for (auto& c : cases) {
        StrBuf b;
        b.Set(c.text);
        StrUtil::EscapePercents(b, c.start);
        EXPECT_EQ(S(b), c.expected) << c.text;
        EXPECT_EQ(b.Text()[b.Length()], 0);
    }
    // Escaped text expands back to itself.
    StrBuf b;
    // Doubling turns both the names and the literal markers into plain text, so the expansion
    // needs no dictionary to restore the input.
    b.Set("50% of %name% and %'lit'%");
    StrUtil::EscapePercents(b, 0);
    StrBuf out;
    StrUtil::ExpandFormat(out, b, nullptr);
    EXPECT_EQ(S(out), "50% of %name% and %'lit'%");
}

TEST(UnquoteFormat, StripsLiteralMarkersOnly)
{
    // Markers are removed in pairs, and names and double percent signs are kept for a later
    // expansion. An opening marker without its end stays in the text.
    struct {
        const char* fmt;
        const char* expected;
    } cases[] = {
        {"%'--only'%: argument %arg% 100%%", "--only: argument %arg% 100%%"},
        {"a %'x'% b %'y'%", "a x b y"},
        {"unpaired % rest", "unpaired % rest"},
        {"trailing %", "trailing %"},
        {"%'open literal", "%'open literal"},
        {"", ""},
    };
    for (auto& c : cases) {
        StrBuf out;
        out.Append(">");
        StrUtil::UnquoteFormat(out, StrView(c.fmt));
        EXPECT_EQ(S(out), std::string(">") + c.expected) << c.fmt;
    }
}

TEST(Unpack, IntAndCountedString)
{
    // A string is stored as a four-byte length, lowest byte first, and then its bytes. The literal
    // is split because a, b and c are hex digits and would be read as part of the escape before
    // them. The explicit 13 keeps the zero bytes in.
    std::string data("\x03\x00\x00\x00" "abc" "\x0a\x00\x00\x00" "xy", 13);
    StrPtr cursor = Bytes(data);
    StrPtr s;
    StrUtil::UnpackString(cursor, s);
    EXPECT_EQ(S(s), "abc");
    // A length of 10 with 6 bytes left yields the 2 that remain.
    StrUtil::UnpackString(cursor, s);
    EXPECT_EQ(S(s), "xy");
    EXPECT_EQ(cursor.Length(), 0);
    StrUtil::UnpackString(cursor, s);
    EXPECT_EQ(s.Length(), 0);

    std::string ints("\xff\xff\xff\xff\x01\x02\x03", 7);
    cursor = Bytes(ints);
    EXPECT_EQ(StrUtil::UnpackInt(cursor), 0xffffffffu);
    EXPECT_EQ(StrUtil::UnpackInt(cursor), 0u);
    EXPECT_EQ(cursor.Length(), 3);  // nothing consumed when short
    // The length itself is incomplete here, so the result is empty and the three bytes stay in the
    // cursor.
    StrUtil::UnpackString(cursor, s);
    EXPECT_EQ(s.Length(), 0);
    EXPECT_EQ(cursor.Length(), 3);
}

TEST(Unpack, HugeLengthNeverReadsPastTheBlock)
{
    // The block is copied to the heap so that any read past it is caught.
    std::string data("\xff\xff\xff\x7f" "ab", 6);
    std::vector<char> heap(data.begin(), data.end());
    StrPtr cursor(heap.data(), static_cast<int>(heap.size()));
    StrPtr s;
    // The length reads as 2147483647, so adding it to a position could overflow an int. It has to
    // be limited to the two bytes that remain.
    StrUtil::UnpackString(cursor, s);
    EXPECT_EQ(S(s), "ab");

    std::vector<char> dec = {'9', '9', '9', '\0', 'x'};
    cursor = StrPtr(dec.data(), static_cast<int>(dec.size()));
    StrBuf out;
    StrUtil::UnpackDecimalString(cursor, out);
    EXPECT_EQ(S(out), "x");
    EXPECT_EQ(cursor.Length(), 0);

    // A negative length yields an empty string. The number and its zero byte are consumed but x
    // and y are not, and out loses the x from the call before, so this function replaces its
    // output.
    std::vector<char> neg = {'-', '5', '\0', 'x', 'y'};
    cursor = StrPtr(neg.data(), static_cast<int>(neg.size()));
    StrUtil::UnpackDecimalString(cursor, out);
    EXPECT_EQ(S(out), "");
    EXPECT_EQ(cursor.Length(), 2);
}

TEST(Unpack, Decimal)
{
    // The number ends at a zero byte, which is consumed too, or at the end of the block: 42 and
    // its zero take three of seven bytes and leave four. Values out of range are held at INT_MAX
    // or INT_MIN, and no digits give 0. The explicit lengths keep the zero bytes in the strings.
    struct {
        std::string data;
        int value;
        int left;
    } cases[] = {
        {std::string("42\0rest", 7), 42, 4},
        {std::string("-17\0", 4), -17, 0},
        {"123", 123, 0},
        {"", 0, 0},
        {"-", 0, 0},
        {std::string("2147483647\0", 11), INT_MAX, 0},
        {std::string("99999999999999999999\0", 21), INT_MAX, 0},
        {std::string("-99999999999999999999\0", 22), INT_MIN, 0},
        {std::string("-2147483648\0", 12), INT_MIN, 0},
    };
    for (auto& c : cases) {
        StrPtr cursor = Bytes(c.data);
        EXPECT_EQ(StrUtil::UnpackDecimal(cursor), c.value) << c.data;
        EXPECT_EQ(cursor.Length(), c.left) << c.data;
    }
}

TEST(Unpack, SkipString)
{
    std::string data("ab\0cd", 5);
    StrPtr cursor = Bytes(data);
    char dest[8] = {};
    // Copies up to the zero byte and moves the cursor past it, so two letters use up three of the
    // eight bytes allowed.
    StrUtil::SkipString(cursor, dest, 8);
    EXPECT_STREQ(dest, "ab");
    EXPECT_EQ(S(cursor), "cd");
    // The last argument limits how far the cursor moves when no zero byte is met, and a null
    // destination skips without copying. A limit beyond the end, as in the next call, stops at the
    // end of the block.
    StrUtil::SkipString(cursor, nullptr, 1);
    EXPECT_EQ(S(cursor), "d");
    StrUtil::SkipString(cursor, dest, 5);
    EXPECT_EQ(cursor.Length(), 0);
}

}  // namespace
