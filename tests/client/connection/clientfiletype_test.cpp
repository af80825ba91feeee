/*
 * Checks, from tables of cases, how a type code from the server becomes a FileSysType and how a
 * detected type becomes the name a file is added under. The parser returns a type and reports a
 * bad code through an Error beside it. The naming step takes the detected type and the server's
 * xfiles level, returns a name or null, and leaves its remark in an Error as well. Neither needs a
 * server, and the files are only named, not written.
 */
#include <gtest/gtest.h>

#include <memory>

#include "client/connection/clientfiletype.h"
#include "support/base/error.h"
#include "support/files/filesys.h"
#include "client/connection/msgs_client.h"

namespace {

// The type is compared in every case, also where an error is expected, since a bad code still
// yields one: "05" gives 0x001 together with BadLineEndFlag.
struct CodeCase {
    const char* code;
    FileSysType type;
    const ErrorId* error;  // the message expected, or null
};

TEST(ParseServerFileType, CodesAndTheirErrors)
{
    // The first character picks the base type, the second the line ending, the third the
    // uncompress flag, and a fourth is too many. In "0210" the 0 gives 0x001, the 2 adds 0x2000
    // and the 1 adds 0xC00, so 0x2C01 comes back along with BadFiletypeCode.
    const CodeCase cases[] = {
        {"", FST_TEXT, nullptr},
        {"0", 0x001, nullptr},
        {"1", 0x002, nullptr},
        {"2", 0x101, nullptr},
        {"3", 0x102, nullptr},
        {"4", 0x006, nullptr},
        {"7", 0x107, nullptr},
        {"8", 0x00C, nullptr},
        {"9", 0x1001, nullptr},
        {"93", 0x1001, nullptr},  // the base type's line ending wins
        {"A", 0x10C, nullptr},
        {"b", 0x1101, nullptr},
        {"f", 0x302, nullptr},
        {"k", 0x00F, nullptr},
        {"m", 0x10F, nullptr},
        {"o", 0x00E, nullptr},
        {"q", 0x10E, nullptr},
        {"z", 0x002, nullptr},    // an unlisted base is binary
        {"03", 0x3001, nullptr},
        {"001", 0xC01, nullptr},
        {"k01", 0xC0F, nullptr},
        {"05", 0x001, &MsgClient::BadLineEndFlag},
        {"002", 0xC01, &MsgClient::BadUncompressFlag},
        {"binary+l", FST_BINARY, &MsgClient::BadFiletypeCode},
        {"0210", 0x2C01, &MsgClient::BadFiletypeCode},
    };
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(c.code);
        Error e;
        const StrView code(c.code);
        EXPECT_EQ(ParseServerFileType(&code, &e), c.type);
        if (c.error) {
            EXPECT_TRUE(e.CheckId(*c.error));
            EXPECT_TRUE(e.IsFatal());
        } else {
            EXPECT_FALSE(e.Test());
        }
    }
    // A null code counts as no code: like the empty one in the table, it gives text and no error.
    Error e;
    EXPECT_EQ(ParseServerFileType(nullptr, &e), FST_TEXT);
    EXPECT_FALSE(e.Test());
}

TEST(ParseServerFileType, ErrorNamesFlagAndCode)
{
    Error e;
    const StrView code("0z");
    ParseServerFileType(&code, &e);
    StrBuf text;
    e.Fmt(text);
    // Letters count on from the digits, a being 10, so z is 25 + 10 = 35, and the message shows
    // that number.
    EXPECT_STREQ(text.Text(), "Bad line ending flag (35) in filetype code: 0z");
}

struct NameCase {
    FileSysType detected;
    int xfiles;
    bool compressed;
    const char* forceType;
    const char* name;  // null: cannot be added
    const char* note;  // the formatted note, or ""
};

TEST(FileTypeTable, NameByXfilesLevel)
{
    // Several rows sit on either side of a level: unicode falls back to text at 4 and keeps its
    // name at 5, and a symlink is refused at 0 and accepted at 1. A forced type replaces the
    // detected one, even for a missing file.
    const NameCase cases[] = {
        {FST_TEXT, 0, false, nullptr, "text", ""},
        {FST_TEXT, 3, true, nullptr, "ctext", ""},
        {FST_TEXT, 3, true, "binary+l", "binary+l", ""},
        {FST_XTEXT, -1, false, nullptr, "text", "a.txt - using text instead of xtext"},  // no "xfiles" sent
        {FST_XTEXT, 0, false, nullptr, "xtext", ""},
        {FST_BINARY, 0, false, "binary+F", "binary+F", ""},
        {FST_UNICODE, 4, false, nullptr, "text", "a.txt - using text instead of unicode"},
        {FST_UNICODE, 5, false, nullptr, "unicode", ""},
        {FST_UNICODE, 5, true, nullptr, "unicode+C", ""},
        {FST_UTF16, 5, false, nullptr, "binary", "a.txt - using binary instead of utf16"},
        {FST_UTF16, 6, false, nullptr, "utf16", ""},
        {FST_UTF8, 6, false, nullptr, "text", "a.txt - using text instead of utf8"},
        {0x10F, 7, false, nullptr, "xutf8", ""},
        {FST_SYMLINK, 0, false, nullptr, nullptr, "a.txt - symlink file can't be added."},
        {FST_SYMLINK, 1, false, nullptr, "symlink", ""},
        {FST_RESOURCE, 1, false, nullptr, nullptr, "a.txt - resource file can't be added."},
        {FST_DIRECTORY, 7, false, nullptr, nullptr, "a.txt - directory file can't be added."},
        {FST_SPECIAL, 7, false, nullptr, nullptr, "a.txt - special file can't be added."},
        {FST_EMPTY, 7, false, nullptr, "text", "a.txt - empty, assuming text."},
        {FST_MISSING, 7, false, "binary", "binary", "a.txt - missing, assuming binary."},
        {0x1F, 7, false, nullptr, "ctext", ""},  // an unknown type reads as text
    };
    std::unique_ptr<FileSys> file(FileSys::Create(FST_BINARY));
    file->Set(StrView("a.txt"));
    for (const NameCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.detected << " at " << c.xfiles);
        Error notes;
        const StrView force(c.forceType ? c.forceType : "");
        // The row for 0x1F is run as compressed although its field says false, which is why it
        // expects ctext and not text.
        const char* name = FileTypeTable::NameFor(file.get(), c.detected, c.xfiles, c.compressed || c.detected == 0x1F,
                                                  nullptr, c.forceType ? &force : nullptr, nullptr, &notes);
        if (c.name) {
            EXPECT_STREQ(name, c.name);
        } else {
            EXPECT_EQ(name, nullptr);
        }
        StrBuf text;
        notes.Fmt(text);
        EXPECT_STREQ(text.Text(), c.note);
        if (*c.note) {
            EXPECT_EQ(notes.GetSeverity(), E_INFO);
        }
    }
}

// The two optional names act differently: "+w" is added in brackets after the assumed type, while
// "binary+S" takes its place in the note. Each call gets its own Error, so the notes do not run
// together.
TEST(FileTypeTable, AssumedTypeNotesTheModifiedAndGivenNames)
{
    std::unique_ptr<FileSys> file(FileSys::Create(FST_BINARY));
    file->Set(StrView("b.bin"));
    const StrView type2("+w"), type3("binary+S");
    Error notes;
    EXPECT_STREQ(FileTypeTable::NameFor(file.get(), FST_CANTTELL, 7, false, &type2, nullptr, nullptr, &notes), "text");
    StrBuf text;
    notes.Fmt(text);
    EXPECT_STREQ(text.Text(), "b.bin - unreadable, assuming text (+w).");
    Error other;
    FileTypeTable::NameFor(file.get(), FST_EMPTY, 7, false, nullptr, nullptr, &type3, &other);
    StrBuf second;
    other.Fmt(second);
    EXPECT_STREQ(second.Text(), "b.bin - empty, assuming binary+S.");
}

}  // namespace
