#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/charset/charsetcvtutf.h"
#include "support/charset/charsetvalid.h"
#include "testlib/testlib.h"
#include "support/charset/charsettestutil.h"

using namespace charsettest;

namespace {

struct Verdict {
    int result;
    std::ptrdiff_t pos;
};

Verdict CheckAll(const std::string& s)
{
    CharSetUTF8Valid v;
    const char* pos = nullptr;
    int r = v.Check(s.data(), static_cast<int>(s.size()), &pos);
    return {r, pos - s.data()};
}

TEST(CharSetUTF8Valid, Edges)
{
    EXPECT_EQ(CheckAll("\xED\xA0\x80").result, 0);
    EXPECT_EQ(CheckAll("ab\xED\xA0\x80").pos, 2);
    EXPECT_EQ(CheckAll("\xE0\x80").result, 0);
    EXPECT_EQ(CheckAll("\xF4\x90\x80\x80").result, 0);
    EXPECT_EQ(CheckAll("\xF4\x8F\xBF\xBF").result, 1);
    Verdict v = CheckAll("x\xE2\x82");
    EXPECT_EQ(v.result, 3);
    EXPECT_EQ(v.pos, 1);
    EXPECT_EQ(CheckAll("").result, 1);

    // An unfinished character carries into the next range.
    CharSetUTF8Valid valid;
    std::string a = "\xE2\x82", b = "\xAC" "z";
    const char* pos = nullptr;
    EXPECT_EQ(valid.Check(a.data(), 2, &pos), 3);
    EXPECT_EQ(pos, a.data());
    EXPECT_EQ(valid.Check(b.data(), 2, &pos), 1);
    EXPECT_EQ(pos, b.data() + 2);
    // A faulty continuation in the next range reports that range's start.
    EXPECT_EQ(valid.Check(a.data(), 2, nullptr), 3);
    std::string c = "A";
    EXPECT_EQ(valid.Check(c.data(), 1, &pos), 0);
    EXPECT_EQ(pos, c.data());
    valid.Reset();
    EXPECT_EQ(valid.Check(c.data(), 1, &pos), 1);
}

// Fuzzed byte strings, with the bytes that matter for the UTF-8 rules
// weighted up, judged by python3's strict decoder: valid -> 1; "unexpected
// end of data" -> 3 at its start; anything else -> 0 at its start.
TEST(CharSetUTF8Valid, AgreesWithPythonStrictDecode)
{
    const unsigned char interesting[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1,
                                         0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3,
                                         0xF4, 0xF5, 0xF8, 0xFE, 0xFF};
    std::mt19937 rng(7);
    std::vector<std::string> cases;
    for (int i = 0; i < 4000; ++i) {
        std::string s;
        int len = 1 + rng() % 12;
        for (int k = 0; k < len; ++k)
            s += static_cast<char>(rng() % 3 ? interesting[rng() % sizeof interesting] : rng() % 256);
        cases.push_back(s);
    }
    // Every well-formed boundary value, to keep the fuzz honest about acceptance.
    for (uint32_t v : {0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xD7FFu, 0xE000u, 0xFFFFu, 0x10000u, 0x10FFFFu})
        cases.push_back("a" + EncodeUTF8(v) + "b");

    std::string request;
    for (const std::string& s : cases)
        request += Hex(s) + "\n";
    const char script[] = R"(
import sys
for line in sys.stdin:
    b = bytes.fromhex(line.strip())
    try:
        u = b.decode('utf-8')
        print('1', u.encode('utf-32-le').hex().upper())
    except UnicodeDecodeError as e:
        print('3' if e.reason == 'unexpected end of data' else '0', e.start)
)";
    testlib::ToolResult r = testlib::RunTool("python3 -c \"$(cat <<'PY'\n" + std::string(script) + "\nPY\n)\"", request);
    ASSERT_EQ(r.status, 0);
    std::istringstream out(r.out);
    int valid = 0, partial = 0, invalid = 0;
    for (const std::string& s : cases) {
        int expect;
        std::string detail;
        ASSERT_TRUE(out >> expect >> detail);
        Verdict got = CheckAll(s);
        ASSERT_EQ(got.result, expect) << Hex(s);
        if (expect != 1) {
            EXPECT_EQ(got.pos, std::stol(detail)) << Hex(s);
        }
        (expect == 1 ? valid : expect == 3 ? partial : invalid)++;

        // The converters' shared decoder follows the same rules.
        CharSetCvtUTF832 toUtf32(1, 0);
        Result conv = ToNew(toUtf32, s);
        if (expect == 1) {
            EXPECT_TRUE(conv.ok && Hex(conv.out) == detail) << Hex(s);
        } else {
            EXPECT_FALSE(conv.ok) << Hex(s);
            EXPECT_EQ(conv.error, expect == 3 ? CharSetCvt::PARTIAL : CharSetCvt::NOMAPPING) << Hex(s);
        }

        // Split anywhere, the verdict over both ranges is the same.
        int cut = static_cast<int>(rng() % (s.size() + 1));
        CharSetUTF8Valid split;
        int first = split.Check(s.data(), cut, nullptr);
        int second = first == 0 ? 0 : split.Check(s.data() + cut, static_cast<int>(s.size()) - cut, nullptr);
        EXPECT_EQ(second, expect) << Hex(s) << " cut " << cut;
    }
    // The fuzz reaches all three outcomes.
    EXPECT_GT(valid, 100);
    EXPECT_GT(partial, 100);
    EXPECT_GT(invalid, 100);
}

}  // namespace
