/*
 * Checks the text helpers of StrUtil: message formatting, argument quoting, reading packed fields,
 * hex and percent encoding, and word splitting. Many tests loop over a table of inputs and exact
 * outputs, and several give the output buffer some text first, which shows whether a function
 * appends or replaces. Unpacking tests carry one cursor through several calls, so a step depends
 * on what the last one consumed. The final test compares word splitting with Python's shlex on
 * generated lines.
 */
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/base/error.h"
#include "support/base/strbufdict.h"
#include "support/base/strutil.h"
#include "testlib/testlib.h"

namespace {

std::string S(const StrPtr& p)
{
    return std::string(p.Text(), p.Length());
}

// The result points at s's bytes, so s must stay alive and unchanged while it is in use; a
// temporary lasts only for the full expression.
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
    const std::string name70(70, 'n');
    const std::string name63(63, 'n');
    // The cases keep raw pointers into these strings, so they are named locals that outlive the
    // table. A 70-character name is looked up by its first 63 characters, which is why the
    // 63-character entry supplies the value.
    const std::string long70 = "<%" + name70 + "%>";
    // A bracketed group is dropped, or replaced by the text after |, when its variable is missing
    // or empty. Only the first variable in a group is expanded: with a=A and b=B, [x %a% %b% y]
    // gives x A %b% y. Unpaired percents and unclosed brackets or literals come out as written.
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
    // An unknown name stays in the text with its percents and is also recorded in missing with an
    // empty value, so the caller learns what to supply.
    StrUtil::ExpandVars(out, StrView("run %cmd% %user%"), &values, &missing);
    EXPECT_EQ(S(out), "run login %user%");
    ASSERT_EQ(missing.DoGetVarCount(), 1);
    ASSERT_NE(missing.GetVar("user"), nullptr);
    EXPECT_EQ(missing.GetVar("user")->Length(), 0);

    // Brackets and literal quotes have no meaning here, unlike in ExpandFormat, and a lone percent
    // is dropped: tail %cmd becomes tail cmd.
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
    // The final argument turns quoting on. The first value holds spaces and quotes, so it is
    // wrapped, its inner quotes are escaped and its last backslash is doubled; bob needs none of
    // that and stays bare.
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
    b.Set("50% of %name% and %'lit'%");
    StrUtil::EscapePercents(b, 0);
    StrBuf out;
    // With no dictionary a surviving %name% would expand to nothing, so getting the text back
    // shows that each percent was escaped.
    StrUtil::ExpandFormat(out, b, nullptr);
    EXPECT_EQ(S(out), "50% of %name% and %'lit'%");
}

TEST(UnquoteFormat, StripsLiteralMarkersOnly)
{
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
    // The count is a four-byte little-endian number: 3 then abc, 10 then xy, 13 bytes in all. The
    // length is passed because of the zero bytes, and the literal is split since \x00abc would be
    // read as one hex escape.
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

    // Seven bytes hold one full integer and three left over. The short read returns 0 and leaves
    // the cursor where it was.
    std::string ints("\xff\xff\xff\xff\x01\x02\x03", 7);
    cursor = Bytes(ints);
    EXPECT_EQ(StrUtil::UnpackInt(cursor), 0xffffffffu);
    EXPECT_EQ(StrUtil::UnpackInt(cursor), 0u);
    EXPECT_EQ(cursor.Length(), 3);  // nothing consumed when short
    StrUtil::UnpackString(cursor, s);
    EXPECT_EQ(s.Length(), 0);
    EXPECT_EQ(cursor.Length(), 3);
}

// The first stated length is 2147483647, so adding anything to it in an int would overflow; the
// read must be limited to the two bytes left.
TEST(Unpack, HugeLengthNeverReadsPastTheBlock)
{
    // The block is copied to the heap so that any read past it is caught.
    std::string data("\xff\xff\xff\x7f" "ab", 6);
    std::vector<char> heap(data.begin(), data.end());
    StrPtr cursor(heap.data(), static_cast<int>(heap.size()));
    StrPtr s;
    StrUtil::UnpackString(cursor, s);
    EXPECT_EQ(S(s), "ab");

    std::vector<char> dec = {'9', '9', '9', '\0', 'x'};
    cursor = StrPtr(dec.data(), static_cast<int>(dec.size()));
    StrBuf out;
    StrUtil::UnpackDecimalString(cursor, out);
    EXPECT_EQ(S(out), "x");
    EXPECT_EQ(cursor.Length(), 0);

    // A negative length counts as zero: out, still holding x from the call above, becomes empty,
    // and x and y stay unread.
    std::vector<char> neg = {'-', '5', '\0', 'x', 'y'};
    cursor = StrPtr(neg.data(), static_cast<int>(neg.size()));
    StrUtil::UnpackDecimalString(cursor, out);
    EXPECT_EQ(S(out), "");
    EXPECT_EQ(cursor.Length(), 2);
}

TEST(Unpack, Decimal)
{
    // left is the number of bytes after the terminator; without one the whole input is consumed.
    // Values beyond the int range stop at INT_MAX or INT_MIN. The explicit string lengths keep the
    // final zero byte in the data.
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
    // Skipping ends at a zero byte, which is consumed too, at the given count or at the end of the
    // data. Here three bytes go; next, a count of 1 takes just c, and 5 meets the end after d.
    StrUtil::SkipString(cursor, dest, 8);
    EXPECT_STREQ(dest, "ab");
    EXPECT_EQ(S(cursor), "cd");
    StrUtil::SkipString(cursor, nullptr, 1);
    EXPECT_EQ(S(cursor), "d");
    StrUtil::SkipString(cursor, dest, 5);
    EXPECT_EQ(cursor.Length(), 0);
}

TEST(StrUtil, HexForms)
{
    StrBuf out;
    out.Append("x");
    const unsigned char bytes[] = {0x00, 0x7f, 0xab, 0xff};
    EXPECT_STREQ(StrUtil::BytesToHex(bytes, 4, out), "x007FABFF");
    out.Clear();
    EXPECT_STREQ(StrUtil::BytesToHexLower(bytes, 4, out), "007fabff");
    out.Clear();
    StrUtil::StrToHex(StrPtr("\x01\xfe", 2), out);
    EXPECT_EQ(S(out), "01FE");
    unsigned char back[4];
    StrUtil::HexToBytes("007FabFF", back, 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 4), std::string(reinterpret_cast<const char*>(bytes), 4));

    std::string good = "0123456789abcdefABCDEF0123456789";
    EXPECT_TRUE(StrUtil::IsHexDigest32(Bytes(good)));
    EXPECT_FALSE(StrUtil::IsHexDigest32(Bytes(good.substr(1))));
    EXPECT_FALSE(StrUtil::IsHexDigest32(Bytes(good + "0")));
    // g and G lie just past the hex letters, the zero byte could end a scan early, and \xaa is
    // negative where char is signed.
    for (char bad : {'g', 'G', ' ', '\0', '\xaa'}) {
        std::string s = good;
        s[7] = bad;
        EXPECT_FALSE(StrUtil::IsHexDigest32(Bytes(s))) << int(bad);
    }
}

TEST(StrUtil, PercentEncode)
{
    // Control bytes are encoded with both flags off, while the space and \xe9 are not.
    // encodePercent adds the percent sign; strict also covers spaces, percents and high bytes,
    // even with encodePercent off.
    struct {
        const char* src;
        bool encodePercent, strict;
        const char* expected;
    } cases[] = {
        {"a b%c\x01\xe9", false, false, "a b%c%01\xe9"},
        {"a b%c\x01\xe9", true, false, "a b%25c%01\xe9"},
        {"a b%c\x01\xe9", false, true, "a%20b%25c%01%E9"},
        {"tab\there\n", false, false, "tab%09here%0A"},
        {"", true, true, ""},
    };
    for (auto& c : cases) {
        StrBuf out;
        out.Set("old");
        StrUtil::PercentEncode(c.src, out, c.encodePercent, c.strict);
        EXPECT_EQ(S(out), c.expected) << c.src;
    }
}

TEST(StrUtil, LinesAndReplacements)
{
    StrBuf out;
    StrUtil::IndentLines(out, StrView("one\ntwo\n\nlast"));
    EXPECT_EQ(S(out), "\tone\n\ttwo\n\t\n\tlast\n");
    out.Clear();
    StrUtil::IndentLines(out, StrView(""));
    EXPECT_EQ(out.Length(), 0);

    StrUtil::Replace(out, StrView("$home/a/$home$hom"), StrView("$home"), StrView("C:\\u"));
    EXPECT_EQ(S(out), "C:\\u/a/C:\\u$hom");
    // Matches are taken left to right without overlap, so aaaa holds two. An empty pattern matches
    // nothing.
    StrUtil::Replace(out, StrView("aaaa"), StrView("aa"), StrView("b"));
    EXPECT_EQ(S(out), "bb");
    StrUtil::Replace(out, StrView("abc"), StrView(""), StrView("x"));
    EXPECT_EQ(S(out), "abc");

    char text[] = "a/b/c";
    StrUtil::ReplaceChar(text, '/', '\\');
    EXPECT_STREQ(text, "a\\b\\c");

    StrBuf b;
    b.Set("MiXed 123 \xc9");
    StrUtil::Lower(b);
    EXPECT_EQ(S(b), "mixed 123 \xc9");

    // One line ending is removed, with \r\n counted as one. In x\n\r just the \r goes, because the
    // pair is the wrong way round.
    struct {
        const char* in;
        const char* out;
    } ends[] = {{"x\r\n", "x"}, {"x\n\r", "x\n"}, {"x\n", "x"}, {"x\r", "x"}, {"x", "x"}, {"", ""}};
    for (auto& c : ends) {
        b.Set(c.in);
        StrUtil::StripLineEnd(b);
        EXPECT_EQ(S(b), c.out);
        EXPECT_EQ(b.Text()[b.Length()], 0);
    }
}

TEST(StrUtil, DumpWritesPrintableForm)
{
    testing::internal::CaptureStdout();
    StrUtil::Dump("a\x01 \xff", 4);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "a<01> <ff>\n");
}

// The words point into the output buffer, so they must be copied out before that buffer is used
// for another split.
std::vector<std::string> Words(char** words, int n)
{
    return std::vector<std::string>(words, words + n);
}

// A doubled quote stands for a quote character, so four quotes give two. Runs of separators yield
// no empty words, and with max 2 the z is dropped.
TEST(SplitWords, QuotesAndSeparators)
{
    StrBuf out;
    char* words[8];
    int n = StrUtil::SplitWords(out, "a  \"b c\" d\"\"e", words, 8, ' ');
    EXPECT_EQ(Words(words, n), (std::vector<std::string>{"a", "b c", "d\"e"}));
    n = StrUtil::SplitWords(out, ",,x,,y,z", words, 2, ',');
    EXPECT_EQ(Words(words, n), (std::vector<std::string>{"x", "y"}));
    n = StrUtil::SplitWords(out, "   ", words, 8, ' ');
    EXPECT_EQ(n, 0);
    n = StrUtil::SplitWords(out, "\"\"\"\"", words, 8, ' ');
    EXPECT_EQ(Words(words, n), (std::vector<std::string>{"\"\""}));
}

// A closing quote ends the word even with no blank after it, so "a"b is two words where a shell
// would see one. Empty quotes give an empty word, and an unclosed quote runs to the end of the
// text.
TEST(SplitQuotedWords, WordsAndQuotes)
{
    struct {
        const char* text;
        int max;
        std::vector<std::string> words;
    } cases[] = {
        {"cmd \"two words\" x", 10, {"cmd", "two words", "x"}},
        {"  a\t'b \"c'  \"\" ", 10, {"a", "b \"c", ""}},
        {"\"a\"b", 10, {"a", "b"}},
        {"'a'\"b\"c", 10, {"a", "b", "c"}},
        {"a b c d", 2, {"a", "b"}},
        {"", 10, {}},
        {" \t ", 10, {}},
        {"x \"open", 10, {"x", "open"}},
    };
    for (auto& c : cases) {
        StrBuf out;
        std::vector<char*> words(c.max + 1);
        Error e;
        int n = StrUtil::SplitQuotedWords(out, StrView(c.text), words.data(), c.max, &e);
        EXPECT_EQ(e.GetSeverity(), E_EMPTY);
        EXPECT_EQ(Words(words.data(), n), c.words) << c.text;
        // The entry after the last word is written too.
        EXPECT_EQ(words[n], out.Text() + out.Length()) << c.text;
    }
}

TEST(SplitQuotedWords, AgreesWithShlexOnWellFormedLines)
{
    std::mt19937 rng(11);
    // Lines stay within what both splitters read alike: words are separated by blanks, since shlex
    // joins touching pieces, and no backslash appears, since shlex treats it as an escape.
    const std::string plain = "abcXYZ019-_./:=,@";
    std::vector<std::string> lines;
    for (int i = 0; i < 200; ++i) {
        std::string line;
        for (int w = static_cast<int>(rng() % 6); w >= 0; --w) {
            line += std::string(1 + rng() % 2, rng() % 3 ? ' ' : '\t');
            std::string word;
            int kind = static_cast<int>(rng() % 3);
            // Unquoted words get at least one character, because an empty one would vanish; quoted
            // words may be empty.
            for (int n = static_cast<int>(rng() % 6) + (kind == 0); n > 0; --n) {
                if (kind == 0)
                    word += plain[rng() % plain.size()];
                else
                    word += (plain + " \t" + (kind == 1 ? "'" : "\""))[rng() % (plain.size() + 3)];
            }
            line += kind == 0 ? word : kind == 1 ? "\"" + word + "\"" : "'" + word + "'";
        }
        lines.push_back(line);
    }
    std::string input;
    for (auto& l : lines)
        input += l + "\n";
    // Python takes the lines on standard input and prints one list per line; the [:-1] drops the
    // empty piece after the last newline.
    testlib::ToolResult py = testlib::RunTool(
        "python3 -c \"import shlex,sys\nfor l in sys.stdin.read().split(chr(10))[:-1]: "
        "print(repr(shlex.split(l)))\"",
        input);
    ASSERT_EQ(py.status, 0);
    std::istringstream expected(py.out);
    for (auto& l : lines) {
        std::string want;
        ASSERT_TRUE(std::getline(expected, want));
        StrBuf out;
        char* words[40];
        Error e;
        int n = StrUtil::SplitQuotedWords(out, Bytes(l), words, 39, &e);
        // Rebuilds Python's printed list form from the words, so the two sides can be compared as
        // text: cmd and b'c become ['cmd', "b'c"].
        std::string got = "[";
        for (int i = 0; i < n; ++i) {
            std::string w = words[i];
            // repr() of these texts: quoted with ' unless they hold one.
            bool dq = w.find('\'') != std::string::npos && w.find('"') == std::string::npos;
            std::string r;
            for (char ch : w)
                r += ch == '\t' ? std::string("\\t") : (ch == '\'' && !dq) ? std::string("\\'") : std::string(1, ch);
            got += (i ? ", " : "") + std::string(dq ? "\"" : "'") + r + (dq ? "\"" : "'");
        }
        got += "]";
        EXPECT_EQ(got, want) << l;
    }
}

}  // namespace
