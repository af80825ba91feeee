#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <random>
#include <string>

#include "support/charset/charsetcvtutf.h"
#include "testlib/testlib.h"
#include "support/charset/charsettestutil.h"

using namespace charsettest;

namespace {

// Mixed text: ASCII words and newlines, Latin, Greek, CJK and astral
// characters, without the noncharacters the decoders refuse.
std::string MixedText(unsigned seed, int chars)
{
    std::mt19937 rng(seed);
    std::string s;
    for (int i = 0; i < chars; ++i) {
        uint32_t v;
        switch (rng() % 6) {
        case 0: v = 0x20 + rng() % 0x5F; break;
        case 1: v = rng() % 8 == 0 ? '\n' : 'a' + rng() % 26; break;
        case 2: v = 0xA0 + rng() % 0x700; break;
        case 3: v = 0x800 + rng() % (0xD800 - 0x800); break;
        case 4: v = 0xE000 + rng() % (0xFDD0 - 0xE000); break;
        default: v = 0x10000 + rng() % 0x100000; break;
        }
        s += EncodeUTF8(v);
    }
    return s;
}

std::string Iconv(const char* from, const char* to, const std::string& in)
{
    testlib::ToolResult r = testlib::RunTool(std::string("iconv -f ") + from + " -t " + to, in);
    EXPECT_EQ(r.status, 0) << from << " -> " << to;
    return r.out;
}

// Feeds the text through ConvertStep in random pieces with random room,
// as a stream reader or writer would.
std::string Stream(CharSetCvt& cvt, const std::string& in, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string out;
    const char* s = in.data();
    const char* end = in.data() + in.size();
    char buf[64];
    size_t have = 0;  // source bytes released to the converter so far
    int stalls = 0;
    while (s < end && stalls < 1000) {
        have = std::min<size_t>(in.size(), std::max<size_t>(have, s - in.data()) + rng() % 9);
        const char* se = in.data() + have;
        char* t = buf;
        char* te = buf + 1 + rng() % sizeof buf;
        const char* before = s;
        cvt.ClearError();
        cvt.ConvertStep(s, se, t, te);
        out.append(buf, t - buf);
        EXPECT_NE(cvt.LastError(), CharSetCvt::NOMAPPING) << "at " << (before - in.data());
        if (cvt.LastError() == CharSetCvt::NOMAPPING)
            break;
        stalls = s == before ? stalls + 1 : 0;
    }
    EXPECT_EQ(s, end);
    return out;
}

struct UnicodeForm {
    int set;
    const char* iconvName;
};
constexpr UnicodeForm kForms[] = {
    {CharSetApi::UTF16LE, "UTF-16LE"},
    {CharSetApi::UTF16BE, "UTF-16BE"},
    {CharSetApi::UTF32LE, "UTF-32LE"},
    {CharSetApi::UTF32BE, "UTF-32BE"},
};

TEST(CharSetCvtUTF, WholeBuffersMatchIconv)
{
    std::string text = MixedText(1, 4000);
    for (const UnicodeForm& f : kForms) {
        std::string expect = Iconv("UTF-8", f.iconvName, text);
        Result enc = Convert(1, f.set, text);
        ASSERT_TRUE(enc.ok) << f.iconvName;
        EXPECT_TRUE(enc.out == expect) << f.iconvName;
        Result dec = Convert(f.set, 1, expect);
        ASSERT_TRUE(dec.ok) << f.iconvName;
        EXPECT_TRUE(dec.out == text) << f.iconvName;
    }
}

TEST(CharSetCvtUTF, StreamedPiecesMatchIconv)
{
    std::string text = MixedText(2, 600);
    for (const UnicodeForm& f : kForms) {
        std::string expect = Iconv("UTF-8", f.iconvName, text);
        std::unique_ptr<CharSetCvt> enc(CharSetCvt::Create(1, f.set)), dec(CharSetCvt::Create(f.set, 1));
        EXPECT_TRUE(Stream(*enc, text, 3) == expect) << f.iconvName;
        EXPECT_TRUE(Stream(*dec, expect, 4) == text) << f.iconvName;
    }
    CharSetCvtUTF8UTF8 read(-1, CharSetCvtUTF8UTF8::VALIDATE);
    EXPECT_TRUE(Stream(read, text, 5) == text);
}

TEST(CharSetCvtUTF, CountsLinesAndCharacters)
{
    std::string text = "ab\n\xE4\xB8\xAD\xF0\x9F\x98\x80\ncd\xC3\xA9";
    for (int set : {13, 14, 20, 21}) {
        std::unique_ptr<CharSetCvt> enc(CharSetCvt::Create(1, set));
        Result r = ToNew(*enc, text);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(enc->LineCount(), 3) << set;
        EXPECT_EQ(enc->CharCount(), 3) << set;
        std::unique_ptr<CharSetCvt> dec(CharSetCvt::Create(set, 1));
        ASSERT_TRUE(ToNew(*dec, r.out).ok);
        EXPECT_EQ(dec->LineCount(), 3) << set;
        EXPECT_EQ(dec->CharCount(), 3) << set;
    }
    // Long ASCII runs take the word-at-a-time path.
    std::string ascii;
    for (int i = 0; i < 100; ++i)
        ascii += i % 7 == 0 ? '\n' : 'x';
    std::unique_ptr<CharSetCvt> enc(CharSetCvt::Create(1, 13));
    Result r = ToNew(*enc, ascii);
    std::unique_ptr<CharSetCvt> dec(CharSetCvt::Create(13, 1));
    ASSERT_TRUE(ToNew(*dec, r.out).ok);
    for (CharSetCvt* c : {enc.get(), dec.get()}) {
        EXPECT_EQ(c->LineCount(), 1 + 15);
        EXPECT_EQ(c->CharCount(), 99 - 98);
    }
    CharSetCvtUTF8UTF8 read(-1, CharSetCvtUTF8UTF8::VALIDATE);
    ToNew(read, ascii);
    EXPECT_EQ(read.LineCount(), 16);
    EXPECT_EQ(read.CharCount(), 0);
}

struct StepResult {
    std::ptrdiff_t consumed;
    std::string out;
    int error;
};

StepResult Step(CharSetCvt& cvt, const std::string& in, int room = 64)
{
    char buf[64];
    const char* s = in.data();
    char* t = buf;
    cvt.ConvertStep(s, in.data() + in.size(), t, buf + room);
    return {s - in.data(), Hex(std::string(buf, t - buf)), cvt.LastError()};
}

TEST(CharSetCvtUTF, EncoderEdges)
{
    CharSetCvtUTF816 bom(1, 1);
    bom.RestartBOM();
    EXPECT_EQ(Step(bom, FromHex("41F09F9880")).out, "FFFE41003DD800DE");
    // A leading U+FEFF in the source is dropped after RestartBOM only.
    CharSetCvtUTF816 le(1, 0);
    le.RestartBOM();
    EXPECT_EQ(Step(le, "\xEF\xBB\xBF" "A\xEF\xBB\xBF").out, "4100FFFE");
    // Room: a surrogate pair needs four bytes, one byte of room is partial.
    CharSetCvtUTF816 room(1, 0);
    StepResult r = Step(room, "A\xF0\x9F\x98\x80", 5);
    EXPECT_EQ(r.consumed, 1);
    EXPECT_EQ(r.error, CharSetCvt::PARTIAL);
    CharSetCvtUTF816 odd(1, 0);
    r = Step(odd, "AB", 3);
    EXPECT_EQ(r.out, "4100");
    EXPECT_EQ(r.error, CharSetCvt::PARTIAL);
    CharSetCvtUTF832 u32(0, 0);
    r = Step(u32, "AB", 6);
    EXPECT_EQ(r.out, "00000041");
    EXPECT_EQ(r.error, CharSetCvt::PARTIAL);
    CharSetCvtUTF832 full(0, 0);
    r = Step(full, "AB", 4);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.consumed, 1);
}

// What the converters of both widths share: the mark where one is due (and
// nothing without room for it and a character), the lossy substitute, a
// duplicate that converts alike, and a reverse that reads the mark back.
TEST(CharSetCvtUTF, BothWidthsShareMarksSubstitutesAndPairs)
{
    struct Case {
        int width;
        int order;
        const char* marked;
        const char* substituted;
    } cases[] = {
        {2, 1, "FFFE4100", "41003F004200"},
        {2, 0, "FEFF0041", "0041003F0042"},
        {4, 1, "FFFE000041000000", "410000003F00000042000000"},
        {4, 0, "0000FEFF00000041", "000000410000003F00000042"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.width << " order " << c.order);
        auto make = [&c](int mark) -> std::unique_ptr<CharSetCvt> {
            CharSetCvt* cvt = c.width == 2 ? static_cast<CharSetCvt*>(new CharSetCvtUTF816(c.order, mark))
                                           : new CharSetCvtUTF832(c.order, mark);
            cvt->RestartBOM();
            return std::unique_ptr<CharSetCvt>(cvt);
        };
        std::unique_ptr<CharSetCvt> marked = make(1);
        EXPECT_EQ(Step(*marked, "A").out, c.marked);
        StepResult tight = Step(*make(1), "A", c.width);
        EXPECT_EQ(tight.out, "");
        EXPECT_EQ(tight.consumed, 0);
        EXPECT_EQ(tight.error, CharSetCvt::PARTIAL);

        std::unique_ptr<CharSetCvt> again(make(1)->Duplicate());
        again->RestartBOM();
        EXPECT_EQ(Step(*again, "A").out, c.marked);
        std::unique_ptr<CharSetCvt> back(marked->Reversed());
        back->RestartBOM();
        EXPECT_EQ(Step(*back, FromHex(c.marked)).out, "41");

        int length = 0;
        std::unique_ptr<CharSetCvt> lossy = make(0);
        const char* out = lossy->ConvertToOwnLossy("A\x80" "B", 3, &length);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(Hex(std::string(out, length)), c.substituted);
    }
}

// Malformed UTF-8 never reaches the output: no overlong forms (C0 AE C0 AF
// must not become "../"), no surrogates, nothing past U+10FFFF, continuation
// bytes 80..BF only.
TEST(CharSetCvtUTF, DecoderRefusesMalformedUTF8)
{
    const char* bad[] = {"\xC0\xAE\xC0\xAF", "\xC1\xBF", "\xE0\x80\xAE", "\xF0\x80\x80\xAE", "\xED\xA0\x80",
                         "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xC2\x2F", "\xC3\xC3", "\xE2\x82\x2F",
                         "\x80", "\xBF", "\xF8\x88\x80\x80\x80", "\xFF"};
    // After a long CJK run too, where the Unicode forms take runs of
    // characters in bulk.
    std::string cjk;
    for (int i = 0; i < 13; ++i)
        cjk += "\xE4\xB8\xAD";
    for (int set : {2, 6, 13, 14, 20, 21, 37}) {
        const bool unicode = set >= CharSetApi::UTF16LE && set <= CharSetApi::UTF32BE;
        for (const char* b : bad) {
            for (const std::string& before : {std::string("ok"), unicode ? cjk : std::string("ok")}) {
                std::unique_ptr<CharSetCvt> c(CharSetCvt::Create(1, set));
                std::string in = before + b + (unicode ? cjk : "");
                StepResult r = Step(*c, in);
                EXPECT_EQ(r.consumed, static_cast<int>(before.size())) << set << " " << Hex(b);
                EXPECT_EQ(r.error, CharSetCvt::NOMAPPING) << set << " " << Hex(b);
            }
        }
    }
    // A cut-short sequence is partial when its bytes so far are good,
    // invalid when they are not.
    CharSetCvtUTF816 c(1, 0);
    EXPECT_EQ(Step(c, "\xF0\x9F\x98").error, CharSetCvt::PARTIAL);
    CharSetCvtUTF816 d(1, 0);
    EXPECT_EQ(Step(d, "\xE0\x80").error, CharSetCvt::NOMAPPING);
}

TEST(CharSetCvtUTF, DecoderEdges)
{
    CharSetCvtUTF168 be(0, 0);
    be.RestartBOM();
    EXPECT_EQ(Step(be, FromHex("FFFE4100")).out, "41");  // the swapped mark flips the order
    CharSetCvtUTF168 le(1, 0);
    StepResult r = Step(le, FromHex("3DD84100"));
    EXPECT_EQ(r.error, CharSetCvt::NOMAPPING);
    EXPECT_EQ(r.consumed, 0);
    // Alone, and after a CJK run long enough to be taken in bulk.
    std::string cjk;
    for (int i = 0; i < 12; ++i)
        cjk += "2D4E";
    // After two- and three-byte units mixed too, which the bulk path
    // writes with overlapping stores.
    std::string mixed;
    for (int i = 0; i < 5; ++i)
        mixed += i % 2 ? "E900" : "2D4E";
    for (const std::string& before : {std::string("4100"), cjk, mixed, "4100" + mixed}) {
        for (const char* nonchar : {"EFFD", "D0FD", "00DC", "00D8"}) {
            CharSetCvtUTF168 c(1, 0);
            r = Step(c, FromHex(before + nonchar + cjk));
            EXPECT_EQ(r.error, CharSetCvt::NOMAPPING) << nonchar;
            EXPECT_EQ(r.consumed, static_cast<std::ptrdiff_t>(before.size() / 2)) << nonchar;
        }
    }
    CharSetCvtUTF168 ok(1, 0);
    EXPECT_EQ(Step(ok, FromHex("F0FD")).out, "EFB7B0");
    // A high surrogate at the end, and an odd byte, are partial.
    CharSetCvtUTF168 cut(1, 0);
    r = Step(cut, FromHex("41003DD8"));
    EXPECT_EQ(r.error, CharSetCvt::PARTIAL);
    EXPECT_EQ(r.consumed, 2);
    CharSetCvtUTF168 oddByte(1, 0);
    r = Step(oddByte, FromHex("410042"));
    EXPECT_EQ(r.error, CharSetCvt::PARTIAL);
    EXPECT_EQ(r.out, "41");
    // A character that does not fit leaves the cursor on its first unit.
    CharSetCvtUTF168 tight(1, 0);
    r = Step(tight, FromHex("41003DD800DE"), 4);
    EXPECT_EQ(r.error, CharSetCvt::PARTIAL);
    EXPECT_EQ(r.consumed, 2);
    // Room for exactly the characters given is enough.
    CharSetCvtUTF168 exact(1, 0);
    r = Step(exact, FromHex("2D4EE9002D4E"), 8);
    EXPECT_EQ(r.out, "E4B8ADC3A9E4B8AD");
    EXPECT_EQ(r.consumed, 6);

    CharSetCvtUTF328 u32(1, 0);
    r = Step(u32, FromHex("4100000000D80000"));
    EXPECT_EQ(r.error, CharSetCvt::NOMAPPING);
    EXPECT_EQ(r.consumed, 4);
    for (const char* big : {"00001100", "FFFFFFFF"}) {
        CharSetCvtUTF328 c(1, 0);
        r = Step(c, FromHex(big));
        EXPECT_EQ(r.error, CharSetCvt::NOMAPPING) << big;
        EXPECT_EQ(r.consumed, 0);
    }
    CharSetCvtUTF328 swapped(1, 0);
    swapped.RestartBOM();
    EXPECT_EQ(Step(swapped, FromHex("0000FEFF0010FFFF")).out, "F48FBFBF");
    CharSetCvtUTF328 tail(1, 0);
    r = Step(tail, FromHex("41000000420000"));
    EXPECT_EQ(r.error, CharSetCvt::PARTIAL);
    EXPECT_EQ(r.out, "41");
}

// Runs of CJK characters of every length up to 20, each followed by one of
// the units that end a run taken in bulk, so that each kind falls at every
// place in an eight-unit block.
std::string CjkRunsText()
{
    const uint32_t enders[] = {'A', '\n', 0xE9, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFDCF, 0xFDF0, 0xFFFF, 0x1F600};
    std::mt19937 rng(9);
    std::string s;
    for (int len = 0; len <= 20; ++len) {
        for (uint32_t ender : enders) {
            for (int i = 0; i < len; ++i)
                s += EncodeUTF8(0x4E00 + rng() % 0x5000);
            s += EncodeUTF8(ender);
        }
    }
    return s;
}

TEST(CharSetCvtUTF, CjkRunsConvertLikeIconv)
{
    const std::string text = CjkRunsText();
    for (const UnicodeForm& f : {kForms[0], kForms[1]}) {
        const std::string utf16 = Iconv("UTF-8", f.iconvName, text);
        Result whole = Convert(f.set, 1, utf16);
        ASSERT_TRUE(whole.ok) << f.iconvName;
        EXPECT_TRUE(whole.out == text) << f.iconvName;
        std::unique_ptr<CharSetCvt> dec(CharSetCvt::Create(f.set, 1));
        EXPECT_TRUE(Stream(*dec, utf16, 6) == text) << f.iconvName;
        Result enc = Convert(1, f.set, text);
        ASSERT_TRUE(enc.ok) << f.iconvName;
        EXPECT_TRUE(enc.out == utf16) << f.iconvName;
        std::unique_ptr<CharSetCvt> streamed(CharSetCvt::Create(1, f.set));
        EXPECT_TRUE(Stream(*streamed, text, 7) == utf16) << f.iconvName;
    }
}

// Text in runs that the encoder takes in bulk: ASCII (with newlines), CJK,
// two-byte letters, and runs that mix them every character or two; now and
// then an astral character.
std::string RunsText(std::mt19937& rng, int runs)
{
    std::string s;
    for (int r = 0; r < runs; ++r) {
        const unsigned kind = rng() % 5;
        const int len = 1 + static_cast<int>(rng() % 40);
        for (int i = 0; i < len; ++i) {
            const unsigned pick = kind == 4 ? rng() % 3 : kind;
            uint32_t v = pick == 0 ? (rng() % 10 == 0 ? '\n' : 0x20 + rng() % 0x5F)
                         : pick == 1 ? 0x4E00 + rng() % 0x5000
                         : pick == 2 ? 0x80 + rng() % 0x780
                                     : 0x800 + rng() % 0x100;
            s += EncodeUTF8(v);
        }
        if (rng() % 8 == 0)
            s += EncodeUTF8(0x10000 + rng() % 0x100000);
    }
    return s;
}

// The encoders' line and character counts, from the text itself: a line
// per newline, and the characters (bytes that are not trail bytes) after
// the last one.
void ExpectCounts(const CharSetCvt& cvt, const std::string& text)
{
    int lines = 1, chars = 0;
    for (unsigned char c : text) {
        if (c == '\n') {
            ++lines;
            chars = 0;
        } else if ((c & 0xC0) != 0x80) {
            ++chars;
        }
    }
    EXPECT_EQ(cvt.LineCount(), lines);
    EXPECT_EQ(cvt.CharCount(), chars);
}

TEST(CharSetCvtUTF, RunsMatchIconvBothWays)
{
    std::mt19937 rng(21);
    for (int n = 0; n < 4; ++n) {
        const std::string text = RunsText(rng, 300);
        for (const UnicodeForm& f : {kForms[0], kForms[1]}) {
            const std::string expect = Iconv("UTF-8", f.iconvName, text);
            std::unique_ptr<CharSetCvt> enc(CharSetCvt::Create(1, f.set));
            Result r = ToNew(*enc, text);
            ASSERT_TRUE(r.ok) << f.iconvName;
            EXPECT_TRUE(r.out == expect) << f.iconvName << " text " << n;
            ExpectCounts(*enc, text);
            std::unique_ptr<CharSetCvt> streamed(CharSetCvt::Create(1, f.set));
            EXPECT_TRUE(Stream(*streamed, text, 8 + n) == expect) << f.iconvName << " text " << n;
            ExpectCounts(*streamed, text);
            // And back: the decoder takes the same runs in bulk.
            std::unique_ptr<CharSetCvt> dec(CharSetCvt::Create(f.set, 1));
            Result back = ToNew(*dec, expect);
            ASSERT_TRUE(back.ok) << f.iconvName;
            EXPECT_TRUE(back.out == text) << f.iconvName << " text " << n;
            ExpectCounts(*dec, text);
            std::unique_ptr<CharSetCvt> decStreamed(CharSetCvt::Create(f.set, 1));
            EXPECT_TRUE(Stream(*decStreamed, expect, 10 + 2 * n) == text) << f.iconvName << " text " << n;
            ExpectCounts(*decStreamed, text);
        }
    }
}

// iconv's UTF-16LE of the longest valid start of `in`, with one byte more
// (an odd length) when iconv found the input cut short inside a character.
std::string IconvPrefix(const std::string& in)
{
    return testlib::RunTool("{ iconv -f UTF-8 -t UTF-16LE 2>&1 1>&3 | grep -q incomplete && printf P >&3; } 3>&1", in)
        .out;
}

// One malformed sequence put into bulk-sized text at every kind of place
// (inside ASCII, CJK or mixed runs, at a block's edge): the encoder stops
// exactly where iconv does, with the same output before it, and tells a
// cut-short end (partial) from a bad sequence.
TEST(CharSetCvtUTF, EncoderStopsWhereIconvStops)
{
    const char* faults[] = {"\x80",         "\xBF",         "\xC0\xAF",     "\xC1\xBF",         "\xE0\x80\xAF",
                            "\xE0\x9F\xBF", "\xED\xA0\x80", "\xED\xBF\xBF", "\xF0\x80\x80\x80", "\xF4\x90\x80\x80",
                            "\xF5\x80\x80\x80", "\xFF",         "\xE4\xB8",     "\xE4",             "\xC3",
                            "\xE4\x41\x80"};
    std::mt19937 rng(22);
    for (const char* fault : faults) {
        for (int n = 0; n < 6; ++n) {
            std::string text = RunsText(rng, 6);
            // At a character's start, or cutting the text short.
            size_t at = rng() % (text.size() + 1);
            while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
                ++at;
            const bool cut = n == 5;
            const std::string in = text.substr(0, at) + fault + (cut ? "" : text.substr(at));
            std::string expect = IconvPrefix(in);
            const bool partial = expect.size() % 2 == 1;
            if (partial)
                expect.pop_back();
            CharSetCvtUTF816 enc(1, 0);
            std::string out(in.size() * 2 + 64, '\0');
            const char* s = in.data();
            char* t = out.data();
            enc.ConvertStep(s, in.data() + in.size(), t, out.data() + out.size());
            out.resize(t - out.data());
            const std::string where = Hex(fault) + " at " + std::to_string(at) + " of " + std::to_string(text.size());
            EXPECT_TRUE(out == expect) << where;
            EXPECT_EQ(s - in.data(), static_cast<std::ptrdiff_t>(at)) << where;
            EXPECT_EQ(enc.LastError(), partial ? CharSetCvt::PARTIAL : CharSetCvt::NOMAPPING) << where;
        }
    }
}

// A refused unit inside a CJK run stops the decoder on it, whatever its
// place in a block, in either byte order.
TEST(CharSetCvtUTF, CjkRunStopsOnRefusedUnit)
{
    struct Case {
        const char* units;  // big-endian, CJK after them
        int error;
    };
    const std::string after = "6C346C346C346C346C346C346C346C346C34";
    const Case cases[] = {
        {"D800", CharSetCvt::PARTIAL},  // high surrogate at the end
        {"D800", CharSetCvt::NOMAPPING},
        {"DC00", CharSetCvt::NOMAPPING},
        {"FDD0", CharSetCvt::NOMAPPING},
        {"FDEF", CharSetCvt::NOMAPPING},
    };
    for (const Case& c : cases) {
        for (int before = 0; before <= 17; ++before) {
            std::string be, utf8;
            for (int i = 0; i < before; ++i) {
                be += "6C34";
                utf8 += "E6B0B4";
            }
            be = FromHex(be + c.units + (c.error == CharSetCvt::PARTIAL ? "" : after));
            for (bool bigEndian : {true, false}) {
                std::string in = be;
                if (!bigEndian)
                    for (size_t i = 0; i + 1 < in.size(); i += 2)
                        std::swap(in[i], in[i + 1]);
                CharSetCvtUTF168 dec(bigEndian ? 0 : 1, 0);
                StepResult r = Step(dec, in);
                EXPECT_EQ(r.error, c.error) << c.units << " after " << before;
                EXPECT_EQ(r.consumed, 2 * before) << c.units << " after " << before;
                EXPECT_EQ(r.out, utf8) << c.units << " after " << before;
            }
        }
    }
}

// With too little room a CJK run stops on a whole character, and nothing
// is written past the room given.
TEST(CharSetCvtUTF, CjkRunFillsRoomExactly)
{
    std::string in, utf8;
    for (int i = 0; i < 20; ++i) {
        in += FromHex("2D4E");
        utf8 += "\xE4\xB8\xAD";
    }
    for (int room = 0; room <= 62; ++room) {
        CharSetCvtUTF168 dec(1, 0);
        std::string buf(room + 32, '#');
        const char* s = in.data();
        char* t = buf.data();
        dec.ConvertStep(s, in.data() + in.size(), t, buf.data() + room);
        const int fits = std::min(room / 3, 20);
        EXPECT_EQ(s - in.data(), 2 * fits) << room;
        EXPECT_EQ(std::string(buf.data(), t), utf8.substr(0, 3 * fits)) << room;
        EXPECT_EQ(dec.LastError(), fits < 20 && room % 3 ? CharSetCvt::PARTIAL : CharSetCvt::NONE) << room;
        EXPECT_EQ(buf.substr(room), std::string(32, '#')) << room;
    }
}

TEST(CharSetCvtUTF, PassThroughMarksAndValidation)
{
    // Reading "utf8-bom": the mark goes, invalid bytes stop the step after
    // the valid part.
    std::unique_ptr<CharSetCvt> read(CharSetCvt::Create(CharSetApi::UTF8_BOM, 1));
    read->RestartBOM();
    StepResult r = Step(*read, "\xEF\xBB\xBF" "ab\xC0\xAF" "cd");
    EXPECT_EQ(r.out, "6162");
    EXPECT_EQ(r.error, CharSetCvt::NOMAPPING);
    EXPECT_EQ(r.consumed, 5);
    // The validator starts afresh after a fault.
    read->ClearError();
    EXPECT_EQ(Step(*read, "x\xE2\x82\xAC").out, "78E282AC");
    EXPECT_EQ(read->LastError(), 0);
    // An incomplete tail is partial; room that cuts a character is partial too.
    std::unique_ptr<CharSetCvt> read2(CharSetCvt::Create(CharSetApi::UTF8_BOM, 1));
    r = Step(*read2, "ab\xE2\x82");
    EXPECT_EQ(r.error, CharSetCvt::PARTIAL);
    EXPECT_EQ(r.consumed, 2);
    // Writing "utf8-bom" puts one mark first; "utf8" to "utf8" only drops one.
    std::unique_ptr<CharSetCvt> write(CharSetCvt::Create(1, CharSetApi::UTF8_BOM));
    write->RestartBOM();
    EXPECT_EQ(Step(*write, "\xEF\xBB\xBF" "a").out, "EFBBBF61");
    std::unique_ptr<CharSetCvt> same(CharSetCvt::Create(1, 1));
    same->RestartBOM();
    EXPECT_EQ(Step(*same, "\xEF\xBB\xBF" "a\xFF").out, "61FF");
    // A mark cut short at the stream start is partial.
    std::unique_ptr<CharSetCvt> shortMark(CharSetCvt::Create(CharSetApi::UTF8UNCHECKED_BOM, 1));
    shortMark->RestartBOM();
    EXPECT_EQ(Step(*shortMark, "\xEF\xBB").error, CharSetCvt::PARTIAL);
}

}  // namespace
