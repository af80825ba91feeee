/*
 * Tests the regular expression classes from compile errors and search hints to match positions,
 * then compares 35 patterns on 68 texts each with Python's re module. Search is the common path
 * for single matches: it compiles, matches and returns the result with its offsets, and fails the
 * test if either step records an error. For the comparison, the cases go to a script as JSON on
 * standard input, and its answers come back one line per text, so both sides must walk patterns
 * and texts in the same order.
 */
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/base/error.h"
#include "support/base/msgs_support.h"
#include "support/base/regex.h"
#include "testlib/testlib.h"

namespace {

// The span is half open: "abc" found without regard to case in "xABCx" gives begin 1 and end 4.
// Without a match both are 0.
struct Outcome {
    bool matched;
    int64_t begin, end;
};

Outcome Search(const char* pattern, int flags, const char* text)
{
    RegexMatcher m(flags);
    Error e;
    m.Compile(pattern, &e);
    // E_EMPTY means that nothing at all was recorded. A text that does not match is a normal
    // result and must leave the error empty too.
    EXPECT_EQ(e.GetSeverity(), E_EMPTY) << pattern;
    Outcome o;
    o.matched = m.Match(text, &e);
    o.begin = m.MatchBegin();
    o.end = m.MatchEnd();
    EXPECT_EQ(e.GetSeverity(), E_EMPTY) << pattern;
    return o;
}

TEST(Regex, CompileErrorTexts)
{
    // Each pattern is given as a C++ literal, so "ab\\" is three characters ending in a lone
    // backslash. "(a*)*" is refused because its operand can match nothing, and repeating that
    // would not move forward.
    struct {
        const char* pattern;
        const char* text;
    } cases[] = {
        {"(a*)*", "*+ operand could be empty"},
        {"a**", "nested *?+"},
        {"*a", "?+* follows nothing"},
        {"[b-a]", "invalid [] range"},
        {"[ab", "unmatched []"},
        {"(a", "unmatched ()"},
        {"a)", "unmatched ()"},
        {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)", "too many ()"},
        {"ab\\", "trailing \\"},
        {"a\\", "trailing \\"},
    };
    for (auto& c : cases) {
        RegexMatcher m(0);
        Error e;
        m.Compile(c.pattern, &e);
        StrBuf text;
        e.Fmt(text);
        EXPECT_EQ(std::string(text.Text()), std::string("Regular expression error: ") + c.text) << c.pattern;
    }
}

TEST(Regex, CompileErrors)
{
    // Groups inside each other count toward the limit just as groups side by side do. "(^)*" fails
    // like "(a*)*", since an anchor takes up no characters.
    const char* bad[] = {"(a*)*", "a**", "*a", "a|*b", "[b-a]", "[ab", "(a", "a)",
                         "(((((((((((a)))))))))))", "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)", "ab\\", "\\", "x+?",
                         "(^)*", "a|+"};
    for (const char* p : bad) {
        RegexMatcher m(0);
        Error e;
        m.Compile(p, &e);
        EXPECT_TRUE(e.CheckId(MsgSupport::RegexError)) << p;
        EXPECT_EQ(e.GetSeverity(), E_FAILED) << p;
    }
    // Nine groups are allowed.
    EXPECT_TRUE(Search("(a)(b)(c)(d)(e)(f)(g)(h)(i)", 0, "abcdefghi").matched);
}

TEST(Regex, ProgramTooBig)
{
    Error e;
    RegexProgram prog;
    std::string big(40000, 'x');
    EXPECT_FALSE(prog.Compile(big.c_str(), &e));
    EXPECT_TRUE(e.CheckId(MsgSupport::RegexError));
    // A second Error is needed: the first already holds a RegexError and would pass the check
    // whatever this call did.
    Error null;
    EXPECT_FALSE(prog.Compile(nullptr, &null));
    EXPECT_TRUE(null.CheckId(MsgSupport::RegexError));
}

TEST(Regex, NewlineSeparatesAlternatives)
{
    Regex a(0), b(0);
    Error e;
    a.Compile("a|b", &e);
    b.Compile("a\nb", &e);
    ASSERT_EQ(e.GetSeverity(), E_EMPTY);
    // The programs are compared byte for byte, with explicit sizes because code may contain NULs.
    // Equal bytes show that a newline compiles to the same thing as '|'.
    std::string pa(reinterpret_cast<const char*>(a.Program()->Code()), a.Program()->CodeSize());
    std::string pb(reinterpret_cast<const char*>(b.Program()->Code()), b.Program()->CodeSize());
    EXPECT_EQ(pa, pb);
    // The cast matters where char is signed, since a byte above 127 would otherwise compare as
    // negative.
    EXPECT_EQ(static_cast<unsigned char>(pa[0]), RegexProgram::Magic);
}

TEST(Regex, Hints)
{
    Regex r(0);
    Error e;
    r.Compile("abc|d", &e);
    // Two alternatives can start with 'a' or 'd', so there is no single first character and the
    // hint is 0.
    EXPECT_EQ(r.Program()->regstart, 0);
    r.Compile("abc", &e);
    EXPECT_EQ(r.Program()->regstart, 'a');
    r.Compile("^ab", &e);
    EXPECT_TRUE(r.Program()->anchored);
    r.Compile("x*abc.de", &e);
    ASSERT_NE(r.Program()->must, nullptr);
    // The longest literal run that a match must contain is kept: "abc" with 3 characters wins over
    // "de" with 2.
    EXPECT_STREQ(r.Program()->must, "abc");
    r.Compile("x*ab.cd", &e);
    EXPECT_STREQ(r.Program()->must, "cd");  // the last of equal lengths
    EXPECT_EQ(e.GetSeverity(), E_EMPTY);
}

TEST(Regex, WordAnchorsAndFlags)
{
    // The rows show the flags at work: 0x20 ignores case, 0x10 turns the answer round and 0x1
    // takes the pattern literally, so "a.c" passes over "abc" and is found at 4 to 7. A text
    // accepted because the pattern is absent has no span, hence 0 and 0. An empty literal matches
    // at 0, but not with 0x20 added.
    struct {
        const char* pattern;
        int flags;
        const char* text;
        bool matched;
        int begin, end;
    } cases[] = {
        {"\\<ab", 0, "ab", true, 0, 2},
        {"\\<ab", 0, " ab", true, 1, 3},
        {"\\<ab", 0, "cab", false, 0, 0},
        {"ab\\>", 0, "ab", true, 0, 2},
        {"ab\\>", 0, "ab c", true, 0, 2},
        {"ab\\>", 0, "abc", false, 0, 0},
        {"abc", 0x20, "xABCx", true, 1, 4},
        {"ABC", 0x20, "xabcx", true, 1, 4},
        {"abc", 0x30, "xABCx", false, 0, 0},
        {"abc", 0x10, "xyz", true, 0, 0},
        {"b", 0x1, "abc", true, 1, 2},
        {"", 0x1, "abc", true, 0, 0},
        {"", 0x21, "abc", false, 0, 0},
        {"B", 0x21, "abc", true, 1, 2},
        {"a.c", 0x1, "abc a.c", true, 4, 7},
        {"x", 0x11, "abc", true, 0, 0},
        {"\\(a\\)", 0, "x(a)", true, 1, 4},
        {"a\\*", 0, "aa*", true, 1, 3},
    };
    for (auto& c : cases) {
        Outcome o = Search(c.pattern, c.flags, c.text);
        EXPECT_EQ(o.matched, c.matched) << c.pattern << " ~ " << c.text;
        EXPECT_EQ(o.begin, c.begin) << c.pattern << " ~ " << c.text;
        EXPECT_EQ(o.end, c.end) << c.pattern << " ~ " << c.text;
    }
}

// Both classes report a missing program through the Error and return false. Regex does the same
// for a null text after a good compile; that check gets a fresh Error because e2 has already
// failed.
TEST(RegexMatcher, MatchBeforeCompileIsAnError)
{
    RegexMatcher m(0);
    Error e;
    EXPECT_FALSE(m.Match("text", &e));
    EXPECT_TRUE(e.CheckId(MsgSupport::RegexError));
    StrBuf text;
    e.Fmt(text);
    EXPECT_STREQ(text.Text(), "Regular expression error: Null parameter");
    EXPECT_EQ(m.MatchBegin(), 0);
    EXPECT_EQ(m.MatchEnd(), 0);

    Regex r(0);
    Error e2;
    EXPECT_FALSE(r.Match("text", &e2));
    EXPECT_TRUE(e2.CheckId(MsgSupport::RegexError));
    r.Compile("x", &e2);
    Error e3;
    EXPECT_FALSE(r.Match(nullptr, &e3));
    EXPECT_TRUE(e3.CheckId(MsgSupport::RegexError));
}

// Our patterns in Python's syntax: ^ and $ are the ends of the text, \< and \>
// the word anchors, a newline separates alternatives, '.' matches anything.
const char* kOracle = R"PY(
import json, re, sys
def tr(p):
    out = []; i = 0
    while i < len(p):
        c = p[i]
        if c == '\\':
            d = p[i + 1]
            out.append({'<': r'(?<!\w)(?=\w)', '>': r'(?!\w)'}.get(d, re.escape(d))); i += 2; continue
        if c == '[':
            j = i + 1; neg = p[j] == '^'
            if neg: j += 1
            body = ''
            if p[j] in ']-': body += '\\' + p[j]; j += 1
            while p[j] != ']':
                ch = p[j]
                body += ch if ch == '-' and p[j + 1] != ']' else ('\\' + ch if ch in '\\[]^-' else ch)
                j += 1
            out.append('[' + ('^' if neg else '') + body + ']'); i = j + 1; continue
        out.append({'^': r'\A', '$': r'\Z', '\n': '|'}.get(c, c if c in '.()|*+?' else re.escape(c)))
        i += 1
    return ''.join(out)
res = []
for pat, flags, texts in json.load(sys.stdin):
    f = re.ASCII | re.DOTALL | (re.IGNORECASE if flags & 0x20 else 0)
    rx = re.compile(tr(pat), f)
    for t in texts:
        m = rx.search(t)
        res.append('%d %d %d' % ((1, m.start(), m.end()) if m else (0, 0, 0)))
print('\n'.join(res))
)PY";

std::string Json(const std::string& s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\')
            out += '\\', out += static_cast<char>(c);
        else if (c < 0x20) {
            // An escape is 6 characters and a NUL, so 8 bytes are enough.
            char buf[8];
            snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else
            out += static_cast<char>(c);
    }
    return out + "\"";
}

TEST(Regex, AgreesWithPython)
{
    struct Pattern {
        const char* text;
        int flags;
    };
    // Ends are compared as well as starts, so backtracking must give Python's result. "(ab|a)+b"
    // on "abab c" first takes "ab" twice, finds no 'b' after them, goes back to 'a' for the second
    // round and ends at 4. The bracket rows cover ']' placed first and '-' at either edge, where
    // both are literal.
    const Pattern patterns[] = {
        {"abc", 0},
        {"a|b", 0},
        {"ab|a", 0},
        {"a*b", 0},
        {"a+b+", 0},
        {"ba?c", 0},
        {"(ab)*c", 0},
        {"(ab|a)+b", 0},
        {"(a|b)*abb", 0},
        {"^ab", 0},
        {"ab$", 0},
        {"a|^b", 0},
        {"(a|b$)c?", 0},
        {"[abc]+", 0},
        {"[^ab]+", 0},
        {"[a-c]x*", 0},
        {"[]a]", 0},
        {"[-a]+", 0},
        {"[a-]+", 0},
        {"[^]a]+", 0},
        {".b.", 0},
        {"a.*b", 0},
        {"(a*)?b", 0},
        {"(a(b)?)+", 0},
        {"x*ab", 0},
        {"\\<a", 0},
        {"b\\>", 0},
        {"\\<ab\\>", 0},
        {"a\nb c", 0},
        {"AB", 0x20},
        {"a[B-C]+", 0x20},
        {"\"([^\"]*)\"|'([^']*)'|([^\"' \t]+)", 0},
        {"c\\.", 0},
        {"((a)|b)*c", 0},
        {"ab+c?a", 0},
    };
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    const std::string alphabet = "abcABC x_.\"'\t\n";
    std::vector<std::vector<std::string>> texts;
    std::ostringstream json;
    json << "[";
    for (size_t i = 0; i < std::size(patterns); ++i) {
        std::vector<std::string> t = {"", "abc", "ab", "ba", "aab", "abab c", "x a.b. c", "\"q w\" 'r' s"};
        for (int k = 0; k < 60; ++k) {
            std::string s;
            // Lengths run from 0 to 11. The first 30 texts draw on "abcAB" alone, which makes
            // matches likely; the other 30 use the whole alphabet with blanks, quotes and
            // newlines.
            for (int n = static_cast<int>(rng() % 12); n > 0; --n)
                s += alphabet[rng() % (k < 30 ? 5 : alphabet.size())];
            t.push_back(s);
        }
        // One entry is [pattern, flags, [texts]], the shape that the script unpacks.
        json << (i ? "," : "") << "[" << Json(patterns[i].text) << "," << patterns[i].flags << ",[";
        for (size_t k = 0; k < t.size(); ++k)
            json << (k ? "," : "") << Json(t[k]);
        json << "]]";
        // The move comes after the texts are written out, as it empties t.
        texts.push_back(std::move(t));
    }
    json << "]";

    testlib::TempDir dir;
    testlib::WriteHostFile(dir.HostPath("oracle.py"), kOracle);
    testlib::ToolResult py = testlib::RunTool("python3 " + dir.HostPath("oracle.py"), json.str());
    ASSERT_EQ(py.status, 0);
    std::istringstream lines(py.out);
    for (size_t i = 0; i < std::size(patterns); ++i) {
        for (const std::string& t : texts[i]) {
            int m = -1, b = -1, e = -1;
            // A missing line must stop the test, because later answers would be compared with the
            // wrong texts.
            ASSERT_TRUE(lines >> m >> b >> e);
            Outcome o = Search(patterns[i].text, patterns[i].flags, t.c_str());
            EXPECT_EQ(o.matched, m == 1) << Json(patterns[i].text) << " ~ " << Json(t);
            // The script prints zeros for a miss, so positions are compared only where Python
            // found a match.
            if (m == 1) {
                EXPECT_EQ(o.begin, b) << Json(patterns[i].text) << " ~ " << Json(t);
                EXPECT_EQ(o.end, e) << Json(patterns[i].text) << " ~ " << Json(t);
            }
        }
    }
}

}  // namespace
