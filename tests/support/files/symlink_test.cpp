/*
 * Exercises file objects that stand for a symbolic link itself: reading gives the target as a line
 * of text, and writing collects text that becomes a link on close. The fixture supplies a
 * temporary folder, where objects use the Windows form of a path and checks use the host form, so
 * results are confirmed without the code under test. The last tests compare the probe for link
 * support with what the system really does, and these depend on the TEMP variable.
 */
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "platform/win32/drives.h"
#include "platform/win32/fileapi.h"
#include "support/base/error.h"
#include "support/files/fileioplain.h"
#include "support/files/fileiosymlink.h"
#include "support/base/msgs_os.h"
#include "support/base/strarray.h"
#include "support/filetest.h"
#include "testlib/hostfiles.h"
#include "testlib/testlib.h"

namespace {


using filetest::Fmt;

// Turns an empty target into a visible marker, so a missing link gives a readable failure message.
std::string HostLink(const std::string& p)
{
    std::string target = testlib::ReadLink(p);
    return target.empty() ? "<none>" : target;
}

class Symlinks : public ::testing::Test {
protected:
    // The test framework builds a new fixture for each test, so no links carry over. Objects local
    // to a test body are destroyed before this folder, which matters because a pending write makes
    // its link on destruction.
    testlib::TempDir dir{'S'};
    std::unique_ptr<FileSys> Link(const std::string& rel)
    {
        std::unique_ptr<FileSys> f = FileSys::CreatePtr(FST_SYMLINK);
        f->Set(StrView(dir.Win(rel).c_str()));
        return f;
    }
    // The chunk must not exceed the 64 bytes of the buffer. An error from open, read or close
    // replaces the text read with its message in angle brackets, so one comparison covers both
    // data and failure.
    std::string ReadAll(FileSys* f, int chunk)
    {
        Error e;
        f->Open(FOM_READ, &e);
        std::string out;
        char buf[64];
        int n;
        while ((n = f->Read(buf, chunk, &e)) > 0)
            out.append(buf, n);
        f->Close(&e);
        return e.Test() ? "<" + Fmt(e) + ">" : out;
    }
};

TEST_F(Symlinks, ReadGivesTargetAndNewline)
{
    ASSERT_TRUE(SymlinksSupported());
    testlib::MakeDir(dir.HostPath("dir"), 0777);
    testlib::WriteHostFile(dir.HostPath("dir/file.txt"), "content");
    ASSERT_TRUE(testlib::MakeSymlink("dir/file.txt", dir.HostPath("l")));
    auto l = Link("l");
    EXPECT_TRUE(dynamic_cast<FileIOSymlink*>(l.get()));
    // The 13 bytes arrive in reads of 3, which leaves the newline alone in the fifth read. The
    // position must therefore survive from one read to the next.
    EXPECT_EQ(ReadAll(l.get(), 3), "dir/file.txt\n");
    EXPECT_EQ(l->Stat(), FSF_SYMLINK | FSF_EXISTS | FSF_WRITEABLE);
    EXPECT_GT(l->StatModeTime(), 0);

    // A link whose target is missing still reads; its times are 0.
    ASSERT_TRUE(testlib::MakeSymlink("gone", dir.HostPath("dangling")));
    auto d = Link("dangling");
    EXPECT_EQ(ReadAll(d.get(), 64), "gone\n");
    EXPECT_EQ(d->StatModeTime(), 0);
    EXPECT_EQ(d->StatAccessTime(), 0);

    auto none = Link("missing");
    std::string r = ReadAll(none.get(), 64);
    // A search limited to position 0 is a prefix test. The rest of the message is the system's own
    // wording and is left unchecked.
    EXPECT_EQ(r.rfind("<readlink: " + dir.Win("missing") + ": ", 0), 0u) << r;
}

TEST_F(Symlinks, WriteCreatesLinkFromFirstLine)
{
    auto l = Link("w");
    Error e;
    l->Open(FOM_WRITE, &e);
    const char text[] = "../a\nfurther text\n";
    l->Write(text, 3, &e);
    // The array holds 18 characters and a terminating zero, 19 in all. After the first 3 bytes, 15
    // remain without the zero. The target spans both writes and ends at the first newline.
    l->Write(text + 3, sizeof text - 4, &e);
    EXPECT_EQ(l->GetSize(), 0);
    EXPECT_EQ(l->GetHandle(), nullptr);
    l->Close(&e);
    ASSERT_FALSE(e.Test()) << Fmt(e);
    EXPECT_EQ(HostLink(dir.HostPath("w")), "../a");

    // A UTF-8 target keeps its bytes both ways.
    auto u = Link("u");
    u->Open(FOM_WRITE, &e);
    const char utf8[] = "\xE6\x97\xA5\xE6\x9C\xAC\\x";
    u->Write(utf8, sizeof utf8 - 1, &e);
    u->Close(&e);
    // The backslash in the written target becomes a slash in the stored link, and reading returns
    // that slash form.
    EXPECT_EQ(HostLink(dir.HostPath("u")), "\xE6\x97\xA5\xE6\x9C\xAC/x");
    EXPECT_EQ(ReadAll(u.get(), 64), "\xE6\x97\xA5\xE6\x9C\xAC/x\n");

    // An existing link is not replaced: the caller unlinks first.
    auto again = Link("w");
    again->Open(FOM_WRITE, &e);
    again->Write("other", 5, &e);
    again->Close(&e);
    EXPECT_EQ(Fmt(e).rfind("symlink: " + dir.Win("w") + ": ", 0), 0u) << Fmt(e);
    EXPECT_EQ(HostLink(dir.HostPath("w")), "../a");
}

TEST_F(Symlinks, NoLinkWithoutContentOrInOtherModes)
{
    Error e;
    auto empty = Link("empty");
    empty->Open(FOM_WRITE, &e);
    empty->Close(&e);
    // Neither of these modes may create a link, even though text is written and the file is
    // closed.
    for (FileOpenMode m : {FOM_RW, FOM_UWRITE}) {
        auto f = Link("mode" + std::to_string(m));
        f->Open(m, &e);
        f->Write("t", 1, &e);
        f->Close(&e);
    }
    Error failed;
    failed.Set(MsgOs::Sys) << "op" << "arg" << "text";
    auto after = Link("after");
    after->Open(FOM_WRITE, &e);
    after->Write("t", 1, &e);
    // Close is handed an error that is already set, which must keep the link from being made. The
    // separate error object stays clear for the check below.
    after->Close(&failed);
    EXPECT_FALSE(e.Test());
    // An empty relative name lists the folder itself, so a single count covers every attempt
    // above. The caller owns the returned list.
    std::unique_ptr<StrArray> names(Link("")->ListDir());
    EXPECT_EQ(names->Count(), 0);
}

TEST_F(Symlinks, PathOperationsActOnTheLink)
{
    // Known content and read-only permission make it visible if an operation follows the link: it
    // would fail or alter these ten bytes.
    testlib::WriteHostFile(dir.HostPath("target"), "0123456789");
    testlib::ChmodHost(dir.HostPath("target"), 0444);
    testlib::MakeDir(dir.HostPath("d"), 0777);
    ASSERT_TRUE(testlib::MakeSymlink("target", dir.HostPath("l")));
    ASSERT_TRUE(testlib::MakeSymlink("d", dir.HostPath("dl")));
    auto l = Link("l");
    Error e;
    l->Chmod(FPM_RW, &e);
    l->Truncate(&e);
    l->Truncate(2, &e);
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(testlib::ReadHostFile(dir.HostPath("target")), "0123456789");
    // For a link to a directory, the result carries the link's own bits and further ones for the
    // directory behind it.
    EXPECT_EQ(Link("dl")->Stat(), FSF_SYMLINK | FSF_EXISTS | FSF_WRITEABLE | FSF_DIRECTORY | FSF_SPECIAL | FSF_EXECUTABLE);

    // A destroyed object still open for writing creates its link then.
    {
        auto w = Link("late");
        w->Open(FOM_WRITE, &e);
        w->Write("target", 6, &e);
    }
    EXPECT_EQ(HostLink(dir.HostPath("late")), "target");

    // Unlink and rename act on the link itself.
    l->Unlink(&e);
    EXPECT_FALSE(e.Test()) << Fmt(e);
    EXPECT_EQ(HostLink(dir.HostPath("l")), "<none>");
    EXPECT_EQ(testlib::ReadHostFile(dir.HostPath("target")), "0123456789");
    auto late = Link("late");
    auto moved = Link("moved");
    late->Rename(moved.get(), &e);
    EXPECT_FALSE(e.Test()) << Fmt(e);
    EXPECT_EQ(HostLink(dir.HostPath("moved")), "target");
}

// Whatever CreateSymbolicLinkW reports, the probe says yes only where such
// a call really makes a link (Wine 8 reports one made and makes none).
TEST(SymlinkProbe, AgreesWithTheLinkTheSystemMakes)
{
    const char* temp = std::getenv("TEMP");
    ASSERT_NE(temp, nullptr);
    std::string link = std::string(temp) + "\\tarn_probe_check";
    std::basic_string<WCHAR> wideLink(link.begin(), link.end());
    // A link left by an interrupted run would make the creation fail and yet be found below,
    // giving a false result.
    DeleteFileW(wideLink.c_str());
    BOOL reported = CreateSymbolicLinkW(wideLink.c_str(), WIDE("absent-target"),
                                        SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    // This call describes the link itself rather than its target, so the absent target does not
    // matter.
    const DWORD attributes = GetFileAttributesW(wideLink.c_str());
    const bool made = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    DeleteFileW(wideLink.c_str());
    EXPECT_EQ(ProbeSymlinks(), made) << "CreateSymbolicLinkW reported " << reported;
}

TEST(SymlinkProbe, NeedsTempAndUsesOwnNames)
{
    // The value is copied before the environment changes, because the pointer from getenv may not
    // stay valid afterwards.
    std::string saved = std::getenv("TEMP");
    testlib::UnsetEnv("TEMP");
    EXPECT_FALSE(ProbeSymlinks());

    // Another process's probe link of the old shared name is left alone,
    // and the probe leaves nothing of its own behind.
    testlib::TempDir temp('Q');
    ASSERT_TRUE(testlib::MakeSymlink("x", temp.HostPath("tarn_test_symlink")));
    testlib::SetEnv("TEMP", "Q:");
    // The probe tries again on each call: it answered false just before, in the same process, when
    // TEMP was missing.
    EXPECT_TRUE(ProbeSymlinks());
    // Restored before the checks, so later tests find the original folder.
    testlib::SetEnv("TEMP", saved);
    EXPECT_EQ(HostLink(temp.HostPath("tarn_test_symlink")), "x");
    std::unique_ptr<FileSys> f = FileSys::CreatePtr(FST_BINARY);
    f->Set(StrView("Q:"));
    std::unique_ptr<StrArray> names(f->ListDir());
    // The one remaining entry is the link planted above.
    EXPECT_EQ(names->Count(), 1);
}

}  // namespace
