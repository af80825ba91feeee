// Receiving files against the stateful test server: what lands in the
// workspace, with which permissions and times, and what a failed transfer
// leaves behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "client/depottestutil.h"

namespace {

using clienttest::Depot;
using clienttest::Joined;
using clienttest::RecordingUser;
using clienttest::TunableScope;

constexpr long kTime = 1500000000;

std::string Crlf(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

struct Kind {
    const char* name;
    const char* type;
    std::string content;
    std::string onDisk;  // the expected bytes ("" for a link)
    unsigned mode;       // expected permission bits, or 0 for a link
};

TEST(Receive, SyncWritesEachKindWithItsModeAndTime)
{
    Depot depot;
    const std::string binary("\x00\x01\xff\r\n\x7f", 6);
    const std::string utf8 = "gr\xc3\xbc\xc3\x9f dich\n\xe2\x82\xac\n";
    const Kind kinds[] = {
        {"a.txt", "text", "one\ntwo\n", "one\r\ntwo\r\n", 0444},
        {"dir/b.bin", "binary", binary, binary, 0444},
        // The Windows file system has no executable bit: only read-only applies.
        {"run.cmd", "text+x", "@echo off\n", "@echo off\r\n", 0444},
        {"tool.exe", "binary+x", binary, binary, 0444},
        {"notes.txt", "text+w", "edit me\n", "edit me\r\n", 0644},
        {"u16.txt", "utf16", utf8, testlib::RunTool("iconv -f UTF-8 -t UTF-16LE", Crlf(utf8)).out, 0444},
        {"link", "symlink", "dir/b.bin\n", "", 0},
    };
    for (const Kind& k : kinds)
        depot.Add(std::string("//depot/") + k.name, k.content, k.type, kTime);
    RecordingUser user;
    EXPECT_EQ(depot.Run("sync", {}, user), 0) << Joined(user.log);

    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        const struct stat st = depot.Stat(k.name);
        if (!k.mode) {
            ASSERT_TRUE(S_ISLNK(st.st_mode));
            char target[64] = {};
            ASSERT_GT(::readlink(depot.HostPath(k.name).c_str(), target, sizeof target - 1), 0);
            EXPECT_STREQ(target, "dir/b.bin");
            continue;
        }
        ASSERT_TRUE(S_ISREG(st.st_mode));
        const std::string bytes = depot.Read(k.name);
        if (std::string(k.type) == "utf16")
            EXPECT_EQ(bytes, "\xff\xfe" + k.onDisk);  // with its byte-order mark
        else
            EXPECT_EQ(bytes, k.onDisk);
        EXPECT_EQ(st.st_mode & 0777 & ~0022u, k.mode & ~0022u);
        EXPECT_EQ(st.st_mtime, kTime);
    }
    // Nothing but the files themselves is left in the workspace.
    EXPECT_EQ(depot.Entries(), (std::vector<std::string>{"a.txt", "dir", "link", "notes.txt", "run.cmd", "tool.exe",
                                                         "u16.txt"}));
    EXPECT_EQ(depot.Entries("dir"), std::vector<std::string>{"b.bin"});
}

TEST(Receive, Utf8FilesFollowTheByteOrderMarkSetting)
{
    const std::string text = "\xc3\xa9t\xc3\xa9\n";
    for (const char* bom : {"1", "0"}) {
        SCOPED_TRACE(bom);
        TunableScope scope((std::string("filesys.utf8bom=") + bom).c_str(), "filesys.utf8bom=1");
        Depot depot;
        depot.Add("//depot/u8.txt", text, "utf8");
        RecordingUser user;
        EXPECT_EQ(depot.Run("sync", {}, user, "utf8"), 0) << Joined(user.log);
        // iconv keeps the bytes of valid UTF-8: it judges that nothing was mangled.
        const std::string expected = testlib::RunTool("iconv -f UTF-8 -t UTF-8", Crlf(text)).out;
        EXPECT_EQ(depot.Read("u8.txt"), (*bom == '1' ? "\xef\xbb\xbf" : "") + expected);
    }
}

}  // namespace
