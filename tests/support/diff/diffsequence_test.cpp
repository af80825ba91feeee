// Diff sequences, their reader and tokenizers, and the analysis.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/diff/diffanalysis.h"
#include "support/diff/diffinput.h"
#include "support/diff/diffmode.h"
#include "support/diff/diffsequence.h"
#include "support/base/error.h"
#include "support/files/filesys.h"
#include "support/base/tunables.h"
#include "support/diff/difftest.h"

namespace {

using difftest::Folder;

// An in-memory file of a chosen type that logs its seeks and can fail a
// read after a number of bytes; what it does not override does nothing.
class MemoryFile : public FileIOEmpty {
public:
    // Read and Seek share one position, and the type passed here decides how the seek test expects
    // the file to be repositioned.
    MemoryFile(std::string bytes, FileSysType t) : data(std::move(bytes)) { type = t; }
    void Open(FileOpenMode, Error*) override { pos = 0; }
    // The limit is tested before the copy and against the starting position, so a read that begins
    // below failAfter still delivers its bytes, even beyond the limit, and the next one fails. At
    // the end of the data the result is 0.
    int Read(char* buf, int len, Error* e) override
    {
        if (failAfter >= 0 && pos >= static_cast<size_t>(failAfter)) {
            e->Set(failure);
            return -1;
        }
        // pos must not exceed data.size(): the difference is unsigned and would wrap to a huge
        // count.
        int n = static_cast<int>(std::min(data.size() - pos, static_cast<size_t>(len)));
        std::memcpy(buf, data.data() + pos, n);
        pos += n;
        return n;
    }
    void Close(Error*) override { ++closes; }
    FileStatBits Stat() override { return FSF_EXISTS; }
    int64_t GetSize() override { return static_cast<int64_t>(data.size()); }
    void Seek(int64_t offset, Error*) override
    {
        seeks.push_back(offset);
        pos = static_cast<size_t>(offset);
    }

    std::string data;
    size_t pos = 0;
    // Negative means reads do not fail. Otherwise it is the position from which they do.
    long failAfter = -1;
    // Offsets in call order. Tests clear the list just before the step they want to observe.
    std::vector<int64_t> seeks;
    int closes = 0;
    // Shared as a constant so that a test can check that this very error, and not some other,
    // reached the caller.
    static constexpr ErrorId failure = {TARN_MSG(E_FAILED, 0, 0, 1, 999), "read failed"};
};

DiffMode Mode(int kind)
{
    DiffMode m;
    m.readerKind = kind;
    return m;
}

// Two texts as sequences of one reader kind.
struct SequencePair {
    // The member order matters: a and b are built from pointers to fa, fb, mode and e, so those
    // must be declared first. They are then also destroyed last, while the sequences may still
    // need them.
    SequencePair(const std::string& ta, const std::string& tb, int kind = DRK_LINE)
        : fa(ta, FST_BINARY), fb(tb, FST_BINARY), mode(Mode(kind)), a(&fa, &mode, &e), b(&fb, &mode, &e)
    {
    }
    MemoryFile fa;
    MemoryFile fb;
    DiffMode mode;
    Error e;
    Sequence a;
    Sequence b;
};

// The token texts of a sequence, read back through its input.
std::vector<std::string> Tokens(Sequence& s)
{
    std::vector<std::string> out;
    for (int i = 0; i < s.Length(); ++i) {
        // Sized by the token's length, not by a terminator, so tokens that contain NUL bytes
        // compare in full.
        std::string t(static_cast<size_t>(s.TokenLength(i)), '\0');
        s.SeekToken(i);
        // No stop character is named here, unlike the '\n' in the seek test, so the token's length
        // bounds the copy.
        s.Input()->CopyUntil(t.data(), -1, static_cast<int>(t.size()));
        out.push_back(t);
    }
    return out;
}

// The tokens of each case, joined, give back its text, so line ends and blanks belong to a token
// too. Kinds differ in where they cut: "x\r\r\n" under DRK_ALL_SPACE ends a line at the first CR,
// as no LF follows it, while DRK_CHAR_CLASS keeps "\r\r\n" in one piece and puts the bytes of
// \xc3\xa9 with the letter before them.
TEST(DiffSequence, TokenizersCutAsTheirKindSays)
{
    using namespace std::string_literals;
    struct Case {
        int kind;
        // A std::string, because a plain char pointer would end the second case at its first NUL.
        std::string text;
        std::vector<std::string> tokens;
    } cases[] = {
        {DRK_LINE, "", {}},
        {DRK_LINE, "a\0b\n\0"s, {"a\0b\n"s, "\0"s}},  // NUL is data, not the end
        {DRK_LINE, "a\nb", {"a\n", "b"}},
        {DRK_LINE, "a\r\n\nc\n", {"a\r\n", "\n", "c\n"}},
        {DRK_WORD, "to be  or\nnot", {"to ", "be ", " ", "or\n", "not"}},
        {DRK_LINE_ENDS, "a\r\nb\rc\nd", {"a\r\n", "b\r", "c\n", "d"}},
        {DRK_SPACE_AMOUNT, "a  b \n\tc", {"a  b \n", "\tc"}},
        {DRK_ALL_SPACE, "x\r\r\n", {"x\r", "\r\n"}},
        {DRK_CHAR_CLASS, "foo(bar)  x\r\n", {"foo", "(", "bar", ")", "  ", "x", "\r\n"}},
        {DRK_CHAR_CLASS, "a\n\n\r\r\nb\xc3\xa9+-", {"a", "\n", "\n", "\r\r\n", "b\xc3\xa9", "+-"}},
    };
    for (const Case& c : cases) {
        MemoryFile file(c.text, FST_BINARY);
        DiffMode mode = Mode(c.kind);
        Error e;
        Sequence s(&file, &mode, &e);
        ASSERT_FALSE(e.Test());
        EXPECT_EQ(c.tokens, Tokens(s)) << "kind " << c.kind << " text " << c.text;
    }
}

// Each pair is compared in both directions, since the result must not depend on which sequence is
// asked. The rows also separate the two blank rules: DRK_SPACE_AMOUNT lets runs of blanks match
// whatever their length but needs a blank on both sides, while DRK_ALL_SPACE drops them, so "ab"
// matches "a b" under the second alone.
TEST(DiffSequence, EqualityByKind)
{
    struct Case {
        int kind;
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {DRK_LINE, "b\n", "b", false},
        {DRK_LINE_ENDS, "b\n", "b", true},
        {DRK_LINE_ENDS, "b\r\n", "b\n", true},
        {DRK_LINE_ENDS, "b\r", "b\r\n", true},
        {DRK_LINE_ENDS, "b\r\n", "b", false},  // same hash, but two bytes apart
        {DRK_SPACE_AMOUNT, "a  b\n", "a\tb\r\n", true},
        {DRK_SPACE_AMOUNT, "ab\n", "a b\n", false},
        {DRK_SPACE_AMOUNT, "a b  \n", "a b", true},
        {DRK_SPACE_AMOUNT, " a\n", "a\n", false},
        {DRK_ALL_SPACE, "a  b\n", "a\tb\r\n", true},
        {DRK_ALL_SPACE, "ab\n", "a b\n", true},
        {DRK_ALL_SPACE, " a b \n", "ab", true},
        {DRK_ALL_SPACE, "ab\n", "ac\n", false},
        {DRK_CHAR_CLASS, "foo", "foo", true},
    };
    for (const Case& c : cases) {
        SequencePair p(c.a, c.b, c.kind);
        Sequence& a = p.a;
        Sequence& b = p.b;
        // Equal looks at token 0 alone, so a text cut into several tokens would leave its rest
        // unchecked.
        ASSERT_EQ(1, a.Length()) << c.a;
        ASSERT_EQ(1, b.Length()) << c.b;
        EXPECT_EQ(c.equal, a.Equal(0, &b, 0)) << c.kind << " [" << c.a << "] [" << c.b << "]";
        EXPECT_EQ(c.equal, b.Equal(0, &a, 0)) << c.kind << " [" << c.b << "] [" << c.a << "]";
    }
}

TEST(DiffSequence, SeekRereadsTranslatedFilesAndSeeksOthers)
{
    // The text has 28890 bytes, far more than one buffer. After reading to the end, token 1 is no
    // longer in memory and going back to it must reach the file, where the seek can be logged.
    Tunables::SetList("filesys.bufsize=4096");
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "line " + std::to_string(i) + "\n";
    for (FileSysType type : {FST_TEXT, FST_UTF8, FST_BINARY}) {
        MemoryFile file(text, type);
        DiffMode mode = Mode(DRK_LINE);
        Error e;
        Sequence s(&file, &mode, &e);
        ASSERT_EQ(3000, s.Length());
        ASSERT_GT(text.size(), static_cast<size_t>(FileSys::BufferSize()));
        file.seeks.clear();
        std::vector<std::string> tokens = Tokens(s);
        EXPECT_EQ("line 7\n", tokens[7]);
        EXPECT_EQ("line 2999\n", tokens[2999]);
        // Reading the tokens in order may itself have seeked. Clearing here leaves just the jump
        // back to token 1.
        file.seeks.clear();
        s.SeekToken(1);
        // Zeroed so that the seven copied bytes are followed by a NUL, as EXPECT_STREQ needs.
        char buf[16] = {};
        s.Input()->CopyUntil(buf, '\n', sizeof buf);
        EXPECT_STREQ("line 1\n", buf);
        if (type == FST_BINARY)
            EXPECT_EQ(std::vector<int64_t>{s.Offset(1)}, file.seeks);
        else
            EXPECT_EQ(std::vector<int64_t>{0}, file.seeks);  // rewound, then read forward
    }
}

TEST(DiffSequence, ReadErrorEndsTheInputKeepsTheTokensAndIsReported)
{
    Tunables::SetList("filesys.bufsize=4096");
    std::string text(10000, 'x');
    // Puts a newline at every tenth byte, giving lines of exactly 10 bytes and a token count that
    // can be worked out.
    for (size_t i = 9; i < text.size(); i += 10)
        text[i] = '\n';
    MemoryFile file(text, FST_BINARY);
    // The first buffer arrives whole and the read after it fails. With 4096 bytes that leaves 409
    // full lines and 6 bytes of another, so 410 tokens.
    file.failAfter = FileSys::BufferSize();
    DiffMode mode = Mode(DRK_LINE);
    Error e;
    {
        Sequence s(&file, &mode, &e);
        EXPECT_EQ(FileSys::BufferSize() / 10 + 1, s.Length());  // the cut-off line counts
        EXPECT_TRUE(s.Input()->ReadError().Test());
        // ... and the caller hears of it.
        ASSERT_TRUE(e.Test());
        EXPECT_TRUE(e.CheckId(MemoryFile::failure));
    }
    // Checked after the inner scope, when the sequence has been destroyed: by then the file must
    // have been closed once, not twice, in spite of the read error.
    EXPECT_EQ(1, file.closes);
}

// The first size is a guess from the file size, 3125 + 200 = 3325 entries, which 10000 short lines
// overrun. The second must then hold them all, so two growths are expected and not a long series.
TEST(DiffSequence, TokenArrayGrowsFromTheFileSizeThenTheTokenLength)
{
    // 10000 lines of 10 bytes: first 100000 / 32 + 200, then 13000.
    std::string text;
    for (int i = 0; i < 10000; ++i)
        text += "123456789\n";
    MemoryFile file(text, FST_BINARY);
    DiffMode mode = Mode(DRK_LINE);
    Error e;
    Sequence s(&file, &mode, &e);
    EXPECT_EQ(10000, s.Length());
    EXPECT_EQ(2, s.Growths());
    EXPECT_EQ(13000, s.Capacity());
    // The offset at index Length() is valid and marks the end of the last token, here the whole
    // size of the text.
    EXPECT_EQ(100000, s.Offset(10000));

    // A size on disk far below the content still grows by doubling.
    struct Undersized : MemoryFile {
        using MemoryFile::MemoryFile;
        // Ten bytes lead to a first array of about 200 entries, so the remaining lines depend on
        // later growth.
        int64_t GetSize() override { return 10; }
    } under(text, FST_BINARY);
    Sequence t(&under, &mode, &e);
    EXPECT_EQ(10000, t.Length());
    // The last token is stored after the growths, so a matching hash shows that both arrays were
    // filled alike whatever their first size.
    EXPECT_EQ(s.Hash(9999), t.Hash(9999));
}

// Hashes live in the token array and can be compared with no file open, but Equal also needs the
// bytes, so OpenInput must come before it. The reopened file must hold the same text, because the
// stored offsets point into it.
TEST(DiffSequence, StoredTokensCompareAfterOpeningTheFile)
{
    MemoryFile fa("one\ntwo\n", FST_BINARY);
    MemoryFile fb("one\nthree\n", FST_BINARY);
    DiffMode mode = Mode(DRK_LINE);
    Error e;
    Sequence a(&fa, &mode, &e);
    MemoryFile again("one\ntwo\n", FST_BINARY);
    // Built from a's own token array. Only a's input is closed afterwards, and a itself lives to
    // the end of the test.
    Sequence stored(a.Tokens(), a.Length(), a.Capacity(), &mode);
    a.CloseInput();
    Sequence b(&fb, &mode, &e);
    ASSERT_EQ(2, stored.Length());
    EXPECT_TRUE(stored.HashEqual(0, &b, 0));
    stored.OpenInput(&again, &e);
    EXPECT_TRUE(stored.Equal(0, &b, 0));
    EXPECT_FALSE(stored.Equal(1, &b, 1));
}

// The count limits the bytes read and the room limits the bytes written, and the two differ once a
// mode shortens the text. In mode 1 each CR becomes an LF, so CRLF gives two. Modes 2 and 3 turn
// CRLF into one LF and keep a lone CR.
TEST(DiffInput, CopiesWithLineEndModes)
{
    struct Case {
        int mode;
        int room;
        const char* expect;
    } cases[] = {
        {0, 64, "a\r\nb\rc\n"},
        {1, 64, "a\n\nb\nc\n"},
        {2, 64, "a\nb\rc\n"},
        {3, 64, "a\nb\rc\n"},
        {0, 3, "a\r\n"},
    };
    for (const Case& c : cases) {
        MemoryFile file("a\r\nb\rc\n", FST_BINARY);
        Error e;
        DiffInput in;
        in.Open(&file, &e);
        char buf[64];
        // Seven is the whole input. Mode 2 returns 6 for it, since the CR of the CRLF is dropped.
        int n = in.CopyText(buf, c.room, 7, c.mode);
        EXPECT_EQ(c.expect, std::string(buf, n)) << c.mode;
    }
    // A CR whose LF lies outside the count stays.
    MemoryFile file("a\r\n", FST_BINARY);
    Error e;
    DiffInput in;
    in.Open(&file, &e);
    char buf[8];
    // With a count of 2 the LF is not consumed, so the CR cannot be joined with it. The Get below
    // finds that LF still waiting, and then the end as -1.
    EXPECT_EQ(2, in.CopyText(buf, 8, 2, 2));
    EXPECT_EQ("a\r", std::string(buf, 2));
    EXPECT_EQ('\n', in.Get());
    EXPECT_EQ(-1, in.Get());
}

TEST(DiffInput, ComparesAcrossBufferBoundaries)
{
    Tunables::SetList("filesys.bufsize=4096");
    std::string text(3 * FileSys::BufferSize() + 17, 'q');
    std::string other = text;
    // The one differing byte is in the third buffer, at 8197 for a buffer of 4096.
    other[2 * FileSys::BufferSize() + 5] = 'r';
    MemoryFile fa(text, FST_BINARY);
    MemoryFile fb(other, FST_BINARY);
    Error e;
    DiffInput a, b;
    a.Open(&fa, &e);
    b.Open(&fb, &e);
    a.Seek(3);
    b.Seek(3);
    // Starting at 3, this covers bytes 3 to 8194 and stops just short of the difference, though it
    // crosses two buffer boundaries.
    EXPECT_EQ(0, a.CompareBytes(&b, 2 * FileSys::BufferSize()));
    a.Seek(3);
    b.Seek(3);
    // The count runs past the end, but the difference comes first: 'q' against 'r' makes the first
    // input the smaller.
    EXPECT_EQ(-1, a.CompareBytes(&b, static_cast<int64_t>(text.size())));
    // Past the end of one, what was compared counts as equal.
    a.Seek(static_cast<int64_t>(text.size()) - 1);
    b.Seek(static_cast<int64_t>(text.size()) - 1);
    EXPECT_EQ(0, a.CompareBytes(&b, 100));
}

// Checks the snake list's shape and that its snakes hold a common
// subsequence of the given length.
void CheckSnakes(const DiffAnalysis& d, Sequence& a, Sequence& b, int lcs)
{
    // The list has a fixed frame: it begins at 0,0 even when the texts share no first line, and
    // its last snake ends at both lengths. Walking from one snake to the next therefore yields
    // every change, those at the start and end included.
    const DiffSnake* s = d.GetHead();
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(0, s->startA);
    EXPECT_EQ(0, s->startB);
    int common = 0;
    for (; s; s = s->next) {
        ASSERT_EQ(s->endA - s->startA, s->endB - s->startB);
        for (int i = 0; i < s->endA - s->startA; ++i)
            ASSERT_TRUE(a.Equal(s->startA + i, &b, s->startB + i));
        // A snake covers equally many lines on both sides, so counting its A side is enough.
        common += s->endA - s->startA;
        if (!s->next) {
            EXPECT_EQ(a.Length(), s->endA);
            EXPECT_EQ(b.Length(), s->endB);
        } else {
            ASSERT_LE(s->endA, s->next->startA);
            ASSERT_LE(s->endB, s->next->startB);
            // One side may stand still, as in a pure insertion, but two touching snakes should
            // have been one.
            EXPECT_TRUE(s->endA < s->next->startA || s->endB < s->next->startB) << "empty gap";
            // A gap starts where the texts really differ.
            if (s->endA < a.Length() && s->endB < b.Length()) {
                EXPECT_FALSE(a.Equal(s->endA, &b, s->endB));
            }
        }
    }
    // A negative length means the caller cannot expect a longest result and wants only the shape
    // checked.
    if (lcs >= 0) {
        EXPECT_EQ(lcs, common);
    }
}

int Lcs(const std::vector<int>& a, const std::vector<int>& b)
{
    // Cell t[i][j] holds the answer for the first i values of a and the first j of b, so the extra
    // row and column of zeros stand for empty prefixes. A match extends the diagonal, otherwise
    // the better neighbour is kept. For {0,1,0} and {0} the last cell is 1.
    std::vector<std::vector<int>> t(a.size() + 1, std::vector<int>(b.size() + 1, 0));
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j)
            t[i][j] = a[i - 1] == b[j - 1] ? t[i - 1][j - 1] + 1 : std::max(t[i - 1][j], t[i][j - 1]);
    return t[a.size()][b.size()];
}

// Each value becomes a one-letter line, {0,2} giving "a\nc\n". Equal values give equal lines, so
// Lcs on the numbers is also the answer for the texts.
std::string Text(const std::vector<int>& v)
{
    std::string out;
    for (int x : v)
        out += std::string(1, static_cast<char>('a' + x)) + "\n";
    return out;
}

TEST(DiffAnalysis, FindsALongestCommonSubsequence)
{
    // A fixed seed, so a failing round comes back on the next run.
    std::mt19937 rng(11);
    for (int round = 0; round < 1500; ++round) {
        // Two to five different lines over at most 30 positions force many repeats, and with them
        // many competing matches. Lengths of zero occur as well.
        int alphabet = 2 + round % 4;
        std::vector<int> va(std::uniform_int_distribution<int>(0, 1 + round % 30)(rng));
        std::vector<int> vb(std::uniform_int_distribution<int>(0, 1 + round % 30)(rng));
        for (int& x : va)
            x = std::uniform_int_distribution<int>(0, alphabet - 1)(rng);
        for (int& x : vb)
            x = std::uniform_int_distribution<int>(0, alphabet - 1)(rng);
        SequencePair p(Text(va), Text(vb));
        Sequence& a = p.a;
        Sequence& b = p.b;
        DiffAnalysis d(&a, &b, 0);
        SCOPED_TRACE("A:\n" + Text(va) + "B:\n" + Text(vb));
        CheckSnakes(d, a, b, Lcs(va, vb));
        // An ASSERT inside CheckSnakes leaves only that function. Stopping here keeps one bad
        // round from being buried under hundreds more.
        if (HasFailure())
            return;
    }
}

TEST(DiffAnalysis, EdgeCases)
{
    // Prints each snake as (startA,endA,startB,endB), which makes the whole list comparable as one
    // string. What lies between two snakes is a change.
    auto run = [&](const char* ta, const char* tb) {
        SequencePair p(ta, tb);
        Sequence& a = p.a;
        Sequence& b = p.b;
        DiffAnalysis d(&a, &b, 0);
        std::string out;
        for (const DiffSnake* s = d.GetHead(); s; s = s->next)
            out += "(" + std::to_string(s->startA) + "," + std::to_string(s->endA) + "," + std::to_string(s->startB) +
                   "," + std::to_string(s->endB) + ")";
        return out;
    };
    EXPECT_EQ("(0,0,0,0)", run("", ""));
    EXPECT_EQ("(0,2,0,2)", run("p\nq\n", "p\nq\n"));
    // An empty snake at the start and another at the end, with the gap between them standing for
    // two inserted lines.
    EXPECT_EQ("(0,0,0,0)(0,0,2,2)", run("", "p\nq\n"));
    EXPECT_EQ("(0,0,0,0)(2,2,0,0)", run("p\nq\n", ""));
    EXPECT_EQ("(0,1,0,1)(3,3,1,1)", run("x\ny\nx\n", "x\n"));
    EXPECT_EQ("(0,0,0,0)(1,1,1,1)", run("p\n", "q\n"));
    // Equal hashes, different bytes: a one-line change inside the run.
    EXPECT_EQ("(0,1,0,1)(2,3,2,3)", run("same\nrlrqatdq\nend\n", "same\nnkziyqsv\nend\n"));
    // A line hashed to INT32_MIN, a value the search's own bookkeeping might
    // take for "none", is matched as any other.
    EXPECT_EQ("(0,0,0,0)(1,2,0,1)(3,3,2,2)", run("x\n!Jc211\ny\n", "!Jc211\nz\n"));
}

TEST(DiffAnalysis, CostLimit)
{
    // The limit is the budget divided by the line count, then at most that count and at least 42.
    // So 100000000 / 100 comes down to 100, 10000000 / 1000000 = 10 goes up to 42, and a count of
    // zero must not be divided by.
    EXPECT_EQ(100, DiffAnalysis::CostLimitFor(100, 100000000));
    EXPECT_EQ(42, DiffAnalysis::CostLimitFor(1000000, 10000000));
    EXPECT_EQ(10000, DiffAnalysis::CostLimitFor(10000, 100000000));
    EXPECT_EQ(42, DiffAnalysis::CostLimitFor(0, 10000000));

    // The quick flag, and an average at the threshold, take diff.slimit1.
    {
        Tunables::SetList("diff.slimit1=10000,diff.sthresh=1000");
        SequencePair small(Text(std::vector<int>(300, 0)), Text(std::vector<int>(300, 0)));
        EXPECT_EQ(300, DiffAnalysis(&small.a, &small.b, 0).CostLimit());  // 100000000 / 300, at most 300
        EXPECT_EQ(42, DiffAnalysis(&small.a, &small.b, 1).CostLimit());   // 10000 / 300
        // An average of 1000 lines meets the threshold set above, so the small budget applies
        // without the quick flag. The 300-line pair stayed below it.
        SequencePair large(Text(std::vector<int>(1000, 1)), Text(std::vector<int>(1000, 1)));
        EXPECT_EQ(42, DiffAnalysis(&large.a, &large.b, 0).CostLimit());  // 10000 / 1000
        // Settings outlast the block, and the analyses after it count on these values.
        Tunables::SetList("diff.slimit1=10000000,diff.sthresh=50000");
    }

    // A limit too small for two unrelated texts still gives a usable list.
    Tunables::SetList("diff.slimit2=10000");
    std::mt19937 rng(5);
    std::vector<int> va(600), vb(600);
    for (int& x : va)
        x = std::uniform_int_distribution<int>(0, 25)(rng);
    for (int& x : vb)
        x = std::uniform_int_distribution<int>(0, 25)(rng);
    SequencePair p(Text(va), Text(vb));
    Sequence& a = p.a;
    Sequence& b = p.b;
    DiffAnalysis d(&a, &b, 0);
    // Put back as soon as the analysis is built. The limit checked next still reads 42, so it was
    // fixed at construction.
    Tunables::SetList("diff.slimit2=100000000");
    EXPECT_EQ(42, d.CostLimit());
    // A search cut short may miss the longest subsequence, so no length is demanded.
    CheckSnakes(d, a, b, -1);
}

}  // namespace
