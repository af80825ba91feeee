/*
 * Tests the buffered text layer: line-end translation both ways, ReadLine, seeking, and inflating
 * gzip data while writing. Sample text from Mixed is translated both by the class and by dos2unix,
 * unix2dos, unix2mac or python3, and the results are compared. Buffer sizes down to one byte move
 * refills and flushes to awkward places, such as between a CR and its LF.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/files/digest.h"
#include "support/base/error.h"
#include "support/files/filehelpers.h"
#include "support/files/fileiobuffer.h"
#include "support/filetestutil.h"
#include "testlib/testlib.h"

namespace {

// The type of a text file with the given line-end mode (0..3).
int TextType(int lem)
{
    // The tests below show what the modes do: 0 leaves the bytes alone, 1 has CR as the line end
    // on disk and 2 has CR LF. Mode 3 reads CR, LF and CR LF alike as LF and writes the bytes
    // unchanged.
    static const int bits[] = {0x1000, 0x2000, 0x3000, 0x4000};
    return FST_TEXT | bits[lem];
}

// Text made of short lines with every line-end form, lone CRs included.
std::string Mixed(size_t n, unsigned seed)
{
    // A fixed seed gives the same text on each run. The loop stops at the first piece that reaches
    // n, so the result can be up to 3 bytes longer.
    std::mt19937 rng(seed);
    static const char* pieces[] = {"ab", "c", "\n", "\r\n", "\r", "xyz ", "\r\r\n"};
    std::string s;
    while (s.size() < n)
        s += pieces[rng() % 7];
    return s;
}

// python3 applies each rule to the sample file, as the oracle: one run for all.
std::vector<std::string> PythonLineEnds(const std::string& hostFile, const std::vector<std::string>& exprs)
{
    // The script reads the file as bytes into d. Expression i writes its result to the file's name
    // with "." and i added, and the results are read back in the same order.
    std::string script = "import sys, re\nd = open(sys.argv[1], \"rb\").read()\n";
    for (size_t i = 0; i < exprs.size(); ++i)
        script += "open(sys.argv[1] + \"." + std::to_string(i) + "\", \"wb\").write(" + exprs[i] + ")\n";
    testlib::WriteHostFile(hostFile + ".py", script);
    EXPECT_EQ(testlib::RunTool("python3 " + hostFile + ".py " + hostFile).status, 0);
    std::vector<std::string> out;
    for (size_t i = 0; i < exprs.size(); ++i)
        out.push_back(testlib::ReadHostFile(hostFile + "." + std::to_string(i)));
    return out;
}

TEST(FileIOBuffer, ReadTranslationMatchesTheOracles)
{
    testlib::TempDir dir('B');
    std::string data = Mixed(4000, 1);
    testlib::WriteHostFile(dir.HostPath("in"), data);
    // The pattern tries CR LF before a lone CR; the other way round, CR LF would give two LFs.
    auto py = PythonLineEnds(dir.HostPath("in"), {"d.replace(b\"\\r\", b\"\\n\")", "re.sub(b\"\\r\\n|\\r\", b\"\\n\", d)"});
    struct Mode {
        int lem;
        std::string expected;
    } modes[] = {
        {0, data},
        {1, py[0]},
        // dos2unix joins CR LF and keeps a lone CR, as mode 2 does.
        {2, testlib::RunTool("dos2unix < " + dir.HostPath("in") + " 2>/dev/null").out},
        {3, py[1]},
    };
    // If the sample had no CR LF, mode 2 would have nothing to join and its case would prove
    // nothing.
    ASSERT_NE(modes[2].expected, data);
    for (const Mode& m : modes) {
        // Small buffers put CR and LF on both sides of a refill.
        for (int bufSize : {1, 2, 7, 65536}) {
            for (int step : {3, 100000}) {
                auto f = filetest::Make(TextType(m.lem), dir.Win("in"), bufSize);
                Error e;
                EXPECT_EQ(filetest::ReadWhole(f.get(), step, &e), m.expected) << "mode " << m.lem << " buf " << bufSize << " step " << step;
                EXPECT_FALSE(e.Test());
            }
        }
    }
}

TEST(FileIOBuffer, WriteTranslationMatchesTheOracles)
{
    testlib::TempDir dir('B');
    std::string data = Mixed(6000, 2);
    // unix2mac and unix2dos are given this text without CRs. The mode 2 row whose input has CRs is
    // judged by python3 instead: there CR LF must come out as CR CR LF.
    std::string lfOnly;
    for (char c : data)
        if (c != '\r')
            lfOnly += c;
    testlib::WriteHostFile(dir.HostPath("lf"), lfOnly);
    testlib::WriteHostFile(dir.HostPath("mixed"), data);
    struct Mode {
        int lem;
        const std::string* input;
        std::string expected;
    } modes[] = {
        {0, &data, data},
        {1, &lfOnly, testlib::RunTool("unix2mac < " + dir.HostPath("lf") + " 2>/dev/null").out},
        {2, &lfOnly, testlib::RunTool("unix2dos < " + dir.HostPath("lf") + " 2>/dev/null").out},
        // Every LF becomes CR LF, also one that follows a CR.
        {2, &data, PythonLineEnds(dir.HostPath("mixed"), {"d.replace(b\"\\n\", b\"\\r\\n\")"})[0]},
        {3, &data, data},
    };
    for (const Mode& m : modes) {
        for (int bufSize : {1, 2, 3, 64, 65536}) {
            auto f = filetest::Make(TextType(m.lem), dir.Win("out"), bufSize);
            Error e;
            filetest::WriteWhole(f.get(), *m.input, 13, &e);
            EXPECT_FALSE(e.Test());
            EXPECT_EQ(testlib::ReadHostFile(dir.HostPath("out")), m.expected) << "mode " << m.lem << " buf " << bufSize;
            f->Chmod(FPM_RW, &e);
            f->Unlink(&e);
        }
    }
}

std::vector<std::pair<int, std::string>> Lines(FileSys* f)
{
    std::vector<std::pair<int, std::string>> out;
    Error e;
    f->Open(FOM_READ, &e);
    StrBuf line;
    // The limit of 100 ends the loop if ReadLine never returns 0. The closing 0 entry is kept, so
    // the expected lists end with it.
    for (int guard = 0; guard < 100; ++guard) {
        int r = f->ReadLine(&line, &e);
        out.push_back({r, std::string(line.Text(), line.Length())});
        if (r == 0)
            break;
    }
    f->Close(&e);
    EXPECT_FALSE(e.Test());
    return out;
}

TEST(FileIOBuffer, ReadLineByMode)
{
    testlib::TempDir dir('B');
    using L = std::vector<std::pair<int, std::string>>;
    // In mode 1 a CR is turned into LF, so "a\r\nb" reads as a, an empty line and b. In mode 2 a
    // lone CR is plain text: "x\r" keeps it and, having no line end, returns -1.
    struct Case {
        std::string content;
        int lem;
        L lines;
    } cases[] = {
        {"abc\ndef", 0, {{1, "abc"}, {-1, "def"}, {0, ""}}},
        {"a\r\nb", 1, {{1, "a"}, {1, ""}, {-1, "b"}, {0, ""}}},
        {"a\rb\r\n", 2, {{1, "a\rb"}, {0, ""}}},
        {"a\r\n\r\nb\n", 3, {{1, "a"}, {1, ""}, {1, "b"}, {0, ""}}},
        {"x\r", 2, {{-1, "x\r"}, {0, ""}}},
        {"", 2, {{0, ""}}},
    };
    for (const Case& c : cases) {
        testlib::WriteHostFile(dir.HostPath("l"), c.content);
        for (int bufSize : {5, 4096}) {
            auto f = filetest::Make(TextType(c.lem), dir.Win("l"), bufSize);
            EXPECT_EQ(Lines(f.get()), c.lines) << "mode " << c.lem << " buf " << bufSize;
        }
    }
    // The first CR as the last byte of a fill still joins its LF.
    testlib::WriteHostFile(dir.HostPath("l"), "a\rb\r\nc\n");
    // With a buffer of 4 the first fill holds a, CR, b and CR, and the LF opens the next one.
    auto f = filetest::Make(TextType(2), dir.Win("l"), 4);
    EXPECT_EQ(Lines(f.get()), (L{{1, "a\rb"}, {1, "c"}, {0, ""}}));
}

TEST(FileIOBuffer, LongLinesComeInPieces)
{
    testlib::TempDir dir('B');
    std::string longLine(10000, 'q');
    testlib::WriteHostFile(dir.HostPath("long"), longLine + "\nend\n");
    auto f = filetest::Make(TextType(0), dir.Win("long"), 4096);
    Error e;
    f->Open(FOM_READ, &e);
    StrBuf line;
    std::string joined;
    int r;
    int pieces = 0;
    // Here -1 does not mean the end of the file: it marks a piece without its line end, and the
    // rest follows in later calls until one returns 1. Pieces of exactly 4096 would bring the
    // 10000 characters as 4096, 4096 and 1808.
    while ((r = f->ReadLine(&line, &e)) == -1) {
        EXPECT_GE(line.Length(), 4096);
        joined.append(line.Text(), line.Length());
        ++pieces;
    }
    EXPECT_EQ(r, 1);
    joined.append(line.Text(), line.Length());
    EXPECT_GE(pieces, 1);
    EXPECT_EQ(joined, longLine);
    EXPECT_EQ(f->ReadLine(&line, &e), 1);
    EXPECT_STREQ(line.Text(), "end");
    f->Close(&e);
}

TEST(FileIOBuffer, SeekWritesPendingBytesFirst)
{
    testlib::TempDir dir('B');
    auto f = filetest::Make(TextType(2), dir.Win("s"));
    Error e;
    f->Open(FOM_RW, &e);
    f->Write("hello\nworld\n", 12, &e);
    EXPECT_EQ(f->Tell(), 14);  // CR LF on disk
    f->Seek(0, &e);
    EXPECT_EQ(testlib::ReadHostFile(dir.HostPath("s")), "hello\r\nworld\r\n");
    f->Write("J", 1, &e);
    f->Close(&e);
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(testlib::ReadHostFile(dir.HostPath("s")), "Jello\r\nworld\r\n");

    f->Open(FOM_READ, &e);
    char buf[4];
    EXPECT_EQ(f->Read(buf, 4, &e), 4);
    // Tell gives the reader's position, not how far the buffer has read ahead.
    EXPECT_EQ(f->Tell(), 4);
    f->Close(&e);
}

TEST(FileIOBuffer, GzipStreamIsWrittenInflatedAndTranslated)
{
    testlib::TempDir dir('B');
    std::string text = Mixed(150000, 3);
    std::string lfOnly;
    for (char c : text)
        if (c != '\r')
            lfOnly += c;
    testlib::WriteHostFile(dir.HostPath("lf"), lfOnly);
    std::string gz = testlib::RunTool("gzip -n < " + dir.HostPath("lf")).out;
    // The digest covers the inflated text with its LFs, before they become CR LF. It is therefore
    // compared with the LF file, while the content on disk is compared with the output of
    // unix2dos.
    std::string md5 = testlib::RunTool("md5sum < " + dir.HostPath("lf")).out.substr(0, 32);
    std::string dos = testlib::RunTool("unix2dos < " + dir.HostPath("lf") + " 2>/dev/null").out;

    for (size_t step : {size_t(1000), gz.size()}) {
        auto f = filetest::Make(TextType(2) | FST_C_GUNZIP, dir.Win("t"), 4096);
        MD5 digest;
        f->SetDigest(&digest);
        Error e;
        filetest::WriteWhole(f.get(), gz, step, &e);
        EXPECT_FALSE(e.Test());
        EXPECT_EQ(testlib::ReadHostFile(dir.HostPath("t")), dos);
        StrBuf hex;
        digest.Final(hex);
        for (char& c : md5)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(std::string(hex.Text()), md5);
        f->Chmod(FPM_RW, &e);
        f->Unlink(&e);
    }
}

TEST(FileIOBuffer, DestroyedWhileWritingAGzipStream)
{
    // The object goes away with output still held by the gzip layer: nothing
    // more is written and nothing calls back into the destroyed buffer.
    testlib::TempDir dir('B');
    // The text inflates to 300001 bytes, or 300002 with CR LF. Only half of the stream is written
    // and the object is destroyed without Close, so the file must stay short of the full size.
    std::string gz = testlib::RunTool("gzip -n", std::string(300000, 'z') + "\n").out;
    {
        auto f = filetest::Make(TextType(2) | FST_C_GUNZIP, dir.Win("d"), 4096);
        Error e;
        f->Open(FOM_WRITE, &e);
        f->Write(gz.data(), static_cast<int>(gz.size() / 2), &e);
        EXPECT_FALSE(e.Test());
    }
    EXPECT_LT(testlib::ReadHostFile(dir.HostPath("d")).size(), 300002u);
}

}  // namespace
