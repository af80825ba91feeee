/*
 * Exercises FileSys and its helper functions on real files in scratch folders, with results
 * checked from outside through host calls and tools such as md5sum and git. The cases cover
 * temporary names, lock files, copies and comparisons, digests, type detection and the check of a
 * path against permitted roots. A FileSys object carries the path under test, many calls report
 * failure through an Error, and guards hold changes to environment variables and tunables to one
 * scope.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "platform/win32/drives.h"
#include "platform/win32/faults.h"
#include "support/charset/charsetapi.h"
#include "support/base/datetime.h"
#include "support/base/error.h"
#include "support/files/filehelpers.h"
#include "support/files/fileioplain.h"
#include "support/base/msgs_support.h"
#include "support/base/tunables.h"
#include "support/filetestutil.h"
#include "testlib/hostfiles.h"
#include "testlib/testlib.h"

namespace {

// Restores one environment variable when it goes out of scope. The flag had keeps an unset
// variable apart from one set to an empty string, so an unset one is removed again. Members are
// initialised in declaration order, so had is ready when value is read.
struct EnvGuard {
    std::string name;
    bool had;
    std::string value;
    explicit EnvGuard(const char* n) : name(n), had(getenv(n) != nullptr), value(had ? getenv(n) : "") {}
    ~EnvGuard()
    {
        if (had)
            testlib::SetEnv(name, value);
        else
            testlib::UnsetEnv(name);
    }
};

// The parts of "t<pid>t<tid>t<random>.tmp".
struct TempName {
    int pid = 0, tid = 0;
    std::string random;
};

TempName PartsOf(const std::string& name)
{
    TempName parts;
    char random[64] = {};
    // The buffer takes 63 digits and the closing NUL. A count of 3 says nothing about ".tmp",
    // since a literal that fails to match after the last conversion does not change the count; the
    // suffix gets its own check below.
    EXPECT_EQ(sscanf(name.c_str(), "t%dt%dt%63[0-9a-f].tmp", &parts.pid, &parts.tid, random), 3) << name;
    parts.random = random;
    EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
    return parts;
}

TEST(FileHelpers, TemporaryNames)
{
    // Each name carries 64 unpredictable bits: none is among the names a
    // counter stepping from the one before would give.
    std::set<std::string> seen;
    char previous[64];
    FileSys::TempFileName(previous);
    for (int i = 0; i < 200; ++i) {
        char name[64];
        FileSys::TempFileName(name);
        const TempName parts = PartsOf(name);
        EXPECT_EQ(parts.pid, CurrentProcessId());
        EXPECT_EQ(parts.tid, CurrentThreadId());
        EXPECT_EQ(parts.random.size(), 16u) << name;
        EXPECT_TRUE(seen.insert(parts.random).second) << name;
        int counter = 0;
        // %d reads the decimal digits at the start of the previous random part: "12ab..." gives
        // 12, and the guesses run from 13 to 112. A part that starts with a letter yields no
        // number and the guesses are skipped.
        if (sscanf(previous, "t%*dt%*dt%d.tmp", &counter) == 1)
            for (int step = 1; step <= 100; ++step) {
                const std::string guess = "t" + std::to_string(parts.pid) + "t" + std::to_string(parts.tid) + "t" +
                                          std::to_string(counter + step) + ".tmp";
                ASSERT_NE(guess, name);
            }
        std::strcpy(previous, name);
    }

    // Without TEMP and TMP the current directory is used.
    testlib::TempDir dir;
    EnvGuard t("TEMP"), tmp("TMP");
    testlib::UnsetEnv("TEMP");
    testlib::UnsetEnv("TMP");
    std::unique_ptr<FileSys> f(FileSys::Create(FST_BINARY));
    f->MakeTempInTempDir();
    EXPECT_EQ(f->path.Text()[0], '.') << f->path.Text();

    // Beside a file: in its directory.
    f->MakeTempBeside((dir.Win("x") + "").c_str());
    EXPECT_EQ(std::string(f->path.Text()).rfind(dir.Win(""), 0), 0u) << f->path.Text();
}

TEST(FileHelpers, TemporaryFilesNeverFollowAPlantedLink)
{
    // A link planted under the chosen name between the check and the create
    // makes that name fail; the next one is made, and nothing reaches the
    // link's target. In the temporary folder and beside a file alike.
    testlib::TempDir temp, outside;
    EnvGuard t("TEMP");
    testlib::SetEnv("TEMP", temp.Host());
    const std::string victim = outside.HostPath("victim");
    for (bool beside : {false, true}) {
        SCOPED_TRACE(beside);
        testlib::WriteHostFile(victim, "keep");
        filetest::LinkPlanter f(temp.Host(), victim);
        Error e;
        // A null path asks for the temporary folder, a file's path for the folder of that file.
        // Both are temp here, so the planter set up on temp serves both passes.
        f.CreateTempFile(beside ? temp.Win("target").c_str() : nullptr, &e);
        ASSERT_FALSE(e.Test());
        // Without a planted link the checks on the victim would pass and prove nothing.
        EXPECT_TRUE(f.planted);
        f.Write("x", 1, &e);
        f.Close(&e);
        EXPECT_EQ(testlib::ReadHostFile(victim), "keep");
        const std::string name = std::string(f.path.Text()).substr(std::string(f.path.Text()).find_last_of('\\') + 1);
        EXPECT_EQ(testlib::ReadHostFile(temp.HostPath(name)), "x");
        f.CloseAndDiscard();
        EXPECT_FALSE(testlib::ExistsHost(temp.HostPath(name)));  // removed with its object
    }
}

TEST(FileHelpers, LockFiles)
{
    testlib::TempDir dir('L');
    auto f = filetest::Make(FST_BINARY, dir.Win("tickets"));
    std::string lockHost = dir.HostPath("tickets.lck");
    {
        Error e;
        // The lock file's name is the file's path with ".lck" added. The returned object owns it,
        // so leaving the block removes it.
        std::unique_ptr<FileSys> lock(f->CreateLockFile(&e));
        ASSERT_TRUE(lock);
        EXPECT_TRUE(testlib::ExistsHost(lockHost));
    }
    EXPECT_FALSE(testlib::ExistsHost(lockHost));  // released with its object

    {
        // The lock file was just seen to be gone, so the refusal expected here comes from the
        // limit of 1 and not from another holder.
        filetest::TunableGuard once("filesys.locktry", TUN_FILESYS_LOCKTRY, 1);
        Error e;
        EXPECT_EQ(f->CreateLockFile(&e), nullptr);
        EXPECT_TRUE(e.CheckId(MsgSupport::LockTooManyTries));
    }

    {
        // A lock that cannot be made at all (no such folder) is not waited for.
        auto nowhere = filetest::Make(FST_BINARY, dir.Win("missing\\tickets"));
        Error e;
        EXPECT_EQ(nowhere->CreateLockFile(&e), nullptr);
        EXPECT_TRUE(e.CheckId(MsgSupport::LockUnrecoverable));
        StrBuf text;
        e.Fmt(text);
        EXPECT_NE(std::string(text.Text()).find("Unrecoverable lock error '" + dir.Win("missing\\tickets.lck") + "' ("),
                  std::string::npos)
            << text.Text();
    }

    // A lock untouched for 91 seconds is stale: taken at once.
    testlib::WriteHostFile(lockHost, "");
    struct utimbuf old = {time(nullptr) - 91, time(nullptr) - 91};
    ::utime(lockHost.c_str(), &old);
    auto start = std::chrono::steady_clock::now();
    Error e;
    std::unique_ptr<FileSys> lock(f->CreateLockFile(&e));
    EXPECT_TRUE(lock);
    // The bound of 900 ms tells a lock taken at once from one gained after a wait; the live lock
    // below must take at least that long.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    // The lock is released first, as its own file would appear in the listing. "tickets" itself
    // was never created, so the folder must be empty.
    lock.reset();
    EXPECT_EQ(testlib::RunTool("ls -A " + dir.Host()).out, "");  // the stale one went too

    // One touched 90 seconds ago is live: the caller waits, then gives up.
    testlib::WriteHostFile(lockHost, "");
    struct utimbuf recent = {time(nullptr) - 89, time(nullptr) - 89};
    ::utime(lockHost.c_str(), &recent);
    filetest::TunableGuard twice("filesys.locktry", TUN_FILESYS_LOCKTRY, 2);
    start = std::chrono::steady_clock::now();
    Error e2;
    EXPECT_EQ(f->CreateLockFile(&e2), nullptr);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    EXPECT_TRUE(e2.CheckId(MsgSupport::LockTooManyTries));
}

TEST(FileHelpers, WholeFilesCopiesAndComparisons)
{
    testlib::TempDir dir('H');
    auto a = filetest::Make(FST_BINARY, dir.Win("a"));
    auto b = filetest::Make(FST_BINARY, dir.Win("b"));
    Error e;
    std::string content(200000, 'x');
    // The single y marks a place: the ten bytes copied from 123450 further down hold it at index
    // 6, so it lands at offset 11 of b.
    content[123456] = 'y';
    a->WriteAll(StrPtr(content.data(), static_cast<int>(content.size())), &e);
    StrBuf back;
    a->ReadAll(&back, &e);
    EXPECT_EQ(std::string(back.Text(), back.Length()), content);

    a->CopyTo(b.get(), FPM_RO, &e);
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(testlib::ReadHostFile(dir.HostPath("b")), content);
    EXPECT_FALSE(b->Stat() & FSF_WRITEABLE);
    EXPECT_FALSE(a->ContentDiffers(b.get(), &e));
    b->Chmod(FPM_RW, &e);
    // The new content is again 200000 bytes long and differs from a at the last byte, so a
    // comparison by size, or one that stops early, would miss it.
    testlib::WriteHostFile(dir.HostPath("b"), content.substr(0, 199999) + "z");
    EXPECT_TRUE(a->ContentDiffers(b.get(), &e));
    EXPECT_FALSE(e.Test());

    // A byte range between two open files.
    a->Open(FOM_READ, &e);
    b->Open(FOM_RW, &e);
    a->CopyRange(123450, 10, b.get(), 5, &e);
    a->Close(&e);
    b->Close(&e);
    EXPECT_EQ(testlib::ReadHostFile(dir.HostPath("b")).substr(5, 10), content.substr(123450, 10));

    // Lines without a buffer.
    testlib::WriteHostFile(dir.HostPath("l"), "abc\ndef");
    auto l = filetest::Make(FST_BINARY, dir.Win("l"));
    l->Open(FOM_READ, &e);
    StrBuf line;
    // ReadLine returns 1 for a line closed by a newline, -1 for text that ends without one and 0
    // when nothing is left. The newline is not part of the text.
    EXPECT_EQ(l->ReadLine(&line, &e), 1);
    EXPECT_STREQ(line.Text(), "abc");
    EXPECT_EQ(l->ReadLine(&line, &e), -1);
    EXPECT_STREQ(line.Text(), "def");
    EXPECT_EQ(l->ReadLine(&line, &e), 0);
    l->Close(&e);
}

TEST(FileHelpers, ChmodOrCopyFallsBackToACopy)
{
    testlib::TempDir dir('H');
    testlib::WriteHostFile(dir.HostPath("c"), "content");
    auto c = filetest::Make(FST_BINARY, dir.Win("c"));
    // ChmodPath is made to fail with access denied for this path, so read-only has to be reached
    // through a copy that takes the original's place.
    platform::ArmFault("ChmodPath", dir.Win("c"), ERROR_ACCESS_DENIED, 1);
    Error e;
    c->ChmodOrCopy(FPM_RO, &e);
    platform::DisarmFaults();
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(testlib::ReadHostFile(dir.HostPath("c")), "content");
    EXPECT_FALSE(c->Stat() & FSF_WRITEABLE);
    EXPECT_EQ(testlib::RunTool("ls -A " + dir.Host()).out, "c\n");  // no copy left behind
}

TEST(FileHelpers, DigestsMatchTheTools)
{
    testlib::TempDir dir('H');
    std::string content;
    for (int i = 0; i < 10000; ++i)
        content += "line " + std::to_string(i) + "\n";
    for (const std::string& text : {std::string(), content}) {
        testlib::WriteHostFile(dir.HostPath("d"), text);
        std::string h = dir.HostPath("d");
        auto f = filetest::Make(FST_BINARY, dir.Win("d"));
        Error e;
        StrBuf md5, git2, git3, sha;
        EXPECT_EQ(f->Md5Digest(&md5, &e), int64_t(text.size()));
        f->DigestOfType(kDigestGitText, &git2, &e);
        f->DigestOfType(kDigestGitBinary, &git3, &e);
        f->DigestOfType(kDigestSha256, &sha, &e);
        EXPECT_FALSE(e.Test());
        std::string want = testlib::RunTool("md5sum < " + h).out.substr(0, 32);
        for (char& c : want)
            c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(std::string(md5.Text()), want);
        // The content has LF ends and no CR, so the text and binary forms must give the same blob.
        std::string blob = testlib::RunTool("git hash-object " + h).out.substr(0, 40);
        EXPECT_EQ(std::string(git2.Text()), blob);
        EXPECT_EQ(std::string(git3.Text()), blob);
        EXPECT_EQ(std::string(sha.Text()), testlib::RunTool("sha256sum < " + h).out.substr(0, 64));
    }
    // A link's content drops its final newline: the blob of "target".
    testlib::WriteHostFile(dir.HostPath("link"), "target\n");
    auto link = filetest::Make(FST_BINARY, dir.Win("link"));
    // The file on disk is an ordinary one; the type set here by hand makes DigestOfType treat its
    // content as a link's.
    link->type = FST_SYMLINK;
    Error e;
    StrBuf out;
    link->DigestOfType(kDigestGitText, &out, &e);
    EXPECT_EQ(std::string(out.Text()), testlib::RunTool("printf target | git hash-object --stdin").out.substr(0, 40));
}

TEST(FileHelpers, DetectType)
{
    testlib::TempDir dir('H');
    std::string text = "plain text\nwith lines\n";
    // FF FE is the little-endian byte order mark, and the loop writes each ASCII character
    // followed by a zero byte. The second text is built the same way but without whitespace, and
    // is expected to be FST_BINARY instead of FST_UTF16.
    std::string utf16 = std::string("\xFF\xFE", 2);
    for (char c : std::string("some words with spaces in them"))
        utf16 += std::string(1, c) + '\0';
    std::string utf16NoSpace = std::string("\xFF\xFE", 2);
    for (char c : std::string("nowhitespaceatallinthistextnowhitespaceatall"))
        utf16NoSpace += std::string(1, c) + '\0';
    std::string latin = "caf\xE9 au lait\n";
    std::string utf8 = "caf\xC3\xA9 au lait\n";
    // Each row gives a file's name and bytes, the charset put into contentCharSet beforehand, the
    // type expected back and the file mode. The name matters where the extension counts: the same
    // zip bytes are FST_UBINARY as "zip" and FST_XBINARY as "xzip.exe". Likewise the Latin-1 text
    // is FST_TEXT with charset 0 and FST_UNICODE with ISO8859_1. Rows with NUL bytes state their
    // length, or the string would be cut short.
    struct Case {
        std::string name, bytes;
        int charset;
        int expected;
        mode_t mode;
    } cases[] = {
        {"text", text, 0, FST_TEXT, 0644},
        {"xtext.cmd", text, 0, FST_TEXT | FST_M_EXEC, 0644},  // executable by its extension
        {"pdf", "%PDF-1.4 plain ascii\n", 0, FST_BINARY, 0644},
        {"gif", "GIF89a\1\2\3", 0, FST_UBINARY, 0644},
        {"zip", std::string("PK\3\4\x14\0\0\0", 8), 0, FST_UBINARY, 0644},
        {"xzip.exe", std::string("PK\3\4\x14\0\0\0", 8), 0, FST_XBINARY, 0644},
        {"ctrl", std::string("a\1b\2c", 5), 0, FST_BINARY, 0644},
        {"latin", latin, 0, FST_TEXT, 0644},
        {"utf8client", utf8, CharSetApi::UTF8, FST_UNICODE, 0644},
        {"bom8", "\xEF\xBB\xBFhello\n", 0, FST_UTF8, 0644},
        {"bom8ctrl", "\xEF\xBB\xBFhe\1llo\n", 0, FST_BINARY, 0644},
        {"utf16", utf16, 0, FST_UTF16, 0644},
        {"utf16nospace", utf16NoSpace, 0, FST_BINARY, 0644},
        {"utf32bom", std::string("\xFF\xFE\0\0a\0\0\0", 8), 0, FST_BINARY, 0644},
        {"empty", "", 0, FST_EMPTY, 0644},
        // The client's charset decides what high bytes mean.
        {"latin1client", latin, CharSetApi::ISO8859_1, FST_UNICODE, 0644},
        {"ascii16client", text, CharSetApi::UTF16, FST_TEXT, 0644},
        {"utf32client", std::string("\xFF\xFE\0\0a\0\0\0\n\0\0\0", 12), CharSetApi::UTF32, FST_UNICODE, 0644},
        {"nul16client", std::string("\0\0abc", 5), CharSetApi::UTF16, FST_BINARY, 0644},
    };
    for (const Case& c : cases) {
        testlib::WriteHostFile(dir.HostPath(c.name), c.bytes);
        testlib::ChmodHost(dir.HostPath(c.name), c.mode);
        auto f = filetest::Make(FST_BINARY, dir.Win(c.name));
        f->contentCharSet = c.charset;
        EXPECT_EQ(f->DetectType(-1), c.expected) << c.name;
        // Detection also writes to the object: contentCharSet was 0 before the call and is
        // UTF16_NOBOM after it.
        if (c.name == "utf16") {
            EXPECT_EQ(f->contentCharSet, CharSetApi::UTF16_NOBOM);
        }
    }
    auto missing = filetest::Make(FST_BINARY, dir.Win("nothing"));
    EXPECT_EQ(missing->DetectType(-1), FST_MISSING);
    testlib::MakeDir(dir.HostPath("sub"), 0755);
    auto sub = filetest::Make(FST_BINARY, dir.Win("sub"));
    EXPECT_EQ(sub->DetectType(-1), FST_DIRECTORY);

    // The two tunables that pick between unicode, utf8 and text.
    auto u = filetest::Make(FST_BINARY, dir.Win("utf8client"));
    u->contentCharSet = CharSetApi::UTF8;
    {
        // The table above expects FST_UNICODE for this file and charset. With detectutf8 at 1 it
        // becomes FST_UTF8, and with detectunicode at 0 it becomes FST_TEXT. Setting detectutf8 to
        // 0 also turns the file with a UTF-8 mark from FST_UTF8 into FST_TEXT.
        filetest::TunableGuard g("filesys.detectutf8", TUN_FILESYS_DETECTUTF8, 1);
        EXPECT_EQ(u->DetectType(-1), FST_UTF8);
    }
    {
        filetest::TunableGuard g("filesys.detectunicode", TUN_FILESYS_DETECTUNICODE, 0);
        EXPECT_EQ(u->DetectType(-1), FST_TEXT);
    }
    {
        filetest::TunableGuard g("filesys.detectutf8", TUN_FILESYS_DETECTUTF8, 0);
        auto b = filetest::Make(FST_BINARY, dir.Win("bom8"));
        EXPECT_EQ(b->DetectType(-1), FST_TEXT);
    }
}

TEST(FileHelpers, PathsUnderPermittedRoots)
{
    testlib::TempDir c('P'), d('Q');
    testlib::MakeDir(c.HostPath("ws"), 0755);
    testlib::MakeDir(c.HostPath("ws/a"), 0755);
    // "wsx" begins with the letters of "ws" but lies outside it: a match has to end at a folder
    // boundary, so P:/wsx/f is refused.
    testlib::MakeDir(c.HostPath("wsx"), 0755);
    testlib::MakeDir(c.HostPath("out"), 0755);
    // A link inside the permitted folder that leads out of it.
    ASSERT_TRUE(testlib::MakeSymlink(c.HostPath("out"), c.HostPath("ws/escape")));
    // Roots are parted by semicolons. No folder "other" is made on Q:, so neither a root nor the
    // path asked about has to exist. Either slash will do, and ".." and links count by where they
    // lead: P:/ws/escape/f is really P:/out/f.
    std::string list = "P:/ws;Q:/other";
    StrBuf l(list.c_str());
    struct Case {
        std::string path;
        bool under;
    } cases[] = {
        {"P:/ws/a/b", true},       {"P:\\ws\\a\\new.txt", true}, {"P:/ws/../x", false}, {"P:/wsx/f", false},
        {"P:/ws/escape/f", false}, {"Q:/other/z", true},         {"P:/out/f", false},
    };
    for (const Case& t : cases) {
        auto f = filetest::Make(FST_BINARY, t.path);
        EXPECT_EQ(f->IsUnderPaths(l), t.under) << t.path;
    }
    auto any = filetest::Make(FST_BINARY, "P:/anything");
    // An empty list is no restriction, so the path passes.
    EXPECT_TRUE(any->IsUnderPaths(StrBuf("")));

    EXPECT_TRUE(IsRelativePath(StrBuf("")));
    EXPECT_TRUE(IsRelativePath(StrBuf("a/b")));
    EXPECT_FALSE(IsRelativePath(StrBuf("\\x")));
    EXPECT_FALSE(IsRelativePath(StrBuf("c:x")));
    EXPECT_TRUE(IsReadWritePerm("rw"));
    EXPECT_FALSE(IsReadWritePerm("rwx"));
}

}  // namespace
