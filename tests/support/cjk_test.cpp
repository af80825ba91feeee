#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/charsetcvtcjk.h"
#include "support/charstep.h"
#include "support/debug.h"
#include "testlib/testlib.h"
#include "tests/support/charsettestutil.h"

using namespace charsettest;

namespace {

struct CodePage {
    int set;
    const char* codec;  // python3's name; null where python3 has none
    const char* iconv;  // glibc's name
};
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
    cvt.ClearError();
    cvt.ConvertStep(s, in.data() + in.size(), t, buf + sizeof buf);
    if (s != in.data() + in.size() || cvt.LastError())
        return "-";
    return Hex(std::string(buf, t - buf));
}

// Every single byte that is not a lead byte, and every lead byte with every
// trail from 0x40 to 0xFE.
std::vector<std::string> DoubleByteCodes(int set)
{
    std::unique_ptr<CharSetCvt> probe(CharSetCvt::Create(set, 1));
    std::vector<std::string> codes;
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        bool isLead;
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
        ASSERT_EQ(expected.size(), codes.size()) << page.codec;
        std::unique_ptr<CharSetCvt> dec(CharSetCvt::Create(page.set, 1));
        int mismatches = 0;
        for (size_t i = 0; i < codes.size(); ++i) {
            std::string want = expected[i];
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

TEST(CjkConverters, Cp936DecodingMatchesPython) { CheckDecodingWithPython(kPages[0]); }
TEST(CjkConverters, Cp949DecodingMatchesPython) { CheckDecodingWithPython(kPages[1]); }
TEST(CjkConverters, Cp950DecodingMatchesPython) { CheckDecodingWithPython(kPages[2]); }
TEST(CjkConverters, ShiftJisDecodingMatchesPython) { CheckDecodingWithPython(kPages[3]); }
TEST(CjkConverters, Cp936EncodingMatchesPython) { CheckEncodingWithPython(kPages[0]); }
TEST(CjkConverters, Cp949EncodingMatchesPython) { CheckEncodingWithPython(kPages[1]); }
TEST(CjkConverters, Cp950EncodingMatchesPython) { CheckEncodingWithPython(kPages[2]); }
TEST(CjkConverters, ShiftJisEncodingMatchesPython) { CheckEncodingWithPython(kPages[3]); }

}  // namespace
