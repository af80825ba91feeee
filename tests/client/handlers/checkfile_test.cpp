// "client-CheckFile": type detection for an add at every "xfiles" level,
// and the state of known files.
#include <gtest/gtest.h>

#include <map>

#include "client/depottestutil.h"
#include "support/files/fileioplain.h"

namespace {

using clienttest::Depot;
using clienttest::Joined;
using clienttest::RecordingUser;

// The type each file was opened with, from "opened"'s records.
std::map<std::string, std::string> OpenedTypes(const RecordingUser& user)
{
    std::map<std::string, std::string> types;
    for (const std::string& line : user.log) {
        // The searched text is 19 characters long, so the file name starts at file + 19, and "
        // type=" is 6 long. In "stat: depotFile=//depot/link type=symlink" the first match is at 5
        // and the name "link" begins at 24.
        const size_t file = line.find(" depotFile=//depot/");
        const size_t type = line.find(" type=");
        // With position 0, rfind tests only the start of the line, so other output that happens to
        // mention a depot file is passed over.
        if (line.rfind("stat:", 0) != 0 || file == std::string::npos || type == std::string::npos)
            continue;
        // The search starts one past the match, since the match itself begins with a space. When a
        // field ends the line, find gives npos, and the huge length computed from it makes substr
        // stop at the end of the text.
        const size_t fileEnd = line.find(' ', file + 1);
        const size_t typeEnd = line.find(' ', type + 1);
        types[line.substr(file + 19, fileEnd - file - 19)] = line.substr(type + 6, typeEnd - type - 6);
    }
    return types;
}

// Runs "add" as `user` against a script that makes it fail; the user's log
// once the script has run to its end.
std::string FailingAdd(clienttest::Scripted& s, RecordingUser& user)
{
    ClientApi api;
    clienttest::InitKnownCharset(api);
    Error e;
    api.Run("add", &user);
    // Exactly 1 is wanted, so a script in which nothing fails cannot use this helper.
    EXPECT_EQ(api.Final(&e), 1);
    EXPECT_TRUE(s.server.Verify()) << Joined(user.log);
    return Joined(user.log);
}

// The map names every test file, the refused ones too; the test drops the empty types before it
// compares with what "opened" lists.
struct LevelCase {
    int xfiles;
    std::map<std::string, std::string> types;  // what is opened ("" : refused)
};

// The files are written once and added again at each level, so every round must leave them on disk
// but no longer opened.
TEST(CheckFile, AddDetectsTypesForEveryXfilesLevel)
{
    SKIP_WITHOUT_SYMLINKS();
    Depot depot;
    depot.Write("plain.txt", "just text\n");
    // The length is given because the literal starts with a NUL, which would otherwise end the
    // string at once. 13 takes the twelve bytes written here and the literal's closing NUL.
    depot.Write("data.bin", std::string("\x00\x01\x02\xff\xfe binary", 13));
    // FF FE is the UTF-16 little-endian byte order mark; "hi\r\n" follows at two bytes a
    // character, so 2 + 8 = 10 bytes.
    depot.Write("wide.txt", std::string("\xff\xfeh\0i\0\r\0\n\0", 10));
    // EF BB BF is the UTF-8 byte order mark. The bytes after it are valid UTF-8, so only the level
    // decides between "text" and "utf8".
    depot.Write("bom8.txt", "\xef\xbb\xbfgr\xc3\xbc\xc3\x9f\n");
    depot.Write("empty.txt", "");
    // The target is relative and so resolves from the link's own folder, the workspace.
    ASSERT_TRUE(testlib::MakeSymlink("plain.txt", depot.HostPath("link")));
    const std::vector<std::string> files = {"plain.txt", "data.bin", "wide.txt", "bom8.txt", "empty.txt", "link"};

    auto expect = [](const char* utf16, const char* utf8, const char* link) {
        std::map<std::string, std::string> m = {{"plain.txt", "text"}, {"data.bin", "binary"},
                                                {"wide.txt", utf16},    {"bom8.txt", utf8},
                                                {"empty.txt", "text"},  {"link", link}};
        return m;
    };
    // The steps under test: links are refused at 0 and added from 1 on, "utf16" starts at 6 and
    // "utf8" at 7. Below those levels the wide file falls back to "binary" and the marked one to
    // "text".
    const LevelCase levels[] = {
        {0, expect("binary", "text", "")},       {1, expect("binary", "text", "symlink")},
        {4, expect("binary", "text", "symlink")}, {5, expect("binary", "text", "symlink")},
        {6, expect("utf16", "text", "symlink")},  {7, expect("utf16", "utf8", "symlink")},
    };
    for (const LevelCase& level : levels) {
        SCOPED_TRACE(level.xfiles);
        depot.server.Control(R"({"op": "set-protocol", "vars": {"xfiles": ")" + std::to_string(level.xfiles) + R"("}})");
        std::vector<std::string> paths;
        for (const std::string& f : files)
            paths.push_back(depot.server.Workspace().Win(f));
        RecordingUser adding;
        // One refused link is enough to make the whole command return 1, although the other five
        // files are still opened.
        const bool anyRefused = level.xfiles == 0;
        EXPECT_EQ(depot.Run("add", paths, adding), anyRefused ? 1 : 0) << Joined(adding.log);
        RecordingUser listing;
        depot.Run("opened", {}, listing);
        // Whole maps are compared, so a refused file that was opened after all fails the test just
        // as a missing one does.
        std::map<std::string, std::string> want;
        for (const auto& [name, type] : level.types)
            if (!type.empty())
                want[name] = type;
        EXPECT_EQ(OpenedTypes(listing), want) << Joined(adding.log) << Joined(listing.log);
        const std::string log = Joined(adding.log);
        if (anyRefused) {
            EXPECT_NE(log.find("link - symlink file can't be added."), std::string::npos) << log;
        }
        if (level.xfiles < 6) {
            EXPECT_NE(log.find("wide.txt - using binary instead of utf16"), std::string::npos) << log;
        }
        EXPECT_NE(log.find("empty.txt - empty, assuming text."), std::string::npos) << log;
        // Without this the next level would find the files already opened and would not detect
        // their types again.
        RecordingUser reverting;
        depot.Run("revert", {"//depot/..."}, reverting);
    }
}

// Known files: missing, unchanged or changed, by content read as the type
// says (a text file's line endings do not count) or by a raw digest.
TEST(CheckFile, KnownFilesAreMissingSameOrChanged)
{
    // The tags tie each answer to its call. Tags 6 and 7 have no expect step: those calls only
    // report an error, and the barrier after them is reached without a ts-c.
    SKIP_WITHOUT_SYMLINKS();
    clienttest::Scripted s(R"({"connections": [[{"expect": "user-add"},
        {"send": "client-CheckFile", "vars": {"path": "W:\\gone.txt", "confirm": "ts-c", "type": "0", "tag": "1"}},
        {"expect": "ts-c", "vars": {"status": "missing", "type": "0"}},
        {"send": "client-CheckFile", "vars": {"path": "W:\\a.txt", "confirm": "ts-c", "type": "0", "tag": "2",
                                              "digest": {"md5": "a\n"}, "fileSize": "3"}},
        {"expect": "ts-c", "vars": {"status": "same", "fileSize": {"absent": true}}},
        {"send": "client-CheckFile", "vars": {"path": "W:\\a.txt", "confirm": "ts-c", "type": "0", "tag": "3",
                                              "digest": {"md5": "b\n"}, "sendFileSize": ""}},
        {"expect": "ts-c", "vars": {"status": "exists", "fileSize": "3"}},
        {"send": "client-CheckFile", "vars": {"path": "W:\\a.txt", "confirm": "ts-c", "type": "0", "tag": "4",
                                              "digest": {"md5": "a\n"}, "digestType": "md5"}},
        {"expect": "ts-c", "vars": {"status": "same", "tag": "4"}},
        {"send": "client-CheckFile", "vars": {"path": "W:\\a.txt", "confirm": "ts-c", "tag": "5",
                                              "ignore": "client-Ack"}},
        {"expect": "ts-c", "vars": {"tag": "5", "type": {"absent": true}, "status": {"absent": true}}},
        {"send": "client-CheckFile", "vars": {"path": "W:\\moved", "confirm": "ts-c", "tag": "6",
                                              "revertmovecheck": "W:\\moved.txt"}},
        {"send": "client-CheckFile", "vars": {"path": "W:\\linked\\x.txt", "confirm": "ts-c", "tag": "7",
                                              "checkLinks": "W:\\"}},
        {"barrier": {}},
        {"release": {}}]]})");
    clienttest::TempScope temp(s.server.Dir());
    // Three bytes on disk, yet the digest of the two bytes "a\n" matches, since the line end is
    // converted before hashing. The size reported for tag 3 is the raw 3.
    testlib::WriteHostFile(s.server.Workspace().HostPath("a.txt"), "a\r\n");
    testlib::MakeDir(s.server.Workspace().HostPath("moved"), 0755);
    // One entry is enough to make the folder "moved" count as in use and the revert be refused.
    testlib::WriteHostFile(s.server.Workspace().HostPath("moved/other"), "");
    testlib::MakeDir(s.server.Workspace().HostPath("real"), 0755);
    testlib::WriteHostFile(s.server.Workspace().HostPath("real/x.txt"), "x");
    ASSERT_TRUE(testlib::MakeSymlink("real", s.server.Workspace().HostPath("linked")));

    RecordingUser user;
    const std::string log = FailingAdd(s, user);
    EXPECT_NE(log.find("Can't revert moved file W:\\moved.txt\nsince the original file W:\\moved\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("W:\\linked\\x.txt - symlink at 'W:\\linked', file can't be added."), std::string::npos)
        << log;
}

// Issue 45: the server's sample size for type detection reads no further
// than the file: a size past what an int holds once came out as a few
// bytes (here 2^32 + 1 as 1, which saw only the text before the NUL).
TEST(CheckFile, SampleSizePastAnIntReadsTheWholeFile)
{
    clienttest::Scripted s(R"({"connections": [[{"expect": "user-add"},
        {"send": "client-CheckFile", "vars": {"path": "W:\\data", "confirm": "ts-c", "scanSize": "4294967297"}},
        {"expect": "ts-c", "vars": {"type": "binary"}},
        {"release": {}}]]})");
    clienttest::TempScope temp(s.server.Dir());
    // The length keeps the NUL and the "cd" behind it in the file; without it the string would end
    // after "ab" and be text.
    testlib::WriteHostFile(s.server.Workspace().HostPath("data"), std::string("ab\0cd", 5));
    RecordingUser user;
    // Nothing is refused in this script, so FailingAdd, which demands a result of 1, does not fit.
    clienttest::RunOnce("add", user);
    EXPECT_TRUE(s.server.Verify()) << clienttest::Joined(user.log);
}

// A caller whose file objects cannot list folders named "unlistable".
class UnlistableUser : public RecordingUser {
    // Only paths ending in "unlistable" (10 characters) fail; the folder "empty" goes to the real
    // listing, so the test tells a null list from one without entries.
    class Dir : public FileIOBinary {
        StrArray* ListDir() override { return path.EndsWith("unlistable", 10) ? nullptr : FileIOBinary::ListDir(); }
    };

public:
    FileSys* File(int type) override
    {
        if (type != FST_BINARY)
            return RecordingUser::File(type);
        // The object is made here and not by the base class, so its type has to be set by hand.
        FileSys* f = new Dir;
        f->type = type;
        return f;
    }
};

// A folder that cannot be listed is no empty folder: the revert-move check
// reports the failure and sends no answer; the next call is answered.
TEST(CheckFile, RevertMoveCheckReportsAFolderItCannotList)
{
    // An answer to the first call would arrive with tag 1 where the script expects tag 2.
    clienttest::Scripted s(R"({"connections": [[{"expect": "user-add"},
        {"send": "client-CheckFile", "vars": {"path": "W:\\unlistable", "confirm": "ts-c", "type": "text", "tag": "1",
                                              "revertmovecheck": "W:\\unlistable.txt"}},
        {"send": "client-CheckFile", "vars": {"path": "W:\\empty", "confirm": "ts-c", "type": "text", "tag": "2",
                                              "revertmovecheck": "W:\\empty.txt"}},
        {"expect": "ts-c", "vars": {"tag": "2", "status": "exists"}},
        {"release": {}}]]})");
    clienttest::TempScope temp(s.server.Dir());
    testlib::MakeDir(s.server.Workspace().HostPath("unlistable"), 0755);
    testlib::MakeDir(s.server.Workspace().HostPath("empty"), 0755);

    UnlistableUser user;
    const std::string log = FailingAdd(s, user);
    EXPECT_NE(log.find("error: opendir: W:\\unlistable"), std::string::npos) << log;
    // A failed listing must not be taken for a folder with something in it either.
    EXPECT_EQ(log.find("Can't revert moved file"), std::string::npos) << log;
}

// The answer to an add tells the server a file's type and size: a file
// outside TARNCLIENTPATH, or up a "..", is never looked at.
TEST(CheckFile, AddLooksOnlyWhereTheClientMayWrite)
{
    testlib::TempDir outside;
    testlib::WriteHostFile(outside.HostPath("secret.bin"), std::string("\0\1\2secret", 9));
    // The first two calls have no expect step. If secret.bin were looked at, its answer would come
    // first, with size 9 instead of the 3 bytes of in.txt. In the second path "sub" cancels one
    // ".." and the other climbs above W:\.
    clienttest::Scripted s(R"({"connections": [[{"expect": "user-add"},
        {"send": "client-CheckFile", "vars": {"path": "C:)" + outside.HostPath("secret.bin") + R"(", "confirm": "ts-c",
                                              "sendFileSize": ""}},
        {"send": "client-CheckFile", "vars": {"path": "W:\\sub\\..\\..\\up.txt", "confirm": "ts-c"}},
        {"send": "client-CheckFile", "vars": {"path": "W:\\in.txt", "confirm": "ts-c", "sendFileSize": ""}},
        {"expect": "ts-c", "vars": {"type": "text", "status": "exists", "fileSize": "3"}},
        {"release": {}}]]})");
    testlib::WriteHostFile(s.server.Workspace().HostPath("in.txt"), "in\n");
    // Set before FailingAdd creates the client, and unset straight after it so that later tests
    // run without the limit.
    testlib::SetEnv("TARNCLIENTPATH", "W:\\");
    RecordingUser user;
    const std::string log = FailingAdd(s, user);
    testlib::UnsetEnv("TARNCLIENTPATH");
    EXPECT_NE(log.find("secret.bin is not inside permitted filesystem path W:\\"), std::string::npos) << log;
    EXPECT_NE(log.find("climbs out of its folder"), std::string::npos) << log;
}

}  // namespace
