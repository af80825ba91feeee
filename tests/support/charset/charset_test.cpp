/*
 * Checks character set names and numbers, the process-wide and per-thread choice of a set, and the
 * converters between UTF-8 and other encodings. CharSetCvt::Create picks a converter from a pair
 * of set numbers; the tests then run it step by step through ConvertStep or on whole texts, into a
 * new buffer the caller frees or into one the converter keeps. A converter carries state between
 * calls: its last error, its line and character counts, and whether a byte order mark is due,
 * which RestartBOM renews. Many tests convert there and back, or compare hex text, to make that
 * state visible.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <typeinfo>

#include "platform/win32/codepage.h"
#include "support/charset/charsetapi.h"
#include "support/charset/charsetcvt.h"
#include "support/charset/charsetcvt8bit.h"
#include "support/charset/charsetcvtcache.h"
#include "support/charset/charsetcvtutf.h"
#include "support/charset/charstep.h"
#include "support/charset/charsettestutil.h"

using namespace charsettest;

namespace {

// Sets the simulated console and ANSI code pages for one scope. The tests put each object in its
// own block, so one setting ends before the next begins.
struct CodePages {
    CodePages(int console, int ansi)
    {
        platform::SetConsoleCodePage(console);
        platform::SetAnsiCodePage(ansi);
    }
    ~CodePages()
    {
        platform::SetConsoleCodePage(-1);
        platform::SetAnsiCodePage(-1);
    }
};

TEST(CharSetApi, NamesRoundTripAndAreCaseSensitive)
{
    EXPECT_EQ(CharSetApi::Count(), 38);
    for (int i = 0; i < CharSetApi::Count(); ++i) {
        ASSERT_NE(CharSetApi::Name(i), nullptr);
        // The round trip also proves the names unique, since a repeated name could give back one
        // index only.
        EXPECT_EQ(CharSetApi::Lookup(CharSetApi::Name(i)), i) << CharSetApi::Name(i);
    }
    EXPECT_STREQ(CharSetApi::Name(18), "utf8-bom");
    EXPECT_STREQ(CharSetApi::Name(37), "iso8859-2");
    EXPECT_EQ(CharSetApi::Name(38), nullptr);
    EXPECT_EQ(CharSetApi::Name(-1), nullptr);
    // Other capitals and common aliases are not accepted; the answer is -1.
    EXPECT_EQ(CharSetApi::Lookup("UTF8"), -1);
    EXPECT_EQ(CharSetApi::Lookup("latin1"), -1);
}

TEST(CharSetApi, AutoFollowsConsoleThenAnsiCodePage)
{
    {
        CodePages cp(65001, 1252);
        EXPECT_EQ(CharSetApi::Lookup("auto"), CharSetApi::UTF8);
    }
    {
        // Console code page 0 means there is no console, so the ANSI page decides.
        CodePages cp(0, 1252);
        EXPECT_EQ(CharSetApi::Lookup("auto"), CharSetApi::WINANSI);
    }
    {
        // A console page that maps to no set ends the search with -1; the usable ANSI page 1252 is
        // not tried.
        CodePages cp(737, 1252);  // "cp737" exists but the code page has no entry
        EXPECT_EQ(CharSetApi::Lookup("auto"), -1);
    }
    // Pairs each Windows code page number with its set number. The last two rows have no set and
    // give -1.
    const struct {
        unsigned cp;
        int set;
    } table[] = {{437, 7}, {850, 30}, {852, 36}, {858, 31}, {932, 4}, {936, 28}, {949, 27}, {950, 29},
                 {1200, 15}, {1201, 16}, {1250, 35}, {1251, 12}, {1252, 6}, {1253, 32}, {10000, 8},
                 {12000, 22}, {12001, 23}, {20866, 11}, {20932, 5}, {28591, 2}, {28592, 37}, {28595, 10},
                 {28597, 34}, {28605, 9}, {65001, 1}, {20127, -1}, {0, -1}};
    for (const auto& e : table)
        EXPECT_EQ(CharSetApi::FromCodePage(e.cp), e.set) << e.cp;
}

TEST(CharSetApi, HostCodePageComesFromTheLocaleCodeset)
{
    // Case and the hyphen do not matter in the codeset name. An unknown name gives 0, which
    // FromCodePage in turn maps to -1.
    EXPECT_EQ(platform::CodePageFromCodeset("UTF-8"), 65001u);
    EXPECT_EQ(platform::CodePageFromCodeset("utf8"), 65001u);
    EXPECT_EQ(platform::CodePageFromCodeset("ISO-8859-15"), 28605u);
    EXPECT_EQ(platform::CodePageFromCodeset("KOI8-R"), 20866u);
    EXPECT_EQ(platform::CodePageFromCodeset("no-such-codeset"), 0u);
    // Under ctest standard input is not a terminal: no console.
    if (!isatty(0)) {
        EXPECT_EQ(GetConsoleCP(), 0u);
    }
}

TEST(CharSetApi, UnicodeSets)
{
    // The loop runs one step past each end, so invalid numbers must answer false too.
    for (int i = -1; i <= 38; ++i) {
        bool expect = i == 1 || i == 3 || (i >= 13 && i <= 26);
        EXPECT_EQ(CharSetApi::IsUnicode(i), expect) << i;
    }
}

TEST(ProcessCharSet, ThreadOverrideLeavesProcessValueAlone)
{
    // The first thread switches to its own value and changes that. After the join this thread
    // still reads UTF8, so the change did not reach the process value.
    ProcessCharSet::Set(CharSetApi::UTF8);
    std::thread([] {
        EXPECT_EQ(ProcessCharSet::Get(), CharSetApi::UTF8);
        ProcessCharSet::SetThreadLocal(true);
        ProcessCharSet::Set(CharSetApi::WINANSI);
        EXPECT_EQ(ProcessCharSet::Get(), CharSetApi::WINANSI);
    }).join();
    EXPECT_EQ(ProcessCharSet::Get(), CharSetApi::UTF8);
    std::thread([] {
        // Without the override, Set in a thread writes the process value, which the main thread
        // then sees.
        ProcessCharSet::SetThreadLocal(false);
        ProcessCharSet::Set(CharSetApi::KOI8_R);
    }).join();
    EXPECT_EQ(ProcessCharSet::Get(), CharSetApi::KOI8_R);
    ProcessCharSet::SetThreadLocal(true);
    EXPECT_EQ(ProcessCharSet::Get(), CharSetApi::KOI8_R);  // starts from the process value
    // NONE goes into this thread's own value. Turning the override off uncovers KOI8_R again, and
    // the last Set then clears the process value for later tests.
    ProcessCharSet::Set(CharSetApi::NONE);
    ProcessCharSet::SetThreadLocal(false);
    EXPECT_EQ(ProcessCharSet::Get(), CharSetApi::KOI8_R);
    ProcessCharSet::Set(CharSetApi::NONE);
}

TEST(CharSetCvtFactory, MakesTheConverterOfEachPair)
{
    // Names the dynamic type behind the base pointer, or "null" when there is no converter. The
    // objects built below for comparison lend their type name only, so their constructor arguments
    // do not matter.
    auto kind = [](int from, int to) -> std::string {
        std::unique_ptr<CharSetCvt> c(CharSetCvt::Create(from, to));
        return c ? typeid(*c).name() : "null";
    };
    auto name = [](const CharSetCvt& c) { return std::string(typeid(c).name()); };
    // One side must be UTF-8, set 1: 3 to 13 has no direct converter although both are Unicode.
    // Set 0 and numbers outside the range are refused as well.
    EXPECT_EQ(kind(3, 13), "null");
    EXPECT_EQ(kind(0, 1), "null");
    EXPECT_EQ(kind(1, 0), "null");
    EXPECT_EQ(kind(1, 38), "null");
    EXPECT_EQ(kind(-1, 1), "null");
    // Set 25 gets the base class, which copies bytes without checking them.
    EXPECT_EQ(kind(1, 25), name(CharSetCvt()));
    EXPECT_EQ(kind(25, 1), name(CharSetCvt()));
    EXPECT_EQ(kind(1, 1), name(CharSetCvtUTF8UTF8(1, 2)));
    EXPECT_EQ(kind(1, 2), name(CharSetCvtUTF8to8859_1()));
    EXPECT_EQ(kind(2, 1), name(CharSetCvt8859_1toUTF8()));
    for (int s : {3, 13, 14, 15, 16, 17}) {
        EXPECT_EQ(kind(1, s), name(CharSetCvtUTF816(1, 0)));
        EXPECT_EQ(kind(s, 1), name(CharSetCvtUTF168(1, 0)));
    }
    for (int s : {19, 20, 21, 22, 23, 24}) {
        EXPECT_EQ(kind(1, s), name(CharSetCvtUTF832(1, 0)));
        EXPECT_EQ(kind(s, 1), name(CharSetCvtUTF328(1, 0)));
    }
    // These sets share one class for each direction, and the typeid check cannot tell which table
    // a converter holds.
    for (int s : {6, 7, 8, 9, 10, 11, 12, 30, 31, 32, 33, 34, 35, 36, 37}) {
        EXPECT_EQ(kind(1, s), name(CharSetCvtUTF8toSimple(0)));
        EXPECT_EQ(kind(s, 1), name(CharSetCvtSimpletoUTF8(0)));
    }
    for (int s : {18, 26}) {
        EXPECT_EQ(kind(1, s), name(CharSetCvtUTF8UTF8(1, 2)));
        EXPECT_EQ(kind(s, 1), name(CharSetCvtUTF8UTF8(1, 2)));
    }
}

// The byte order and mark each UTF-16/32 set writes, seen in its output.
TEST(CharSetCvtFactory, UnicodeSetsWriteTheirOrderAndMark)
{
    // The letter A is 41 in hex, so the position of that byte shows the order: 4100 is
    // little-endian and 0041 big-endian. Sets 15 to 18, 22 to 24 and 26 put a mark in front.
    const struct {
        int set;
        const char* hex;
    } cases[] = {
        {3, "4100"},      {13, "4100"},         {14, "0041"},         {15, "FFFE4100"},
        {16, "FEFF0041"}, {17, "FFFE4100"},     {19, "41000000"},     {20, "41000000"},
        {21, "00000041"}, {22, "FFFE000041000000"}, {23, "0000FEFF00000041"}, {24, "FFFE000041000000"},
        {18, "EFBBBF41"}, {26, "EFBBBF41"},     {1, "41"},            {25, "41"},
    };
    for (const auto& c : cases) {
        Result r = Convert(1, c.set, "A", true);
        ASSERT_TRUE(r.ok) << c.set;
        EXPECT_EQ(Hex(r.out), c.hex) << CharSetApi::Name(c.set);
        // No mark without RestartBOM.
        Result plain = Convert(1, c.set, "A");
        EXPECT_EQ(Hex(plain.out).find("FEFF") == std::string::npos &&
                      Hex(plain.out).find("FFFE") == std::string::npos &&
                      Hex(plain.out).find("EFBBBF") == std::string::npos,
                  true)
            << c.set;
    }
}

TEST(CharSetCvt, EmptyTextGivesTwoZeroBytes)
{
    // Empty input succeeds, so it must give a buffer and not null, which stands for failure. Two
    // zero bytes let the result be read as an empty string in 8-bit or 16-bit units.
    for (int set : {1, 2, 6, 13, 17, 24, 25}) {
        std::unique_ptr<CharSetCvt> c(CharSetCvt::Create(1, set));
        int len = -1;
        char* p = c->ConvertToNew("", 0, &len);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(len, 0);
        EXPECT_EQ(p[0], 0);
        EXPECT_EQ(p[1], 0);
        // The buffer from ConvertToNew belongs to the caller. The one from ConvertToOwn below
        // stays with the converter and must not be deleted.
        delete[] p;
        len = -1;
        p = c->ConvertToOwn("", 0, &len);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(len, 0);
        EXPECT_EQ(p[0] | p[1], 0);
    }
}

TEST(CharSetCvt, CopyConverterCopiesAndCountsNothing)
{
    CharSetCvt copy;
    char out[4];
    const char* s = "ab\ncdef";
    const char* se = s + 7;
    char* t = out;
    // The step moves s and t forward itself and stops when the four bytes of room are used up,
    // which is no error.
    EXPECT_EQ(copy.ConvertStep(s, se, t, out + 4), 0);
    EXPECT_EQ(std::string(out, 4), "ab\nc");
    EXPECT_EQ(copy.LastError(), 0);
    // The line count stays at its starting value 1 although a newline was copied.
    EXPECT_EQ(copy.LineCount(), 1);
    EXPECT_EQ(copy.CharCount(), 0);
    // The length decides where the text ends, so the zero byte inside it is kept, and so is FF,
    // which is never valid in UTF-8.
    Result r = ToNew(copy, std::string("x\xFF\0y", 4));
    EXPECT_EQ(r.out, std::string("x\xFF\0y", 4));
}

TEST(CharSetCvt, IncompleteTextIsRefused)
{
    for (int set : {2, 6, 13, 20}) {
        std::unique_ptr<CharSetCvt> c(CharSetCvt::Create(1, set));
        // C3 opens a two-byte sequence that the text does not finish. Even the lossy conversion
        // refuses it: an incomplete character is reported as PARTIAL, not replaced.
        std::string text = "abc\xC3";
        EXPECT_EQ(c->ConvertToNew(text.data(), 4, nullptr), nullptr) << set;
        EXPECT_EQ(c->LastError(), CharSetCvt::PARTIAL);
        EXPECT_EQ(c->ConvertToOwn(text.data(), 4, nullptr), nullptr) << set;
        EXPECT_EQ(c->LastError(), CharSetCvt::PARTIAL);
        EXPECT_EQ(c->ConvertToOwnLossy(text.data(), 4, nullptr), nullptr) << set;
        EXPECT_EQ(c->LastError(), CharSetCvt::PARTIAL);
    }
}

TEST(CharSetCvt, OwnBufferGrowsAndIsReused)
{
    std::unique_ptr<CharSetCvt> c(CharSetCvt::Create(1, CharSetApi::UTF32LE));
    std::string text(1000, 'x');
    int len = 0;
    char* p = c->ConvertToOwn(text.data(), 1000, &len);
    ASSERT_NE(p, nullptr);
    // Each letter takes four bytes in UTF-32, hence 4000.
    EXPECT_EQ(len, 4000);
    char* q = c->ConvertToOwn("y", 1, &len);
    // The same address comes back, so a result is valid only until the converter's next conversion
    // into its own buffer; p now shows the new text.
    EXPECT_EQ(q, p);
    EXPECT_EQ(len, 4);
    // Six bytes are read although the length is 4, to show the two zero bytes after the text.
    EXPECT_EQ(Hex(std::string(q, 6)), "790000000000");
}

// A retry after running out of room starts again from the state before the
// conversion: one mark, byte order as configured, lines counted once.
TEST(CharSetCvt, RetryRestartsFromTheSavedState)
{
    // Every output is longer than the first buffer of each conversion.
    std::string text = "a\nb\nc\nd";
    const struct {
        int set;
        const char* mark;
    } sets[] = {{15, "FFFE"}, {16, "FEFF"}, {17, "FFFE"}, {22, "FFFE0000"}, {23, "0000FEFF"},
                {24, "FFFE0000"}, {18, "EFBBBF"}};
    for (const auto& [set, mark] : sets) {
        // Runs the same text through the three conversion methods, as each has to restore the
        // state on a retry.
        for (int own = 0; own < 3; ++own) {
            std::unique_ptr<CharSetCvt> c(CharSetCvt::Create(1, set));
            c->RestartBOM();
            int len = 0;
            char* p = own == 0   ? c->ConvertToNew(text.data(), (int)text.size(), &len)
                      : own == 1 ? c->ConvertToOwn(text.data(), (int)text.size(), &len)
                                 : c->ConvertToOwnLossy(text.data(), (int)text.size(), &len);
            ASSERT_NE(p, nullptr);
            std::string out(p, len);
            if (own == 0)
                delete[] p;
            // rfind with position 0 tests whether the output begins with the mark.
            EXPECT_EQ(Hex(out).rfind(mark, 0), 0u) << set << " " << own;
            // The reverse drops one leading mark; a second one would show.
            std::unique_ptr<CharSetCvt> back(CharSetCvt::Create(set, 1));
            back->RestartBOM();
            EXPECT_EQ(ToNew(*back, out).out, text) << set << " " << own;
            if (set != 18) {
                // Three newlines make four lines, and the single d after the last one makes the
                // character count 1. Counting the failed attempt as well would give more.
                EXPECT_EQ(c->LineCount(), 4) << set;
                EXPECT_EQ(c->CharCount(), 1) << set;
            }
        }
    }
    // A swapped mark read on the first attempt must be read again on the retry.
    CharSetCvtUTF168 dec(1, 0);
    dec.RestartBOM();
    Result r = ToNew(dec, FromHex("FEFF4E2D4E2D4E2D"));
    EXPECT_EQ(r.out, "\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD");
}

// Growing past a stop for lack of room: a short text with a mark needs more
// than one retry, each stopping on the same character.
TEST(CharSetCvt, ShortTextWithAMarkConverts)
{
    for (int set : {CharSetApi::UTF32LE_BOM, CharSetApi::UTF16BE_BOM}) {
        // Even the one-byte text needs eight bytes in UTF-32 with its mark, four for the mark and
        // four for the letter. The second text is a surrogate pair in UTF-16.
        for (const char* text : {"a", "\xF0\x9F\x98\x80"}) {
            std::unique_ptr<CharSetCvt> c(CharSetCvt::Create(1, set));
            c->RestartBOM();
            Result r = ToNew(*c, text);
            ASSERT_TRUE(r.ok) << set << " " << Hex(text);
            // The first conversion used up the mark, so it is asked for again; otherwise the two
            // outputs would differ.
            c->RestartBOM();
            int len = 0;
            char* own = c->ConvertToOwn(text, (int)std::strlen(text), &len);
            ASSERT_NE(own, nullptr) << set << " " << Hex(text);
            EXPECT_EQ(std::string(own, len), r.out);
            std::unique_ptr<CharSetCvt> back(CharSetCvt::Create(set, 1));
            back->RestartBOM();
            EXPECT_EQ(ToNew(*back, r.out).out, text);
        }
    }
}

// A step that writes the mark and converts nothing must not let the next
// step write it again.
TEST(CharSetCvt, MarkIsWrittenOncePerStream)
{
    for (bool utf32 : {false, true}) {
        std::unique_ptr<CharSetCvt> c(utf32 ? static_cast<CharSetCvt*>(new CharSetCvtUTF832(1, 1))
                                            : new CharSetCvtUTF816(1, 1));
        c->RestartBOM();
        char out[16];
        const char* s = "A";
        char* t = out;
        // The room holds the mark, four bytes or two, plus one spare byte that is too small for
        // the letter. So t moves past the mark while s stays on A.
        c->ConvertStep(s, s + 1, t, out + (utf32 ? 5 : 3));
        EXPECT_EQ(c->LastError(), CharSetCvt::PARTIAL);
        EXPECT_EQ(*s, 'A');
        c->ClearError();
        // The second step continues at t and must add the letter alone.
        c->ConvertStep(s, s + 1, t, out + sizeof out);
        EXPECT_EQ(Hex(std::string(out, t - out)), utf32 ? "FFFE000041000000" : "FFFE4100");
    }
}

TEST(CharSetCvt, LossySubstitutesInTheTargetEncoding)
{
    // Returns the output as hex, or "null" when the conversion fails.
    auto lossy = [](CharSetCvt& c, const std::string& in) {
        int len = -1;
        char* p = c.ConvertToOwnLossy(in.data(), (int)in.size(), &len);
        return p ? Hex(std::string(p, len)) : std::string("null");
    };
    std::unique_ptr<CharSetCvt> latin(CharSetCvt::Create(1, 2));
    // The three bytes of U+4E2D become one question mark. The call succeeds, yet LastError still
    // says NOMAPPING, which tells the caller that something was replaced. The literal is split
    // because b is a hex digit and would otherwise join the escape before it.
    EXPECT_EQ(lossy(*latin, "a\xE4\xB8\xAD" "b"), "613F62");
    EXPECT_EQ(latin->LastError(), CharSetCvt::NOMAPPING);
    CharSetCvtUTF816 le(1, 0), be(0, 0);
    // The question mark is written as a full unit in the target's byte order, not as a single
    // byte. The invalid pair C0 AE counts as one bad character.
    EXPECT_EQ(lossy(le, "a\xFF" "b"), "61003F006200");
    EXPECT_EQ(lossy(be, "a\xC0\xAE" "b"), "0061003F0062");
    CharSetCvtUTF832 u32(1, 0);
    EXPECT_EQ(lossy(u32, "a\xFF"), "610000003F000000");
    // UTF-16 and UTF-32 sources are stepped by unit, not by UTF-8 rules.
    CharSetCvtUTF168 d16(1, 0);
    // A lone low surrogate, DC00, is replaced. A high surrogate followed by A costs that one unit,
    // and the A is kept. FDD0, a noncharacter, is replaced too, while the valid pair after it
    // becomes four UTF-8 bytes.
    EXPECT_EQ(lossy(d16, FromHex("410000DC4200")), "413F42");
    EXPECT_EQ(lossy(d16, FromHex("3DD84100")), "3F41");
    EXPECT_EQ(lossy(d16, FromHex("D0FD41003DD800DE")), "3F41F09F9880");
    CharSetCvtUTF328 d32(1, 0);
    // The two middle units are 110000, just above the largest code point, and D800, a surrogate,
    // which UTF-32 does not allow.
    EXPECT_EQ(lossy(d32, FromHex("410000000000110000D8000042000000")), "413F3F42");
    // Nothing to substitute: the error state stays clear.
    EXPECT_EQ(lossy(*latin, "plain"), "706C61696E");
    // This converter reported NOMAPPING above, so a new conversion has to clear the old error.
    EXPECT_EQ(latin->LastError(), 0);
}

// The text need not end with a NUL: skipping a bad character near its end
// reads nothing past it (the sanitizer would see it).
TEST(CharSetCvt, LossySkipStaysInsideTheText)
{
    std::unique_ptr<CharSetCvt> c(CharSetCvt::Create(1, CharSetApi::ISO8859_1));
    // The lead bytes F0 and FC announce four and six bytes, but two and four are left. The skip is
    // cut at the end of the text and takes the letters after the lead byte with it, hence a single
    // question mark.
    for (const char* text : {"ab\xF0\x41", "ab\xFC\x41\x42\x43"}) {
        size_t n = std::strlen(text);
        std::unique_ptr<char[]> exact(new char[n]);
        std::memcpy(exact.get(), text, n);
        int len = -1;
        char* p = c->ConvertToOwnLossy(exact.get(), (int)n, &len);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::string(p, len), "ab?");
    }
}

TEST(CharSetCvt, LossyStopsAtAnIncompleteTail)
{
    std::unique_ptr<CharSetCvt> c(CharSetCvt::Create(1, CharSetApi::WINANSI));
    // FF alone would be replaced, but E2 82 at the end is the start of a three-byte character. The
    // whole call then fails, and the part already converted is not returned.
    std::string in = "\xFF" "a\xE2\x82";
    EXPECT_EQ(c->ConvertToOwnLossy(in.data(), (int)in.size(), nullptr), nullptr);
    EXPECT_EQ(c->LastError(), CharSetCvt::PARTIAL);
}

TEST(CharSetCvt, PrintMappingFormats)
{
    CharSetCvt c;
    testing::internal::CaptureStdout();
    // Values print as four hex digits from the low 16 bits, so 10041 shows as 0041. FFFE as the
    // value mapped back prints as unknown.
    c.PrintMapping(0x1E9, 0x10041);
    c.PrintMap(0xE9, 0xC3A9, 0xFFFE);
    c.PrintMap(0xE9, 0xC3A9, 0xE9);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "01e9 -> 0041\n00e9 -> c3a9 -> unknown\n00e9 -> c3a9 -> 00e9\n");
}

TEST(CharSetCvt, DuplicateAndReversedKeepTheSettings)
{
    CharSetCvtUTF816 be(0, 1);
    // Both calls return new objects that the caller must delete. The copy writes the same order
    // and mark, and the reversed one reads them.
    std::unique_ptr<CharSetCvt> dup(be.Duplicate()), rev(be.Reversed());
    dup->RestartBOM();
    EXPECT_EQ(Hex(ToNew(*dup, "A").out), "FEFF0041");
    rev->RestartBOM();
    EXPECT_EQ(ToNew(*rev, FromHex("FEFF0041")).out, "A");
    EXPECT_EQ(typeid(*rev), typeid(CharSetCvtUTF168));

    std::unique_ptr<CharSetCvt> koi(CharSetCvt::Create(1, CharSetApi::KOI8_R));
    // The copy and the reverse must carry the KOI8-R table along: D0 96 in UTF-8 is F6 there, and
    // F6 leads back to it.
    std::unique_ptr<CharSetCvt> koiBack(koi->Reversed()), koiDup(koi->Duplicate());
    EXPECT_EQ(Hex(ToNew(*koiDup, "\xD0\x96").out), "F6");
    EXPECT_EQ(ToNew(*koiBack, "\xF6").out, "\xD0\x96");

    // The reading pass-through validates; its reverse (writing) does not.
    std::unique_ptr<CharSetCvt> read(CharSetCvt::Create(CharSetApi::UTF8_BOM, 1));
    std::unique_ptr<CharSetCvt> write(read->Reversed());
    EXPECT_FALSE(ToNew(*read, "\xFF").ok);
    EXPECT_EQ(ToNew(*write, "\xFF").out, "\xFF");
    // The reverse of a plain copy is a plain copy.
    std::unique_ptr<CharSetCvt> copyRev(CharSetCvt().Reversed());
    EXPECT_EQ(typeid(*copyRev), typeid(CharSetCvt));
}

TEST(CharSetCvt, NewCharStepFollowsTheSource)
{
    // The stepper follows the encoding that the converter reads. From UTF-8 the first character
    // spans three bytes; from a single-byte set it spans one.
    const char text[] = "\xE4\xB8\xAD" "a";
    std::unique_ptr<CharSetCvt> enc(CharSetCvt::Create(1, 6)), dec(CharSetCvt::Create(6, 1));
    std::unique_ptr<CharStep> s1(enc->NewCharStep(text)), s2(dec->NewCharStep(text));
    EXPECT_EQ(s1->Next(), text + 3);
    EXPECT_EQ(s2->Next(), text + 1);
}

TEST(CharSetCvtCache, KeepsOneConverterPerPair)
{
    CharSetCvtCache cache;
    CharSetCvt* a = cache.Get(1, 6);
    ASSERT_NE(a, nullptr);
    // Leaves an error in the converter on purpose, so the next Get can show that it clears it.
    EXPECT_EQ(a->ConvertToNew("\xE4\xB8\xAD", 3, nullptr), nullptr);
    EXPECT_EQ(a->LastError(), CharSetCvt::NOMAPPING);
    CharSetCvt* b = cache.Get(1, 6);
    // Both callers hold the same object, so its state is shared, and a later Get resets the error
    // an earlier caller might still want to read. The cache keeps ownership; nothing is deleted
    // here.
    EXPECT_EQ(a, b);
    EXPECT_EQ(b->LastError(), 0);
    CharSetCvt* back = cache.Get(6, 1);
    ASSERT_NE(back, nullptr);
    // The two directions of a pair are kept apart.
    EXPECT_NE(back, a);
    EXPECT_EQ(cache.Get(6, 1), back);
    EXPECT_EQ(cache.Get(1, 1), cache.Get(1, 1));
    // Pairs that Create refuses give null here as well, including numbers that lie outside the
    // table on either side.
    EXPECT_EQ(cache.Get(3, 13), nullptr);
    EXPECT_EQ(cache.Get(1, 38), nullptr);
    EXPECT_EQ(cache.Get(-1, 1), nullptr);
    EXPECT_EQ(cache.Get(0, 1), nullptr);
}

TEST(CharSetCvt, TableLookupHalves)
{
    // The keys ascend with gaps. The lookups take the first, last and an inner key, then keys
    // below, between and above them, which must give the default FFFD.
    const CharSetPair table[] = {{1, 10}, {3, 30}, {5, 50}, {9, 90}};
    EXPECT_EQ(CharSetCvt::TableLookup(1, table, 4, 0xFFFD), 10);
    EXPECT_EQ(CharSetCvt::TableLookup(9, table, 4, 0xFFFD), 90);
    EXPECT_EQ(CharSetCvt::TableLookup(5, table, 4, 0xFFFD), 50);
    for (uint16_t k : {0, 2, 4, 8, 10, 0xFFFF})
        EXPECT_EQ(CharSetCvt::TableLookup(k, table, 4, 0xFFFD), 0xFFFD) << k;
    // With a count of 0 even a key that stands in the table gives the default, so the count is
    // respected.
    EXPECT_EQ(CharSetCvt::TableLookup(1, table, 0, 0xFFFD), 0xFFFD);
}

}  // namespace
