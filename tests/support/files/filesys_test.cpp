/*
 * Checks the file objects behind FileSys: which class a type number yields, how path text turns
 * into flags, and how files, trees, lines and digests behave on a real temporary directory. Most
 * disk tests name one file in two ways, dir.Win for the object under test and dir.HostPath for
 * POSIX calls and host helpers, so the outcome is judged without asking FileSys alone. An object
 * is created by type, given a path with Set, then used; a delete-on-close mark takes effect when
 * the object is destroyed or the interrupt clean-up runs. The tunables are shared by the whole
 * process, so the path tests put their setting back, and the signal handler runs in a forked child
 * because it ends the process.
 */
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/win32/drives.h"
#include "support/base/error.h"
#include "support/files/fileioplain.h"
#include "support/files/fileiosymlink.h"
#include "support/files/fileprim.h"
#include "support/base/interrupt.h"
#include "support/files/filesys.h"
#include "support/base/msgs_os.h"
#include "support/base/strarray.h"
#include "support/base/tunables.h"
#include "support/filetest.h"
#include "testlib/hostfiles.h"
#include "testlib/testlib.h"

namespace {


using filetest::Fmt;

TEST(FileSysFactory, TypeToClass)
{
    // 0x203 shows that flag bits do not rescue a bad base type: its low digit is 3, which is
    // refused on its own as well. The answer is a null pointer, so callers have to test for it.
    for (FileSysType t : {0, 3, 4, 8, 9, 10, 13, 16, 18, 31, 0x203})
        EXPECT_EQ(FileSys::Create(t), nullptr) << t;

    struct Case {
        FileSysType type;
        const char* kind;
    } cases[] = {
        {0x22, "binary"}, {2, "binary"}, {0x102, "binary"}, {5, "dir"},
        {6, "symlink"},   {7, "resource"}, {11, "empty"},
    };
    // Flag bits choose no other class here, yet they must survive in the object: 0x22 and 0x102
    // both give a binary file like plain 2, while f->type still holds the full number.
    for (const auto& c : cases) {
        std::unique_ptr<FileSys> f = FileSys::CreatePtr(c.type);
        ASSERT_TRUE(f) << c.type;
        EXPECT_EQ(f->type, c.type);
        // The first cast that succeeds names the object, so the order matters: something that is
        // both a resource and a binary file counts as a resource.
        std::string kind = dynamic_cast<FileIODir*>(f.get())        ? "dir"
                           : dynamic_cast<FileIOResource*>(f.get()) ? "resource"
                           : dynamic_cast<FileIOBinary*>(f.get())   ? "binary"
                           : dynamic_cast<FileIOSymlink*>(f.get())  ? "symlink"
                           : dynamic_cast<FileIOEmpty*>(f.get())    ? "empty"
                                                                    : "?";
        EXPECT_EQ(kind, c.kind) << c.type;
    }
}

TEST(FileSysFactory, ModesAndLineEnds)
{
    // The low digit stays 1 while the digit worth 0x1000 varies: 1 gives LF, 2 gives CR, 4 gives
    // LFCRLF, and 0, 3 and 5 all give CRLF.
    struct {
        FileSysType type;
        LineEndMode mode;
    } ends[] = {{1, LEM_CRLF}, {0x3001, LEM_CRLF}, {0x1001, LEM_LF}, {0x2001, LEM_CR},
                {0x4001, LEM_LFCRLF}, {0x5001, LEM_CRLF}};
    for (const auto& c : ends)
        EXPECT_EQ(LineEndModeOf(c.type), c.mode) << c.type;

    // The three tables are indexed by the open mode itself, so they rely on FOM_READ being 0 and
    // FOM_UWRITE being 3. Reading is the same in both flag tables. For the writing modes append
    // adds 8, as in 0x8301 becoming 0x109 for write, and only the untranslated write keeps 0x8000,
    // giving 0x8109.
    const int whole[] = {0x8000, 0x8301, 0x8102, 0x8301};
    const int append[] = {0x8000, 0x109, 0x10a, 0x8109};
    const char* texts[] = {"open for read", "open for write", "open for read/write", "open for untranslated write"};
    for (int m = FOM_READ; m <= FOM_UWRITE; ++m) {
        EXPECT_EQ(OpenModeFlags(m, false), whole[m]);
        EXPECT_EQ(OpenModeFlags(m, true), append[m]);
        EXPECT_STREQ(OpenModeText(m), texts[m]);
    }
}

class PathFlags : public ::testing::Test {
protected:
    // Runs after each test of the fixture, also after a failed one, so a limit of 0 or 10 set
    // there does not leak into later tests.
    void TearDown() override { Tunables::SetList("filesys.windows.lfn=1"); }
    // Works on text and settings alone: the object is never opened and the path need not exist.
    // The character set is assigned before the path, and 0 is the default that leaves PF_UNICODE
    // out.
    static int FlagsOf(const std::string& p, int charSet = 0)
    {
        FileIOEmpty f;
        f.pathCharSet = charSet;
        f.Set(StrView(p.c_str()));
        return f.GetPathFlags();
    }
};

TEST_F(PathFlags, LongUncAndUnicode)
{
    std::string longAbs = "c:\\" + std::string(253, 'a');  // 256 bytes
    EXPECT_EQ(FlagsOf("c:\\short"), 0);
    EXPECT_EQ(FlagsOf(longAbs), PF_LONG);
    // One byte less than the case above: 256 bytes count as long and 255 do not, which pins the
    // boundary under the setting lfn=1.
    EXPECT_EQ(FlagsOf(longAbs.substr(0, 255)), 0);
    // The prefix has 12 characters, so this path has 262. It carries both flags because it names a
    // server and a share; the next but one has 302 characters without a share and gets PF_LONG
    // only.
    std::string unc = "\\\\srv\\share\\" + std::string(250, 'u');
    EXPECT_EQ(FlagsOf(unc), PF_LONG | PF_UNC);
    EXPECT_EQ(FlagsOf("//" + std::string(300, 's')), PF_LONG);  // server name alone
    EXPECT_EQ(FlagsOf("c:\\x", 1), PF_UNICODE);
    // A lone dash is exempt: even with a character set of 1 it gets no flag.
    EXPECT_EQ(FlagsOf("-", 1), 0);

    // A relative path counts with the current directory.
    int cwd = static_cast<int>(platform::CurrentDirectory().size());
    // The two lengths are simply added, with no extra byte for a separator. In a current directory
    // of 20 characters, a name of 236 is long and one of 235 is not. The test needs a current
    // directory shorter than 256 characters, or the count passed to std::string would go negative.
    EXPECT_EQ(FlagsOf(std::string(256 - cwd, 'r')), PF_LONG);
    EXPECT_EQ(FlagsOf(std::string(255 - cwd, 'r')), 0);

    // The value is not a plain length limit: with 10, a path of 8 characters is already flagged
    // long, and a short share path gets both flags.
    Tunables::SetList("filesys.windows.lfn=10");
    EXPECT_EQ(FlagsOf("c:\\short"), PF_LONG);
    EXPECT_EQ(FlagsOf("\\\\srv\\share"), PF_LONG | PF_UNC);
    // Zero switches off PF_LONG only. The same 256 bytes still give PF_UNICODE when a character
    // set is given.
    Tunables::SetList("filesys.windows.lfn=0");
    EXPECT_EQ(FlagsOf(longAbs), 0);
    EXPECT_EQ(FlagsOf(longAbs, 1), PF_UNICODE);
}

TEST_F(PathFlags, SetCheckedReportsOverLongPaths)
{
    Tunables::SetList("filesys.windows.lfn=0");
    // The drive prefix has 3 characters, so 258 more make 261, one above the limit named in the
    // message.
    std::string p261 = "c:\\" + std::string(258, 'x');
    FileIOEmpty f;
    Error e;
    f.SetChecked(StrView(p261.c_str()), &e);
    EXPECT_TRUE(e.CheckId(MsgOs::PathTooLong));
    EXPECT_EQ(Fmt(e), "Filename '" + p261 + "' is length 261 which exceeds the internal length limit of 260.");
    EXPECT_EQ(std::string(f.Path()->Text()), p261);  // stored all the same

    Error none;
    FileIOEmpty g;
    // Exactly 260 is still accepted.
    g.SetChecked(StrView(p261.substr(0, 260).c_str()), &none);
    EXPECT_FALSE(none.Test());
    FileIOEmpty u;
    // With a character set of 1 the 261 characters raise no error, so this limit applies to the
    // plain case only.
    u.pathCharSet = 1;
    u.SetChecked(StrView(p261.c_str()), &none);
    EXPECT_FALSE(none.Test());
}

TEST(FileSysBase, EmptyPlaceholder)
{
    std::unique_ptr<FileSys> f = FileSys::CreatePtr(FST_EMPTY);
    Error e;
    f->Set(StrView("c:\\nothing"));
    f->Open(FOM_READ, &e);
    char buf[4];
    EXPECT_EQ(f->Read(buf, 4, &e), 0);
    EXPECT_EQ(f->Stat(), FSF_EMPTY);
    StrBuf line;
    EXPECT_EQ(f->ReadLine(&line, &e), 0);
    // Starts at 0 so that the -1 checked below can only have come from the call.
    int64_t off = 0;
    f->GetSizeOffset(&off);
    EXPECT_EQ(off, -1);
    EXPECT_EQ(f->StatModeTimePrecise().Seconds(), 0);
    EXPECT_FALSE(e.Test());
}

TEST(FileSysBase, ExistsAndDeleteOnClose)
{
    testlib::TempDir dir('F');
    // A null path is a valid question and is answered with false.
    EXPECT_FALSE(FileSys::Exists(nullptr));
    EXPECT_FALSE(FileSys::Exists(dir.Win("a").c_str()));
    testlib::WriteHostFile(dir.HostPath("a"), "x");
    testlib::WriteHostFile(dir.HostPath("b"), "x");
    EXPECT_TRUE(FileSys::Exists(dir.Win("a").c_str()));

    {
        // The file is never opened here. Leaving the block destroys the object, and the mark alone
        // makes that remove the file.
        std::unique_ptr<FileSys> f = FileSys::CreatePtr(FST_BINARY);
        f->Set(StrView(dir.Win("a").c_str()));
        f->MarkDeleteOnClose();
    }
    EXPECT_FALSE(FileSys::Exists(dir.Win("a").c_str()));
    {
        std::unique_ptr<FileSys> f = FileSys::CreatePtr(FST_BINARY);
        f->Set(StrView(dir.Win("b").c_str()));
        f->MarkDeleteOnClose();
        // Takes the mark back before the destructor looks at it, so b stays and can serve the
        // clean-up checks below.
        f->UnmarkDeleteOnClose();
    }
    EXPECT_TRUE(FileSys::Exists(dir.Win("b").c_str()));

    // The interrupt clean-up removes only files marked for deletion.
    std::unique_ptr<FileSys> f = FileSys::CreatePtr(FST_BINARY);
    f->Set(StrView(dir.Win("b").c_str()));
    FileSys::InterruptCleanup(f.get());
    EXPECT_TRUE(FileSys::Exists(dir.Win("b").c_str()));
    f->MarkDeleteOnClose();
    FileSys::InterruptCleanup(f.get());
    EXPECT_FALSE(FileSys::Exists(dir.Win("b").c_str()));
}

TEST(FileSysBase, DirectoryTreeSlots)
{
    testlib::TempDir dir('F');
    std::unique_ptr<FileSys> f = FileSys::CreatePtr(FST_BINARY);
    Error e;
    // The last component is taken as a file name: the directories a, b and c are made, and the
    // caller creates the file.
    f->MakeParentDirs(StrView(dir.Win("a\\b\\c\\file").c_str()), &e);
    ASSERT_FALSE(e.Test()) << Fmt(e);
    struct stat st;
    ASSERT_EQ(::stat(dir.HostPath("a/b/c").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));

    // Upwards removal stops at stopDir and at the first directory that is not empty.
    testlib::WriteHostFile(dir.HostPath("a/keep"), "");
    // Starts at c and climbs: c and b are empty and go, then a holds "keep" and ends the climb.
    // Meeting a directory that cannot go is the normal end, not an error.
    f->RemoveEmptyParents(StrView(dir.Win("a\\b\\c\\file").c_str()), &e);
    EXPECT_FALSE(e.Test());
    EXPECT_NE(::stat(dir.HostPath("a/b").c_str(), &st), 0);
    EXPECT_EQ(::stat(dir.HostPath("a").c_str(), &st), 0);

    f->MakeParentDirs(StrView(dir.Win("x\\y\\z\\file").c_str()), &e);
    // The stop directory itself is kept: z is removed, while x\y stays although it is now empty.
    f->stopDir.Set(dir.Win("x\\y").c_str());
    f->RemoveEmptyParents(StrView(dir.Win("x\\y\\z\\file").c_str()), &e);
    EXPECT_NE(::stat(dir.HostPath("x/y/z").c_str(), &st), 0);
    EXPECT_EQ(::stat(dir.HostPath("x/y").c_str(), &st), 0);

    // A folder that only holds a Finder leftover counts as empty.
    testlib::WriteHostFile(dir.HostPath("x/y/.DS_Store"), "");
    // Without a stop directory the climb passes y and x. The temporary directory survives, as it
    // still holds a.
    f->stopDir.Clear();
    f->stopAtCwd = 1;
    f->RemoveEmptyParents(StrView(dir.Win("x\\y\\file").c_str()), &e);
    EXPECT_NE(::stat(dir.HostPath("x").c_str(), &st), 0);
    EXPECT_EQ(::stat(dir.Host().c_str(), &st), 0);

    std::unique_ptr<StrArray> names;
    f->Set(StrView(dir.Win().c_str()));
    // The returned array belongs to the caller, hence the unique_ptr. One entry is left, a,
    // because x went above.
    names.reset(f->ListDir());
    EXPECT_EQ(names->Count(), 1);
}

TEST(FileSysBase, RemoveTreeNeverFollowsLinks)
{
    testlib::TempDir dir('F');
    testlib::TempDir outside;
    testlib::WriteHostFile(outside.HostPath("precious"), "p");
    testlib::MakeDir(dir.HostPath("t"), 0777);
    testlib::MakeDir(dir.HostPath("t/sub"), 0777);
    testlib::WriteHostFile(dir.HostPath("t/sub/f"), "f");
    // A read-only file inside the tree must not stop the removal.
    testlib::ChmodHost(dir.HostPath("t/sub/f"), 0444);
    // One link lies inside the tree and the other is itself passed as the tree. Following either
    // would destroy "precious", which is why its content is read back after each round.
    ASSERT_TRUE(testlib::MakeSymlink(outside.Host(), dir.HostPath("t/link")));
    ASSERT_TRUE(testlib::MakeSymlink(outside.Host(), dir.HostPath("top")));

    std::unique_ptr<FileSys> f = FileSys::CreatePtr(FST_BINARY);
    Error e;
    f->RemoveTree(dir.Win("t").c_str(), &e);
    EXPECT_FALSE(e.Test()) << Fmt(e);
    EXPECT_FALSE(testlib::ExistsHost(dir.HostPath("t")));
    // A link given as the tree itself goes as a link.
    f->RemoveTree(dir.Win("top").c_str(), &e);
    EXPECT_FALSE(testlib::ExistsHost(dir.HostPath("top")));
    EXPECT_EQ(testlib::ReadHostFile(outside.HostPath("precious")), "p");

    // A directory object marked delete-on-close removes its tree, links not followed.
    testlib::MakeDir(dir.HostPath("d"), 0777);
    ASSERT_TRUE(testlib::MakeSymlink(outside.Host(), dir.HostPath("d/link")));
    {
        std::unique_ptr<FileSys> d = FileSys::CreatePtr(FST_DIRECTORY);
        d->Set(StrView(dir.Win("d").c_str()));
        d->MarkDeleteOnClose();
    }
    EXPECT_FALSE(testlib::ExistsHost(dir.HostPath("d")));
    EXPECT_EQ(testlib::ReadHostFile(outside.HostPath("precious")), "p");
}

}  // namespace

namespace {

TEST(FileSysInterrupt, CleanupRemovesMarkedFilesOnly)
{
    testlib::TempDir dir('F');
    testlib::WriteHostFile(dir.HostPath("temp"), "t");
    testlib::WriteHostFile(dir.HostPath("kept"), "k");
    testlib::WriteHostFile(dir.HostPath("gone-object"), "g");
    // The handler ends its process, so it runs in a child. The parent then judges by what is left
    // on disk.
    pid_t pid = ::fork();
    if (pid == 0) {
        // The objects deliberately outlive the interrupt, as in a real one.
        FileSys* temp = FileSys::Create(FST_BINARY);
        temp->Set(StrView(dir.Win("temp").c_str()));
        temp->MarkDeleteOnClose();
        FileSys* kept = FileSys::Create(FST_BINARY);
        kept->Set(StrView(dir.Win("kept").c_str()));
        // A destroyed object has left the list: its file stays.
        FileSys* gone = FileSys::Create(FST_BINARY);
        gone->Set(StrView(dir.Win("gone-object").c_str()));
        delete gone;
        // What the signal thread runs (a forked child has no such thread).
        InterruptHandler::OnSignal(SIGINT);
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The handler leaves with status 255. A status of 3 would mean that it returned and the child
    // reached its own exit.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
    struct stat st;
    EXPECT_NE(::stat(dir.HostPath("temp").c_str(), &st), 0);
    EXPECT_EQ(::stat(dir.HostPath("kept").c_str(), &st), 0);
    EXPECT_EQ(::stat(dir.HostPath("gone-object").c_str(), &st), 0);
}

}  // namespace

namespace {

TEST(FileSysHelpers, TempNamesLinesAndDigests)
{
    testlib::TempDir dir('F');
    char a[64], b[64];
    FileSys::TempFileName(a);
    FileSys::TempFileName(b);
    int pa, ta, pb, tb;
    char ra[64], rb[64];
    // The name is built as t, process id, t, a number, t, lower-case hex digits. The width of 63
    // leaves room for the terminator in the 64-byte buffers.
    ASSERT_EQ(std::sscanf(a, "t%dt%dt%63[0-9a-f].tmp", &pa, &ta, ra), 3) << a;
    ASSERT_EQ(std::sscanf(b, "t%dt%dt%63[0-9a-f].tmp", &pb, &tb, rb), 3) << b;
    EXPECT_EQ(pa, static_cast<int>(::getpid()));
    // Only the hex part is required to differ between two calls in the same process.
    EXPECT_STRNE(ra, rb);

    std::unique_ptr<FileSys> t = FileSys::CreatePtr(FST_BINARY);
    t->MakeTempBeside(dir.Win("x").c_str());
    std::string tp = t->Path()->Text();
    // Searching backwards from position 0 can match only at the start, so this tests that the name
    // begins with the directory.
    EXPECT_EQ(tp.rfind(dir.Win(""), 0), 0u) << tp;
    // Only a name is picked; no file is created for it yet.
    EXPECT_FALSE(t->Stat() & FSF_EXISTS);

    testlib::WriteHostFile(dir.HostPath("lines"), "abc\ndef");
    std::unique_ptr<FileSys> f = FileSys::CreatePtr(FST_BINARY);
    f->Set(StrView(dir.Win("lines").c_str()));
    Error e;
    f->Open(FOM_READ, &e);
    StrBuf line;
    // The result tells how the line ended: 1 for "abc" with its newline, -1 for "def", which the
    // end of the file cuts off, then 0 when nothing is left. A loop that stops at any value below
    // 1 would lose the last line.
    EXPECT_EQ(f->ReadLine(&line, &e), 1);
    EXPECT_STREQ(line.Text(), "abc");
    EXPECT_EQ(f->ReadLine(&line, &e), -1);
    EXPECT_STREQ(line.Text(), "def");
    EXPECT_EQ(f->ReadLine(&line, &e), 0);
    f->Close(&e);

    std::string content(10000, 'q');
    content += "tail\n";
    testlib::WriteHostFile(dir.HostPath("blob"), content);
    f->Set(StrView(dir.Win("blob").c_str()));
    // Has an outside tool hash the same file. The output is cut at the first blank or newline,
    // since md5sum and sha256sum print the file name after the digest.
    auto oracle = [&](const std::string& cmd) {
        std::string out = testlib::RunTool(cmd + " '" + dir.HostPath("blob") + "'").out;
        return out.substr(0, out.find_first_of(" \n"));
    };
    StrBuf md5, sha1, sha1size, sha256;
    // The MD5 call also returns the number of bytes read, 10005 here.
    EXPECT_EQ(f->Md5Digest(&md5, &e), static_cast<int64_t>(content.size()));
    f->DigestOfType(kDigestGitText, &sha1, &e);
    f->DigestOfType(kDigestGitBinary, &sha1size, &e);
    f->DigestOfType(kDigestSha256, &sha256, &e);
    ASSERT_FALSE(e.Test()) << filetest::Fmt(e);
    // The MD5 text comes in upper case, unlike the SHA digests below, so the tool's answer is
    // raised before comparing.
    std::string md5want = oracle("md5sum");
    for (char& c : md5want)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(std::string(md5.Text()), md5want);
    EXPECT_EQ(std::string(sha1.Text()), oracle("git hash-object"));
    EXPECT_EQ(std::string(sha1size.Text()), oracle("git hash-object"));
    EXPECT_EQ(std::string(sha256.Text()), oracle("sha256sum"));

    // A link's digest leaves out the newline of its content.
    ASSERT_TRUE(testlib::MakeSymlink("target", dir.HostPath("l")));
    std::unique_ptr<FileSys> l = FileSys::CreatePtr(FST_SYMLINK);
    l->Set(StrView(dir.Win("l").c_str()));
    StrBuf linkSha;
    l->DigestOfType(kDigestGitText, &linkSha, &e);
    // printf adds no newline, so git hashes the bare target. The tool's own output does end in
    // one, which is why the comparison adds it.
    std::string want = testlib::RunTool("printf target | git hash-object --stdin").out;
    EXPECT_EQ(std::string(linkSha.Text()) + "\n", want);
}

}  // namespace
