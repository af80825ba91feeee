/*
 * Checks that UTF-8 text written through the Unicode file types lands on disk in the right
 * encoding, and that reading gives back UTF-8 with plain LF line ends. The disk bytes are compared
 * with literal bytes or with the output of python3 and iconv, so a mistake made alike in writing
 * and reading would still show. In the converter test, writing and reading each need a converter
 * of their own direction, attached before the call.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/charset/charsetcvt.h"
#include "support/base/error.h"
#include "support/files/filehelpers.h"
#include "support/files/fileiounicode.h"
#include "support/base/msgs_support.h"
#include "support/base/tunables.h"
#include "support/filetestutil.h"
#include "testlib/testlib.h"

namespace {

// Multilingual UTF-8 text with line ends, long enough to cross buffers.
std::string Sample()
{
    // Holds characters of one, two, three and four UTF-8 bytes. The emoji is the four-byte one,
    // and UTF-16 needs a surrogate pair for it, so a buffer end can split a character in either
    // encoding.
    std::string line = "Grüße, 東京, Ωμέγα, emoji \xF0\x9F\x98\x80 and plain ASCII\n";
    std::string s;
    // Whole lines are added, so the text ends with a line end and no character is cut.
    while (s.size() < 30000)
        s += line;
    return s;
}

TEST(FileIOUTF16, WrittenFilesAreUtf16LeWithAMark)
{
    testlib::TempDir dir('U');
    auto f = filetest::Make(FST_UTF16 | 0x1000, dir.Win("x"));
    Error e;
    filetest::WriteWhole(f.get(), "x", 333, &e);
    // The length is given because the last byte is zero and would end a plain literal early. FF FE
    // is the little-endian mark and 78 00 is "x" with its low byte first.
    EXPECT_EQ(testlib::ReadHostFile(dir.HostPath("x")), std::string("\xFF\xFE\x78\x00", 4));

    // CR LF line ends, as python3's codecs read them back.
    std::string text = Sample();
    auto g = filetest::Make(FST_UTF16, dir.Win("big"), 4096);
    filetest::WriteWhole(g.get(), text, 333, &e);
    EXPECT_FALSE(e.Test());
    // Python's "utf-16" codec picks the byte order from the mark and drops it, so the output can
    // be compared from its first byte. It goes to the binary stream to keep the CR LF pairs as
    // they are.
    auto r = testlib::RunTool("python3 -c 'import sys; sys.stdout.buffer.write(open(sys.argv[1], \"rb\").read().decode(\"utf-16\").encode(\"utf-8\"))' " +
                              dir.HostPath("big"));
    std::string crlf;
    for (char c : text)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(r.out, crlf);
    EXPECT_EQ(filetest::ReadWhole(g.get(), 777, &e), text);
    EXPECT_FALSE(e.Test());
}

TEST(FileIOUTF16, ReadsEitherByteOrder)
{
    testlib::TempDir dir('U');
    // FE FF means the high byte comes first. Without a mark the bytes are taken as little-endian,
    // so 78 00 is still "x". The last case also folds CR LF into LF.
    struct Case {
        std::string bytes, text;
    } cases[] = {
        {std::string("\xFE\xFF\x00\x78", 4), "x"},
        {std::string("\x78\x00", 2), "x"},
        {std::string("\xFF\xFE\x61\x00\x0D\x00\x0A\x00", 8), "a\n"},
    };
    for (const Case& c : cases) {
        testlib::WriteHostFile(dir.HostPath("r"), c.bytes);
        auto f = filetest::Make(FST_UTF16, dir.Win("r"));
        Error e;
        EXPECT_EQ(filetest::ReadWhole(f.get(), 777, &e), c.text);
        EXPECT_FALSE(e.Test());
    }
    // A big-endian file written by python3 reads back whole.
    std::string text = Sample();
    // The "utf-16-be" codec writes no mark, so the script below puts FE FF in front itself.
    testlib::WriteHostFile(dir.HostPath("u8"), text);
    testlib::RunTool("python3 -c 'import sys; open(sys.argv[2], \"wb\").write(b\"\\xfe\\xff\" + open(sys.argv[1], \"rb\").read().decode().encode(\"utf-16-be\"))' " +
                     dir.HostPath("u8") + " " + dir.HostPath("be"));
    auto f = filetest::Make(FST_UTF16 | 0x1000, dir.Win("be"), 4096);
    Error e;
    EXPECT_EQ(filetest::ReadWhole(f.get(), 777, &e), text);
    EXPECT_FALSE(e.Test());
}

TEST(FileIOUTF8, ByteOrderMarkFollowsTheTunable)
{
    testlib::TempDir dir('U');
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        int setting;
        std::string input, disk;
    } cases[] = {
        {1, "abc", bom + "abc"},
        {0, "abc", "abc"},
        {1, bom + "abc", bom + "abc"},  // not doubled
    };
    for (const Case& c : cases) {
        // Must come before Make: the object chooses its contentCharSet from the setting, as the
        // check below shows.
        filetest::TunableGuard g("filesys.utf8bom", TUN_FILESYS_UTF8BOM, c.setting);
        auto f = filetest::Make(FST_UTF8 | 0x1000, dir.Win("b"));
        EXPECT_EQ(f->contentCharSet, c.setting ? CharSetApi::UTF8_BOM : CharSetApi::UTF8);
        Error e;
        filetest::WriteWhole(f.get(), c.input, 333, &e);
        EXPECT_EQ(testlib::ReadHostFile(dir.HostPath("b")), c.disk);
        // The mark never reaches a reader.
        EXPECT_EQ(filetest::ReadWhole(f.get(), 777, &e), "abc");
        EXPECT_FALSE(e.Test());
        // Files are closed read-only unless perms says otherwise, and the next case writes the
        // same name again.
        f->Chmod(FPM_RW, &e);
    }
}

TEST(FileIOUTF8, InvalidContentIsReported)
{
    testlib::TempDir dir('U');
    struct Case {
        std::string bytes;
        const char* line;
    } cases[] = {{"\xC3", "line 1 file "}, {"ok\nfine\n\xFF bad\n", "line 3 file "}};
    for (const Case& c : cases) {
        testlib::WriteHostFile(dir.HostPath("bad"), c.bytes);
        auto f = filetest::Make(FST_UTF8 | 0x1000, dir.Win("bad"));
        Error e;
        filetest::ReadWhole(f.get(), 777, &e);
        EXPECT_TRUE(e.CheckId(MsgSupport::TranslationFailed));
        // Bad content is a warning, so code that looks for it has to test more than hard errors.
        EXPECT_TRUE(e.IsWarning());
        StrBuf text;
        e.Fmt(text);
        std::string expected = std::string("Translation of file content failed near ") + c.line + dir.Win("bad");
        EXPECT_NE(std::string(text.Text()).find(expected), std::string::npos) << text.Text();
    }
}

TEST(FileIOUnicode, ConvertsThroughTheAttachedConverter)
{
    testlib::TempDir dir('U');
    std::string text = "caf\xC3\xA9 na\xC3\xAFve\n";
    // Without a converter it is a plain buffered text file.
    auto f = filetest::Make(FST_UNICODE | 0x1000, dir.Win("p"));
    // The file is written twice in this test, and a read-only result of the first write would
    // block the second.
    f->perms = FPM_RW;
    Error e;
    filetest::WriteWhole(f.get(), text, 333, &e);
    EXPECT_EQ(testlib::ReadHostFile(dir.HostPath("p")), text);

    // With one, the file holds ISO 8859-1, as iconv makes it.
    std::unique_ptr<CharSetCvt> out(CharSetCvt::Create(CharSetApi::UTF8, CharSetApi::ISO8859_1));
    ASSERT_TRUE(out);
    // f gets a bare pointer; out keeps the ownership and stays alive during the write.
    f->SetCharSetCvt(out.get());
    filetest::WriteWhole(f.get(), text, 333, &e);
    EXPECT_FALSE(e.Test());
    // The two accented letters take two bytes each in UTF-8 and one in ISO 8859-1, so 13 bytes
    // become 11.
    EXPECT_EQ(testlib::ReadHostFile(dir.HostPath("p")), testlib::RunTool("iconv -f UTF-8 -t ISO-8859-1", text).out);
    std::unique_ptr<CharSetCvt> in(CharSetCvt::Create(CharSetApi::ISO8859_1, CharSetApi::UTF8));
    // Reading goes the other way, so the converter has to be swapped before the same object is
    // used again.
    f->SetCharSetCvt(in.get());
    EXPECT_EQ(filetest::ReadWhole(f.get(), 777, &e), text);
    EXPECT_FALSE(e.Test());
}

}  // namespace
