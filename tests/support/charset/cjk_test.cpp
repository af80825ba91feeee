/*
 * Checks the converters between UTF-8 and five East Asian character sets, by bulk comparison with
 * python3 and glibc's iconv and by tables of chosen cases. A bulk check gets one answer line per
 * code or character from a single run of the tool and pairs answers with inputs by position, so it
 * asserts equal counts first. Outcome puts our result in the tool's form, hex or "-", and known
 * differences are allowed for before a mismatch is counted. The later tests cover tables, error
 * positions, output room, lossy conversion, trace text and round trips.
 */
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/charset/charsetcvtcjk.h"
#include "support/charset/charstep.h"
#include "support/base/debug.h"
#include "support/base/strbuf.h"
#include "testlib/testlib.h"
#include "testlib/tracecapture.h"
#include "support/charset/charsettestutil.h"

using namespace charsettest;

namespace {

struct CodePage {
    int set;
    const char* codec;  // python3's name; null where python3 has none
    const char* iconv;  // glibc's name
};
// The tests pick rows by number, 0 to 3, so inserting or reordering rows would test the wrong
// page. The python checks build a std::string from codec and so cannot take the row whose codec is
// null.
constexpr CodePage kPages[] = {
    {CharSetApi::CP936, "cp936", "CP936"},
    {CharSetApi::CP949, "cp949", "CP949"},
    {CharSetApi::CP950, "cp950", "CP950"},
    {CharSetApi::SHIFTJIS, "cp932", "CP932"},
    {CharSetApi::EUCJP, nullptr, "EUC-JP-MS"},
};

// "-" when the whole (short) text does not convert, else its hex.
std::string Outcome(CharSetCvt& cvt, const std::string& in)
{
    char buf[64];
    const char* s = in.data();
    char* t = buf;
    // One converter serves thousands of calls, and LastError is read below, so an error left by an
    // earlier text must not count against this one.
    cvt.ClearError();
    cvt.ConvertStep(s, in.data() + in.size(), t, buf + sizeof buf);
    // ConvertStep moves s and t forward. Input left over counts as a failure just as an error
    // does, so a cut-off character cannot pass as an empty result.
    if (s != in.data() + in.size() || cvt.LastError())
        return "-";
    return Hex(std::string(buf, t - buf));
}

// Every single byte that is not a lead byte, and every lead byte with every
// trail from 0x40 to 0xFE.
std::vector<std::string> DoubleByteCodes(int set)
{
    // Only asked for its lead bytes. The static_cast below is unchecked, so each set that reaches
    // it must have a decoder of class CharSetCvtCptoUTF8; Shift-JIS has its own branch.
    std::unique_ptr<CharSetCvt> probe(CharSetCvt::Create(set, 1));
    std::vector<std::string> codes;
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        bool isLead;
        // That makes 65 leads with 191 trails each, and 0xA1 to 0xDF stand alone: 12415 + 63 =
        // 12478 codes.
        if (set == CharSetApi::SHIFTJIS)
            isLead = (lead <= 0xA0) || lead >= 0xE0;
        else
            isLead = static_cast<CharSetCvtCptoUTF8*>(probe.get())->IsLeadByte(lead);
        if (!isLead) {
            codes.push_back(std::string(1, static_cast<char>(lead)));
            continue;
        }
        for (int trail = 0x40; trail <= 0xFE; ++trail)
            codes.push_back({static_cast<char>(lead), static_cast<char>(trail)});
    }
    return codes;
}

// Every character from U+0080 to U+FFFF but the surrogates.
std::vector<uint32_t> Characters()
{
    // Ascending order matters, because the tools' answers are matched to this list by index. The
    // python script runs through the same range with the same gap, 65408 - 2048 = 63360
    // characters.
    std::vector<uint32_t> v;
    for (uint32_t c = 0x80; c <= 0xFFFF; ++c)
        if (c < 0xD800 || c > 0xDFFF)
            v.push_back(c);
    return v;
}

// Reads "codec hex" lines and answers each with the decoded text in UTF-8
// hex, or "-" when the bytes are not exactly one character; "codec" alone
// asks for every character from U+0080 to U+FFFF encoded, or "-" when the
// codec has no code that decodes back to it.
const char kPython[] = R"(
import sys
for line in sys.stdin:
    parts = line.split()
    codec = parts[0]
    if len(parts) == 2:
        try:
            text = bytes.fromhex(parts[1]).decode(codec)
            print(text.encode('utf-8').hex().upper() if len(text) == 1 else '-')
        except UnicodeDecodeError:
            print('-')
        continue
    for v in range(0x80, 0x10000):
        if 0xD800 <= v <= 0xDFFF:
            continue
        try:
            code = chr(v).encode(codec)
            # One-way fallbacks of the codec are not mappings.
            print(code.hex().upper() if code.decode(codec) == chr(v) else '-')
        except UnicodeError:
            print('-')
)";

// An empty line is kept as an empty string, which the iconv checks read as a dropped character; a
// newline at the very end adds no extra entry.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> Python(const std::string& request)
{
    // The quoted PY delimiter keeps the shell from expanding anything in the script, and passing
    // the script with -c leaves standard input free for the request.
    testlib::ToolResult r =
        testlib::RunTool("python3 -c \"$(cat <<'PY'\n" + std::string(kPython) + "\nPY\n)\"", request);
    EXPECT_EQ(r.status, 0);
    return Lines(r.out);
}

// Where our mapping differs from python3's on purpose.
const std::map<std::pair<int, std::string>, std::string> kDecodeExceptions = {
    {{CharSetApi::CP936, "80"}, "E282AC"},  // code page 936 has the euro sign
};

// Extra encodings of the Japanese code page and the euro sign of 936.
const std::map<std::pair<int, uint32_t>, std::string> kEncodeExceptions = {
    {{CharSetApi::CP936, 0x20AC}, "80"},
    {{CharSetApi::SHIFTJIS, 0x0080}, "-"},     {{CharSetApi::SHIFTJIS, 0x00A2}, "8191"},
    {{CharSetApi::SHIFTJIS, 0x00A3}, "8192"},  {{CharSetApi::SHIFTJIS, 0x00A5}, "5C"},
    {{CharSetApi::SHIFTJIS, 0x00AC}, "81CA"},  {{CharSetApi::SHIFTJIS, 0x2016}, "8161"},
    {{CharSetApi::SHIFTJIS, 0x203E}, "7E"},    {{CharSetApi::SHIFTJIS, 0x2212}, "817C"},
    {{CharSetApi::SHIFTJIS, 0x301C}, "8160"},
};

// Reads the bytes as one big-endian number, so that 8F A2 B7 becomes 0x8FA2B7 and codes can be
// compared by range or order. No bytes give 0.
unsigned Code(const std::string& bytes)
{
    unsigned c = 0;
    for (unsigned char b : bytes)
        c = (c << 8) | b;
    return c;
}

// Of two codes for one character: "cp950" keeps the later one, "shiftjis"
// the IBM extensions over the NEC-selected ones.
bool Preferred(int set, const std::string& ours, const std::string& theirs)
{
    // True only when our code is the one to keep, so a difference in the other direction stays a
    // mismatch. For a set without a rule here, every difference does.
    unsigned a = Code(ours), b = Code(theirs);
    if (set == CharSetApi::CP950)
        return a > b;
    if (set == CharSetApi::SHIFTJIS)
        return a >= 0xFA40 && a <= 0xFC4B && b >= 0xED40 && b <= 0xEEFC;
    return false;
}

bool ExcludedCp950(const std::string& code)
{
    // The range 0xC6A1..0xC8FE is not part of code page 950.
    if (code.size() != 2)
        return false;
    unsigned c = Code(code);
    // This compares whole 16-bit values, not lead and trail apart: 0xC67E stays in the page while
    // 0xC740 is left out.
    return c >= 0xC6A1 && c <= 0xC8FE;
}

void CheckDecodingWithPython(const CodePage& page)
{
    {
        std::vector<std::string> codes = DoubleByteCodes(page.set);
        std::string request;
        for (const std::string& c : codes)
            request += std::string(page.codec) + " " + Hex(c) + "\n";
        std::vector<std::string> expected = Python(request);
        // With fewer answers than codes, expected[i] would run past the end or belong to another
        // code.
        ASSERT_EQ(expected.size(), codes.size()) << page.codec;
        std::unique_ptr<CharSetCvt> dec(CharSetCvt::Create(page.set, 1));
        int mismatches = 0;
        for (size_t i = 0; i < codes.size(); ++i) {
            std::string want = expected[i];
            // An override replaces python's answer before the comparison, so a listed code must
            // give exactly the listed text.
            auto ex = kDecodeExceptions.find({page.set, Hex(codes[i])});
            if (ex != kDecodeExceptions.end())
                want = ex->second;
            if (page.set == CharSetApi::CP950 && ExcludedCp950(codes[i]))
                want = "-";
            std::string got = Outcome(*dec, codes[i]);
            if (got != want && ++mismatches <= 10)
                ADD_FAILURE() << page.codec << " " << Hex(codes[i]) << ": " << got << " want " << want;
        }
        EXPECT_EQ(mismatches, 0) << page.codec;
    }
}

void CheckEncodingWithPython(const CodePage& page)
{
    std::vector<uint32_t> chars = Characters();
    std::unique_ptr<CharSetCvt> dec(CharSetCvt::Create(page.set, 1));
    {
        std::vector<std::string> expected = Python(std::string(page.codec) + "\n");
        ASSERT_EQ(expected.size(), chars.size()) << page.codec;
        std::unique_ptr<CharSetCvt> enc(CharSetCvt::Create(1, page.set));
        int mismatches = 0;
        for (size_t i = 0; i < chars.size(); ++i) {
            std::string want = expected[i];
            auto ex = kEncodeExceptions.find({page.set, chars[i]});
            if (ex != kEncodeExceptions.end())
                want = ex->second;
            if (page.set == CharSetApi::CP950 && want != "-" && ExcludedCp950(FromHex(want)))
                want = "-";
            // A different code is forgiven only if both sides have one, ours decodes back to this
            // very character, and Preferred ranks it over python's. Without the decoding step a
            // code for some other character could pass by its number alone.
            std::string got = Outcome(*enc, EncodeUTF8(chars[i]));
            // Where two codes decode to one character, the encoding chooses.
            if (got != want && want != "-" && got != "-" && Outcome(*dec, FromHex(got)) == Hex(EncodeUTF8(chars[i])) &&
                Preferred(page.set, FromHex(got), FromHex(want)))
                want = got;
            if (got != want && ++mismatches <= 40)
                ADD_FAILURE() << page.codec << " U+" << std::hex << chars[i] << ": " << got << " want " << want;
        }
        EXPECT_EQ(mismatches, 0) << page.codec;
    }
}

// Every EUC-JP code whose bytes are all in 0xA1..0xFE (katakana 0xA1..0xDF),
// so that iconv -c, which drops a bad code, never swallows the line end.
std::vector<std::string> EucCodes()
{
    std::vector<std::string> codes;
    // 63 katakana codes, then a two-byte and a three-byte code for each of the 94 * 94 cells: 63 +
    // 2 * 8836 = 17735 codes.
    for (int k = 0xA1; k <= 0xDF; ++k)
        codes.push_back({'\x8E', static_cast<char>(k)});
    for (int row = 0xA1; row <= 0xFE; ++row)
        for (int cell = 0xA1; cell <= 0xFE; ++cell) {
            codes.push_back({static_cast<char>(row), static_cast<char>(cell)});
            codes.push_back({'\x8F', static_cast<char>(row), static_cast<char>(cell)});
        }
    return codes;
}

// Lines of iconv -c output, one per line of input.
std::vector<std::string> Iconv(const char* from, const char* to, const std::string& lines)
{
    testlib::ToolResult r = testlib::RunTool(std::string("iconv -c -f ") + from + " -t " + to, lines);
    // With -c iconv may still report an error status after dropping characters, so a positive
    // status is accepted here; the callers check the line count.
    EXPECT_GE(r.status, 0);
    return Lines(r.out);
}

TEST(CjkConverters, EucJpDecodingMatchesIconv)
{
    std::vector<std::string> codes = EucCodes();
    std::string request;
    for (const std::string& c : codes)
        request += c + "\n";
    std::vector<std::string> expected = Iconv("EUC-JP-MS", "UTF-8", request);
    ASSERT_EQ(expected.size(), codes.size());
    std::unique_ptr<CharSetCvt> dec(CharSetCvt::Create(CharSetApi::EUCJP, 1));
    std::unique_ptr<CharSetCvt> sjis(CharSetCvt::Create(CharSetApi::SHIFTJIS, 1));
    int mismatches = 0;
    for (size_t i = 0; i < codes.size(); ++i) {
        std::string want = expected[i].empty() ? "-" : Hex(expected[i]);
        unsigned code = Code(codes[i]);
        if (code == 0x8FA2B7) {
            want = "7E";  // JIS X 0212 keeps its tilde
        } else if (code >= 0xF9A1 && code <= 0xFCFE) {
            // Rows 0xF9..0xFC hold the NEC-selected IBM extensions of code
            // page 932 (0xED40..0xEEFC), not user-defined characters.
            unsigned j = code - 0x8080, row = j >> 8, cell = j & 0xFF;
            // Takes a JIS row and cell to Shift-JIS, two rows to a lead. For 0xF9A1 j is 0x7921,
            // and the odd row 0x79 gives lead 0x3D + 0xB0 = 0xED and trail 0x21 + 0x1F = 0x40. For
            // 0xFCEF the even row 0x7C gives lead 0xEE and trail 0x6F + 0x7E = 0xED.
            unsigned lead = (row + 1) / 2 + (row < 0x5F ? 0x70 : 0xB0);
            // In odd rows one more is added from cell 0x60 on, so that 0x5F gives 0x7E and 0x60
            // gives 0x80, skipping 0x7F.
            unsigned trail = row & 1 ? cell + (cell < 0x60 ? 0x1F : 0x20) : cell + 0x7E;
            // When this gives "-", the character is worked out from the cell's place, counted from
            // row 0xF5 in steps of 94. 0xFCEF becomes 0xEEED, which has no character, so it is
            // U+E000 + 7 * 94 + 78 = U+E2E0.
            want = Outcome(*sjis, {static_cast<char>(lead), static_cast<char>(trail)});
            // Cells that code page 932 leaves empty stay user-defined.
            if (want == "-")
                want = Hex(EncodeUTF8(0xE000 + ((code >> 8) - 0xF5) * 94 + (code & 0xFF) - 0xA1));
        }
        std::string got = Outcome(*dec, codes[i]);
        if (got != want && ++mismatches <= 40)
            ADD_FAILURE() << Hex(codes[i]) << ": " << got << " want " << want;
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(CjkConverters, EucJpEncodingMatchesIconv)
{
    std::vector<uint32_t> chars = Characters();
    std::string request;
    for (uint32_t c : chars)
        request += EncodeUTF8(c) + "\n";
    std::vector<std::string> expected = Iconv("UTF-8", "EUC-JP-MS", request);
    ASSERT_EQ(expected.size(), chars.size());
    std::unique_ptr<CharSetCvt> enc(CharSetCvt::Create(1, CharSetApi::EUCJP));
    std::unique_ptr<CharSetCvt> dec(enc->Reversed());
    int mismatches = 0;
    for (size_t i = 0; i < chars.size(); ++i) {
        std::string want = expected[i].empty() ? "-" : Hex(expected[i]);
        // The cases below run in order over iconv's answer. U+F8F0 must give the byte A0, and
        // U+F8F1 to U+F8F3 the bytes FD to FF. In U+E000 to U+E757 iconv's code stands only if our
        // decoder brings it back to the same character: U+E178 would fall on 0xF9A1, which holds a
        // kanji, so "-" is expected.
        uint32_t c = chars[i];
        if (c < 0xA0 || c == 0x2014)
            want = "-";  // iconv's C1 controls and its one-way em dash
        else if (c >= 0xF8F0 && c <= 0xF8F3)
            want = Hex(std::string(1, static_cast<char>(c == 0xF8F0 ? 0xA0 : 0xFD + (c - 0xF8F1))));
        else if (c >= 0xE000 && c <= 0xE757 && Outcome(*dec, FromHex(want)) != Hex(EncodeUTF8(c)))
            want = "-";  // a user-defined cell that a table character holds
        std::string got = Outcome(*enc, EncodeUTF8(chars[i]));
        if (got != want && ++mismatches <= 40)
            ADD_FAILURE() << "U+" << std::hex << chars[i] << ": " << got << " want " << want;
    }
    EXPECT_EQ(mismatches, 0);
}

// Encodes every character with iconv; each difference from ours must be
// one that `explain` accepts.
template <class Explain>
void CheckEncodingWithIconv(const CodePage& page, Explain explain)
{
    std::vector<uint32_t> chars = Characters();
    std::string request;
    for (uint32_t c : chars)
        request += EncodeUTF8(c) + "\n";
    std::vector<std::string> expected = Iconv("UTF-8", page.iconv, request);
    ASSERT_EQ(expected.size(), chars.size()) << page.iconv;
    std::unique_ptr<CharSetCvt> enc(CharSetCvt::Create(1, page.set));
    std::unique_ptr<CharSetCvt> dec(enc->Reversed());
    int mismatches = 0;
    for (size_t i = 0; i < chars.size(); ++i) {
        std::string want = expected[i].empty() ? "-" : Hex(expected[i]);
        std::string got = Outcome(*enc, EncodeUTF8(chars[i]));
        // explain gets the character, our answer, iconv's answer and the decoder, and runs only
        // when the answers differ. A difference it accepts is not counted.
        if (got != want && !explain(chars[i], got, want, *dec) && ++mismatches <= 40)
            ADD_FAILURE() << page.iconv << " U+" << std::hex << chars[i] << ": " << got << " want " << want;
    }
    EXPECT_EQ(mismatches, 0) << page.iconv;
}

TEST(CjkConverters, ChineseAndKoreanEncodingMatchesIconv)
{
    auto none = [](uint32_t, const std::string&, const std::string&, CharSetCvt&) { return false; };
    CheckEncodingWithIconv(kPages[0], none);
    CheckEncodingWithIconv(kPages[1], none);
    CheckEncodingWithIconv(kPages[2], [](uint32_t c, const std::string& got, const std::string& want, CharSetCvt& dec) {
        if (c == 0x80)
            return got == "-";  // iconv's C1 control
        // Having no code is right only where iconv's code lies in the range left out of the page.
        if (got == "-")
            return ExcludedCp950(FromHex(want));
        // Of two codes for one character the later one.
        return Outcome(dec, FromHex(got)) == Hex(EncodeUTF8(c)) && Code(FromHex(got)) > Code(FromHex(want));
    });
}

TEST(CjkConverters, ShiftJisEncodingMatchesIconv)
{
    CheckEncodingWithIconv(kPages[3], [](uint32_t c, const std::string& got, const std::string& want, CharSetCvt&) {
        if (c == 0x2014)
            return got == "-";  // iconv's one-way em dash
        // These four become single bytes, which is what two hex digits mean, while iconv has no
        // code for them.
        return c >= 0xF8F0 && c <= 0xF8F3 && want == "-" && got.size() == 2;
    });
}

TEST(CjkConverters, Cp936DecodingMatchesPython) { CheckDecodingWithPython(kPages[0]); }
TEST(CjkConverters, Cp949DecodingMatchesPython) { CheckDecodingWithPython(kPages[1]); }
TEST(CjkConverters, Cp950DecodingMatchesPython) { CheckDecodingWithPython(kPages[2]); }
TEST(CjkConverters, ShiftJisDecodingMatchesPython) { CheckDecodingWithPython(kPages[3]); }
TEST(CjkConverters, Cp936EncodingMatchesPython) { CheckEncodingWithPython(kPages[0]); }
TEST(CjkConverters, Cp949EncodingMatchesPython) { CheckEncodingWithPython(kPages[1]); }
TEST(CjkConverters, Cp950EncodingMatchesPython) { CheckEncodingWithPython(kPages[2]); }
TEST(CjkConverters, ShiftJisEncodingMatchesPython) { CheckEncodingWithPython(kPages[3]); }

TEST(CjkConverters, TablesAndTheirIndexes)
{
    const struct {
        const char* name;
        const CharSetPair* table;
        int count, expected;
        CharSetPair first, last;
    } tables[] = {
        {"cp936 decode", cjktables::Cp936ToUnicode(), cjktables::Cp936ToUnicodeCount(), 21792, {0x80, 0x20AC}, {0xFE4F, 0xFA29}},
        {"cp936 encode", cjktables::Cp936FromUnicode(), cjktables::Cp936FromUnicodeCount(), 21792, {0x00A4, 0xA1E8}, {0xFFE5, 0xA3A4}},
        {"cp949 decode", cjktables::Cp949ToUnicode(), cjktables::Cp949ToUnicodeCount(), 17048, {0x8141, 0xAC02}, {0xFDFE, 0x8A70}},
        {"cp949 encode", cjktables::Cp949FromUnicode(), cjktables::Cp949FromUnicodeCount(), 17048, {0x00A1, 0xA2AE}, {0xFFE6, 0xA3DC}},
        {"cp950 decode", cjktables::Cp950ToUnicode(), cjktables::Cp950ToUnicodeCount(), 13503, {0xA140, 0x3000}, {0xF9FE, 0x2593}},
        {"cp950 encode", cjktables::Cp950FromUnicode(), cjktables::Cp950FromUnicodeCount(), 13493, {0x00A7, 0xA1B1}, {0xFFE5, 0xA244}},
        {"sjis decode", cjktables::ShiftJisToUnicode(), cjktables::ShiftJisToUnicodeCount(), 7887, {0x20, 0x20}, {0xFC4B, 0x9ED1}},
        {"sjis encode", cjktables::ShiftJisFromUnicode(), cjktables::ShiftJisFromUnicodeCount(), 7497, {0x20, 0x20}, {0xFFE5, 0x818F}},
        {"eucjp decode", cjktables::EUCJPToUnicode(), cjktables::EUCJPToUnicodeCount(), 13671, {0x20, 0x20}, {0xFCFE, 0xFF02}},
        {"eucjp encode", cjktables::EUCJPFromUnicode(), cjktables::EUCJPFromUnicodeCount(), 13282, {0x20, 0x20}, {0xFFE5, 0xA1EF}},
    };
    // An encode table can be shorter than its decode table, 13493 against 13503 entries for cp950,
    // because its keys are characters and two codes may share one character.
    for (const auto& t : tables) {
        ASSERT_EQ(t.count, t.expected) << t.name;
        EXPECT_EQ(t.table[0].from, t.first.from) << t.name;
        EXPECT_EQ(t.table[0].to, t.first.to) << t.name;
        EXPECT_EQ(t.table[t.count - 1].from, t.last.from) << t.name;
        EXPECT_EQ(t.table[t.count - 1].to, t.last.to) << t.name;
        for (int i = 1; i < t.count; ++i)
            ASSERT_LT(t.table[i - 1].from, t.table[i].from) << t.name << " at " << i;
        // The converters look up through the index: every key, present or
        // not, must give what the search of the table gives.
        const CharSetIndex index(t.table, t.count, 0xFFFD);
        // key is wider than 16 bits so that the loop can end; a uint16_t would wrap from 0xFFFF to
        // 0 and go round again.
        for (unsigned key = 0; key <= 0xFFFF; ++key)
            ASSERT_EQ(index[static_cast<uint16_t>(key)],
                      CharSetCvt::TableLookup(static_cast<uint16_t>(key), t.table, t.count, 0xFFFD))
                << t.name << " key " << key;
    }
}

TEST(CjkConverters, Edges)
{
    // Set 1 is UTF-8, 4 Shift-JIS, 5 EUC-JP, and 27, 28 and 29 are code pages 949, 936 and 950.
    // Error 1 is NOMAPPING and 2 is PARTIAL. The user-defined characters U+E000 to U+E757 number
    // 1880: in Shift-JIS 10 leads of 188 trails, F040 to F9FC, and in EUC-JP 20 rows of 94, the
    // last ten behind 0x8F. So 8FF5A1 is U+E000 + 940 = U+E3AC.
    const struct {
        int from, to;
        const char* in;  // hex
        const char* out;  // hex; "1" or "2": that error state
    } cases[] = {
        {28, 1, "80", "E282AC"},
        {1, 28, "E282AC", "80"},
        {28, 1, "FF", "1"},
        {28, 1, "8140", "E4B882"},
        {28, 1, "81", "2"},
        {27, 1, "C9A1", "1"},  // 0xC9 is not a lead byte
        {27, 1, "8141", "EAB082"},
        {29, 1, "C6A1", "1"},
        {29, 1, "A3E1", "E282AC"},
        {1, 29, "E29590", "F9F9"},  // the later of two codes
        {1, 29, "E58D81", "A451"},
        {4, 1, "F040", "EE8080"},
        {4, 1, "F9FC", "EE9D97"},
        {1, 4, "EE8080", "F040"},
        {1, 4, "EE9D97", "F9FC"},
        {4, 1, "F07F", "1"},
        {4, 1, "8160", "EFBD9E"},
        {1, 4, "EFBD9E", "8160"},
        {1, 4, "E3809C", "8160"},
        {1, 4, "C2A5", "5C"},
        {1, 4, "E285B0", "FA40"},
        {4, 1, "EEEF", "E285B0"},
        {4, 1, "A0", "2"},
        {4, 1, "5C7E0A", "5C7E0A"},
        {1, 4, "F09F9880", "1"},
        {1, 4, "80", "1"},
        {5, 1, "8EB1", "EFBDB1"},
        {5, 1, "8FB0A1", "E4B882"},  // JIS X 0212 0x3021
        {5, 1, "F5A1", "EE8080"},
        {5, 1, "8FF5A1", "EE8EAC"},
        {5, 1, "8FFEFE", "EE9D97"},
        {1, 5, "EE8EAC", "8FF5A1"},
        {1, 5, "EE8080", "F5A1"},
        {1, 5, "EE85B8", "1"},  // its cell 0xF9A1 holds a kanji
        {1, 5, "EE8BA0", "FCEF"},
        {5, 1, "FCEF", "EE8BA0"},
        {1, 5, "EFBDB1", "8EB1"},
        {1, 5, "E4B882", "8FB0A1"},
        {1, 5, "C2A6", "8FA2C3"},
        {1, 5, "7F", "1"},
        {1, 5, "0A20", "0A20"},
        {5, 1, "A1C1", "EFBD9E"},
        {5, 1, "7F41", "1"},
        {5, 1, "8E41", "1"},     // only katakana follow 0x8E
        {5, 1, "8FA1", "2"},
        {5, 1, "8F2121", "1"},   // 7-bit bytes are no JIS X 0212 code
        {5, 1, "F521", "1"},
        {1, 5, "EFA3B0", "A0"},
        {1, 5, "EFA3B3", "FF"},
    };
    for (const auto& c : cases) {
        Result r = Convert(c.from, c.to, FromHex(c.in));
        std::string got = r.ok ? Hex(r.out) : std::to_string(r.error);
        EXPECT_EQ(got, c.out) << c.from << "->" << c.to << " " << c.in;
    }
}

TEST(CjkConverters, StopsOnTheFirstByteOfAFailingCode)
{
    const struct {
        int from, to;
        const char* in;
        int consumed, error;
    } cases[] = {
        {4, 1, "41\x82", 1, CharSetCvt::PARTIAL},
        {5, 1, "41\x8F\xA1", 1, CharSetCvt::PARTIAL},
        {28, 1, "41\xFF", 1, CharSetCvt::NOMAPPING},
        {1, 28, "41\xE4\xB8", 1, CharSetCvt::PARTIAL},
        {1, 28, "41\xEF\xBB\xBF", 1, CharSetCvt::NOMAPPING},
        {1, 27, "41\xF0\x9F\x98\x80", 1, CharSetCvt::NOMAPPING},
        {1, 5, "41\xE2\x82\xAC", 1, CharSetCvt::NOMAPPING},
    };
    for (const auto& c : cases) {
        std::string in = c.in;
        // The literals begin with the digits 4 and 1. This turns the first into the letter A and
        // removes the second, so the failing code starts at offset 1.
        in[0] = 'A', in.erase(1, 1);
        std::unique_ptr<CharSetCvt> cvt(CharSetCvt::Create(c.from, c.to));
        char out[16];
        const char* s = in.data();
        char* t = out;
        cvt->ConvertStep(s, in.data() + in.size(), t, out + sizeof out);
        // Even when later bytes of the code have been looked at, s must stay on its first byte, so
        // that a caller can go on from there with more input.
        EXPECT_EQ(s - in.data(), c.consumed) << c.from << "->" << c.to << " " << Hex(in);
        EXPECT_EQ(cvt->LastError(), c.error) << c.from << "->" << c.to << " " << Hex(in);
    }
}

TEST(CjkConverters, MarkAtStreamStartIsDropped)
{
    for (int set : {4, 5, 27, 28, 29}) {
        // The literal is split because the letter a right after \xBF would be read as part of the
        // hex escape.
        EXPECT_EQ(Convert(1, set, "\xEF\xBB\xBF" "a", true).out, "a") << set;
        Result later = Convert(1, set, "a\xEF\xBB\xBF", true);
        EXPECT_FALSE(later.ok) << set;
        EXPECT_EQ(later.error, CharSetCvt::NOMAPPING) << set;
    }
}

TEST(CjkConverters, RoomAndCounts)
{
    // A two-byte code wants three bytes of room; EUC-JP's JIS X 0212 four.
    const struct {
        // In the first row a takes one byte and two remain, where three are wanted. With room 4
        // both characters fit and 3 bytes are written. In EUC-JP the katakana code 8EB1 gets by
        // with 3, but 8FB0A1 needs 4.
        int to;
        const char* in;
        int room, consumed, written;
    } cases[] = {
        {28, "a\xE4\xB8\x82", 3, 1, 1},
        {28, "a\xE4\xB8\x82", 4, 4, 3},
        {5, "\xE4\xB8\x82", 3, 0, 0},
        {5, "\xE4\xB8\x82", 4, 3, 3},
        {5, "\xEF\xBD\xB1", 3, 3, 2},
    };
    for (const auto& c : cases) {
        std::unique_ptr<CharSetCvt> enc(CharSetCvt::Create(1, c.to));
        std::string in = c.in;
        char out[8];
        const char* s = in.data();
        char* t = out;
        enc->ConvertStep(s, in.data() + in.size(), t, out + c.room);
        EXPECT_EQ(s - in.data(), c.consumed) << c.to << " " << Hex(in) << " room " << c.room;
        EXPECT_EQ(t - out, c.written) << c.to << " " << Hex(in) << " room " << c.room;
        // Unread input sets PARTIAL even if the input is whole and only the output ran out, so the
        // error alone does not tell the two apart.
        EXPECT_EQ(enc->LastError(), c.consumed < static_cast<int>(in.size()) ? CharSetCvt::PARTIAL : 0);
    }
    // A character whose UTF-8 does not fit stops the decoder.
    std::unique_ptr<CharSetCvt> dec(CharSetCvt::Create(CharSetApi::SHIFTJIS, 1));
    std::string in = "a\n\x88\x9F\x88\x9F";
    char out[8];
    const char* s = in.data();
    char* t = out;
    dec->ConvertStep(s, in.data() + in.size(), t, out + 7);
    EXPECT_EQ(s - in.data(), 4);
    EXPECT_EQ(dec->LastError(), CharSetCvt::PARTIAL);
    EXPECT_EQ(dec->LineCount(), 2);
    EXPECT_EQ(dec->CharCount(), 1);
}

TEST(CjkConverters, LossyStepsOverWholeCharacters)
{
    // The source text's stepper decides how much one question mark replaces, so bytes after a
    // failing lead can survive: 0xF0 is stepped over alone and 7F is kept, while 8FA1A1 goes as a
    // whole.
    const struct {
        int from, to;
        const char* in;
        const char* out;
    } cases[] = {
        {28, 1, "a\xFF\x81\x40" "b", "a?\xE4\xB8\x82" "b"},
        {27, 1, "\xC9" "a", "?a"},
        {29, 1, "\xC6\xA1" "a", "?a"},
        {4, 1, "\xF0\x7F" "a", "?\x7F" "a"},    // the stepper takes 0xF0 alone
        {5, 1, "\x8F\xA1\xA1" "a", "?a"},        // a JIS X 0212 code without a character
        {1, 29, "a\xF0\x9F\x98\x80" "b", "a?b"},
        {1, 5, "\x7F\xE4\xB8\x82", "?\x8F\xB0\xA1"},
    };
    for (const auto& c : cases) {
        std::unique_ptr<CharSetCvt> cvt(CharSetCvt::Create(c.from, c.to));
        int len = -1;
        std::string in = c.in;
        // Unlike the result of ConvertToNew, this buffer is not freed here; it is copied while the
        // converter is still alive.
        char* p = cvt->ConvertToOwnLossy(in.data(), static_cast<int>(in.size()), &len);
        ASSERT_NE(p, nullptr) << Hex(in);
        EXPECT_EQ(Hex(std::string(p, len)), Hex(c.out)) << c.from << "->" << c.to << " " << Hex(in);
    }
}

TEST(CjkConverters, DuplicateReversedAndSteppers)
{
    for (int set : {4, 5, 27, 28, 29}) {
        std::unique_ptr<CharSetCvt> dec(CharSetCvt::Create(set, 1));
        std::unique_ptr<CharSetCvt> enc(dec->Reversed());
        std::unique_ptr<CharSetCvt> dup(dec->Duplicate());
        std::unique_ptr<CharSetCvt> back(enc->Reversed());
        EXPECT_EQ(typeid(*enc), typeid(*std::unique_ptr<CharSetCvt>(CharSetCvt::Create(1, set))));
        EXPECT_EQ(typeid(*dup), typeid(*dec));
        EXPECT_EQ(typeid(*back), typeid(*dec));
        EXPECT_EQ(typeid(*std::unique_ptr<CharSetCvt>(enc->Duplicate())), typeid(*enc));
        // Decoders step like the character set's own stepper.
        const char text[] = "\x81\x5C\x5C";
        std::unique_ptr<CharStep> mine(dec->NewCharStep(text));
        std::unique_ptr<CharStep> set_(CharStep::Create(text, set));
        EXPECT_EQ(typeid(*mine), typeid(*set_)) << set;
        // An encoder reads UTF-8, whatever the set on the other side, so it steps by UTF-8.
        std::unique_ptr<CharStep> utf8(enc->NewCharStep(text));
        EXPECT_EQ(typeid(*utf8), typeid(CharStepUTF8)) << set;
    }
}


TEST(CjkConverters, DebugForms)
{
    testlib::TraceCapture sink;
    std::unique_ptr<CharSetCvt> cp(CharSetCvt::Create(28, 1)), toCp(CharSetCvt::Create(1, 28));
    std::unique_ptr<CharSetCvt> euc(CharSetCvt::Create(5, 1)), toEuc(CharSetCvt::Create(1, 5));
    cp->PrintMapping(0x8140, 0x4E02);
    // The third value is printed as a code of the source side, and 0xFFFE as unknown.
    cp->PrintMap(0x8140, 0x4E02, 0xFFFE);
    cp->PrintMap(0x8140, 0x4E02, 0x8140);
    toCp->PrintMapping(0x4E02, 0x8140);
    toCp->PrintMap(0x4E02, 0x8140, 0xFFFE);
    toCp->PrintMap(0x4E02, 0x8140, 0x4E02);
    // EUC-JP codes are passed in a short form and printed as full bytes: 0xB1 as 8eb1, 0x3021 as
    // 8fb0a1, which is 0x3021 + 0x8080 behind 8f, and 0xA1C1 unchanged. Shorter ones are padded to
    // six columns.
    euc->PrintMapping(0xB1, 0xFF71);
    euc->PrintMap(0x3021, 0x4E02, 0xFFFE);
    euc->PrintMap(0xA1C1, 0xFF5E, 0x3021);
    toEuc->PrintMapping(0x4E02, 0x3021);
    toEuc->PrintMap(0xFF71, 0xB1, 0xFFFE);
    toEuc->PrintMap(0xFF5E, 0xA1C1, 0xFF5E);
    EXPECT_EQ(sink.lines,
              "8140 -> U+4e02\n"
              "8140 -> U+4e02 -> unknown\n"
              "8140 -> U+4e02 -> 8140\n"
              "U+4e02 -> 8140\n"
              "U+4e02 -> 8140 -> unknown\n"
              "U+4e02 -> 8140 -> U+4e02\n"
              "  8eb1 -> U+ff71\n"
              "8fb0a1 -> U+4e02 -> unknown\n"
              "  a1c1 -> U+ff5e -> 8fb0a1\n"
              "U+4e02 -> 8fb0a1\n"
              "U+ff71 ->   8eb1 -> unknown\n"
              "U+ff5e ->   a1c1 -> U+ff5e\n");
}

TEST(CjkConverters, LongTextRoundTrips)
{
    // Every character of each code page, twice over, through the whole-buffer
    // conversions and back.
    for (int set : {4, 5, 27, 28, 29}) {
        std::unique_ptr<CharSetCvt> enc(CharSetCvt::Create(1, set));
        std::string text;
        // Characters without a code are left out, as one of them would make the whole conversion
        // fail. A newline follows each kept character that is a multiple of 64, which gives the
        // text many lines.
        for (uint32_t v : Characters())
            // (U+F8F0..U+F8F3 become single bytes that the decoder reads as
            // lead bytes.)
            if (Outcome(*enc, EncodeUTF8(v)) != "-" && (v < 0xF8F0 || v > 0xF8F3))
                text += EncodeUTF8(v) + (v % 64 ? "" : "\n");
        text += text;
        Result there = ToNew(*enc, text);
        ASSERT_TRUE(there.ok) << set;
        std::unique_ptr<CharSetCvt> dec(enc->Reversed());
        int len = 0;
        // Decoding may not bring back the original characters, so the check is on the bytes of a
        // second encoding. In Shift-JIS U+00A5 becomes 5C, comes back as U+005C and encodes to 5C
        // again.
        char* back = dec->ConvertToOwn(there.out.data(), static_cast<int>(there.out.size()), &len);
        ASSERT_NE(back, nullptr) << set;
        // Several characters share a code; those come back as its character,
        // which encodes to the same code.
        Result twice = ToNew(*enc, std::string(back, len));
        ASSERT_TRUE(twice.ok) << set;
        if (twice.out != there.out) {
            size_t at = 0;
            while (at < twice.out.size() && twice.out[at] == there.out[at])
                ++at;
            ADD_FAILURE() << set << " differs at " << at << ": " << Hex(there.out.substr(at, 8)) << " vs "
                          << Hex(twice.out.substr(at, 8));
        }
    }
}

}  // namespace
