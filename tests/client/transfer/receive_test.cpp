// Receiving files against the stateful test server: what lands in the
// workspace, with which permissions and times, and what a failed transfer
// leaves behind.
#include <gtest/gtest.h>


#include "client/depottestutil.h"
#include "support/filetestutil.h"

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
    SKIP_WITHOUT_SYMLINKS();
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
        const testlib::HostStat st = depot.Stat(k.name);
        if (!k.mode) {
            ASSERT_TRUE(st.link);
            EXPECT_EQ(testlib::ReadLink(depot.HostPath(k.name)), "dir/b.bin");
            continue;
        }
        ASSERT_TRUE(st.exists && !st.directory && !st.link);
        const std::string bytes = depot.Read(k.name);
        if (std::string(k.type) == "utf16")
            EXPECT_EQ(bytes, "\xff\xfe" + k.onDisk);  // with its byte-order mark
        else
            EXPECT_EQ(bytes, k.onDisk);
        EXPECT_EQ(st.mode & 0777 & ~0022u, k.mode & ~0022u);
        EXPECT_EQ(st.mtimeSeconds, kTime);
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

// A transfer that fails leaves the workspace file as it was: for a bad
// digest and for a connection lost in the middle of the content, over a
// file the client has and over one it lacks.
TEST(Receive, FailedTransferLeavesTheWorkspaceAlone)
{
    for (const char* fault : {"bad-digest", "disconnect"}) {
        SCOPED_TRACE(fault);
        Depot depot;
        depot.Add("//depot/kept.txt", "first\n");
        RecordingUser first;
        ASSERT_EQ(depot.Run("sync", {}, first), 0) << Joined(first.log);
        depot.Add("//depot/kept.txt", std::string(200000, 'x'));
        depot.Add("//depot/new.bin", std::string(200000, 'y'), "binary");
        depot.Fault("sync", fault);

        RecordingUser user;
        EXPECT_EQ(depot.Run("sync", {}, user), 1) << Joined(user.log);
        EXPECT_EQ(depot.Read("kept.txt"), "first\r\n");
        if (std::string(fault) == "bad-digest") {
            EXPECT_NE(Joined(user.log).find("corrupted during transfer (or bad on the server)"), std::string::npos)
                << Joined(user.log);
        }
        // No partial file and no temporary stays behind.
        EXPECT_EQ(depot.Entries(), std::vector<std::string>{"kept.txt"});
    }
}

// A user whose plain binary files plant a link under the first free
// temporary name they look at, as another user of the folder could.
class PlantingUser : public RecordingUser {
public:
    PlantingUser(std::string hostDir, std::string victim) : hostDir(std::move(hostDir)), victim(std::move(victim)) {}
    bool planted = false;

    FileSys* File(int type) override
    {
        if (type != FST_BINARY || planted)
            return RecordingUser::File(type);
        auto* f = new filetest::LinkPlanter(hostDir, victim);
        f->report = &planted;
        return f;
    }

private:
    std::string hostDir;
    std::string victim;
};

TEST(Receive, TemporaryIsCreatedNotOpenedThroughAPlantedLink)
{
    // Only a file that is replaced goes through a temporary (a new one is
    // created exclusively under its own name), so the file exists first.
    Depot depot;
    testlib::TempDir outside;
    const std::string victim = outside.HostPath("victim");
    testlib::WriteHostFile(victim, "keep");
    depot.Add("//depot/file.bin", "old", "binary");
    RecordingUser first;
    ASSERT_EQ(depot.Run("sync", {}, first), 0) << Joined(first.log);
    depot.Add("//depot/file.bin", "from the server", "binary");

    PlantingUser user(depot.HostPath(""), victim);
    EXPECT_EQ(depot.Run("sync", {}, user), 0) << Joined(user.log);
    EXPECT_TRUE(user.planted);
    EXPECT_EQ(testlib::ReadHostFile(victim), "keep");
    EXPECT_EQ(depot.Read("file.bin"), "from the server");
}

TEST(Receive, NoclobberKeepsAWritableFile)
{
    Depot depot;
    depot.Settings(R"("noclobber": true)");
    depot.Add("//depot/mine.txt", "server\n");
    depot.Add("//depot/plain.txt", "server\n");
    RecordingUser first;
    ASSERT_EQ(depot.Run("sync", {"//depot/plain.txt#1"}, first), 0) << Joined(first.log);
    depot.Write("mine.txt", "my own work\n");  // writable, not from the server
    depot.Add("//depot/plain.txt", "second\n");

    RecordingUser user;
    EXPECT_EQ(depot.Run("sync", {}, user), 1);
    EXPECT_EQ(depot.Read("mine.txt"), "my own work\n");
    EXPECT_NE(Joined(user.log).find("Can't clobber writable file"), std::string::npos) << Joined(user.log);
    // A read-only file from the server is replaced as usual.
    EXPECT_EQ(depot.Read("plain.txt"), "second\r\n");
}

// Bytes of a pseudo-random stream, so that chunk boundaries fall as in real data.
std::string Noise(size_t n, unsigned seed)
{
    std::string out(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        out[i] = static_cast<char>(seed >> 16);
    }
    return out;
}

std::string Dump(Depot& depot)
{
    return depot.server.Control(R"({"op": "dump"})");
}

// Counts a "name": number field in the dump's "transfers".
long Transferred(const std::string& dump, const std::string& name)
{
    const size_t at = dump.find("\"" + name + "\": ");
    return at == std::string::npos ? -1 : std::stol(dump.substr(at + name.size() + 4));
}

// Delta receiving: a file the client has comes back rebuilt from its own
// chunks and the few that changed; cmp judges the result. A change in the
// middle makes the last chunk written lie before the end of the file.
TEST(Receive, DeltaSyncRebuildsTheFileByteForByte)
{
    for (const char* piece : {"0", "500"}) {  // the map in one message, or in pieces
        SCOPED_TRACE(piece);
        Depot depot;
        depot.Settings(std::string(R"("chunkMapPiece": )") + piece);
        std::string content = Noise(520000, 7);
        depot.Add("//depot/big.bin", content, "binary");
        RecordingUser first;
        ASSERT_EQ(depot.Run("sync", {}, first), 0) << Joined(first.log);

        std::string changed = content;
        changed.replace(1000, 10, "CHANGED!!!");
        depot.Add("//depot/big.bin", changed, "binary");
        RecordingUser user;
        EXPECT_EQ(depot.Run("sync", {}, user), 0) << Joined(user.log);

        testlib::TempDir scratch;
        testlib::WriteHostFile(scratch.HostPath("expected"), changed);
        EXPECT_EQ(testlib::RunTool("cmp " + scratch.HostPath("expected") + " " + depot.HostPath("big.bin")).status, 0);
        const std::string dump = Dump(depot);
        EXPECT_EQ(Transferred(dump, "deltaFiles"), 1) << dump.substr(dump.find("transfers"));
        EXPECT_GT(Transferred(dump, "chunksSent"), 0);
        // At least one chunk (128000 bytes or more) came from the client's copy.
        EXPECT_LT(Transferred(dump, "chunkBytes"), static_cast<long>(changed.size()) - 128000);
        EXPECT_EQ(depot.Entries(), std::vector<std::string>{"big.bin"});
    }
}

// Issue 34: the new revision may be shorter than the workspace copy, as long,
// or longer; each comes back byte for byte from the chunks.
TEST(Receive, DeltaSyncOfRevisionsShorterEqualAndLonger)
{
    const std::string content = Noise(520000, 5);
    std::string equal = content;
    equal.replace(300000, 8, "CHANGED!");
    const struct {
        const char* name;
        std::string revision;
    } cases[] = {
        {"shorter", content.substr(0, 330000)},
        {"equal", equal},
        {"longer", content + Noise(200000, 9)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Depot depot;
        depot.Add("//depot/big.bin", content, "binary");
        RecordingUser first;
        ASSERT_EQ(depot.Run("sync", {}, first), 0) << Joined(first.log);
        depot.Add("//depot/big.bin", c.revision, "binary");
        RecordingUser user;
        EXPECT_EQ(depot.Run("sync", {}, user), 0) << Joined(user.log);
        testlib::TempDir scratch;
        testlib::WriteHostFile(scratch.HostPath("expected"), c.revision);
        EXPECT_EQ(testlib::RunTool("cmp " + scratch.HostPath("expected") + " " + depot.HostPath("big.bin")).status, 0);
        EXPECT_EQ(Transferred(Dump(depot), "deltaFiles"), 1);
    }
}

// Revert takes the chunked road too: an edited copy comes back as the
// revision it was opened at.
TEST(Receive, RevertRestoresAnEditedFileFromChunks)
{
    Depot depot;
    const std::string content = Noise(300000, 11);
    depot.Add("//depot/r.bin", content, "binary");
    RecordingUser user;
    ASSERT_EQ(depot.Run("sync", {}, user), 0) << Joined(user.log);
    depot.server.Control(R"({"op": "seed", "state": {"opened": [{"client": "ws1", "depotFile": "//depot/r.bin", )"
                         R"("user": "alice", "action": "edit"}]}})");
    testlib::ChmodHost(depot.HostPath("r.bin"), 0644);
    std::string edited = content;
    edited.replace(100, 20, "twenty bytes of mine");
    depot.Write("r.bin", edited);

    RecordingUser reverting;
    EXPECT_EQ(depot.Run("revert", {depot.server.Workspace().Win("r.bin")}, reverting), 0) << Joined(reverting.log);
    EXPECT_TRUE(depot.Read("r.bin") == content);
    EXPECT_EQ(Transferred(Dump(depot), "deltaFiles"), 1);
}

}  // namespace
