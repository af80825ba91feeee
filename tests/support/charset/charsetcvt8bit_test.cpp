/*
 * Checks the converters between UTF-8 and the 8-bit character sets in two ways: against Python's
 * codecs, and against the library's own tables and hand-picked cases. The Python comparison
 * depends on order. Both sides build the same character sequence, and the tool's output is read
 * back two lines per codec in the order the codecs were sent. The remaining tests cover table
 * consistency, refused input, the byte order mark, and the position and counts left after a step
 * that runs out of room.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support/charset/charsetcvt8bit.h"
#include "testlib/testlib.h"
#include "support/charset/charsettestutil.h"

using namespace charsettest;

namespace {

struct Table {
    int set;
    const char* codec;
    bool iso;  // bytes 0x80..0x9F are refused
};
// Only latin_1 among the ISO sets has the flag off, so the oracle decodes its bytes 0x80..0x9F to
// U+0080..U+009F instead of "?".
constexpr Table kTables[] = {
    {CharSetApi::WINOEM, "cp437", false},       {CharSetApi::MACOSROMAN, "mac_roman", false},
    {CharSetApi::ISO8859_15, "iso8859_15", true}, {CharSetApi::ISO8859_5, "iso8859_5", true},
    {CharSetApi::KOI8_R, "koi8_r", false},      {CharSetApi::CP1251, "cp1251", false},
    {CharSetApi::WINANSI, "cp1252", false},     {CharSetApi::CP850, "cp850", false},
    {CharSetApi::CP858, "cp858", false},        {CharSetApi::CP1253, "cp1253", false},
    {CharSetApi::ISO8859_7, "iso8859_7", true}, {CharSetApi::CP737, "cp737", false},
    {CharSetApi::CP1250, "cp1250", false},      {CharSetApi::CP852, "cp852", false},
    {CharSetApi::ISO8859_2, "iso8859_2", true}, {CharSetApi::ISO8859_1, "latin_1", false},
};

// Every character from U+00A0 to U+FFFF but the surrogates.
std::string AllCharacters()
{
    std::string s;
    // Range and order must match chars in kOracle, since the encoded results are compared position
    // by position.
    for (uint32_t v = 0xA0; v <= 0xFFFF; ++v)
        if (v < 0xD800 || v > 0xDFFF)
            s += EncodeUTF8(v);
    return s;
}

// A null result becomes the text "null", so a failed conversion shows up as a mismatch instead of
// a crash.
std::string Lossy(int from, int to, const std::string& in)
{
    std::unique_ptr<CharSetCvt> c(CharSetCvt::Create(from, to));
    int len = -1;
    char* p = c->ConvertToOwnLossy(in.data(), static_cast<int>(in.size()), &len);
    return p ? std::string(p, len) : "null";
}

// For each codec python3 writes two hex lines: every character encoded with
// "?" where it has no byte, and bytes 0x80..0xFF decoded to UTF-8 with "?"
// where a byte has no character (or is a C1 byte the ISO tables refuse).
const char kOracle[] = R"(
import sys
chars = ''.join(chr(v) for v in range(0xA0, 0x10000) if not 0xD800 <= v <= 0xDFFF)
for line in sys.stdin:
    codec, iso = line.split()
    enc = chars.encode(codec, errors='replace')
    dec = ''
    for b in range(0x80, 0x100):
        try:
            ch = bytes([b]).decode(codec)
        except UnicodeDecodeError:
            ch = '?'
        if iso == '1' and b < 0xA0:
            ch = '?'
        dec += ch
    print(enc.hex().upper())
    print(dec.encode('utf-8').hex().upper())
)";

TEST(CharSetCvt8bit, TablesMatchPythonCodecs)
{
    std::string request;
    for (const Table& t : kTables)
        request += std::string(t.codec) + " " + (t.iso ? "1" : "0") + "\n";
    // The quoted heredoc keeps the shell from expanding the script, and passing it through -c
    // leaves standard input free for the codec list.
    testlib::ToolResult r = testlib::RunTool("python3 -c \"$(cat <<'PY'\n" + std::string(kOracle) + "\nPY\n)\"",
                                             request);
    ASSERT_EQ(r.status, 0);
    std::istringstream lines(r.out);
    std::string chars = AllCharacters();
    std::string bytes;
    for (int b = 0x80; b <= 0xFF; ++b)
        bytes += static_cast<char>(b);
    for (const Table& t : kTables) {
        std::string encLine, decLine;
        ASSERT_TRUE(std::getline(lines, encLine) && std::getline(lines, decLine)) << t.codec;
        // EXPECT_TRUE keeps a failure short: each side is 63,328 characters at one byte each, or
        // 126,656 hex digits.
        EXPECT_TRUE(Hex(Lossy(1, t.set, chars)) == encLine) << t.codec;
        EXPECT_EQ(Hex(Lossy(t.set, 1, bytes)), decLine) << t.codec;
    }
}

TEST(CharSetCvt8bit, ReverseTablesInvertForwardTables)
{
    for (int i = 0; i < SimpleCharSetTable::Count; ++i) {
        const SimpleCharSetTable& t = SimpleCharSetTables[i];
        int mapped = 0;
        for (int b = t.firstByte; b <= 0xFF; ++b) {
            // The forward table starts at firstByte, so with a firstByte of 0xA0, byte 0xE9 would
            // sit at index 0x49.
            uint16_t u = t.forward[b - t.firstByte];
            if (u == 0xFFFD)
                continue;
            ++mapped;
            // The fallback 0xFFFD can never equal a byte, so a character missing from the reverse
            // table fails here.
            EXPECT_EQ(CharSetCvt::TableLookup(u, t.reverse, t.reverseCount, 0xFFFD), b) << i;
        }
        // Every mapped byte was found above, so equal counts mean the reverse table holds no extra
        // entries.
        EXPECT_EQ(mapped, t.reverseCount) << i;
        // Strictly ascending keys also rule out duplicates.
        for (int k = 1; k < t.reverseCount; ++k)
            EXPECT_LT(t.reverse[k - 1].from, t.reverse[k].from) << i;
    }
}

TEST(CharSetCvt8bit, Edges)
{
    // Sets 30 and 31 differ at byte 0xD5, which gives U+0131 in one and the euro sign in the
    // other.
    const struct {
        int from, to;
        const char* in;
        const char* out;  // hex; null: error state 1
    } cases[] = {
        {2, 1, "\xE9", "C3A9"},
        {2, 1, "\x80\xBF\xC0\xFF", "C280C2BFC380C3BF"},
        {1, 2, "\xC3\xA9", "E9"},
        {1, 2, "\xE2\x82\xAC", nullptr},
        {6, 1, "\x80", "E282AC"},
        {6, 1, "\x81", nullptr},
        {34, 1, "\xD1", "CEA1"},
        {34, 1, "\xD2", nullptr},
        {34, 1, "\x85", nullptr},
        {1, 34, "\xC2\x85", nullptr},
        {1, 6, "\xF0\x9F\x98\x80", nullptr},
        {1, 6, "\xC3\xA9\xE2\x82\xAC" "a", "E98061"},
        {8, 1, "\xDB", "E282AC"},
        {31, 1, "\xD5", "E282AC"},
        {30, 1, "\xD5", "C4B1"},
    };
    for (const auto& c : cases) {
        Result r = Convert(c.from, c.to, c.in);
        if (c.out) {
            EXPECT_TRUE(r.ok) << c.from << "->" << c.to << " " << Hex(c.in);
            EXPECT_EQ(Hex(r.out), c.out);
        } else {
            EXPECT_FALSE(r.ok) << c.from << "->" << c.to << " " << Hex(c.in);
            EXPECT_EQ(r.error, CharSetCvt::NOMAPPING);
        }
    }
}

TEST(CharSetCvt8bit, MarkAtStreamStartIsDropped)
{
    for (int set : {2, 6, 37}) {
        EXPECT_EQ(Convert(1, set, "\xEF\xBB\xBF" "a", true).out, "a") << set;
        // Without the flag the mark is an ordinary U+FEFF, which these sets cannot hold.
        EXPECT_FALSE(Convert(1, set, "\xEF\xBB\xBF" "a").ok) << set;
        EXPECT_FALSE(Convert(1, set, "a\xEF\xBB\xBF", true).ok) << set;
    }
}

TEST(CharSetCvt8bit, RoomAndCounts)
{
    std::unique_ptr<CharSetCvt> dec(CharSetCvt::Create(CharSetApi::KOI8_R, 1));
    char out[8];
    std::string in = "a\n\xC1\xC2\xC3";
    const char* s = in.data();
    char* t = out;
    // Five bytes of room take "a", the newline and one two-byte letter, leaving one byte where the
    // next letter needs two.
    dec->ConvertStep(s, in.data() + in.size(), t, out + 5);
    EXPECT_EQ(s - in.data(), 3);  // the second Cyrillic letter does not fit
    EXPECT_EQ(dec->LastError(), CharSetCvt::PARTIAL);
    EXPECT_EQ(dec->LineCount(), 2);
    // The count restarts after a newline, so only the converted letter is counted.
    EXPECT_EQ(dec->CharCount(), 1);
    std::unique_ptr<CharSetCvt> enc(CharSetCvt::Create(1, CharSetApi::KOI8_R));
    Result r = ToNew(*enc, "\xD0\xB0\n\xD0\xB1\xD0\xB2");
    EXPECT_EQ(Hex(r.out), "C10AC2D7");
    EXPECT_EQ(enc->LineCount(), 2);
    // Counts characters, not bytes: the two letters after the newline take four bytes of UTF-8.
    EXPECT_EQ(enc->CharCount(), 2);
}

}  // namespace
