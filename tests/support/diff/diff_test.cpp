// The diff writer against GNU diff and patch, and against the forms that
// are ours alone.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>

#include "platform/win32/win32.h"
#include "support/charset/charsetapi.h"
#include "support/diff/diff.h"
#include "support/base/error.h"
#include "support/files/filesys.h"
#include "support/base/tunables.h"
#include "support/diff/difftest.h"
#include "support/filetest.h"

namespace {

using difftest::Folder;

// Random texts from a few line kinds, so that common runs and changes mix
// and many alignments are equally short.
std::string RandomText(std::mt19937& rng, int maxLines)
{
    // Seven entries, matched by the index range 0 to 6 below; a change to the list needs that
    // range changed too.
    static const char* pool[] = {"alpha", "beta", "gamma", "delta", "", "  indented", "x"};
    // Both bounds are included, so 0 lines and thus an empty file can come up. How the
    // distribution maps the generator's numbers is left to the standard library, so one seed may
    // give other texts on another platform.
    int n = std::uniform_int_distribution<int>(0, maxLines)(rng);
    std::string out;
    for (int i = 0; i < n; ++i)
        out += std::string(pool[std::uniform_int_distribution<int>(0, 6)(rng)]) + "\n";
    return out;
}

// Lines that all differ, so that the shortest edit has one alignment only.
std::string UniqueText(std::mt19937& rng, int maxLines)
{
    // The number in each line keeps it distinct, and Mutate numbers its own lines as well, so a
    // mutated text has no repeats either.
    int n = std::uniform_int_distribution<int>(0, maxLines)(rng);
    std::string out;
    for (int i = 0; i < n; ++i)
        out += "line " + std::to_string(i) + "\n";
    return out;
}

// b as an edit of a: lines dropped, changed and added.
std::string Mutate(std::mt19937& rng, const std::string& a)
{
    std::string out;
    int line = 0;
    for (const std::string& l : difftest::Lines(a)) {
        int r = std::uniform_int_distribution<int>(0, 9)(rng);
        if (r == 3)
            out += "before " + std::to_string(line) + "\n";
        if (r != 0)
            out += r == 1 ? "changed " + std::to_string(line) + "\n" : l + "\n";
        if (r == 2)
            out += "added " + std::to_string(line) + "\n";
        // Counts dropped lines too, so the number is the position in a and is not used for two
        // source lines.
        ++line;
    }
    return out;
}

// Lines added and removed by a normal-form diff.
int Edits(const std::string& normal)
{
    int n = 0;
    // Comparing at position 0 only accepts the marker at the start of a line, so headers such as
    // "2c2" and the "---" divider are left out. A change of one line into one other counts as 2.
    for (const std::string& line : difftest::Lines(normal))
        n += line.rfind("< ", 0) == 0 || line.rfind("> ", 0) == 0;
    return n;
}

TEST(DiffOutput, FormsMatchGnuDiffWhereTheEditIsUnique)
{
    Folder f('Q');
    // A fixed seed repeats the same rounds on each run, and the trace below prints both texts of a
    // failing one.
    std::mt19937 rng(7);
    for (int round = 0; round < 8; ++round) {
        std::string a = UniqueText(rng, 40);
        std::string b = Mutate(rng, a);
        SCOPED_TRACE("round " + std::to_string(round) + "\nA:\n" + a + "B:\n" + b);

        // Run goes first: Gnu is given options only and works on the two files that Run left in
        // the folder.
        std::string normal = f.Run(a, b, "");
        EXPECT_EQ(f.Gnu(""), normal);
        EXPECT_EQ(f.Gnu("-n"), f.Run(a, b, "n"));
        for (int context : {0, 2}) {
            std::string c = std::to_string(context);
            // Kept in a variable because it serves twice: as the unified form to compare, and as
            // an input from which OurContext works out the context form.
            std::string gnuUnified = f.Gnu("-U" + c);
            std::string unified = f.Run(a, b, ("u" + c).c_str());
            EXPECT_EQ(difftest::OurUnified(gnuUnified), unified) << "u" << c;
            EXPECT_EQ(difftest::OurContext(f.Gnu("-C" + c), gnuUnified), f.Run(a, b, ("c" + c).c_str()))
                << "c" << c;
        }
    }
}

TEST(DiffOutput, RandomTextsGiveShortestEditsThatPatchBack)
{
    Folder f('Q');
    std::mt19937 rng(9);
    for (int round = 0; round < 8; ++round) {
        std::string a = RandomText(rng, 30);
        // Rounds 0, 3 and 6 compare two unrelated texts; the others compare a text with an edit of
        // itself.
        std::string b = round % 3 ? Mutate(rng, a) : RandomText(rng, 30);
        SCOPED_TRACE("round " + std::to_string(round) + "\nA:\n" + a + "B:\n" + b);

        std::string normal = f.Run(a, b, "");
        // Only the number of changed lines is compared. With repeated lines several edits can be
        // equally short, and the two programs may choose different ones; the patches below prove
        // that ours is correct.
        EXPECT_EQ(Edits(f.Gnu("")), Edits(normal));
        EXPECT_EQ(b, f.Patch(normal, "--normal"));
        // Our unified and context forms start directly with the hunks, so the two lines naming the
        // files are put in front for patch.
        EXPECT_EQ(b, f.Patch("--- a.txt\n+++ b.txt\n" + f.Run(a, b, "u0"), "-u"));
        EXPECT_EQ(b, f.Patch("--- a.txt\n+++ b.txt\n" + f.Run(a, b, "u"), "-u"));
        EXPECT_EQ(b, f.Patch("*** a.txt\n--- b.txt\n" + f.Run(a, b, "c0"), "-c"));
        EXPECT_EQ(b, f.Patch("*** a.txt\n--- b.txt\n" + f.Run(a, b, "c1"), "-c"));
    }
}

TEST(DiffOutput, LinesWithoutAMatchLeaveTheResultAsGnuDiffHasIt)
{
    // Shared lines in the same order, each once, between runs of lines the
    // other side lacks: the edit is unique. The last round has no shared
    // line at all, the first none that stands alone.
    Folder f('Q');
    std::mt19937 rng(31);
    for (int round = 0; round < 6; ++round) {
        // Gives 1, 40, 80, 120, 160 and 0 shared lines for rounds 0 to 5.
        const int shared = round == 5 ? 0 : round == 0 ? 1 : 40 * round;
        std::string a, b;
        // One pass more than there are shared lines, so a run of unshared lines can also follow
        // the last of them. With shared at 0 the body still runs once.
        for (int i = 0; i <= shared; ++i) {
            // Zero to three lines. The differing prefixes keep a line of one side from ever
            // matching the other side.
            for (int n = static_cast<int>(rng() % 4); n > 0; --n)
                a += "only in a " + std::to_string(rng()) + "\n";
            for (int n = static_cast<int>(rng() % 4); n > 0; --n)
                b += "only in b " + std::to_string(rng()) + "\n";
            if (i < shared) {
                a += "shared " + std::to_string(i) + "\n";
                b += "shared " + std::to_string(i) + "\n";
            }
        }
        // Only for round 5: 2000 further lines on each side with nothing in common.
        for (int i = 0; round == 5 && i < 2000; ++i) {
            a += "only in a " + std::to_string(i) + "\n";
            b += "only in b " + std::to_string(i) + "\n";
        }
        SCOPED_TRACE("round " + std::to_string(round) + "\nA:\n" + a + "B:\n" + b);
        EXPECT_EQ(f.Gnu(""), f.Run(a, b, ""));
        EXPECT_EQ(difftest::OurUnified(f.Gnu("-U2")), f.Run(a, b, "u2"));
    }
}

TEST(DiffOutput, CostLimitedResultsStillPatchBack)
{
    // 10000 / 300 lines on average: the search gives up at 42 steps and
    // cuts boxes in the middle; the edit is longer but still right.
    Tunables::SetList("diff.slimit2=10000");
    Folder f('Q');
    std::mt19937 rng(21);
    int longer = 0;
    for (int round = 0; round < 3; ++round) {
        std::string a, b;
        // Loops on the line count because RandomText may return nothing. The last piece adds at
        // most 50 lines to at most 299, so a text ends up with 300 to 349.
        while (difftest::Lines(a).size() < 300)
            a += RandomText(rng, 50);
        while (difftest::Lines(b).size() < 300)
            b += RandomText(rng, 50);
        std::string normal = f.Run(a, b, "");
        // A search cut short may give a longer edit than GNU's, but it must not give a shorter
        // one.
        EXPECT_GE(Edits(normal), Edits(f.Gnu("")));
        // Counts the rounds in which the limit showed; without one, the test would pass even if
        // the tunable had no effect.
        longer += Edits(normal) > Edits(f.Gnu(""));
        EXPECT_EQ(b, f.Patch(normal, "--normal"));
        EXPECT_EQ(b, f.Patch("--- a.txt\n+++ b.txt\n" + f.Run(a, b, "u"), "-u"));
    }
    // The setting outlives this test, so it is raised again for those that follow. The checks
    // above are EXPECT, which carry on after a failure; an ASSERT there could skip this line.
    Tunables::SetList("diff.slimit2=100000000");
    EXPECT_GT(longer, 0) << "the limit never cut a search short";
}

TEST(DiffOutput, WhiteSpaceAndLineEndOptionsMatchGnuDiff)
{
    Folder f('Q');
    struct Case {
        const char* a;
        const char* b;
    } cases[] = {
        {"a  b\nsame\nc\n", "a\tb\r\nsame\nc d\n"},
        {"ab\nx y\n", "a b\nx  y \n"},
        {"one\n two\nthree \n", "one \ntwo\nthree\n"},
        {"keep\n\t\nend\n", "keep\n\nend\n"},
        {"p q\nr\n", "pq\nr\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("A:\n") + c.a + "B:\n" + c.b);
        // The output is not needed. The call puts this case's files in the folder, because the
        // arguments of the comparisons below may be evaluated in either order.
        f.Run(c.a, c.b, "");
        // With -b runs of blanks count as equal and trailing ones are ignored: "x y" matches "x  y
        // ", but "ab" and "a b" still differ. With -w blanks do not count at all, so that second
        // case has no differences left.
        EXPECT_EQ(f.Gnu("-b"), f.Run(c.a, c.b, "b"));
        EXPECT_EQ(f.Gnu("-w"), f.Run(c.a, c.b, "w"));
    }

    // Line endings ignored: CR LF and LF lines compare equal; what is
    // written has CR LF turned into LF, as for the stream of SetOutputFile.
    std::mt19937 rng(3);
    for (int round = 0; round < 8; ++round) {
        std::string a = UniqueText(rng, 20);
        std::string b = Mutate(rng, a);
        std::string crlf;
        for (char ch : b)
            crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
        f.Run(a, b, "");
        // Taken while the LF version of b is still in the folder; the next Run replaces it with
        // the CR LF version.
        std::string expect = difftest::OurUnified(f.Gnu("-U2"));
        EXPECT_EQ(expect, f.Run(a, crlf, "lu2"));

        // Without the option every line differs; GNU writes the CRs as they are.
        std::string ours = f.Run(a, crlf, "");
        // The folder now holds the CR LF version, so GNU reads the same two files as the run
        // above.
        std::string gnu = f.Gnu("");
        std::string stripped;
        // Drops a CR only when an LF follows directly; a lone CR, or one at the very end, stays.
        for (size_t i = 0; i < gnu.size(); ++i)
            if (!(gnu[i] == '\r' && i + 1 < gnu.size() && gnu[i + 1] == '\n'))
                stripped += gnu[i];
        EXPECT_EQ(stripped, ours);
    }
}

TEST(DiffOutput, MissingFinalNewline)
{
    Folder f('Q');
    struct Case {
        const char* a;
        const char* b;
    } cases[] = {
        {"a\nb", "a\nc"},
        {"a\nb", "a\nb\n"},
        {"a\nb\n", "a\nb"},
        {"x\n", "y"},
        {"", "only"},
        {"only", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("A:\n") + c.a + "\nB:\n" + c.b);
        std::string unified = f.Run(c.a, c.b, "u");
        f.Run(c.a, c.b, "");
        EXPECT_EQ(difftest::OurUnified(f.Gnu("-u")), unified);
        // The result has to equal b including its missing or added LF, so the marker in the
        // unified form must be right in both directions.
        EXPECT_EQ(c.b, f.Patch("--- a.txt\n+++ b.txt\n" + unified, "-u"));
        EXPECT_EQ(f.Gnu("-n"), f.Run(c.a, c.b, "n"));
    }
    // The normal and context forms carry no marker, but a last line without
    // LF still ends its output line.
    EXPECT_EQ("2c2\n< b\n---\n> c\n", f.Run("a\nb", "a\nc", ""));
    EXPECT_EQ("***************\n*** 1,2 ****\n  a\n! b\n--- 1,2 ----\n  a\n! c\n", f.Run("a\nb", "a\nc", "c"));
}

TEST(DiffOutput, PartExamplesAndIdenticalFiles)
{
    Folder f('Q');
    const std::string base = "1\n2\n3\n4\n5\n6\n";
    EXPECT_EQ("4a5,6\n> new1\n> new2\n", f.Run(base, "1\n2\n3\n4\nnew1\nnew2\n5\n6\n", ""));
    for (const char* options : {"", "c", "u", "n", "h", "v"})
        EXPECT_EQ("", f.Run(base, base, options)) << options;
    // The summary is the exception: it prints its three lines of zeros even for equal files.
    EXPECT_EQ("add 0 chunks 0 lines\ndeleted 0 chunks 0 lines\nchanged 0 chunks 0 / 0 lines\n",
              f.Run(base, base, "s"));
    // One insertion of two, one deletion of one, one change of two by one.
    EXPECT_EQ("add 1 chunks 2 lines\ndeleted 1 chunks 1 lines\nchanged 1 chunks 2 / 1 lines\n",
              f.Run(base, "1\nadd\nmore\n2\n4\nboth\n", "s"));
    // x y x against x: the first x stays, y and x go.
    EXPECT_EQ("2,3d1\n< y\n< x\n", f.Run("x\ny\nx\n", "x\n", ""));
    EXPECT_EQ("d2 2\n", f.Run("x\ny\nx\n", "x\n", "n"));
}

TEST(DiffOutput, HtmlMarksDeletionsAndInsertionsInWords)
{
    Folder f('Q');
    // The blank after a word belongs to the marked piece, and the deletion comes before the
    // insertion.
    EXPECT_EQ("the <font color=red>quick </font><font color=blue>slow </font>fox\n",
              f.Run("the quick fox\n", "the slow fox\n", "h"));
    EXPECT_EQ("f(<font color=red>a</font><font color=blue>b</font>)\n", f.Run("f(a)\n", "f(b)\n", "v"));
}

TEST(DiffOutput, OpenOutputWritesWithCrLfHeadersAndReportsLongNames)
{
    Folder f('Q');
    std::unique_ptr<FileSys> a = f.Put("a.txt", "1\n2\n");
    std::unique_ptr<FileSys> b = f.Put("b.txt", "1\n3\n");
    DiffMode mode;
    mode.Parse("u1");
    Error e;
    {
        Diff diff;
        diff.CompareFiles(a.get(), b.get(), &mode, &e);
        diff.OpenOutput(f.dir.Win("out.diff").c_str(), &e);
        ASSERT_FALSE(e.Test()) << filetest::Fmt(e);
        diff.WriteByMode(mode);
        diff.CloseOutput(&e);
        EXPECT_FALSE(e.Test());
    }
    // Only the hunk header ends in CR LF; the text lines keep the LF they had in the input files.
    EXPECT_EQ("@@ -1,2 +1,2 @@\r\n 1\n-2\n+3\n", testlib::ReadHostFile(f.dir.HostPath("out.diff")));

    // A missing folder: the open fails with "write" and the name.
    {
        Diff diff;
        std::string name = f.dir.Win("no\\such\\out.diff");
        diff.OpenOutput(name.c_str(), &e);
        ASSERT_TRUE(e.Test());
        EXPECT_NE(filetest::Fmt(e).find("write: " + name), std::string::npos) << filetest::Fmt(e);
        // The same Error serves the blocks below, whose checks need it empty at the start.
        e.Clear();
    }

    // More than 260 UTF-16 units under a Unicode process character set.
    int saved = ProcessCharSet::Get();
    // The character set applies to the whole process and is put back below. Until then only EXPECT
    // checks are used, so that a failure cannot skip the restore.
    ProcessCharSet::Set(CharSetApi::UTF8);
    {
        Diff diff;
        std::string name = f.dir.Win(std::string(300, 'n'));
        diff.OpenOutput(name.c_str(), &e);
        EXPECT_TRUE(e.Test());
        EXPECT_EQ(ERROR_BUFFER_OVERFLOW, GetLastError());
        e.Clear();
        // Under the limit the wide open works.
        diff.OpenOutput(f.dir.Win("w\xc3\xa9.diff").c_str(), &e);
        EXPECT_FALSE(e.Test()) << filetest::Fmt(e);
        diff.CloseOutput(&e);
    }
    ProcessCharSet::Set(saved);
    // Nothing was written, so the file is empty. That it is found under the UTF-8 bytes of the
    // name shows the accented letter came through the wide open intact.
    EXPECT_EQ("", testlib::ReadHostFile(f.dir.HostPath("w\xc3\xa9.diff")));
}

TEST(DiffOutput, CloseOutputReportsWriteFailure)
{
    Folder f('Q');
    std::unique_ptr<FileSys> a = f.Put("a.txt", "1\n");
    std::unique_ptr<FileSys> b = f.Put("b.txt", "2\n");
    DiffMode mode;
    mode.Parse("");
    Error e;
    Diff diff;
    diff.CompareFiles(a.get(), b.get(), &mode, &e);
    // /dev/full takes the open and refuses the bytes.
    testlib::SetDrive('F', "/dev");
    diff.OpenOutput("F:\\full", &e);
    ASSERT_FALSE(e.Test()) << filetest::Fmt(e);
    diff.WriteByMode(mode);
    // WriteByMode has no Error to fill, so a refused write can only be reported here.
    diff.CloseOutput(&e);
    // The drive is unmapped before the checks, since a failing ASSERT would leave the test with it
    // still in place.
    testlib::SetDrive('F', "");
    ASSERT_TRUE(e.Test());
    EXPECT_NE(filetest::Fmt(e).find("write: diff"), std::string::npos) << filetest::Fmt(e);
}

TEST(DiffOutput, DeletedFileInUnifiedForm)
{
    Folder f('Q');
    std::unique_ptr<FileSys> a = f.Put("a.txt", "one\ntwo\nthree\n");
    Error e;
    a->Open(FOM_READ, &e);
    Diff diff;
    testlib::StreamCapture out;
    diff.SetOutputFile(out.File());
    diff.WriteDeletedFile(a.get(), &e);
    std::string text = out.Close();
    EXPECT_FALSE(e.Test());
    // The new side is empty, hence the count of 0 after +1, and each line of the file appears as
    // deleted.
    EXPECT_EQ("@@ -1,3 +1,0 @@\n-one\n-two\n-three\n", text);
    EXPECT_EQ("", f.Patch("--- a.txt\n+++ b.txt\n" + text, "-u"));

    // An unreadable file writes nothing and leaves no error.
    std::unique_ptr<FileSys> closed = f.Put("c.txt", "x\n");
    testlib::StreamCapture none;
    diff.SetOutputFile(none.File());
    // The file exists but was never opened, unlike a above; that alone makes it unreadable here.
    diff.WriteDeletedFile(closed.get(), &e);
    EXPECT_EQ("", none.Close());
    EXPECT_FALSE(e.Test());
}

TEST(DiffOutput, CompareFilesReportsAMissingFile)
{
    Folder f('Q');
    std::unique_ptr<FileSys> a = f.Put("a.txt", "1\n");
    // Made without Put, so this object has a path but there is no file behind it on disk.
    std::unique_ptr<FileSys> missing = FileSys::CreatePtr(FST_BINARY);
    missing->Set(StrBuf(f.dir.Win("none.txt").c_str()));
    DiffMode mode;
    mode.Parse("u");
    Error e;
    Diff diff;
    diff.CompareFiles(a.get(), missing.get(), &mode, &e);
    ASSERT_TRUE(e.Test());
    // After a failed comparison there is no analysis, so a caller has to look at the Error or test
    // this pointer before using it.
    EXPECT_EQ(nullptr, diff.Analysis());
    EXPECT_NE(filetest::Fmt(e).find("open for read"), std::string::npos) << filetest::Fmt(e);
}

TEST(DiffMode, ParsesOptionLetters)
{
    struct Case {
        const char* options;
        // A context of -1 means that the options held no number, which differs from the explicit 0
        // of "u0". Too large a number stops at INT_MAX. For the output type the last letter wins,
        // so "cu" gives 2, while "xg" and "gx" both combine to 4 in extra.
        int type, kind, extra, context;
    } cases[] = {
        {"", 0, 0, 0, -1},      {"u", 2, 0, 0, -1},     {"u0", 2, 0, 0, 0},    {"c5", 1, 0, 0, 5},
        {"hx", 4, 1, 3, -1},    {"xg", 0, 0, 4, -1},    {"gx", 0, 0, 4, -1},   {"gt", 0, 0, 2, -1},
        {"v", 4, 5, 0, -1},     {"sl", 5, 2, 0, -1},    {"bw", 0, 4, 0, -1},   {"U12n", 3, 0, 0, 12},
        {"NSVLBW", 0, 0, 0, -1}, {"C", 1, 0, 0, -1},    {"cu", 2, 0, 0, -1},   {"H", 4, 1, 0, -1},
        {"x", 0, 0, 3, -1},     {"g", 0, 0, 1, -1},    {"u99999999999999", 2, 0, 0, INT_MAX},
    };
    for (const Case& c : cases) {
        DiffMode m;
        m.Parse(c.options);
        EXPECT_EQ(c.type, m.outputType) << c.options;
        EXPECT_EQ(c.kind, m.readerKind) << c.options;
        EXPECT_EQ(c.extra, m.extra) << c.options;
        EXPECT_EQ(c.context, m.context) << c.options;
    }
    DiffMode m;
    // The cast chooses the overload for plain strings; a bare nullptr would fit the one for string
    // objects just as well and not compile.
    m.Parse(static_cast<const char*>(nullptr));
    // No options at all give a context of 0, whereas the empty literal in the table gives -1.
    EXPECT_EQ(0, m.context);
    StrBuf empty;
    m.Parse(&empty);
    EXPECT_EQ(0, m.context);
    StrBuf u3("u3");
    m.Parse(&u3);
    EXPECT_EQ(2, m.outputType);
    EXPECT_EQ(3, m.context);
}

}  // namespace
