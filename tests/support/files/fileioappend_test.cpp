/*
 * Checks append files: two processes writing one log at once, line translation, sizes, reading
 * back and renaming. AppendLines runs in forked children, each with its own FileSys on the same
 * path, and the parent judges the file after both have ended.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "support/base/error.h"
#include "support/files/filehelpers.h"
#include "support/files/fileioappend.h"
#include "testlib/testlib.h"

namespace {

std::unique_ptr<FileSys> Append(const std::string& path)
{
    std::unique_ptr<FileSys> f(FileSys::Create(FST_ATEXT));
    f->Set(StrView(path.c_str()));
    return f;
}

// Appends `count` copies of a long line of `c` in the given mode.
void AppendLines(const std::string& path, char c, int count, FileOpenMode mode)
{
    auto f = Append(path);
    Error e;
    f->Open(mode, &e);
    std::string line(3000, c);
    line += '\n';
    for (int i = 0; i < count && !e.Test(); ++i)
        f->Write(line.data(), static_cast<int>(line.size()), &e);
    f->Close(&e);
    // In a child this marks only the child's copy of the test state; the parent learns of it
    // through the exit status.
    if (e.Test())
        ADD_FAILURE() << "append failed";
}

TEST(FileIOAppend, TwoProcessesNeverInterleave)
{
    testlib::TempDir dir('W');
    for (FileOpenMode mode : {FOM_WRITE, FOM_UWRITE}) {
        std::string path = dir.Win(mode == FOM_WRITE ? "crlf.log" : "lf.log");
        pid_t children[2];
        for (int k = 0; k < 2; ++k) {
            children[k] = fork();
            ASSERT_GE(children[k], 0);
            if (children[k] == 0) {
                AppendLines(path, k ? 'b' : 'a', 200, mode);
                // _exit ends the child without running this test's destructors or the exit
                // handlers, so the child does not tear down dir while the others still use it.
                _exit(::testing::Test::HasFailure() ? 1 : 0);
            }
        }
        for (pid_t child : children) {
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        std::string content = testlib::ReadHostFile(dir.HostPath(mode == FOM_WRITE ? "crlf.log" : "lf.log"));
        std::string end = mode == FOM_WRITE ? "\r\n" : "\n";
        size_t lineSize = 3000 + end.size();
        // That is 400 lines of 3002 bytes with CR LF, or 3001 with LF. The fixed step of the loop
        // below relies on this size. A line with bytes of the other process mixed in differs from
        // 3000 copies of its first letter.
        ASSERT_EQ(content.size(), 400 * lineSize);
        int as = 0;
        for (size_t at = 0; at < content.size(); at += lineSize) {
            std::string line = content.substr(at, lineSize);
            char c = line[0];
            EXPECT_EQ(line, std::string(3000, c) + end) << "line at " << at;
            as += c == 'a';
        }
        EXPECT_EQ(as, 200);
    }
}

TEST(FileIOAppend, SizeReadBackAndRenameByCopy)
{
    testlib::TempDir dir('W');
    auto f = Append(dir.Win("journal"));
    Error e;
    f->Open(FOM_WRITE, &e);
    f->Write("one\ntwo\n", 8, &e);
    // Eight characters become ten bytes, since each of the two LFs is written as CR LF.
    EXPECT_EQ(f->GetSize(), 10);
    EXPECT_EQ(f->GetCurrentSize(), 10);
    f->Close(&e);
    EXPECT_EQ(f->GetSize(), -1);  // no handle

    // Read back through the buffer, CR LF turned into LF.
    f->Open(FOM_READ, &e);
    StrBuf line;
    EXPECT_EQ(f->ReadLine(&line, &e), 1);
    EXPECT_STREQ(line.Text(), "one");
    f->Close(&e);

    // Closing an append file stamps no permission: it stays writable.
    EXPECT_TRUE(f->Stat() & FSF_WRITEABLE);

    std::unique_ptr<FileSys> target(FileSys::Create(FST_BINARY));
    target->Set(StrView(dir.Win("journal.1").c_str()));
    // The content is copied to the target and the journal is then emptied, not moved as a file.
    // The target ends up read-only.
    f->Rename(target.get(), &e);
    EXPECT_FALSE(e.Test());
    // The copy is read through the text buffer, which joins CR LF.
    EXPECT_EQ(testlib::ReadHostFile(dir.HostPath("journal.1")), "one\ntwo\n");
    EXPECT_FALSE(target->Stat() & FSF_WRITEABLE);
    EXPECT_EQ(testlib::ReadHostFile(dir.HostPath("journal")), "");
}

}  // namespace
