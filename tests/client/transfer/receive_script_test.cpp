// The file handlers' edge cases and refusals, against scripted servers that
// send exactly the calls in question.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <sstream>

#include "client/depottestutil.h"
#include "support/files/blake3.h"
#include "support/files/digest.h"
#include "support/files/filesys.h"

namespace {

using clienttest::Joined;
using clienttest::RecordingUser;
using clienttest::Scripted;
using clienttest::TunableScope;

// A scripted server whose client keeps its temporary files (and its probe
// for symbolic links) in the server's folder.
struct Script {
    Scripted s;
    clienttest::TempScope temp;

    explicit Script(const std::string& json) : s(json), temp(s.server.Dir()) {}

    // Runs one command on a connection of its own; `last` judges the script.
    int Run(const char* command, RecordingUser& user, bool last = true)
    {
        ClientApi api;
        if (!clienttest::InitKnownCharset(api))
            return -1;
        Error e;
        api.Run(command, &user);
        const int result = api.Final(&e);
        if (last) {
            EXPECT_TRUE(s.server.Verify()) << Joined(user.log);
        }
        return result;
    }

    std::string HostPath(const std::string& rel) const { return s.server.Workspace().HostPath(rel); }
    bool Exists(const std::string& rel) const
    {
        struct stat st;
        return ::lstat(HostPath(rel).c_str(), &st) == 0;
    }
};

// One file sent whole under handle "sync" and acknowledged: the reply the
// client must give is `ack` ("ts-yes" or "ts-no").
std::string SendFile(const std::string& path, const std::string& type, const std::string& data,
                     const std::string& ack, const std::string& more = "")
{
    return R"({"send": "client-OpenFile", "vars": {"path": ")" + path + R"(", "handle": "sync", "type": ")" + type +
           R"(")" + more + R"(}},
        {"send": "client-WriteFile", "vars": {"handle": "sync", "data": ")" + data + R"("}},
        {"send": "client-CloseFile", "vars": {"handle": "sync", "commit": ""}},
        {"send": "client-Ack", "vars": {"handle": "sync", "confirm": "ts-yes", "decline": "ts-no"}},
        {"expect": ")" + ack + R"("})";
}

bool Logged(const RecordingUser& user, const std::string& text)
{
    return Joined(user.log).find(text) != std::string::npos;
}

// From server level 54 a bad type code fails the file and the command;
// an older server's bad code is taken as the type it nearly names.
TEST(ReceiveScript, BadTypeCodeCountsFromLevel54)
{
    for (const char* level : {"54", "53"}) {
        SCOPED_TRACE(level);
        const bool refused = std::string(level) == "54";
        Script s(std::string(R"({"protocol": {"server2": ")") + level + R"("}, "connections": [[
            {"expect": "user-sync"}, )" +
                 SendFile("W:\\\\a.txt", "05", "x", refused ? "ts-no" : "ts-yes") + R"(, {"release": {}}]]})");
        RecordingUser user;
        EXPECT_EQ(s.Run("sync", user), refused ? 1 : 0) << Joined(user.log);
        EXPECT_EQ(Logged(user, "Bad line ending flag (5) in filetype code: 05"), refused) << Joined(user.log);
        EXPECT_EQ(s.Exists("a.txt"), !refused);
    }
}

// A server path that steps up with ".." is refused, with or without
// TARNCLIENTPATH; so is a write behind a link that leads out of its folder.
TEST(ReceiveScript, PathsThatLeaveTheWorkspaceAreRefused)
{
    testlib::TempDir outside;
    for (const char* clientPath : {"", "W:\\"}) {
        SCOPED_TRACE(clientPath);
        if (*clientPath)
            setenv("TARNCLIENTPATH", clientPath, 1);
        const std::string link = "C:" + outside.Host();
        Script s(R"({"connections": [[{"expect": "user-sync"}, )" +
                 SendFile("W:\\\\sub\\\\..\\\\..\\\\up.txt", "0", "x", "ts-no") + ", " +
                 SendFile("W:\\\\sub\\\\..\\\\in.txt", "0", "x", "ts-no") + ", " +
                 SendFile("W:\\\\out", "4", link, *clientPath ? "ts-no" : "ts-yes") + ", " +
                 SendFile("W:\\\\out\\\\evil.txt", "0", "x", *clientPath ? "ts-yes" : "ts-no") +
                 ", " + R"({"release": {}}]]})");
        RecordingUser user;
        EXPECT_EQ(s.Run("sync", user), 1) << Joined(user.log);
        unsetenv("TARNCLIENTPATH");
        EXPECT_FALSE(s.Exists("in.txt"));
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(s.s.server.Workspace().Host()).parent_path() /
                                             "up.txt"));
        EXPECT_TRUE(std::filesystem::is_empty(outside.Host()));
        EXPECT_TRUE(Logged(user, "climbs out of its folder with '..'")) << Joined(user.log);
        // With TARNCLIENTPATH the link itself is refused; without, the write through it.
        const char* refusal = *clientPath ? "is not inside permitted filesystem path" : "which leads outside its own folder";
        EXPECT_TRUE(Logged(user, refusal)) << Joined(user.log);
    }
}

// Folders found clean while files arrive stay clean only while files keep
// arriving: a folder that other calls take away and put a link in its place
// is looked at again.
TEST(ReceiveScript, FolderReplacedByALinkBetweenFilesIsLookedAtAgain)
{
    testlib::TempDir outside;
    const std::string link = "C:" + outside.Host();
    Script s(R"({"connections": [[{"expect": "user-sync"}, )" + SendFile("W:\\\\d\\\\a.txt", "0", "a", "ts-yes") +
             ", " + SendFile("W:\\\\lnk", "4", link, "ts-yes") + ", " +
             SendFile("W:\\\\d\\\\b.txt", "0", "b", "ts-yes") + R"(,
        {"send": "client-DeleteFile", "vars": {"path": "W:\\d\\a.txt", "confirm": "ts-del"}}, {"expect": "ts-del"},
        {"send": "client-DeleteFile", "vars": {"path": "W:\\d\\b.txt", "rmdir": "", "confirm": "ts-del"}},
        {"expect": "ts-del"},
        {"send": "client-MoveFile", "vars": {"path": "W:\\lnk", "path2": "W:\\d", "confirm": "ts-mv"}},
        {"expect": "ts-mv"}, )" +
             SendFile("W:\\\\d\\\\evil.txt", "0", "x", "ts-no") + R"(, {"release": {}}]]})");
    RecordingUser user;
    EXPECT_EQ(s.Run("sync", user), 1) << Joined(user.log);
    ASSERT_TRUE(std::filesystem::is_symlink(s.HostPath("d")));
    EXPECT_TRUE(std::filesystem::is_empty(outside.Host()));
    EXPECT_TRUE(Logged(user, "which leads outside its own folder")) << Joined(user.log);
}

// A link to a folder inside the workspace is written through as usual, and
// a link may name its target with "..".
TEST(ReceiveScript, LinkInsideTheWorkspaceIsFollowed)
{
    Script s(R"({"connections": [[{"expect": "user-sync"}, )" + SendFile("W:\\\\real\\\\keep.txt", "0", "k", "ts-yes") +
             ", " + SendFile("W:\\\\in", "4", "real", "ts-yes") + ", " +
             SendFile("W:\\\\in\\\\through.txt", "1", "t", "ts-yes") + ", " +
             SendFile("W:\\\\sub\\\\up", "4", "../real/keep.txt", "ts-yes") + R"(, {"release": {}}]]})");
    RecordingUser user;
    EXPECT_EQ(s.Run("sync", user), 0) << Joined(user.log);
    EXPECT_EQ(testlib::ReadHostFile(s.HostPath("real/through.txt")), "t");
    EXPECT_EQ(testlib::ReadHostFile(s.HostPath("sub/up")), "k");
}

// "client-Ack" reports on the files handled since the last open of "sync":
// a failed one declines without "syncTime", the next good one confirms.
TEST(ReceiveScript, AckDeclinesAFailedFileThenConfirmsAgain)
{
    Script s(R"({"connections": [[{"expect": "user-sync"},
        {"send": "client-OpenFile", "vars": {"path": "W:\\bad.txt", "handle": "sync", "digest": "00000000000000000000000000000000"}},
        {"send": "client-WriteFile", "vars": {"handle": "sync", "data": "abc"}},
        {"send": "client-CloseFile", "vars": {"handle": "sync", "commit": ""}},
        {"send": "client-Ack", "vars": {"handle": "sync", "confirm": "ts-yes", "decline": "ts-no"}},
        {"expect": "ts-no", "vars": {"syncTime": {"absent": true}}},
        {"send": "client-OpenFile", "vars": {"path": "W:\\good.txt", "handle": "sync", "time": "1400000000",
                                             "digest": "900150983CD24FB0D6963F7D28E17F72", "type": "1"}},
        {"send": "client-WriteFile", "vars": {"handle": "sync", "data": "abc"}},
        {"send": "client-CloseFile", "vars": {"handle": "sync", "commit": ""}},
        {"send": "client-Ack", "vars": {"handle": "sync", "confirm": "ts-yes", "decline": "ts-no"}},
        {"expect": "ts-yes", "vars": {"syncTime": "1400000000"}},
        {"release": {}}]]})");
    RecordingUser user;
    EXPECT_EQ(s.Run("sync", user), 1) << Joined(user.log);
    EXPECT_TRUE(Logged(user, "bad.txt corrupted during transfer (or bad on the server) "
                             "900150983CD24FB0D6963F7D28E17F72 vs 00000000000000000000000000000000"))
        << Joined(user.log);
    EXPECT_FALSE(s.Exists("bad.txt"));
    EXPECT_EQ(testlib::ReadHostFile(s.HostPath("good.txt")), "abc");
}

// Without a time from the server, "syncTime" is the time the file has on
// disk once closed: for a file written as it came, for one the file layer
// translates, and for one announced with a size that no data filled.
TEST(ReceiveScript, SyncTimeIsTheClosedFilesTimeOnDisk)
{
    Script s(R"({"connections": [[{"expect": "user-sync"}, )" + SendFile("W:\\\\bin.dat", "1", "abc", "ts-yes") +
             ", " + SendFile("W:\\\\text.txt", "0", "abc", "ts-yes") + ", " +
             SendFile("W:\\\\sized.dat", "1", "", "ts-yes", R"(, "fileSize": "4096")") +
             R"(, {"release": {}}]]})");
    RecordingUser user;
    EXPECT_EQ(s.Run("sync", user), 0) << Joined(user.log);
    std::vector<std::string> times;
    std::istringstream lines(testlib::ReadHostFile(s.s.server.Dir().HostPath("transcript.jsonl")));
    for (std::string line; std::getline(lines, line);) {
        const nlohmann::json message = nlohmann::json::parse(line);
        if (message["dir"] != "recv" || message["func"] != "ts-yes")
            continue;
        for (const auto& pair : message["vars"])
            if (pair[0] == "syncTime")
                times.push_back(pair[1].get<std::string>());
    }
    const char* files[] = {"bin.dat", "text.txt", "sized.dat"};
    ASSERT_EQ(times.size(), std::size(files));
    for (size_t i = 0; i < times.size(); ++i) {
        SCOPED_TRACE(files[i]);
        struct stat st;
        ASSERT_EQ(::stat(s.HostPath(files[i]).c_str(), &st), 0);
        EXPECT_EQ(times[i], std::to_string(st.st_mtim.tv_sec));
    }
}

// A file announced large is written by a thread of its own: its pieces
// arrive in order, the digest sees them all, the file is cut to what came,
// and a bad digest still keeps it out of the workspace.
TEST(ReceiveScript, LargeFilesWrittenBehindTheReader)
{
    auto file = [](const char* path, const char* digest, const char* ack) {
        return std::string(R"({"send": "client-OpenFile", "vars": {"path": "W:\\)") + path +
               R"(", "handle": "sync", "type": "1", "fileSize": "8388608", "digest": ")" + digest + R"("}},
            {"send": "client-WriteFile", "vars": {"handle": "sync", "data": "abc"}},
            {"send": "client-WriteFile", "vars": {"handle": "sync", "data": "def"}},
            {"send": "client-WriteFile", "vars": {"handle": "sync", "data": "ghi"}},
            {"send": "client-CloseFile", "vars": {"handle": "sync", "commit": ""}},
            {"send": "client-Ack", "vars": {"handle": "sync", "confirm": "ts-yes", "decline": "ts-no"}},
            {"expect": ")" + ack + R"("})";
    };
    Script s(R"({"connections": [[{"expect": "user-sync"}, )" +
             file("big.bin", "8AA99B1F439FF71293E95357BAC6FD94", "ts-yes") + ", " +
             file("bad.bin", "00000000000000000000000000000000", "ts-no") + R"(, {"release": {}}]]})");
    RecordingUser user;
    EXPECT_EQ(s.Run("sync", user), 1) << Joined(user.log);
    EXPECT_EQ(testlib::ReadHostFile(s.HostPath("big.bin")), "abcdefghi");
    EXPECT_TRUE(Logged(user, "bad.bin corrupted during transfer")) << Joined(user.log);
    EXPECT_FALSE(s.Exists("bad.bin"));
}

std::string Md5Hex(const std::string& bytes)
{
    MD5 md5;
    md5.Update(bytes.data(), static_cast<int>(bytes.size()));
    StrBuf out;
    md5.Final(out);
    return out.Text();
}

// The "syncTime" of every confirmation the server received, in order.
std::vector<std::string> ConfirmedTimes(const Script& s, const char* confirm)
{
    std::vector<std::string> times;
    std::istringstream lines(testlib::ReadHostFile(s.s.server.Dir().HostPath("transcript.jsonl")));
    for (std::string line; std::getline(lines, line);) {
        const nlohmann::json message = nlohmann::json::parse(line);
        if (message["dir"] != "recv" || message["func"] != confirm)
            continue;
        std::string time = "absent";
        for (const auto& pair : message["vars"])
            if (pair[0] == "syncTime")
                time = pair[1].get<std::string>();
        times.push_back(time);
    }
    return times;
}

// Small new files sent in one burst are written beside the reading of the
// next calls, yet each keeps its own content, its place in the replies, its
// time and its failure: a bad digest and a folder that cannot be had fail
// only their file, leave nothing and are reported in order; a name that
// comes again is replaced by its later content.
TEST(ReceiveScript, BurstOfSmallFilesKeepsOrderContentAndOutcomes)
{
    constexpr int kFiles = 300;
    constexpr int kBadDigest = 150;
    constexpr int kAgain = 200;  // names f10.bin once more
    constexpr int kBehindAFile = 250;
    auto name = [&](int i) {
        if (i == kAgain)
            return std::string("f10.bin");
        return i == kBehindAFile ? std::string("block\\\\x.bin") : "f" + std::to_string(i) + ".bin";
    };
    auto content = [](int i) { return "content of file " + std::to_string(i); };
    std::string sends, expects;
    for (int i = 0; i < kFiles; ++i) {
        const std::string digest = i == kBadDigest ? std::string(32, '0') : Md5Hex(content(i));
        const bool fails = i == kBadDigest || i == kBehindAFile;
        sends += R"({"send": "client-OpenFile", "vars": {"path": "W:\\)" + name(i) +
                 R"(", "handle": "sync", "type": "1", "fileSize": ")" + std::to_string(content(i).size()) +
                 R"(", "digest": ")" + digest + R"("}},
            {"send": "client-WriteFile", "vars": {"handle": "sync", "data": ")" + content(i) + R"("}},
            {"send": "client-CloseFile", "vars": {"handle": "sync", "commit": ""}},
            {"send": "client-Ack", "vars": {"handle": "sync", "confirm": "ts-yes", "decline": "ts-no"}}, )";
        expects += std::string(R"({"expect": ")") + (fails ? "ts-no" : "ts-yes") + R"("}, )";
    }
    Script s(R"({"connections": [[{"expect": "user-sync"}, )" + sends + expects + R"({"release": {}}]]})");
    testlib::WriteHostFile(s.HostPath("block"), "a file where a folder should be");
    RecordingUser user;
    EXPECT_EQ(s.Run("sync", user), 1) << Joined(user.log);

    for (int i = 0; i < kFiles; ++i) {
        if (i == kBadDigest || i == kBehindAFile || i == 10)
            continue;
        EXPECT_EQ(testlib::ReadHostFile(s.HostPath(name(i))), content(i)) << i;
    }
    EXPECT_EQ(testlib::ReadHostFile(s.HostPath("f10.bin")), content(kAgain));
    EXPECT_FALSE(s.Exists("f150.bin"));
    EXPECT_FALSE(s.Exists("block/x.bin"));
    const std::string log = Joined(user.log);
    const size_t digestReport = log.find("f150.bin corrupted during transfer");
    const size_t folderReport = log.find("open for write: W:\\block\\x.bin");
    ASSERT_NE(digestReport, std::string::npos) << log;
    ASSERT_NE(folderReport, std::string::npos) << log;
    EXPECT_LT(digestReport, folderReport);

    // Each confirmation carries the time its own file has on disk.
    const std::vector<std::string> times = ConfirmedTimes(s, "ts-yes");
    ASSERT_EQ(times.size(), size_t(kFiles - 2));
    size_t next = 0;
    for (int i = 0; i < kFiles; ++i) {
        if (i == kBadDigest || i == kBehindAFile)
            continue;
        struct stat st;
        ASSERT_EQ(::stat(s.HostPath(name(i)).c_str(), &st), 0) << i;
        if (i != 10) {  // replaced later; its own time is gone with it
            EXPECT_EQ(times[next], std::to_string(st.st_mtim.tv_sec)) << i;
        }
        EXPECT_EQ(st.st_mode & 0222, 0u) << i;
        ++next;
    }
}

// A new file closed without a commit leaves nothing, and a file that stands
// under the name is left as it was; a commit replaces it. Content longer
// than the size announced is written whole, its digest checked once.
TEST(ReceiveScript, WorkspaceFileChangesOnlyAtCommit)
{
    auto file = [](const char* path, const char* data, const char* close, const char* more = "") {
        return std::string(R"({"send": "client-OpenFile", "vars": {"path": "W:\\)") + path +
               R"(", "handle": "sync", "type": "1")" + more + R"(}},
            {"send": "client-WriteFile", "vars": {"handle": "sync", "data": ")" + data + R"("}},
            {"send": "client-WriteFile", "vars": {"handle": "sync", "data": ")" + data + R"("}},
            {"send": "client-CloseFile", "vars": {"handle": "sync")" + close + R"(}}, )";
    };
    const std::string big(20000, 'b');
    Script s(R"({"connections": [[{"expect": "user-sync"}, )" + file("uncommitted.bin", "new", "") +
             file("kept.bin", "new", "") + file("replaced.bin", "new", R"(, "commit": "")") +
             file("grown.bin", big.c_str(), R"(, "commit": "")",
                  (R"(, "fileSize": "4", "digest": ")" + Md5Hex(big + big) + "\"").c_str()) +
             R"({"send": "client-Ack", "vars": {"handle": "sync", "confirm": "ts-yes", "decline": "ts-no"}},
                {"expect": "ts-yes"}, {"release": {}}]]})");
    testlib::WriteHostFile(s.HostPath("kept.bin"), "old");
    testlib::WriteHostFile(s.HostPath("replaced.bin"), "old");
    RecordingUser user;
    EXPECT_EQ(s.Run("sync", user), 0) << Joined(user.log);
    EXPECT_FALSE(s.Exists("uncommitted.bin"));
    EXPECT_EQ(testlib::ReadHostFile(s.HostPath("kept.bin")), "old");
    EXPECT_EQ(testlib::ReadHostFile(s.HostPath("replaced.bin")), "newnew");
    EXPECT_EQ(testlib::ReadHostFile(s.HostPath("grown.bin")), big + big);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(s.s.server.Workspace().Host()))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".tarnconfig", "grown.bin", "kept.bin", "replaced.bin"}));
}

// A file that stands under the name is replaced only when it is what the
// server believes ("digestType"), and a writable one not under "noclobber";
// a file both modified and writable is refused as modified. A refused file
// is declined and left as it was.
TEST(ReceiveScript, ExistingFileIsReplacedOnlyAsTheOpenAllows)
{
    struct Case {
        const char* name;
        const char* more;
        const char* refusal;  // null: replaced
    };
    const Case cases[] = {
        {"same.bin", R"(, "digestType": "md5", "digest": {"md5": "old"})", nullptr},
        {"mod.bin", R"(, "digestType": "md5", "digest": {"md5": "other"})", "Can't update modified file"},
        {"rw.bin", R"(, "noclobber": "")", "Can't clobber writable file"},
        {"both.bin", R"(, "digestType": "md5", "digest": {"md5": "other"}, "noclobber": "")",
         "Can't update modified file"},
    };
    std::string sends;
    for (const Case& c : cases)
        sends += SendFile(std::string("W:\\\\") + c.name, "1", "new", c.refusal ? "ts-no" : "ts-yes", c.more) + ", ";
    Script s(R"({"connections": [[{"expect": "user-sync"}, )" + sends + R"({"release": {}}]]})");
    for (const Case& c : cases)
        testlib::WriteHostFile(s.HostPath(c.name), "old");
    RecordingUser user;
    EXPECT_EQ(s.Run("sync", user), 1) << Joined(user.log);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(testlib::ReadHostFile(s.HostPath(c.name)), c.refusal ? "old" : "new");
        const std::string path = std::string(" W:\\") + c.name;
        for (const char* refusal : {"Can't update modified file", "Can't clobber writable file"})
            EXPECT_EQ(Logged(user, refusal + path), c.refusal && !std::strcmp(c.refusal, refusal)) << Joined(user.log);
    }
}

// Chunks for a file the client has no copy of cannot make the file: it
// fails and the server hears so.
TEST(ReceiveScript, ChunksWithoutAWorkspaceCopyFailTheFile)
{
    Script s(R"({"connections": [[{"expect": "user-sync"},
        {"send": "client-OpenFile", "vars": {"path": "W:\\new.bin", "handle": "sync", "type": "1"}},
        {"send": "client-WriteFileChunks", "vars": {"handle": "sync", "path": "W:\\new.bin",
                                                    "hash": "00", "data": "chunk"}},
        {"send": "client-CloseFile", "vars": {"handle": "sync", "commit": ""}},
        {"send": "client-Ack", "vars": {"handle": "sync", "confirm": "ts-yes", "decline": "ts-no"}},
        {"expect": "ts-no"},
        {"release": {}}]]})");
    RecordingUser user;
    EXPECT_EQ(s.Run("sync", user), 1) << Joined(user.log);
    EXPECT_TRUE(Logged(user, "new.bin - chunks arrived with no chunk map or workspace copy")) << Joined(user.log);
    EXPECT_FALSE(s.Exists("new.bin"));
}

// The stored form of an empty chunk map: the version byte and the BLAKE3
// digest of it (b3sum).
constexpr const char* kEmptyMap = "002d3adedff11b61f14c886e35afa036736dcd87a74d27b5c1510225d0f592e213";

// A chunk map the client cannot use is answered with the reason, so that
// the server sends the whole file; the command goes on.
TEST(ReceiveScript, ChunkMapRequestsAreAnsweredWithTheReason)
{
    Script s(std::string(R"({"connections": [[{"expect": "user-sync"},
        {"send": "client-ChunkMap", "vars": {"path": "W:\\absent.bin", "index": "3", "confirm": "ts-map",
                                             "chunkMap": {"hex": ")") + kEmptyMap + R"("}}},
        {"expect": "ts-map", "vars": {"status": "missing", "index": "3"}},
        {"send": "client-ChunkMap", "vars": {"path": "W:\\have.bin", "index": "4", "confirm": "ts-map",
                                             "chunkMap": {"hex": ")" + kEmptyMap + R"("}}},
        {"expect": "ts-map", "vars": {"status": "same", "index": "4"}},
        {"send": "client-ChunkMap", "vars": {"path": "W:\\have.bin", "index": "5", "confirm": "ts-map",
                                             "chunkMap": "not a map"}},
        {"expect": "ts-map", "vars": {"status": {"pattern": "Chunk map format error: .*"}, "index": "5"}},
        {"send": "client-WriteVarPartial", "vars": {"handle": "v", "data": "x", "offset": "0",
                                                    "size": "4294967295", "sequence": "0", "count": "2"}},
        {"send": "client-ChunkMap", "vars": {"path": "W:\\have.bin", "index": "6", "confirm": "ts-map",
                                             "chunkMapHandle": "v"}},
        {"expect": "ts-map", "vars": {"status": {"pattern": "Chunk map format error: .*"}, "index": "6"}},
        {"release": {}}]]})");
    testlib::WriteHostFile(s.HostPath("have.bin"), "");
    RecordingUser user;
    // The format errors are reported (and counted) while the command goes on.
    EXPECT_EQ(s.Run("sync", user), 1) << Joined(user.log);
    EXPECT_TRUE(Logged(user, "Chunk map format error")) << Joined(user.log);
    EXPECT_FALSE(Logged(user, "Fatal client error")) << Joined(user.log);
}

// Which chunks a file holds tells the server of its content: a chunk map
// for a file outside TARNCLIENTPATH, or up a "..", is answered with the
// refusal, whether the file is there or not.
TEST(ReceiveScript, ChunkMapLooksOnlyWhereTheClientMayWrite)
{
    testlib::TempDir outside;
    testlib::WriteHostFile(outside.HostPath("secret.bin"), "secret");
    auto ask = [](const std::string& path, const char* index) {
        return std::string(R"({"send": "client-ChunkMap", "vars": {"path": ")") + path + R"(", "index": ")" + index +
               R"(", "confirm": "ts-map", "chunkMap": {"hex": ")" + kEmptyMap + R"("}}},)";
    };
    const std::string refused = R"({"pattern": "File .* is not inside permitted filesystem path W:.*"})";
    Script s(R"({"connections": [[{"expect": "user-sync"}, )" + ask("C:" + outside.HostPath("secret.bin"), "1") +
             R"({"expect": "ts-map", "vars": {"status": )" + refused + R"(, "index": "1"}}, )" +
             ask("C:" + outside.HostPath("none.bin"), "2") +
             R"({"expect": "ts-map", "vars": {"status": )" + refused + R"(, "index": "2"}}, )" +
             ask("W:\\\\sub\\\\..\\\\..\\\\x.bin", "3") +
             R"({"expect": "ts-map", "vars": {"status": {"pattern": ".*climbs out of its folder.*"}}}, )" +
             ask("W:\\\\absent.bin", "4") + R"({"expect": "ts-map", "vars": {"status": "missing"}},
        {"release": {}}]]})");
    setenv("TARNCLIENTPATH", "W:\\", 1);
    RecordingUser user;
    // Answered, not reported: the open of such a file reports the refusal.
    EXPECT_EQ(s.Run("sync", user), 0) << Joined(user.log);
    unsetenv("TARNCLIENTPATH");
}

// Issue 34: content the client translates (text, here) cannot be put
// together from chunks placed by offset: the request is answered with the
// reason, so the server sends the whole file; binary content still takes
// the chunked road.
TEST(ReceiveScript, ChunkMapForTranslatedContentIsAnsweredWithTheReason)
{
    auto ask = [](const char* type, const char* index) {
        return std::string(R"({"send": "client-ChunkMap", "vars": {"path": "W:\\have.bin", "index": ")") + index +
               R"(", "type": ")" + type + R"(", "confirm": "ts-map", "chunkMap": {"hex": ")" + kEmptyMap + R"("}}},)";
    };
    Script s(R"({"connections": [[{"expect": "user-sync"}, )" + ask("0", "1") +
             R"({"expect": "ts-map", "vars": {"status": "translated", "index": "1"}}, )" + ask("8", "2") +
             R"({"expect": "ts-map", "vars": {"status": "translated", "index": "2"}}, )" + ask("1", "3") +
             R"({"expect": "ts-map", "vars": {"status": "same", "index": "3"}},
        {"release": {}}]]})");
    testlib::WriteHostFile(s.HostPath("have.bin"), "");
    RecordingUser user;
    EXPECT_EQ(s.Run("sync", user), 0) << Joined(user.log);
}

// Issue 34: a file assembled from chunks is as long as the server's map adds
// up to, whatever the chunks copied from the workspace copy reached: here a
// map whose one chunk the client has, 4 bytes long, over a 10-byte copy.
TEST(ReceiveScript, AssembledFileIsCutWhereTheServersMapEnds)
{
    const std::string copy = "0123456789";
    unsigned char digest[Blake3Hasher::OutLen];
    Blake3Hasher::Digest(copy.data(), copy.size(), digest);
    std::string stored(1, '\0');
    stored += std::string("\x04\0\0\0", 4);
    stored.append(reinterpret_cast<const char*>(digest), sizeof digest);
    Blake3Hasher::Digest(stored.data(), stored.size(), digest);
    stored.append(reinterpret_cast<const char*>(digest), sizeof digest);
    std::string hex, chunk;
    for (unsigned char c : stored) {
        static const char* const digits = "0123456789abcdef";
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    chunk = hex.substr(10, 64);
    for (const char* hint : {"", R"(, "fileSize": "4")"}) {
        SCOPED_TRACE(hint);
        Script s(R"({"connections": [[{"expect": "user-sync"},
            {"send": "client-ChunkMap", "vars": {"path": "W:\\f.bin", "index": "0", "confirm": "ts-map",
                                                 "chunkMap": {"hex": ")" + hex + R"("}}},
            {"expect": "ts-map", "vars": {"status": "same"}},
            {"send": "client-OpenFile", "vars": {"path": "W:\\f.bin", "handle": "sync", "type": "1")" + hint + R"(}},
            {"send": "client-WriteFileChunks", "vars": {"handle": "sync", "path": "W:\\f.bin", "hash": ")" + chunk +
                 R"(", "data": "0123"}},
            {"send": "client-CloseFile", "vars": {"handle": "sync", "commit": ""}},
            {"send": "client-Ack", "vars": {"handle": "sync", "confirm": "ts-yes", "decline": "ts-no"}},
            {"expect": "ts-yes"},
            {"release": {}}]]})");
        testlib::WriteHostFile(s.HostPath("f.bin"), copy);
        RecordingUser user;
        EXPECT_EQ(s.Run("sync", user), 0) << Joined(user.log);
        EXPECT_EQ(testlib::ReadHostFile(s.HostPath("f.bin")), "0123");
    }
}

// Issue 34: pieces may overlap; each one inside the announced size is
// stored and a later one overwrites. Here the map arrives as three pieces,
// the first two with bytes that later pieces put right.
TEST(ReceiveScript, OverlappingPartialPiecesAreStoredAndTheLaterOneWins)
{
    const std::string map = kEmptyMap;  // 33 bytes, in hexadecimal
    const std::string wrong(map.size(), 'f');
    auto piece = [&](const std::string& hex, int offset, int sequence) {
        return R"({"send": "client-WriteVarPartial", "vars": {"handle": "v", "data": {"hex": ")" + hex +
               R"("}, "offset": ")" + std::to_string(offset) + R"(", "size": "33", "sequence": ")" +
               std::to_string(sequence) + R"(", "count": "3"}}, )";
    };
    Script s(R"({"connections": [[{"expect": "user-sync"}, )" +
             piece(map.substr(0, 20) + wrong.substr(20, 20), 0, 0) +   // bytes 0-19, the last ten wrong
             piece(wrong.substr(0, 30) + map.substr(50, 16), 10, 1) +  // bytes 10-32, bytes 10-24 wrong
             piece(map.substr(20, 30), 10, 2) +                        // bytes 10-24 right
             R"({"send": "client-ChunkMap", "vars": {"path": "W:\\have.bin", "index": "1", "confirm": "ts-map",
                                                 "chunkMapHandle": "v"}},
        {"expect": "ts-map", "vars": {"status": "same", "index": "1"}},
        {"release": {}}]]})");
    testlib::WriteHostFile(s.HostPath("have.bin"), "");
    RecordingUser user;
    EXPECT_EQ(s.Run("sync", user), 0) << Joined(user.log);
}

TEST(ReceiveScript, ChunkMapWithDeltaTransferOff)
{
    TunableScope off("net.delta.transfer.threshold=0", "net.delta.transfer.threshold=90");
    Script s(std::string(R"({"connections": [[{"expect": "user-sync"},
        {"send": "client-ChunkMap", "vars": {"path": "W:\\.tarnconfig", "index": "0", "confirm": "ts-map",
                                             "chunkMap": {"hex": ")") + kEmptyMap + R"("}}},
        {"expect": "ts-map", "vars": {"status": "Delta Transfer disabled"}},
        {"release": {}}]]})");
    RecordingUser user;
    EXPECT_EQ(s.Run("sync", user), 0) << Joined(user.log);
}


// Pieces outside the announced size and sizes of 2^32 or more end the
// command with "Data received out of boundaries.".
TEST(ReceiveScript, PartialVariablePiecesOutOfBoundsEndTheCommand)
{
    auto piece = [](const char* data, const char* offset, const char* size, const char* sequence) {
        return std::string(R"({"send": "client-WriteVarPartial", "vars": {"handle": "v", "data": ")") + data +
               R"(", "offset": ")" + offset + R"(", "size": ")" + size + R"(", "sequence": ")" + sequence +
               R"(", "count": "2"}})";
    };
    const std::pair<const char*, std::string> cases[] = {
        {"offset past the end", piece("x", "11", "10", "0")},
        {"length past the end", piece("123456", "5", "10", "0")},
        {"negative offset", piece("x", "-1", "10", "0")},
        {"offset near 2^63", piece("xx", "9223372036854775807", "10", "0")},
        {"size of 2^32", piece("x", "0", "4294967296", "0")},
        {"sequence past the count", piece("abc", "0", "10", "3")},
    };
    std::string connections;
    for (const auto& c : cases)
        connections += std::string(connections.empty() ? "" : ", ") + R"([{"expect": "user-sync"}, )" + c.second + "]";
    Script s(R"({"connections": [)" + connections + "]}");
    const int count = static_cast<int>(std::size(cases));
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(cases[i].first);
        RecordingUser user;
        EXPECT_EQ(s.Run("sync", user, i == count - 1), 1) << Joined(user.log);
        EXPECT_TRUE(Logged(user, "Data received out of boundaries.")) << Joined(user.log);
        EXPECT_TRUE(Logged(user, "Fatal client error; disconnecting!")) << Joined(user.log);
    }
}

// Diff handles put the server's content in a temporary file and hand both
// files to the user's Diff.
TEST(ReceiveScript, OpenDiffShowsTheServerContentBesideTheWorkspaceFile)
{
    struct DiffUser : RecordingUser {
        void Diff(FileSys* theirs, FileSys* mine, int, const char* flags, Error* e) override
        {
            StrBuf a, b;
            theirs->ReadAll(&a, e);
            mine->ReadAll(&b, e);
            log.push_back(std::string("diff ") + flags + ": " + a.Text() + " | " + b.Text());
        }
    } user;
    Script s(R"({"connections": [[{"expect": "user-diff"},
        {"send": "client-OpenDiff", "vars": {"path": "W:\\w.txt", "handle": "d", "type": "1", "diffFlags": "u"}},
        {"send": "client-WriteDiff", "vars": {"handle": "d", "data": "server"}},
        {"send": "client-CloseDiff", "vars": {"handle": "d"}},
        {"release": {}}]]})");
    testlib::WriteHostFile(s.HostPath("w.txt"), "mine");
    EXPECT_EQ(s.Run("diff", user), 0) << Joined(user.log);
    EXPECT_TRUE(Logged(user, "diff u: server | mine")) << Joined(user.log);
    // Only the workspace file is left; the temporary went with the handle.
    EXPECT_EQ(testlib::ReadHostFile(s.HostPath("w.txt")), "mine");
}

}  // namespace
