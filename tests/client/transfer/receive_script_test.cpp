// The file handlers' edge cases and refusals, against scripted servers that
// send exactly the calls in question.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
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
    bool Exists(const std::string& rel) const { return testlib::ExistsHost(HostPath(rel)); }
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
            testlib::SetEnv("TARNCLIENTPATH", clientPath);
        const std::string link = "C:" + outside.Host();
        Script s(R"({"connections": [[{"expect": "user-sync"}, )" +
                 SendFile("W:\\\\sub\\\\..\\\\..\\\\up.txt", "0", "x", "ts-no") + ", " +
                 SendFile("W:\\\\sub\\\\..\\\\in.txt", "0", "x", "ts-no") + ", " +
                 SendFile("W:\\\\out", "4", link, *clientPath ? "ts-no" : "ts-yes") + ", " +
                 SendFile("W:\\\\out\\\\evil.txt", "0", "x", *clientPath ? "ts-yes" : "ts-no") +
                 ", " + R"({"release": {}}]]})");
        RecordingUser user;
        EXPECT_EQ(s.Run("sync", user), 1) << Joined(user.log);
        testlib::UnsetEnv("TARNCLIENTPATH");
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

// Server paths in forms that Windows reads as a device, a stream or another
// file than the one named are refused with a message that says why, for
// writing and for deleting; a short name and mixed separators are plain
// names and write exactly the file they name.
TEST(ReceiveScript, PathsWindowsReadsAsSomethingElseAreRefused)
{
    const struct {
        const char* path;     // after "W:\"; a leading "\\" stands alone
        const char* refusal;  // the message's reason; null when written
    } cases[] = {
        {"CON", "'CON' is a Windows device name"},
        {"NUL", "'NUL' is a Windows device name"},
        {"COM1", "'COM1' is a Windows device name"},
        {"sub\\nul.txt", "'nul.txt' is a Windows device name"},
        {"aux.c", "'aux.c' is a Windows device name"},
        {"lpt9 .psd", "'lpt9 .psd' is a Windows device name"},
        {"dir.\\f.txt", "'dir.' ends in a dot or a blank, which Windows drops"},
        {"dir \\f.txt", "'dir ' ends in a dot or a blank, which Windows drops"},
        {"f.txt.", "'f.txt.' ends in a dot or a blank, which Windows drops"},
        {"file:stream", "'file:stream' names an alternate data stream"},
        {"file::$DATA", "'file::$DATA' names an alternate data stream"},
        {"\\\\?\\W:\\f.txt", "Windows does not read a path that begins with \\\\?\\ as a plain file name"},
        {"\\\\.\\W:\\f.txt", "Windows does not read a path that begins with \\\\.\\ as a plain file name"},
        {"a<b>c|d?e*.txt", "'a<b>c|d?e*.txt' holds a character that Windows does not allow in names"},
        {"PROGRA~1", nullptr},
        {"mixed/sep\\g.txt", nullptr},
    };
    auto full = [](const char* path) {
        return std::string(path).rfind("\\\\", 0) == 0 ? path : "W:\\" + std::string(path);
    };
    std::string script = R"({"connections": [[{"expect": "user-sync"})";
    for (const auto& c : cases) {
        const std::string path = nlohmann::json(full(c.path)).dump();
        script += R"(, {"send": "client-OpenFile", "vars": {"path": )" + path + R"(, "handle": "sync", "type": "0"}},
            {"send": "client-WriteFile", "vars": {"handle": "sync", "data": "x"}},
            {"send": "client-CloseFile", "vars": {"handle": "sync", "commit": ""}},
            {"send": "client-Ack", "vars": {"handle": "sync", "confirm": "ts-yes", "decline": "ts-no"}},
            {"expect": ")" + std::string(c.refusal ? "ts-no" : "ts-yes") + R"("})";
        if (c.refusal)
            script += R"(, {"send": "client-DeleteFile", "vars": {"path": )" + path + "}}";
    }
    script += R"(, {"release": {}}]]})";
    Script s(script);
    // What the refused forms would reach in Win32's reading of them.
    for (const char* kept : {"f.txt", "file", "dir/f.txt"}) {
        std::filesystem::create_directories(std::filesystem::path(s.HostPath(kept)).parent_path());
        testlib::WriteHostFile(s.HostPath(kept), "kept");
    }
    RecordingUser user;
    EXPECT_EQ(s.Run("sync", user), 1) << Joined(user.log);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        if (c.refusal) {
            const std::string message = "File " + full(c.path) + " is refused: " + c.refusal;
            EXPECT_TRUE(Logged(user, message)) << Joined(user.log);
        }
    }
    std::set<std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(s.HostPath("")))
        if (entry.is_regular_file())
            entries.insert(std::filesystem::relative(entry.path(), s.HostPath("")).string());
    EXPECT_EQ(entries,
              (std::set<std::string>{".tarnconfig", "PROGRA~1", "dir/f.txt", "f.txt", "file", "mixed/sep/g.txt"}));
    for (const char* kept : {"f.txt", "file", "dir/f.txt"})
        EXPECT_EQ(testlib::ReadHostFile(s.HostPath(kept)), "kept");
    EXPECT_EQ(testlib::ReadHostFile(s.HostPath("PROGRA~1")), "x");
}

// Folders found clean while files arrive stay clean only while files keep
// arriving: a folder that other calls take away and put a link in its place
// is looked at again.
TEST(ReceiveScript, FolderReplacedByALinkBetweenFilesIsLookedAtAgain)
{
    SKIP_WITHOUT_SYMLINKS();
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
    ASSERT_TRUE(testlib::StatHost(s.HostPath("d")).link);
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
        const testlib::HostStat st = testlib::StatHost(s.HostPath(files[i]));
        ASSERT_TRUE(st.exists);
        EXPECT_EQ(times[i], std::to_string(st.mtimeSeconds));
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

// Issue 45: numbers from the server that a file cannot take are refused
// with the reason: a time outside what a file's time holds (its conversion
// once overflowed) and a negative size. The files fail and are not made; a
// time given with a change of permission leaves the file's time alone.
TEST(ReceiveScript, ServerNumbersAFileCannotTakeAreRefused)
{
    Script s(R"({"connections": [[{"expect": "user-sync"}, )" +
             SendFile("W:\\\\a.bin", "1", "x", "ts-no", R"(, "time": "-470211123447498375")") + ", " +
             SendFile("W:\\\\b.bin", "1", "x", "ts-no", R"(, "fileSize": "-5")") + R"(,
        {"send": "client-ChmodFile", "vars": {"path": "W:\\c.bin", "perms": "rw", "time": "910692730085"}},
        {"barrier": {}},
        {"release": {}}]]})");
    testlib::WriteHostFile(s.HostPath("c.bin"), "c");
    std::filesystem::last_write_time(
        s.HostPath("c.bin"), std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(1000000000)));
    RecordingUser user;
    EXPECT_EQ(s.Run("sync", user), 1) << Joined(user.log);
    for (const char* reason : {"a.bin - the server's time -470211123447498375 lies outside the times a file can have",
                               "b.bin - the server's fileSize -5 is out of range",
                               "c.bin - the server's time 910692730085 lies outside the times a file can have"})
        EXPECT_TRUE(Logged(user, reason)) << reason << "\n" << Joined(user.log);
    EXPECT_FALSE(s.Exists("a.bin"));
    EXPECT_FALSE(s.Exists("b.bin"));
    EXPECT_EQ(testlib::StatHost(s.HostPath("c.bin")).mtimeSeconds, 1000000000);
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
        const testlib::HostStat st = testlib::StatHost(s.HostPath(name(i)));
        ASSERT_TRUE(st.exists) << i;
        if (i != 10) {  // replaced later; its own time is gone with it
            EXPECT_EQ(times[next], std::to_string(st.mtimeSeconds)) << i;
        }
        EXPECT_EQ(st.mode & 0222, 0u) << i;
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
    testlib::SetEnv("TARNCLIENTPATH", "W:\\");
    RecordingUser user;
    // Answered, not reported: the open of such a file reports the refusal.
    EXPECT_EQ(s.Run("sync", user), 0) << Joined(user.log);
    testlib::UnsetEnv("TARNCLIENTPATH");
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

std::string HexOf(const std::string& bytes)
{
    static const char* const digits = "0123456789abcdef";
    std::string hex;
    for (const unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

std::string Blake3Of(const std::string& bytes)
{
    unsigned char digest[Blake3Hasher::OutLen];
    Blake3Hasher::Digest(bytes.data(), bytes.size(), digest);
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

// A revision as the server's chunk map describes it: its chunks in order.
// Its bytes are what the client must assemble, built here from the map
// alone.
struct Revision {
    std::vector<std::string> chunks;

    std::string Bytes() const
    {
        std::string all;
        for (const std::string& c : chunks)
            all += c;
        return all;
    }

    // The stored form of the map, in hexadecimal: a version byte (0), each
    // chunk's length (u32, little-endian) and BLAKE3 digest, then the
    // BLAKE3 digest of all that. `lie`, when given, is the length the map
    // gives the first chunk.
    std::string MapHex(int64_t lie = -1) const
    {
        std::string stored(1, '\0');
        for (const std::string& c : chunks) {
            const uint64_t length = lie >= 0 && &c == &chunks[0] ? static_cast<uint64_t>(lie) : c.size();
            for (int shift = 0; shift < 32; shift += 8)
                stored += static_cast<char>((length >> shift) & 0xFF);
            stored += Blake3Of(c);
        }
        return HexOf(stored + Blake3Of(stored));
    }

    // The chunks whose digest the workspace copy (one chunk) lacks, each
    // once, in the map's order: what the client must ask for.
    std::vector<std::string> Missing(const std::string& copy) const
    {
        std::vector<std::string> missing;
        for (const std::string& c : chunks)
            if (c != copy && std::find(missing.begin(), missing.end(), c) == missing.end())
                missing.push_back(c);
        return missing;
    }
};

std::string ChunkStep(const std::string& hash, const std::string& data)
{
    return R"({"send": "client-WriteFileChunks", "vars": {"handle": "sync", "path": "W:\\f.bin", "hash": ")" +
           HexOf(hash) + R"(", "data": {"hex": ")" + HexOf(data) + R"("}}}, )";
}

// A call of "client-WriteFileChunks" without a chunk, which servers may
// send after the chunks.
const char* const kNoChunk = R"({"send": "client-WriteFileChunks", "vars": {"handle": "sync", "path": "W:\\f.bin"}}, )";

// How a sync by chunks departs from the plain one.
struct DeltaTerms {
    std::string open = "";                // added to the open's variables
    const std::string* chunks = nullptr;  // in place of each chunk asked for, once
    std::string after = "";               // steps after the chunks
    int64_t lie = -1;                    // the length the map gives its first chunk
};

// The server's side of a sync of W:\f.bin by chunks: the map, the client's
// answer, the open, the chunks, a close with commit, and an Ack the client
// is to answer with `ack`.
std::string DeltaSync(const Revision& rev, const std::string& copy, const std::string& ack,
                      const DeltaTerms& terms = {})
{
    const std::vector<std::string> missing = rev.Missing(copy);
    std::string asked, sent;
    for (const std::string& c : missing) {
        asked += HexOf(Blake3Of(c));
        sent += ChunkStep(Blake3Of(c), c);
    }
    // A client that has every chunk is still sent one, as servers do.
    if (missing.empty())
        sent = ChunkStep(Blake3Of(rev.chunks[0]), rev.chunks[0]);
    const std::string answer = missing.empty() ? R"("status": "same")"
                                               : R"("status": "exists", "data": ")" + asked + R"(")";
    return R"({"expect": "user-sync"},
        {"send": "client-ChunkMap", "vars": {"path": "W:\\f.bin", "index": "0", "confirm": "ts-map",
                                             "chunkMap": {"hex": ")" + rev.MapHex(terms.lie) + R"("}}},
        {"expect": "ts-map", "vars": {)" + answer + R"(}},
        {"send": "client-OpenFile", "vars": {"path": "W:\\f.bin", "handle": "sync", "type": "1")" + terms.open +
           R"(}}, )" + (terms.chunks ? *terms.chunks : sent) + terms.after +
           R"({"send": "client-CloseFile", "vars": {"handle": "sync", "commit": ""}},
        {"send": "client-Ack", "vars": {"handle": "sync", "confirm": "ts-yes", "decline": "ts-no"}},
        {"expect": ")" + ack + R"("},
        {"release": {}})";
}

std::string FileSizeVar(const Revision& rev)
{
    return R"(, "fileSize": ")" + std::to_string(rev.Bytes().size()) + R"(")";
}

// Bytes that no other chunk of a test repeats by chance.
std::string RandomBytes(std::mt19937& random, size_t length)
{
    std::string bytes(length, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() & 0xFF);
    return bytes;
}

// Issue 34: a file assembled from chunks is as long as the server's map adds
// up to, whatever the workspace copy or the announced size reached: here a
// map of one new 4-byte chunk over a 10-byte copy.
TEST(ReceiveScript, AssembledFileIsCutWhereTheServersMapEnds)
{
    TunableScope taken("net.delta.transfer.threshold=100", "net.delta.transfer.threshold=90");
    const std::string copy = "0123456789";
    const Revision rev{{"abcd"}};
    for (const char* hint : {"", R"(, "fileSize": "10")"}) {
        SCOPED_TRACE(hint);
        Script s(R"({"connections": [[)" + DeltaSync(rev, copy, "ts-yes", {.open = hint}) + "]]}");
        testlib::WriteHostFile(s.HostPath("f.bin"), copy);
        RecordingUser user;
        EXPECT_EQ(s.Run("sync", user), 0) << Joined(user.log);
        EXPECT_EQ(testlib::ReadHostFile(s.HostPath("f.bin")), "abcd");
    }
}

// Issue 45: maps that name one chunk at several offsets, as large binary
// files do (runs of equal blocks): every offset is filled, from the
// workspace copy (here one chunk) or from the one copy of the chunk the
// server sends, and the file is exactly the map's length.
TEST(ReceiveScript, ChunksRepeatedInTheMapFillEveryOffset)
{
    std::mt19937 random(45);
    const std::string copyA = RandomBytes(random, 17312), fresh = RandomBytes(random, 5);
    std::vector<std::string> small;
    for (int i = 0; i < 6; ++i)
        small.push_back(RandomBytes(random, 60 + i));
    const std::string copyB = RandomBytes(random, 17296), copyL = RandomBytes(random, 100000);
    std::vector<std::string> large(45, copyL);
    large.insert(large.begin() + 20, fresh);
    large.push_back(fresh);
    const struct {
        const char* name;
        std::string copy;
        Revision rev;
    } shapes[] = {
        {"a fresh chunk repeated", copyA,
         {{copyA, fresh, copyA, small[0], copyA, fresh, small[1], copyA, small[2], copyA, small[3]}}},
        {"the copy's chunk repeated", copyB,
         {{copyB, small[0], copyB, copyB, small[1], small[2], copyB, small[3], copyB, small[4], copyB, small[5]}}},
        {"the copy's chunk alone", copyB, {{copyB, copyB, copyB}}},
        // Announced, this one is large enough to be written behind the
        // reader, until the first chunk settles the writes.
        {"a large file", copyL, {large}},
    };
    for (const auto& shape : shapes) {
        // As the test server sends it, and as another server might: the size
        // announced and a call without a chunk after the chunks (which once
        // appended the copy where the last chunk ended).
        for (const bool other : {false, true}) {
            SCOPED_TRACE(std::string(shape.name) + (other ? ", size announced, call without a chunk" : ""));
            const DeltaTerms terms{.open = other ? FileSizeVar(shape.rev) : "", .after = other ? kNoChunk : ""};
            Script s(R"({"connections": [[)" + DeltaSync(shape.rev, shape.copy, "ts-yes", terms) + "]]}");
            testlib::WriteHostFile(s.HostPath("f.bin"), shape.copy);
            RecordingUser user;
            EXPECT_EQ(s.Run("sync", user), 0) << Joined(user.log);
            EXPECT_TRUE(testlib::ReadHostFile(s.HostPath("f.bin")) == shape.rev.Bytes());
        }
    }
}

// Issue 45: chunks for a file whose map the client declined (here all of
// it is new, over the threshold) or never had cannot make the file: it
// fails with the reason and the workspace copy stays as it was (the
// declined map's chunks were once committed, the copy appended after them
// by the call without a chunk).
TEST(ReceiveScript, ChunksWithoutAnAcceptedMapFailTheFile)
{
    std::mt19937 random(451);
    const std::string copy = RandomBytes(random, 9616);
    const Revision rev{{RandomBytes(random, 100), RandomBytes(random, 200), RandomBytes(random, 45)}};
    std::string chunks;
    for (const std::string& c : rev.chunks)
        chunks += ChunkStep(Blake3Of(c), c);
    chunks += kNoChunk;
    const std::string open = R"({"send": "client-OpenFile", "vars": {"path": "W:\\f.bin", "handle": "sync", "type": "1"}}, )";
    const std::string close = R"({"send": "client-CloseFile", "vars": {"handle": "sync", "commit": ""}},
        {"send": "client-Ack", "vars": {"handle": "sync", "confirm": "ts-yes", "decline": "ts-no"}},
        {"expect": "ts-no"}, {"release": {}})";
    const std::pair<const char*, std::string> cases[] = {
        {"declined", R"({"expect": "user-sync"},
            {"send": "client-ChunkMap", "vars": {"path": "W:\\f.bin", "index": "0", "confirm": "ts-map",
                                                 "chunkMap": {"hex": ")" + rev.MapHex() + R"("}}},
            {"expect": "ts-map", "vars": {"status": "net.delta.transfer.threshold set/actual 90/100"}}, )" +
                         open + chunks + close},
        {"never sent", R"({"expect": "user-sync"}, )" + open + chunks + close},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        Script s(R"({"connections": [[)" + c.second + "]]}");
        testlib::WriteHostFile(s.HostPath("f.bin"), copy);
        RecordingUser user;
        EXPECT_EQ(s.Run("sync", user), 1) << Joined(user.log);
        EXPECT_TRUE(Logged(user, "f.bin - chunks arrived with no chunk map or workspace copy")) << Joined(user.log);
        EXPECT_TRUE(testlib::ReadHostFile(s.HostPath("f.bin")) == copy);
    }
}

// Issue 45: what the server sends must make the file its map describes,
// else the file fails with the reason and the workspace copy stays as it
// was: a chunk left out, a chunk's bytes changed or longer than the map
// says, a map that gives the copy's chunk another length, content that
// differs from the server's digest of the file.
TEST(ReceiveScript, ChunksThatDoNotMakeTheMapFailTheFile)
{
    std::mt19937 random(452);
    const std::string copy = RandomBytes(random, 1000), one = RandomBytes(random, 300), two = RandomBytes(random, 7);
    const Revision rev{{copy, one, two, one, copy}};
    std::string altered = two;
    altered[3] = static_cast<char>(altered[3] ^ 1);
    const std::string oneSent = ChunkStep(Blake3Of(one), one);
    const std::string leftOut = oneSent, changed = oneSent + ChunkStep(Blake3Of(two), altered),
                      longer = oneSent + ChunkStep(Blake3Of(two), two + "x");
    const std::string wrongDigest = R"(, "digest": ")" + Md5Hex(rev.Bytes() + "x") + R"(")";
    const struct {
        const char* name;
        std::string open;
        const std::string* chunks;
        int64_t lie;
        std::string reason;
    } cases[] = {
        {"a chunk left out", "", &leftOut, -1, "f.bin - 1 of the chunks its chunk map names never arrived"},
        {"a chunk changed", "", &changed, -1, "differs from the server's chunk map at offset 1300"},
        // Its extra byte lands on the chunk after it.
        {"a chunk longer", "", &longer, -1, "differs from the server's chunk map at offset 1307"},
        {"the copy's chunk at another length", "", nullptr, 999, "differs from the server's chunk map at offset 0"},
        {"another digest", wrongDigest, nullptr, -1, "f.bin corrupted during transfer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Script s(R"({"connections": [[)" + DeltaSync(rev, copy, "ts-no", {.open = c.open, .chunks = c.chunks, .lie = c.lie}) + "]]}");
        testlib::WriteHostFile(s.HostPath("f.bin"), copy);
        RecordingUser user;
        EXPECT_EQ(s.Run("sync", user), 1) << Joined(user.log);
        EXPECT_TRUE(Logged(user, c.reason)) << Joined(user.log);
        EXPECT_TRUE(testlib::ReadHostFile(s.HostPath("f.bin")) == copy);
    }
}

// Random maps over a small alphabet of chunks, with repeats: the
// workspace copy's chunk, chunks of a few bytes and larger ones; with and
// without the size announced, with and without a call without a chunk at
// the end. Every file comes out byte-exact, as built here from the map.
TEST(ReceiveScript, RandomMapsWithRepeatedChunksAreAssembledByteExact)
{
    const unsigned seed = std::getenv("TARN_DELTA_SEED") ? std::atoi(std::getenv("TARN_DELTA_SEED")) : 4545;
    SCOPED_TRACE("seed " + std::to_string(seed));
    // Every map is taken, however few of its chunks the copy holds.
    TunableScope taken("net.delta.transfer.threshold=100", "net.delta.transfer.threshold=90");
    std::mt19937 random(seed);
    constexpr int kMaps = 24;
    std::vector<std::string> copies;
    std::vector<Revision> revisions;
    std::string connections;
    for (int m = 0; m < kMaps; ++m) {
        static const size_t lengths[] = {1, 2, 5, 64, 1000, 4096, 17296, 40000};
        std::vector<std::string> alphabet;
        for (int i = 0; i < 4; ++i)
            alphabet.push_back(RandomBytes(random, lengths[random() % std::size(lengths)]));
        const std::string& copy = alphabet[0];
        Revision rev;
        const int entries = 1 + static_cast<int>(random() % 16);
        for (int i = 0; i < entries; ++i)
            rev.chunks.push_back(alphabet[random() % alphabet.size()]);
        const DeltaTerms terms{.open = random() % 2 ? FileSizeVar(rev) : "", .after = random() % 2 ? kNoChunk : ""};
        connections += std::string(m ? ", " : "") + "[" + DeltaSync(rev, copy, "ts-yes", terms) + "]";
        copies.push_back(copy);
        revisions.push_back(rev);
    }
    Script s(R"({"connections": [)" + connections + "]}");
    for (int m = 0; m < kMaps; ++m) {
        SCOPED_TRACE("map " + std::to_string(m) + " of " + std::to_string(revisions[m].chunks.size()) + " chunks");
        testlib::WriteHostFile(s.HostPath("f.bin"), copies[m]);
        RecordingUser user;
        EXPECT_EQ(s.Run("sync", user, m == kMaps - 1), 0) << Joined(user.log);
        EXPECT_TRUE(testlib::ReadHostFile(s.HostPath("f.bin")) == revisions[m].Bytes());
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
