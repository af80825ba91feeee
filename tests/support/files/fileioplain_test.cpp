/*
 * Drives plain-file objects made by FileSys::CreatePtr through Windows-form paths, then checks
 * what reached the disk with host-side calls, so that the layer is not judged only by its own
 * answers. Calls report through an Error that tests may pass along a chain of calls and test once
 * at the end. The fixture gives each test a new folder, sets the retry tunables before it and
 * disarms leftover faults after it. Timing and message checks rest on those tunables, so the
 * numbers in SetUp and in the tests must change together.
 */
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "platform/win32/drives.h"
#include "platform/win32/faults.h"
#include "support/files/digest.h"
#include "support/base/error.h"
#include "support/files/fileioplain.h"
#include "support/files/fileprim.h"
#include "support/base/msgs_os.h"
#include "support/base/strarray.h"
#include "support/base/strbufdict.h"
#include "support/base/tunables.h"
#include "support/filetest.h"
#include "testlib/hostfiles.h"
#include "testlib/testlib.h"

namespace {

using testlib::ReadHostFile;
using testlib::WriteHostFile;


using filetest::Fmt;

class PlainFiles : public ::testing::Test {
protected:
    testlib::TempDir dir{'P'};
    // Ten waits of 50 ms bound a retry loop to about half a second. UnlinkRetries counts on both
    // numbers and the failing rename's message quotes the 10. Setting them before each test also
    // undoes the values UnlinkRetries puts in.
    void SetUp() override { Tunables::SetList("sys.rename.wait=50,sys.rename.max=10"); }
    // RenameThatKeepsFailingKeepsTheOldTarget arms far more faults than it uses up; the rest would
    // hit later tests if they stayed armed.
    void TearDown() override { platform::DisarmFaults(); }

    // Builds a new object on each call, so two objects for one name share nothing but what is on
    // disk. "-" goes through unchanged because it stands for the standard streams, and an empty
    // name gives the test's folder itself, which ListDir is called on.
    std::unique_ptr<FileSys> File(const std::string& rel, FileSysType type = FST_BINARY)
    {
        std::unique_ptr<FileSys> f = FileSys::CreatePtr(type);
        f->Set(StrView(rel == "-" ? "-" : dir.Win(rel).c_str()));
        return f;
    }
    bool HostExists(const std::string& rel)
    {
        return testlib::ExistsHost(dir.HostPath(rel));
    }
    // The file has to exist, as the result of stat is not looked at. stat follows links, so a link
    // would show its target's mode.
    mode_t HostMode(const std::string& rel)
    {
        struct stat st;
        ::stat(dir.HostPath(rel).c_str(), &st);
        // Drops the file type bits and keeps the permission bits; callers pick out 0200, the owner
        // write bit.
        return st.st_mode & 07777;
    }
};

TEST_F(PlainFiles, RoundTripAppliesPermsAndTime)
{
    std::string content;
    // The factor 7 is odd, so 256 steps run through all byte values, line ends and Ctrl-Z among
    // them, and any text translation would show. The shift adds one more after each 512 bytes
    // (byte 0 is 0, byte 512 is 3585, which is 1 modulo 256), so a block written twice or out of
    // place would show too.
    for (int i = 0; i < 200000; ++i)
        content += static_cast<char>(i * 7 + (i >> 9));
    auto f = File("bin");
    Error e;
    MD5 md5;
    // Attached before the open so that both writes feed it; md5 is finished further down and
    // compared with an outside tool's digest of the file.
    f->SetDigest(&md5);
    f->modTime = 1234567890;
    f->Open(FOM_WRITE, &e);
    // The content goes out in two halves to show that the position and the digest carry over from
    // one write to the next.
    f->Write(content.data(), 100000, &e);
    f->Write(content.data() + 100000, 100000, &e);
    EXPECT_EQ(f->Tell(), 200000);
    f->Close(&e);
    ASSERT_FALSE(e.Test()) << Fmt(e);
    EXPECT_EQ(ReadHostFile(dir.HostPath("bin")), content);
    // perms 0 (read-only) and the modification time are applied at close.
    EXPECT_EQ(HostMode("bin") & 0200, 0u);
    EXPECT_EQ(f->StatModeTime(), 1234567890);
    EXPECT_EQ(f->GetSize(), 200000);
    StrBuf hex;
    md5.Final(hex);
    // md5sum prints the digest first, 16 bytes as 32 hex digits, and then the name, so the first
    // 32 characters are enough. They are lower case while Final gives upper case, hence the loop
    // below.
    std::string oracle = testlib::RunTool("md5sum " + dir.HostPath("bin")).out.substr(0, 32);
    for (char& c : oracle)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(std::string(hex.Text()), oracle);

    auto r = File("bin");
    r->Open(FOM_READ, &e);
    std::string back;
    // 7000 does not divide the size: 28 full reads give 196000 bytes, the next gives 4000 and the
    // one after that 0.
    char buf[7000];
    int n;
    while ((n = r->Read(buf, sizeof buf, &e)) > 0)
        back.append(buf, n);
    // The loop also stops on -1, so this tells a plain end of file from a failed read.
    EXPECT_EQ(n, 0);
    // Seeking back after the end was reached must make the handle readable again.
    r->Seek(5, &e);
    EXPECT_EQ(r->Tell(), 5);
    EXPECT_EQ(r->Read(buf, 3, &e), 3);
    EXPECT_EQ(std::string(buf, 3), content.substr(5, 3));
    r->Close(&e);
    EXPECT_EQ(back, content);
    EXPECT_FALSE(e.Test());

    // FOM_RW keeps the permission as it was; perms 1 makes it writable.
    auto w = File("bin");
    w->perms = FPM_RW;
    // The first close left the file read-only and a write open would be refused, so the permission
    // on disk has to change before the open. Setting perms alone does not touch the disk at this
    // point.
    w->Chmod(FPM_RW, &e);
    // This mode keeps the old content: two bytes are replaced at the start and the size stays
    // 200000.
    w->Open(FOM_RW, &e);
    w->Write("XY", 2, &e);
    w->Close(&e);
    EXPECT_EQ(ReadHostFile(dir.HostPath("bin")).substr(0, 2), "XY");
    EXPECT_EQ(ReadHostFile(dir.HostPath("bin")).size(), content.size());
}

TEST_F(PlainFiles, ClosedHandleAndSizeHint)
{
    auto f = File("h");
    Error e;
    char buf[4];
    // Reading an object that was not opened gives -1, not 0, so it can't pass for an empty file.
    // rfind with position 0 is a "starts with" test; the system's own text after the path is left
    // unchecked.
    EXPECT_EQ(f->Read(buf, 4, &e), -1);
    EXPECT_EQ(Fmt(e).rfind("Read: " + dir.Win("h") + ": ", 0), 0u) << Fmt(e);
    // A fresh Error, so that the message begins with the write's failure and not with the read's.
    Error w;
    f->Write("x", 1, &w);
    EXPECT_EQ(Fmt(w).rfind("Write: ", 0), 0u);

    Error ok;
    // The hint sets the file's size and Close does not cut it back: three bytes are written and
    // 10000 are found. A caller that writes less than its hint has to truncate, as
    // NewReadOnlyFileIsFinishedThroughItsHandle does.
    f->sizeHint = 10000;
    f->perms = FPM_RW;
    f->Open(FOM_WRITE, &ok);
    f->Write("abc", 3, &ok);
    f->Close(&ok);
    ASSERT_FALSE(ok.Test()) << Fmt(ok);
    std::string got = ReadHostFile(dir.HostPath("h"));
    ASSERT_EQ(got.size(), 10000u);
    EXPECT_EQ(got.substr(0, 3), "abc");

    Error missing;
    auto m = File("missing");
    m->Open(FOM_READ, &missing);
    EXPECT_EQ(Fmt(missing).rfind("open for read: " + dir.Win("missing") + ": ", 0), 0u) << Fmt(missing);
    // Blocked means that an exclusive create met an existing file, not that an open failed for
    // some other reason.
    EXPECT_FALSE(m->OpenBlocked());
}

TEST_F(PlainFiles, StandardStreams)
{
    WriteHostFile(dir.HostPath("in"), "from stdin");
    // The real streams are kept aside and put back before the first assertion. A failing ASSERT
    // leaves the function at once, and the test runner's own output would then go on into the
    // file.
    int savedIn = ::dup(0), savedOut = ::dup(1);
    int in = ::open(dir.HostPath("in").c_str(), O_RDONLY);
    int out = ::open(dir.HostPath("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(in, 0);
    ::dup2(out, 1);

    Error e;
    auto r = File("-");
    EXPECT_EQ(r->GetPathFlags(), 0);
    r->Open(FOM_READ, &e);
    char buf[64];
    int n = r->Read(buf, sizeof buf, &e);
    r->Close(&e);
    // Close on "-" must leave the process's descriptor open; fcntl gives -1 for a closed one. It
    // is asked here because the dup2 further down would open descriptor 0 again and hide the loss.
    bool stdinOpen = ::fcntl(0, F_GETFD) >= 0;

    auto w = File("-");
    w->Open(FOM_WRITE, &e);
    w->Write("to stdout", 9, &e);
    w->Close(&e);
    bool stdoutOpen = ::fcntl(1, F_GETFD) >= 0;

    ::dup2(savedIn, 0);
    ::dup2(savedOut, 1);
    ::close(savedIn);
    ::close(savedOut);
    ::close(in);
    ::close(out);

    ASSERT_FALSE(e.Test()) << Fmt(e);
    // n is -1 after a failed read, which would turn into a huge length in the string constructor.
    EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "from stdin");
    EXPECT_TRUE(stdinOpen);
    EXPECT_TRUE(stdoutOpen);
    EXPECT_EQ(ReadHostFile(dir.HostPath("out")), "to stdout");
}

TEST_F(PlainFiles, ExclusiveCreateNeverRemovesTheOtherFile)
{
    WriteHostFile(dir.HostPath("lock"), "theirs");
    {
        // The inner block ends the object's life before the file is read back, so the destructor
        // is covered as well as CloseAndDiscard.
        auto f = File("lock", FST_BINARY | FST_M_EXCL);
        // With the mark set, a discard deletes the file that the object created. Here the open
        // fails, so the object owns nothing on disk and must leave the other file alone.
        f->MarkDeleteOnClose();
        Error e;
        f->Open(FOM_WRITE, &e);
        EXPECT_TRUE(e.Test());
        EXPECT_TRUE(f->OpenBlocked());
        f->CloseAndDiscard();
    }
    EXPECT_EQ(ReadHostFile(dir.HostPath("lock")), "theirs");

    // The same type on a free name creates the file, and a normal close keeps it.
    auto g = File("new", FST_BINARY | FST_M_EXCL);
    Error e;
    g->Open(FOM_WRITE, &e);
    EXPECT_FALSE(e.Test());
    g->Close(&e);
    EXPECT_TRUE(HostExists("new"));
}

// A file made new by an exclusive open is read-only from the start when
// its permission says so, is still written, cut and stamped through the
// open handle, and is removed when discarded.
TEST_F(PlainFiles, NewReadOnlyFileIsFinishedThroughItsHandle)
{
    auto f = File("new.bin", FST_BINARY | FST_M_EXCL);
    f->perms = FPM_RO;
    f->modTime = 1234567890;
    f->sizeHint = 100;
    Error e;
    f->Open(FOM_WRITE, &e);
    ASSERT_FALSE(e.Test()) << Fmt(e);
    // Looked at while the handle is still open: the permission is there from creation and does not
    // wait for Close. Writing goes on because the handle got its access when it was opened.
    EXPECT_EQ(HostMode("new.bin") & 0200, 0u);
    f->Write("0123456789", 10, &e);
    EXPECT_EQ(ReadHostFile(dir.HostPath("new.bin")).size(), 100u);  // sized by the hint
    // Tell is 10 here, so this drops the 90 bytes that only the hint had added. The next write
    // lands at offset 10 and the file ends with 12 bytes.
    f->Truncate(f->Tell(), &e);
    f->Write("ab", 2, &e);
    f->Close(&e);
    ASSERT_FALSE(e.Test()) << Fmt(e);
    EXPECT_EQ(ReadHostFile(dir.HostPath("new.bin")), "0123456789ab");
    EXPECT_EQ(HostMode("new.bin") & 0200, 0u);
    EXPECT_EQ(f->StatModeTime(), 1234567890);

    // A write that fills the hint on its own; discarding removes the file.
    auto g = File("one.bin", FST_BINARY | FST_M_EXCL);
    g->perms = FPM_RW;
    g->sizeHint = 3;
    g->MarkDeleteOnClose();
    g->Open(FOM_WRITE, &e);
    g->Write("abc", 3, &e);
    // Close keeps a file that is marked for deletion, as the read below shows; it takes
    // CloseAndDiscard to remove it.
    g->Close(&e);
    ASSERT_FALSE(e.Test()) << Fmt(e);
    EXPECT_EQ(ReadHostFile(dir.HostPath("one.bin")), "abc");
    EXPECT_NE(HostMode("one.bin") & 0200, 0u);
    g->CloseAndDiscard();
    EXPECT_FALSE(HostExists("one.bin"));
}

TEST_F(PlainFiles, TextModeReadJoinsCrLf)
{
    // Only the appending classes read through a text handle; reach it here.
    struct TextReader : FileIOBinary {
        // Opens without OSF_BINARY, which is what turns on line-end translation, and stores the
        // handle in the base class so that the inherited Read and Close work on it.
        bool OpenText()
        {
            handle = OpenOsFile(path, OSF_RDONLY, 0600, false, pathFlags);
            return handle;
        }
    };
    // Only a CR directly before an LF is dropped. "\r\r\n" therefore becomes "\r\n", and the CR
    // after b and the one at the very end stay.
    WriteHostFile(dir.HostPath("t"), "a\r\nb\rc\r\n\r\r\nd\r");
    // Small chunks let a CR and its LF fall into different reads, so Read has to look one byte
    // ahead. With a chunk of 1 it must not return 0 for a dropped CR either, or the loop would
    // take that for the end.
    for (int chunk : {1, 2, 3, 100}) {
        TextReader r;
        r.Set(StrView(dir.Win("t").c_str()));
        ASSERT_TRUE(r.OpenText());
        Error e;
        std::string got;
        char buf[100];
        int n;
        while ((n = r.Read(buf, chunk, &e)) > 0)
            got.append(buf, n);
        EXPECT_EQ(got, "a\nb\rc\n\r\nd\r") << chunk;
        r.Close(&e);
    }
}

TEST_F(PlainFiles, StatusBits)
{
    WriteHostFile(dir.HostPath("empty"), "");
    WriteHostFile(dir.HostPath("full"), "x");
    WriteHostFile(dir.HostPath("run.cmd"), "x");
    testlib::ChmodHost(dir.HostPath("full"), 0444);
    testlib::MakeDir(dir.HostPath("d"), 0777);
    testlib::MakeSymlink("nowhere", dir.HostPath("dangling"));
    testlib::MakeSymlink("d", dir.HostPath("dlink"));
    ::mkfifo(dir.HostPath("fifo").c_str(), 0600);
    // A link to a folder has the folder's bits and the dangling link's bit together: 0x37 | 0x08
    // is 0x3F. A missing name gives 0, which no existing entry here does.
    struct {
        const char* name;
        int bits;
    } cases[] = {
        {"empty", 0x43},   {"full", 0x01},     {"run.cmd", 0x23}, {"d", 0x37}, {"missing", 0},
        {"dangling", 0x08}, {"dlink", 0x3F}, {"fifo", 0x53},
    };
    for (const auto& c : cases)
        EXPECT_EQ(File(c.name)->Stat(), c.bits) << c.name;
    // Missing files answer with -1 for the time and the size, so they differ from an empty file or
    // one stamped at the epoch.
    EXPECT_EQ(File("missing")->StatModeTimePrecise().Seconds(), -1);
    EXPECT_EQ(File("missing")->StatModeTimePrecise().Nanoseconds(), 0);
    EXPECT_EQ(File("missing")->GetSize(), -1);
}

// A scan's one look gives what Stat and StatModeTime give, for every kind
// of entry (plain files answer from their entry, the rest as Stat does).
TEST_F(PlainFiles, StatAndModTimeAgreesWithStatAndModeTime)
{
    WriteHostFile(dir.HostPath("empty"), "");
    WriteHostFile(dir.HostPath("full"), "x");
    WriteHostFile(dir.HostPath("readonly"), "x");
    WriteHostFile(dir.HostPath("RUN.Bat"), "x");
    // The awkward names are an ending in mixed case, an .exe in the middle of a name, and a folder
    // whose own name ends in .exe.
    WriteHostFile(dir.HostPath("v1.exe.txt"), "x");
    testlib::ChmodHost(dir.HostPath("readonly"), 0444);
    testlib::MakeDir(dir.HostPath("d"), 0777);
    testlib::MakeDir(dir.HostPath("d.exe"), 0555);
    testlib::MakeSymlink("full", dir.HostPath("flink"));
    testlib::MakeSymlink("nowhere", dir.HostPath("dangling"));
    testlib::MakeSymlink("d", dir.HostPath("dlink"));
    ::mkfifo(dir.HostPath("fifo").c_str(), 0600);
    // Times before 1970 and past 2038 come back whole.
    for (auto [name, seconds] : {std::pair{"full", 1700000000L}, {"readonly", -86401L}, {"empty", 4102444800L}}) {
        // The half second shows which way a time before 1970 is rounded. -86401 s plus 0.5 s is
        // -86400.5; cutting towards zero would give -86400, while -86401 is expected below.
        struct timespec times[2] = {{seconds, 500000000}, {seconds, 500000000}};
        ASSERT_EQ(::utimensat(AT_FDCWD, dir.HostPath(name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << name;
    }
    for (const char* name : {"empty", "full", "readonly", "RUN.Bat", "v1.exe.txt", "d", "d.exe", "flink", "dangling",
                             "dlink", "fifo", "missing"}) {
        // Starts at 0 so that the missing file proves something: StatModeTime gives -1 for it, and
        // the call has to store the same value.
        int64_t time = 0;
        const FileStatBits bits = File(name)->StatAndModTime(&time);
        EXPECT_EQ(bits, File(name)->Stat()) << name;
        EXPECT_EQ(time, File(name)->StatModeTime()) << name;
    }
    // Fixed values, because the loop above would also pass if both calls were wrong in the same
    // way.
    int64_t time = 0;
    File("readonly")->StatAndModTime(&time);
    EXPECT_EQ(time, -86401);
    File("empty")->StatAndModTime(&time);
    EXPECT_EQ(time, 4102444800);
}

TEST_F(PlainFiles, ChmodKinds)
{
    WriteHostFile(dir.HostPath("f"), "x");
    // All cases work on one file in turn, and each asks for the opposite of the one before it.
    // From the second case on, a Chmod that did nothing would fail the check.
    struct {
        FileSysType type;
        FilePermKind kind;
        bool writable;
    } cases[] = {
        {FST_BINARY, FPM_RO, false},           {FST_BINARY, FPM_RW, true},  {FST_XBINARY, FPM_RO, false},
        {FST_XBINARY, FPM_RWXO, true},         {FST_BINARY, FPM_RXO, false}, {FST_BINARY, FPM_RWO, true},
        {FST_BINARY, FPM_ROO, false},
    };
    for (const auto& c : cases) {
        auto f = File("f", c.type);
        Error e;
        f->Chmod(c.kind, &e);
        EXPECT_FALSE(e.Test());
        EXPECT_EQ((f->Stat() & FSF_WRITEABLE) != 0, c.writable) << c.type << "/" << c.kind;
    }
    // A symbolic-link type is never changed.
    auto f = File("f", FST_BINARY);
    // A null Error is accepted, and a failure would then go unreported; the Stat at the end shows
    // that the change was made.
    f->Chmod(FPM_RO, nullptr);
    std::unique_ptr<FileSys> link = FileSys::CreatePtr(FST_SYMLINK);
    link->Set(StrView(dir.Win("f").c_str()));
    Error e;
    // This call reports no error and changes nothing, so f, set read-only above, must still be
    // read-only.
    link->Chmod(FPM_RW, &e);
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(f->Stat() & FSF_WRITEABLE, 0);
    Error missing;
    File("missing")->Chmod(FPM_RW, &missing);
    EXPECT_EQ(Fmt(missing).rfind("chmod: ", 0), 0u);
}

TEST_F(PlainFiles, UnlinkRetries)
{
    WriteHostFile(dir.HostPath("u"), "x");
    // The layer refuses to delete a read-only file (see ReadOnlyIsTheOwnerWriteBit), so Unlink has
    // to lift that permission itself.
    testlib::ChmodHost(dir.HostPath("u"), 0444);
    auto f = File("u");
    // Two sharing violations, then the file goes.
    platform::ArmFault("UnlinkPath", dir.Win("u"), ERROR_SHARING_VIOLATION, 2);
    Error e;
    f->Unlink(&e);
    EXPECT_FALSE(e.Test()) << Fmt(e);
    EXPECT_FALSE(HostExists("u"));

    // One attempt and every retry refused: reported after sys.rename.max waits.
    WriteHostFile(dir.HostPath("u"), "x");
    // Eleven is one first attempt and ten retries, so the fault is just used up when Unlink gives
    // up. One fewer and the last retry would delete the file.
    platform::ArmFault("UnlinkPath", dir.Win("u"), ERROR_SHARING_VIOLATION, 11);
    auto start = std::chrono::steady_clock::now();
    f->Unlink(&e);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(10 * 50));
    EXPECT_EQ(Fmt(e).rfind("unlink: " + dir.Win("u") + ": ", 0), 0u) << Fmt(e);
    EXPECT_TRUE(HostExists("u"));

    // UnlinkOnce does not retry; a missing file fails at once.
    platform::ArmFault("UnlinkPath", dir.Win("u"), ERROR_SHARING_VIOLATION, 1);
    Error once;
    f->UnlinkOnce(&once);
    EXPECT_TRUE(once.Test());
    // The single fault went to the first call, so the second one deletes the file.
    f->UnlinkOnce(&once);
    EXPECT_FALSE(HostExists("u"));
    // A retry would wait the tests' whole bound: no timing to mistake on a busy machine.
    Tunables::SetList(("sys.rename.max=1,sys.rename.wait=" + std::to_string(testlib::kWaitSeconds * 1000)).c_str());
    Error gone;
    start = std::chrono::steady_clock::now();
    f->Unlink(&gone);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(testlib::kWaitSeconds));
    EXPECT_TRUE(gone.Test());
}

TEST_F(PlainFiles, RenameReplacesAndMovesPerms)
{
    WriteHostFile(dir.HostPath("src"), "new");
    WriteHostFile(dir.HostPath("dst"), "old");
    testlib::ChmodHost(dir.HostPath("src"), 0444);
    auto src = File("src");
    auto dst = File("dst");
    // The object asks for a writable file while the disk has a read-only one. Rename applies the
    // object's wish and hands it to dst, so both dst->perms and the file itself are checked.
    src->perms = FPM_RW;
    src->MarkDeleteOnClose();
    Error e;
    src->Rename(dst.get(), &e);
    ASSERT_FALSE(e.Test()) << Fmt(e);
    EXPECT_EQ(ReadHostFile(dir.HostPath("dst")), "new");
    EXPECT_FALSE(HostExists("src"));
    EXPECT_EQ(dst->perms, FPM_RW);
    EXPECT_TRUE(dst->Stat() & FSF_WRITEABLE);
    // The mark has to go with the move: the file now belongs to dst, and a later discard of src
    // must not be after it.
    EXPECT_EQ(src->deleteOnClose, 0);
    // No backup of the old target is left behind.
    std::unique_ptr<StrArray> names(File("")->ListDir());
    // Counting the names catches a leftover whatever it is called.
    EXPECT_EQ(names->Count(), 1);

    // A change of letter case alone.
    WriteHostFile(dir.HostPath("case"), "c");
    auto lower = File("case");
    auto upper = File("CASE");
    // The two names may mean one file, so clearing away the "old target" first could destroy the
    // source. The content read back shows that it survived.
    lower->Rename(upper.get(), &e);
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(ReadHostFile(dir.HostPath("CASE")), "c");
}

TEST_F(PlainFiles, RenameThatKeepsFailingKeepsTheOldTarget)
{
    WriteHostFile(dir.HostPath("src"), "new");
    WriteHostFile(dir.HostPath("dst"), "old");
    // A read-only target makes the undo visible: if the rename lifts the permission on its way, it
    // has to put it back when it gives up.
    testlib::ChmodHost(dir.HostPath("dst"), 0444);
    auto src = File("src");
    auto dst = File("dst");
    // A hundred faults outlast the ten attempts, so no rename of src can succeed.
    platform::ArmFault("RenameFilePath", dir.Win("src"), ERROR_ACCESS_DENIED, 100);
    Error e;
    src->Rename(dst.get(), &e);
    // The message names the target, not the source, and its count is the sys.rename.max set in
    // SetUp.
    EXPECT_EQ(Fmt(e).rfind("rename: failed to rename " + dir.Win("dst") + " after 10 attempts: ", 0), 0u)
        << Fmt(e);
    EXPECT_EQ(ReadHostFile(dir.HostPath("dst")), "old");
    EXPECT_EQ(ReadHostFile(dir.HostPath("src")), "new");
    EXPECT_EQ(dst->Stat() & FSF_WRITEABLE, 0);  // read-only again
    std::unique_ptr<StrArray> names(File("")->ListDir());
    EXPECT_EQ(names->Count(), 2);
}

TEST_F(PlainFiles, RenameRepairsNestedPaths)
{
    // dir\a onto dir\a\b: the file becomes a folder's content.
    testlib::MakeDir(dir.HostPath("n"), 0777);
    WriteHostFile(dir.HostPath("n/a"), "A");
    Error e;
    // The file stands where a folder is needed, so it must step aside, the folder must be made
    // under its name, and only then can the file move in. Both temporary objects live to the end
    // of the statement, so the bare pointer stays valid during the call.
    File("n\\a")->Rename(File("n\\a\\b").get(), &e);
    ASSERT_FALSE(e.Test()) << Fmt(e);
    EXPECT_EQ(ReadHostFile(dir.HostPath("n/a/b")), "A");

    // d\e\f onto d\e where d\e holds only f.
    testlib::MakeDir(dir.HostPath("d"), 0777);
    testlib::MakeDir(dir.HostPath("d/e"), 0777);
    WriteHostFile(dir.HostPath("d/e/f"), "F");
    // The reverse case: f must leave the folder before the folder can be removed and its name
    // given to the file.
    File("d\\e\\f")->Rename(File("d\\e").get(), &e);
    ASSERT_FALSE(e.Test()) << Fmt(e);
    EXPECT_EQ(ReadHostFile(dir.HostPath("d/e")), "F");

    // Not when the folder holds more.
    testlib::MakeDir(dir.HostPath("m"), 0777);
    testlib::MakeDir(dir.HostPath("m/e"), 0777);
    WriteHostFile(dir.HostPath("m/e/f"), "F");
    WriteHostFile(dir.HostPath("m/e/g"), "G");
    // g would be lost with the folder, so the rename is refused and f is found at its old place.
    Error full;
    File("m\\e\\f")->Rename(File("m\\e").get(), &full);
    EXPECT_TRUE(full.CheckIds(MsgOs::RenameDirNotEmpty));
    EXPECT_EQ(ReadHostFile(dir.HostPath("m/e/f")), "F");
}

TEST_F(PlainFiles, Truncate)
{
    Error e;
    // Cutting a file that isn't there is no error and must not create it, with or without a
    // length.
    File("missing")->Truncate(&e);
    File("missing")->Truncate(5, &e);
    EXPECT_FALSE(e.Test());
    EXPECT_FALSE(HostExists("missing"));
    WriteHostFile(dir.HostPath("t"), "0123456789");
    File("t")->Truncate(4, &e);
    EXPECT_EQ(ReadHostFile(dir.HostPath("t")), "0123");
    File("t")->Truncate(&e);
    EXPECT_EQ(ReadHostFile(dir.HostPath("t")), "");
    EXPECT_FALSE(e.Test());
    testlib::ChmodHost(dir.HostPath("t"), 0444);
    File("t")->Truncate(2, &e);
    // A read-only file is refused with an error, unlike a missing one.
    EXPECT_EQ(Fmt(e).rfind("truncate: ", 0), 0u);
}

TEST_F(PlainFiles, TimesAndAttributes)
{
    WriteHostFile(dir.HostPath("x"), "x");
    auto f = File("x");
    Error e;
    f->ChmodTimePrecise(PreciseTime(1500000000, 123456789), &e);
    PreciseTime t = f->StatModeTimePrecise();
    EXPECT_EQ(t.Seconds(), 1500000000);
    // Times are stored in whole milliseconds: 123456789 ns comes back as 123000000.
    EXPECT_EQ(t.Nanoseconds(), 123000000);
    // A modTime of 0 means that there is nothing to set, so ChmodTime leaves the stamp from above
    // as it was.
    f->modTime = 0;
    f->ChmodTime(&e);
    EXPECT_EQ(f->StatModeTime(), 1500000000);
    EXPECT_GT(f->StatAccessTime(), 0);
    EXPECT_EQ(File("missing")->StatModeTime(), -1);
    Error utime;
    File("missing")->ChmodTimePrecise(PreciseTime(1, 0), &utime);
    EXPECT_EQ(Fmt(utime).rfind("utime: ", 0), 0u);

    testlib::ChmodHost(dir.HostPath("x"), 0444);
    // The file was made read-only just before, so the write bit seen next can only come from this
    // call.
    f->SetAttribute(1, &e);
    EXPECT_TRUE(f->Stat() & FSF_WRITEABLE);

    f->SetExtendedAttribute(StrView("color"), nullptr, &e);  // removing nothing is no error
    StrBuf v("blue");
    f->SetExtendedAttribute(StrView("color"), &v, &e);
    // Not each file system has user attributes. The error code is read before another call can
    // replace it, and only this code skips the rest of the test.
    if (e.Test() && GetLastError() == ERROR_EAS_NOT_SUPPORTED)
        GTEST_SKIP() << "no user attributes on this file system";
    ASSERT_FALSE(e.Test()) << Fmt(e);
    StrBuf got;
    f->GetExtendedAttribute(StrView("color"), &got, &e);
    EXPECT_STREQ(got.Text(), "blue");
    // got still holds "blue" from the call before, so an unknown name has to clear it and not just
    // leave it alone.
    f->GetExtendedAttribute(StrView("none"), &got, &e);
    EXPECT_STREQ(got.Text(), "");
    StrBufDict all;
    File("missing")->GetExtendedAttributes(&all, &e);
    EXPECT_EQ(Fmt(e).rfind("GetExtendedAttributes: ", 0), 0u);
}

}  // namespace
