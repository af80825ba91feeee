/*
 * Tests the path and handle functions that the file classes build on: creating, writing,
 * describing, renaming, listing, linking, deleting and stamping. Many of them take a path, a
 * switch for the UTF-16 form and PF_ flags, and several are run in both forms because the results
 * differ. Failures are checked by the return value and by GetLastError, and results by reading the
 * host's files directly. Faults that a test arms are counted, so the number of calls made before
 * the next arming matters.
 */
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/win32/drives.h"
#include "platform/win32/faults.h"
#include "platform/win32/unicode.h"
#include "platform/win32/fileapi.h"
#include "support/files/fileprim.h"
#include "support/base/strarray.h"
#include "support/base/strbuf.h"
#include "support/base/strbufdict.h"
#include "support/filetest.h"
#include "testlib/hostfiles.h"
#include "testlib/testlib.h"

namespace {

using testlib::ReadHostFile;
using testlib::TempDir;
using testlib::WriteHostFile;


StrBuf P(const std::string& s) { return StrBuf(s.c_str()); }

bool HostExists(const std::string& p)
{
    return testlib::ExistsHost(p);
}

// Each test's folder is on drive T:, a letter that some expected values below contain.
class FilePrim : public ::testing::Test {
protected:
    TempDir dir{'T'};
    void TearDown() override { platform::DisarmFaults(); }
};

TEST_F(FilePrim, PathToWideForms)
{
    int len = 0;
    // The UNC prefix takes the place of the two leading backslashes: 8 units of prefix and 11 of
    // "srv\share\f" make 19, and the terminator makes 20.
    std::unique_ptr<WCHAR[]> w(PathToWide(StrView("\\\\srv\\share\\f"), PF_LONG | PF_UNC, &len));
    ASSERT_TRUE(w);
    EXPECT_EQ(platform::Utf16ToUtf8(w.get()), "\\\\?\\UNC\\srv\\share\\f");
    EXPECT_EQ(len, 20);  // units with the terminator

    // A relative path is first joined to the current folder, because the long form can't be
    // relative, and its slashes are turned. The length here is in bytes, so doubling want.size()
    // is right only while the current folder's path is plain ASCII.
    w.reset(PathToWide(StrView("a/b"), PF_LONG | PF_UNICODE, &len));
    ASSERT_TRUE(w);
    std::string want = "\\\\?\\" + platform::CurrentDirectory() + "\\a\\b";
    EXPECT_EQ(platform::Utf16ToUtf8(w.get()), want);
    EXPECT_EQ(len, static_cast<int>(want.size() * 2));  // bytes without the terminator

    // Without flags nothing is put in front. The accented letter is two bytes but one UTF-16 unit,
    // so the count is 4 and the terminator.
    w.reset(PathToWide(StrView("T:\\\xC3\xA9"), 0, &len));
    EXPECT_EQ(platform::Utf16ToUtf8(w.get()), "T:\\\xC3\xA9");
    EXPECT_EQ(len, 5);

    // C3 needs a continuation byte and "(" is none, so the conversion fails and there is no buffer
    // to free.
    EXPECT_EQ(PathToWide(StrView("T:\\\xC3("), PF_UNICODE, &len), nullptr);
}

TEST_F(FilePrim, CreateDispositions)
{
    // OSF_EXCL counts only together with OSF_CREAT; alone, it lets an existing file open.
    // OSF_TRUNC does not create a file by itself. Access value 3 is neither reading, writing nor
    // both, and is turned down before the file matters.
    struct Case {
        int flags;
        bool exists;
        DWORD error;      // 0: the open succeeds
        bool truncated;   // an existing file lost its content
        bool created;
    } cases[] = {
        {OSF_RDONLY, false, ERROR_FILE_NOT_FOUND, false, false},
        {OSF_RDONLY | OSF_EXCL, true, 0, false, false},
        {OSF_WRONLY | OSF_CREAT, false, 0, false, true},
        {OSF_WRONLY | OSF_CREAT, true, 0, false, false},
        {OSF_WRONLY | OSF_TRUNC, true, 0, true, false},
        {OSF_WRONLY | OSF_TRUNC, false, ERROR_FILE_NOT_FOUND, false, false},
        {OSF_WRONLY | OSF_CREAT | OSF_TRUNC, true, 0, true, false},
        {OSF_WRONLY | OSF_CREAT | OSF_EXCL, true, ERROR_FILE_EXISTS, false, false},
        {OSF_WRONLY | OSF_CREAT | OSF_EXCL | OSF_TRUNC, false, 0, false, true},
        {OSF_WRONLY | OSF_EXCL | OSF_TRUNC, true, 0, true, false},
        {3, true, ERROR_BAD_ARGUMENTS, false, false},
    };
    int i = 0;
    for (const auto& c : cases) {
        // Each case gets a name of its own, so what one case leaves behind can't decide the next.
        std::string name = "f" + std::to_string(i++);
        if (c.exists)
            WriteHostFile(dir.HostPath(name), "old");
        HANDLE fd = CreateOsFile(P(dir.Win(name)), c.flags | OSF_BINARY, 0600, 0);
        if (c.error) {
            EXPECT_EQ(fd, INVALID_HANDLE_VALUE) << name;
            // Read straight after the failed open, before another call can change it.
            EXPECT_EQ(GetLastError(), c.error) << name;
            continue;
        }
        ASSERT_NE(fd, INVALID_HANDLE_VALUE) << name << " error " << GetLastError();
        CloseHandle(fd);
        if (c.exists)
            EXPECT_EQ(ReadHostFile(dir.HostPath(name)), c.truncated ? "" : "old") << name;
        else
            EXPECT_EQ(HostExists(dir.HostPath(name)), c.created) << name;
    }
    // A missing folder on the way is "path not found".
    EXPECT_EQ(CreateOsFile(P(dir.Win("no\\f")), OSF_RDONLY, 0600, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // A directory opens only with the obtain-directory flag.
    testlib::MakeDir(dir.HostPath("d"), 0777);
    EXPECT_EQ(CreateOsFile(P(dir.Win("d")), OSF_RDONLY, 0600, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(FilePrim, ReadOnlyIsTheOwnerWriteBit)
{
    // Created under a mode without the owner write bit: read-only, though
    // the creating handle still writes.
    HANDLE fd = CreateOsFile(P(dir.Win("ro")), OSF_WRONLY | OSF_CREAT | OSF_BINARY, 0400, 0);
    ASSERT_NE(fd, INVALID_HANDLE_VALUE);
    DWORD wrote = 0;
    EXPECT_TRUE(WriteFile(fd, "x", 1, &wrote, nullptr));
    EXPECT_EQ(wrote, 1u);
    CloseHandle(fd);
    struct _stat64 st;
    ASSERT_EQ(StatPath(P(dir.Win("ro")), &st, false, 0), 0);
    // A file without the owner write bit is shown as read-only for all three classes.
    EXPECT_EQ(st.st_mode & 0222, 0u);

    // The layer refuses writing, truncating and deleting it (tests run as root).
    EXPECT_EQ(CreateOsFile(P(dir.Win("ro")), OSF_WRONLY | OSF_BINARY, 0600, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(CreateOsFile(P(dir.Win("ro")), OSF_RDWR | OSF_TRUNC | OSF_BINARY, 0600, 0), INVALID_HANDLE_VALUE);
    EXPECT_NE(UnlinkPath(P(dir.Win("ro")), false, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // The old byte is still there, so the refused OSF_TRUNC open did not cut the file before it
    // failed.
    EXPECT_EQ(ReadHostFile(dir.HostPath("ro")), "x");

    // Only after the write bit is back does the same delete succeed.
    ASSERT_EQ(ChmodPath(P(dir.Win("ro")), 0600, false, 0), 0);
    EXPECT_EQ(UnlinkPath(P(dir.Win("ro")), false, 0), 0);
    EXPECT_FALSE(HostExists(dir.HostPath("ro")));
}

TEST_F(FilePrim, ShortPathLimit)
{
    // 600 characters are too many for the short path form and also for a single name on the host,
    // which usually ends at 255 bytes. This is why the long form fails as well, but with another
    // code.
    std::string longName(600, 'm');
    EXPECT_EQ(CreateOsFile(P(dir.Win(longName)), OSF_WRONLY | OSF_CREAT, 0600, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
    struct _stat64 st;
    EXPECT_NE(StatPath(P(dir.Win(longName)), &st, false, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
    // With the long-path flag the limit is gone; the host refuses the name itself.
    EXPECT_EQ(CreateOsFile(P(dir.Win(longName)), OSF_WRONLY | OSF_CREAT, 0600, PF_LONG), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

TEST_F(FilePrim, TextModeAppendDropsCtrlZAndWritesCrLf)
{
    // Ctrl-Z is the old end mark of text files. It has to be removed before anything is added, or
    // the new lines would come after the mark.
    WriteHostFile(dir.HostPath("t"), std::string("one\r\n\x1A", 6));
    OsFileHandle* h = OpenOsFile(P(dir.Win("t")), 0x109, 0600, false, 0);
    ASSERT_TRUE(h);
    // The result counts the caller's bytes, not those on disk: 4 are taken and 6 are written,
    // because each LF grows into CR LF.
    EXPECT_EQ(WriteOsFile(h, "a\nb\n", 4), 4);
    // Every seventh byte becomes a line end, 14286 of them from offset 0 on, so 100000 bytes grow
    // to 114286 on disk. The text still has to be taken by one call.
    std::string big(100000, 'x');
    for (std::size_t i = 0; i < big.size(); i += 7)
        big[i] = '\n';
    EXPECT_EQ(WriteOsFile(h, big.data(), static_cast<unsigned>(big.size())), static_cast<int>(big.size()));
    // An empty write succeeds with 0 and adds nothing.
    EXPECT_EQ(WriteOsFile(h, "", 0), 0);
    CloseOsFile(h);

    std::string want = "one\r\na\r\nb\r\n";
    for (char c : big)
        want += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(ReadHostFile(dir.HostPath("t")), want);

    // Binary handles write bytes as given; a null record is an invalid handle.
    EXPECT_EQ(WriteOsFile(nullptr, "x", 1), -1);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(FilePrim, StatShapesTheRecord)
{
    WriteHostFile(dir.HostPath("setup.EXE"), "mz");
    WriteHostFile(dir.HostPath("notes.txt"), "");
    testlib::ChmodHost(dir.HostPath("notes.txt"), 0755);  // host execute bits mean nothing
    testlib::MakeDir(dir.HostPath("d"), 0700);
    WriteHostFile(dir.HostPath("ro.bat"), "x");
    testlib::ChmodHost(dir.HostPath("ro.bat"), 0444);

    // The mode is made up from the entry and not copied from the host. Execute bits come from the
    // name's ending in any letter case or from being a folder, and write bits go away when the
    // owner can't write. So notes.txt at 0755 shows 0666, and ro.bat at 0444 shows 0555.
    struct Case {
        const char* name;
        unsigned mode;
    } cases[] = {
        {"setup.EXE", S_IFREG | 0777},
        {"notes.txt", S_IFREG | 0666},
        {"d", S_IFDIR | 0777},
        {"ro.bat", S_IFREG | 0555},
    };
    for (const auto& c : cases) {
        // a comes from the path call and b from the directory search; both have to describe the
        // entry alike.
        struct _stat64 a, b;
        ASSERT_EQ(StatPath(P(dir.Win(c.name)), &a, false, 0), 0) << c.name;
        EXPECT_EQ(a.st_mode, c.mode) << c.name;
        // The device number is the drive letter counted from a, which makes T: 19.
        EXPECT_EQ(a.st_dev, static_cast<uint32_t>('t' - 'a'));
        EXPECT_EQ(a.st_nlink, 1);
        std::unique_ptr<WCHAR[]> w(PathToWide(P(dir.Win(c.name)), PF_LONG, nullptr));
        ASSERT_EQ(StatByFind(w.get(), &b), 0) << c.name;
        EXPECT_EQ(b.st_mode, c.mode) << c.name;
        EXPECT_EQ(b.st_size, a.st_size);
    }
    struct _stat64 st;
    EXPECT_NE(StatPath(P(dir.Win("missing")), &st, true, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(FilePrim, InvalidUnicodePathIsNotFoundAndRetriedNarrow)
{
    // C3 followed by "(" is not UTF-8, so this name has no UTF-16 form and is reachable only
    // through the narrow calls.
    std::string raw = dir.HostPath("bad\xC3(");
    WriteHostFile(raw, "latin");
    struct _stat64 st;
    EXPECT_NE(StatPath(P(dir.Win("bad\xC3(")), &st, true, PF_LONG), 0);
    // The open reads the name in the ANSI form once the UTF-16 form failed.
    HANDLE fd = OpenOsFileRetry(P(dir.Win("bad\xC3(")), OSF_RDONLY | OSF_BINARY, 0600, true, 0);
    // The path call just above fails on this name, while the open succeeds by falling back to the
    // narrow form.
    ASSERT_NE(fd, INVALID_HANDLE_VALUE);
    CloseHandle(fd);
    // Any other failure is not retried: an armed fault fires exactly once.
    platform::ArmFault("CreateOsFile", dir.Win("x"), ERROR_ACCESS_DENIED, 2);
    EXPECT_EQ(OpenOsFileRetry(P(dir.Win("x")), OSF_WRONLY | OSF_CREAT, 0600, true, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(OpenOsFileRetry(P(dir.Win("x")), OSF_WRONLY | OSF_CREAT, 0600, true, 0), INVALID_HANDLE_VALUE);
    // The fault was armed for two uses. If a refused open were retried, the first call would use
    // up both and the second would succeed; instead both calls fail and this third one is the
    // first to get through.
    HANDLE ok = OpenOsFileRetry(P(dir.Win("x")), OSF_WRONLY | OSF_CREAT, 0600, true, 0);
    EXPECT_NE(ok, INVALID_HANDLE_VALUE);
    CloseHandle(ok);
}

TEST_F(FilePrim, SharingViolationIsRetriedOnce)
{
    WriteHostFile(dir.HostPath("s"), "x");
    // One violation is absorbed by the retry. Two, armed further down, use up the first attempt
    // and the retry, so the error comes out.
    platform::ArmFault("CreateOsFile", dir.Win("s"), ERROR_SHARING_VIOLATION, 1);
    HANDLE fd = CreateOsFile(P(dir.Win("s")), OSF_RDONLY, 0600, 0);
    EXPECT_NE(fd, INVALID_HANDLE_VALUE);
    CloseHandle(fd);
    platform::ArmFault("CreateOsFile", dir.Win("s"), ERROR_SHARING_VIOLATION, 2);
    EXPECT_EQ(CreateOsFile(P(dir.Win("s")), OSF_RDONLY, 0600, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
}

TEST_F(FilePrim, UnlinkAndRenameCodes)
{
    EXPECT_NE(UnlinkPath(P(dir.Win("missing")), false, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_NE(UnlinkPath(P(dir.Win("nodir\\f")), true, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    WriteHostFile(dir.HostPath("a"), "A");
    WriteHostFile(dir.HostPath("b"), "B");
    // Neither form may replace an existing target; a caller that wants that has to clear the
    // target itself. The failed first pass leaves both files in place for the second.
    for (int flags : {0, static_cast<int>(PF_LONG)}) {
        EXPECT_NE(RenameFilePath(P(dir.Win("a")), P(dir.Win("b")), false, flags), 0);
        EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
        EXPECT_EQ(ReadHostFile(dir.HostPath("b")), "B");
    }
    EXPECT_EQ(RenameFilePath(P(dir.Win("a")), P(dir.Win("c")), false, 0), 0);
    EXPECT_EQ(ReadHostFile(dir.HostPath("c")), "A");
    EXPECT_FALSE(HostExists(dir.HostPath("a")));

    testlib::MakeDir(dir.HostPath("full"), 0777);
    WriteHostFile(dir.HostPath("full/x"), "");
    EXPECT_NE(RemoveDirPath(P(dir.Win("full")), false, 0), 0);
    // A folder with content is not removed, so the caller doesn't lose the file inside.
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
}

TEST_F(FilePrim, RenameAcrossFileSystems)
{
    struct stat a, b;
    // Needs two real file systems. The device numbers show whether they differ; if they don't, the
    // move would be a plain rename and prove nothing.
    if (::stat("/dev/shm", &b) != 0 || ::stat(dir.Host().c_str(), &a) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    // The process id keeps test runs that go on at the same time out of each other's way in this
    // shared folder.
    std::string shm = "/dev/shm/tarn-move-" + std::to_string(::getpid());
    platform::SetDrive('V', "/dev/shm");
    WriteHostFile(dir.HostPath("m"), "moved");
    std::string win = "V:\\tarn-move-" + std::to_string(::getpid());
    // The narrow form is the run time's rename: not the same device.
    EXPECT_NE(RenameFilePath(P(dir.Win("m")), P(win), false, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SAME_DEVICE);
    // The wide form copies (exclusively) and removes the source.
    EXPECT_EQ(RenameFilePath(P(dir.Win("m")), P(win), false, PF_LONG), 0);
    EXPECT_EQ(ReadHostFile(shm), "moved");
    EXPECT_FALSE(HostExists(dir.HostPath("m")));
    // The first move left its file on the other drive, so this second source meets a taken name.
    // The copy must refuse it and not overwrite.
    WriteHostFile(dir.HostPath("m"), "again");
    EXPECT_NE(RenameFilePath(P(dir.Win("m")), P(win), false, PF_LONG), 0);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(ReadHostFile(shm), "moved");
    ::unlink(shm.c_str());
    platform::SetDrive('V', {});
}

TEST_F(FilePrim, ListDirSkipsDotsAndSorts)
{
    for (const char* n : {"b", "a", "C", ".hidden"})
        WriteHostFile(dir.HostPath(n), "");
    testlib::MakeDir(dir.HostPath("dd"), 0777);
    StrArray names;
    ASSERT_TRUE(ListDirPath(P(dir.Win()), false, 0, &names));
    std::string all;
    for (int i = 0; i < names.Count(); ++i)
        all += std::string(names.Get(i)->Text()) + ",";
    // The order is by byte value, so capitals come before small letters. "." and ".." are left
    // out, but other names that start with a dot are kept.
    EXPECT_EQ(all, ".hidden,C,a,b,dd,");
    StrArray none;
    // A missing folder is a failure, which the return value tells apart from a folder with nothing
    // in it.
    EXPECT_FALSE(ListDirPath(P(dir.Win("missing")), false, 0, &none));
    EXPECT_EQ(none.Count(), 0);
}

// Names past the short-string size and past ASCII come back as written; a
// byte that is no UTF-8 survives the ANSI listing, and the wide listing
// leaves out the name it cannot convert.
TEST_F(FilePrim, ListDirNamesInBothForms)
{
    for (const char* n : {"plain", "a-name-longer-than-a-short-string.txt", "\xC3\xA9t\xC3\xA9", "bad\xFF"})
        WriteHostFile(dir.HostPath(n), "");
    // The accented name comes last because bytes are compared as unsigned: C3 is above "p", while
    // a signed compare would put it first.
    const struct {
        bool unicode;
        std::string expected;
    } cases[] = {
        {false, "a-name-longer-than-a-short-string.txt,bad\xFF,plain,\xC3\xA9t\xC3\xA9,"},
        {true, "a-name-longer-than-a-short-string.txt,plain,\xC3\xA9t\xC3\xA9,"},
    };
    for (const auto& c : cases) {
        StrArray names;
        ASSERT_TRUE(ListDirPath(P(dir.Win()), c.unicode, 0, &names));
        std::string all;
        for (int i = 0; i < names.Count(); ++i)
            all += std::string(names.Get(i)->Text(), names.Get(i)->Length()) + ",";
        EXPECT_EQ(all, c.expected) << "unicode " << c.unicode;
    }
}

TEST_F(FilePrim, LinksKeepTheirTargets)
{
    testlib::MakeDir(dir.HostPath("d"), 0777);
    WriteHostFile(dir.HostPath("d/keep"), "k");
    // hostTarget is what the link really holds on disk and readBack is what the layer gives.
    // Backslashes become slashes, and a path on a drive is stored as the host's path and mapped
    // back to T: when read.
    struct Case {
        const char* link;
        std::string target;
        std::string hostTarget;
        std::string readBack;
    } cases[] = {
        {"rel", "..\\a\\b", "../a/b", "../a/b"},
        {"utf8", "d\\\xE6\x97\xA5\xE6\x9C\xAC.txt", "d/\xE6\x97\xA5\xE6\x9C\xAC.txt", "d/\xE6\x97\xA5\xE6\x9C\xAC.txt"},
        {"abs", dir.Win("d"), dir.HostPath("d"), "T:/d"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(CreateSymlinkPath(P(c.target), P(dir.Win(c.link)), false, 0), 0) << c.link;
        char buf[512];
        // readlink adds no terminator, so the string is built from the returned length, with 0
        // standing in for a failure.
        ssize_t n = ::readlink(dir.HostPath(c.link).c_str(), buf, sizeof buf);
        EXPECT_EQ(std::string(buf, n > 0 ? n : 0), c.hostTarget) << c.link;
        // Starts with "x" to show that the target is added to what the buffer holds. The returned
        // length counts only the added part.
        StrBuf back("x");
        EXPECT_EQ(ReadLinkPath(P(dir.Win(c.link)), &back, true, 0), static_cast<int>(c.readBack.size()));
        EXPECT_EQ(std::string(back.Text()), "x" + c.readBack) << c.link;
    }
    EXPECT_NE(CreateSymlinkPath(P("x"), P(dir.Win("rel")), false, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);

    // -1 is a value that the call would not store, so it shows whether isDir was written at all.
    int isDir = -1;
    EXPECT_EQ(IsLinkPath(P(dir.Win("abs")), &isDir, false, 0), 1);
    EXPECT_EQ(isDir, 1);
    isDir = -1;
    EXPECT_EQ(IsLinkPath(P(dir.Win("d")), &isDir, false, PF_LONG), 0);
    EXPECT_EQ(isDir, -1);  // the wide test reports only a link's kind
    EXPECT_EQ(IsLinkPath(P(dir.Win("d")), &isDir, false, 0), 0);
    EXPECT_EQ(isDir, 1);
    // Three answers are possible: 1 for a link, 0 for another entry and -1 for a missing one. The
    // kind may be left out by passing null.
    EXPECT_EQ(IsLinkPath(P(dir.Win("missing")), nullptr, false, 0), -1);
    StrBuf none;
    EXPECT_EQ(ReadLinkPath(P(dir.Win("d")), &none, false, 0), -1);

    // A link to a directory goes as a link; the directory keeps its content.
    EXPECT_EQ(UnlinkPath(P(dir.Win("abs")), false, 0), 0);
    EXPECT_FALSE(HostExists(dir.HostPath("abs")));
    EXPECT_EQ(ReadHostFile(dir.HostPath("d/keep")), "k");
}

TEST_F(FilePrim, ChmodNeverReachesThroughALink)
{
    WriteHostFile(dir.HostPath("target"), "t");
    testlib::ChmodHost(dir.HostPath("target"), 0444);
    ASSERT_TRUE(testlib::MakeSymlink("target", dir.HostPath("l")));
    // Changing a link succeeds without doing anything to its target, so 0 does not mean that a
    // file became writable.
    EXPECT_EQ(ChmodPath(P(dir.Win("l")), 0600, false, 0), 0);
    struct stat st;
    ::stat(dir.HostPath("target").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0200, 0u);
}

TEST_F(FilePrim, ExtendedAttributes)
{
    WriteHostFile(dir.HostPath("x"), "");
    StrBufDict in;
    in.SetVar("color", "blue");
    in.SetVar("n", "1");
    // These calls return the error code itself, so the result is compared with a code and not with
    // GetLastError.
    int r = SetPathExtendedAttributes(P(dir.Win("x")), &in, PF_LONG);
    if (r == static_cast<int>(ERROR_EAS_NOT_SUPPORTED))
        GTEST_SKIP() << "the temporary folder's file system has no user attributes";
    ASSERT_EQ(r, 0);
    StrBufDict out;
    ASSERT_EQ(GetPathExtendedAttributes(P(dir.Win("x")), &out, PF_LONG), 0);
    EXPECT_EQ(out.DoGetVarCount(), 2);
    ASSERT_TRUE(out.GetVar("color"));
    EXPECT_STREQ(out.GetVar("color")->Text(), "blue");

    // An empty value removes the attribute.
    StrBufDict clear;
    clear.SetVar("n", "");
    ASSERT_EQ(SetPathExtendedAttributes(P(dir.Win("x")), &clear, PF_LONG), 0);
    StrBufDict after;
    GetPathExtendedAttributes(P(dir.Win("x")), &after, PF_LONG);
    // Of the two attributes set above only "color" is left.
    EXPECT_EQ(after.DoGetVarCount(), 1);

    StrBufDict bad;
    // 256 characters is one more than an attribute name may have.
    bad.SetVar(std::string(256, 'n').c_str(), "v");
    EXPECT_EQ(SetPathExtendedAttributes(P(dir.Win("x")), &bad, PF_LONG), static_cast<int>(ERROR_INVALID_EA_NAME));
    StrBufDict empty;
    // With nothing to set the path is not looked at, so even a missing file is a success; the next
    // line shows the same path failing once there is work to do.
    EXPECT_EQ(SetPathExtendedAttributes(P(dir.Win("missing")), &empty, PF_LONG), 0);
    EXPECT_EQ(SetPathExtendedAttributes(P(dir.Win("missing")), &in, PF_LONG), static_cast<int>(ERROR_FILE_NOT_FOUND));
}

TEST_F(FilePrim, ModificationTime)
{
    WriteHostFile(dir.HostPath("m"), "");
    // The fraction is given in milliseconds: 250 becomes 250000000 ns on disk.
    ASSERT_EQ(SetPathModTime(P(dir.Win("m")), 1000000000, 250, false, 0), 0);
    struct stat st;
    ::stat(dir.HostPath("m").c_str(), &st);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 250000000);
    EXPECT_NE(SetPathModTime(P(dir.Win("missing")), 1, 0, false, 0), 0);
    EXPECT_NE(SetHandleModTime(INVALID_HANDLE_VALUE, 1, 0), 0);

    // The third field is the day of the week, here 0 for Sunday, so the 9 after it is the day of
    // the month.
    SYSTEMTIME t = {2001, 9, 0, 9, 1, 46, 40, 0};
    struct tm tm = {};
    // The same moment in C's terms: years from 1900, months from 0, and -1 to let mktime decide
    // about summer time. Both sides read it as local time, so the test holds in any time zone.
    tm.tm_year = 101, tm.tm_mon = 8, tm.tm_mday = 9, tm.tm_hour = 1, tm.tm_min = 46, tm.tm_sec = 40, tm.tm_isdst = -1;
    EXPECT_EQ(LocalSystemTimeToEpoch(t), static_cast<int64_t>(::mktime(&tm)));
}

// Issue 45: a FILETIME counts 100 ns steps from 1601-01-01 in a signed
// 64-bit value (to 30828-09-14); a time outside is refused, never converted
// (a server's -470211123447498375 seconds overflowed the conversion).
TEST_F(FilePrim, TimesOutsideAFileTimeAreRefused)
{
    const int64_t first = -11644473600;  // 1601-01-01 00:00:00 UTC
    // Takes the steps between 1601 and 1970 off the largest count and turns the rest into seconds,
    // 910692730085. That second would only fit up to a fraction of .4775807, so one is taken off
    // and the last accepted second, 910692730084, holds with any fraction.
    const int64_t last = (INT64_MAX - 116444736000000000) / 10000000 - 1;
    const struct {
        int64_t seconds;
        bool holds;
    } cases[] = {
        {first, true}, {first - 1, false}, {last, true}, {last + 1, false}, {0, true},
        {-470211123447498375, false}, {INT64_MIN, false}, {INT64_MAX, false},
    };
    WriteHostFile(dir.HostPath("m"), "");
    // A known stamp first, so that each refused time can be seen to have left it alone.
    ASSERT_EQ(SetPathModTime(P(dir.Win("m")), 1000000000, 0, false, 0), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        // The extreme values must be refused before they are multiplied by 10000000, as the
        // product would overflow. Times that fit are checked no further than this call.
        EXPECT_EQ(FileTimeHolds(c.seconds), c.holds);
        if (c.holds)
            continue;
        EXPECT_NE(SetPathModTime(P(dir.Win("m")), c.seconds, 0, false, 0), 0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        struct stat st;
        ::stat(dir.HostPath("m").c_str(), &st);
        EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
    }
}

TEST(FilePrimPure, SameDrive)
{
    std::string cwd = platform::CurrentDirectory();
    // The drive of the current folder, letter and colon, which paths without a drive belong to.
    std::string here = cwd.substr(0, 2);
    // Letters are compared as written, so c: and C: count as different drives. Two network paths
    // don't count as the same drive even on one share. The last case picks Q: or R:, whichever the
    // current folder is not on.
    struct Case {
        std::string a, b;
        bool same;
    } cases[] = {
        {"c:\\a", "c:\\b", true},
        {"c:\\a", "C:\\b", false},
        {"c:\\a", "d:\\b", false},
        {"\\a", "b", true},
        {"\\\\srv\\s\\a", "\\\\srv\\s\\b", false},
        {here + "\\x", "rel", true},
        {here == "Q:" ? "R:\\x" : "Q:\\x", "rel", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SameDrive(c.a.c_str(), c.b.c_str()), c.same) << c.a << " " << c.b;
}

}  // namespace
