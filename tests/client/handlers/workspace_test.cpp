// Deleting, moving, re-permissioning and converting workspace files: the
// depot's own commands against the stateful server, and the edge cases
// through scripted calls. Permissions and times are read with stat,
// conversions compared with iconv.
#include <gtest/gtest.h>

#include <filesystem>

#include "client/depottestutil.h"
#include "platform/win32/faults.h"

namespace {

using clienttest::Depot;
using clienttest::Joined;
using clienttest::RecordingUser;

// Tests the owner's write bit: 0644 counts as writable, 0444 as read-only.
bool Writable(const testlib::HostStat& st)
{
    return st.mode & 0200;
}

bool Writable(const std::string& hostPath)
{
    return Writable(testlib::StatHost(hostPath));
}

bool Exists(const std::string& hostPath)
{
    return testlib::ExistsHost(hostPath);
}

// One scripted command ("ws") whose steps are given; files are laid out
// before it runs. Returns what Final returns.
struct ScriptedRun {
    // The script is loaded when the object is made, but nothing connects until Run, which leaves
    // time to write files and set variables in between.
    clienttest::Scripted s;
    RecordingUser user;

    // The steps are pasted between the opening expect and the release, which bring the commas; the
    // given text must neither start nor end with one.
    explicit ScriptedRun(const std::string& steps)
        : s(R"({"connections": [[{"expect": "user-ws"}, )" + steps + R"(, {"release": {}}]]})")
    {
    }
    std::string Host(const std::string& rel) const { return s.server.Workspace().HostPath(rel); }
    void Write(const std::string& rel, const std::string& bytes, unsigned mode = 0644) const
    {
        // Missing folders are made first. The mode is set last, since a file made read-only could
        // not be written any more, and setting it apart from the creation keeps the umask out of
        // it.
        std::filesystem::create_directories(std::filesystem::path(Host(rel)).parent_path());
        testlib::WriteHostFile(Host(rel), bytes);
        testlib::ChmodHost(Host(rel), mode);
    }
    int Run()
    {
        // The client lives only inside this function, so it is gone when a test looks at the
        // files.
        ClientApi api;
        clienttest::InitKnownCharset(api);
        Error e;
        api.Run("ws", &user);
        const int result = api.Final(&e);
        s.server.Verify();
        return result;
    }
    std::string Log() const { return Joined(user.log); }
};

// --- Against the depot ---

TEST(Workspace, DepotEditMoveAndDeleteChangeTheWorkspace)
{
    // The steps build on each other: sync leaves files read-only, edit makes one writable, and
    // move has to carry that writable state along.
    Depot depot;
    depot.Add("//depot/dir/a.txt", "one\n");
    depot.Add("//depot/deep/x/y.txt", "two\n");
    RecordingUser user;
    ASSERT_EQ(depot.Run("sync", {}, user), 0) << Joined(user.log);
    EXPECT_FALSE(Writable(depot.Stat("dir/a.txt")));

    ASSERT_EQ(depot.Run("edit", {"//depot/dir/a.txt"}, user), 0) << Joined(user.log);
    EXPECT_TRUE(Writable(depot.Stat("dir/a.txt")));

    ASSERT_EQ(depot.Run("move", {"//depot/dir/a.txt", "//depot/new/sub/b.txt"}, user), 0) << Joined(user.log);
    EXPECT_EQ(depot.Read("new/sub/b.txt"), "one\r\n");  // a text file on Windows
    EXPECT_TRUE(Writable(depot.Stat("new/sub/b.txt")));
    EXPECT_FALSE(Exists(depot.HostPath("dir")));  // emptied, so removed

    // "x" and "deep" each held nothing else, so removing the file takes both folders with it.
    ASSERT_EQ(depot.Run("delete", {"//depot/deep/x/y.txt"}, user), 0) << Joined(user.log);
    EXPECT_FALSE(Exists(depot.HostPath("deep")));
    EXPECT_EQ(depot.Entries(), (std::vector<std::string>{"new"}));
}

TEST(Workspace, DepotDeleteThatCannotRemoveKeepsTheReadOnlyFileAndDeclines)
{
    Depot depot;
    depot.Add("//depot/keep.txt", "kept\n");
    RecordingUser user;
    ASSERT_EQ(depot.Run("sync", {}, user), 0) << Joined(user.log);
    ASSERT_FALSE(Writable(depot.Stat("keep.txt")));

    // Failed removals are tried again with a wait; one try and the shortest wait keep the test
    // quick. The second string holds the values to go back to.
    clienttest::TunableScope fast("sys.rename.max=1,sys.rename.wait=1", "sys.rename.max=10,sys.rename.wait=50");
    platform::ArmFault("UnlinkPath", testlib::WindowsPath(depot.HostPath("keep.txt")), ERROR_ACCESS_DENIED, 1000);
    // Drops the output of the sync, so that the search below sees only what the delete printed.
    user.log.clear();
    EXPECT_NE(depot.Run("delete", {"//depot/keep.txt"}, user), 0);
    // Disarmed before the checks, so the fault cannot reach whatever runs next.
    platform::DisarmFaults();
    EXPECT_EQ(depot.Read("keep.txt"), "kept\r\n");
    // Even if the client lifted the read-only state to try the removal, the file must end up
    // read-only again.
    EXPECT_FALSE(Writable(depot.Stat("keep.txt")));
    // The server opens the file for delete only after an acknowledgement, so this text would mean
    // that the failure was confirmed.
    EXPECT_EQ(Joined(user.log).find("opened for delete"), std::string::npos) << Joined(user.log);
}

// --- Deleting ---

TEST(Workspace, DeleteChecksBeforeItRemoves)
{
    // In order: a folder and a missing file are confirmed without any removal; a wrong digest
    // declines and a right one deletes; "noclobber" guards a writable file when it is empty but
    // not when it is "false"; a revert-move folder with two entries declines; a path that climbs
    // out is reported, yet still confirmed.
    ScriptedRun run(R"(
        {"send": "client-DeleteFile", "vars": {"path": "W:\\dir", "confirm": "ts-dir"}},
        {"expect": "ts-dir"},
        {"send": "client-DeleteFile", "vars": {"path": "W:\\gone.txt", "confirm": "ts-gone", "digestType": "md5",
                                               "digest": "0123"}},
        {"expect": "ts-gone"},
        {"send": "client-DeleteFile", "vars": {"path": "W:\\mod.txt", "handle": "h1", "digestType": "md5",
                                               "digest": {"md5": "old\n"}}},
        {"send": "client-Ack", "vars": {"handle": "h1", "confirm": "ts-yes", "decline": "ts-no"}},
        {"expect": "ts-no"},
        {"send": "client-DeleteFile", "vars": {"path": "W:\\same.txt", "handle": "h2", "digestType": "md5",
                                               "digest": {"md5": "same\n"}}},
        {"send": "client-Ack", "vars": {"handle": "h2", "confirm": "ts-yes", "decline": "ts-no"}},
        {"expect": "ts-yes"},
        {"send": "client-DeleteFile", "vars": {"path": "W:\\rw.txt", "handle": "h3", "noclobber": ""}},
        {"send": "client-Ack", "vars": {"handle": "h3", "confirm": "ts-yes", "decline": "ts-no"}},
        {"expect": "ts-no"},
        {"send": "client-DeleteFile", "vars": {"path": "W:\\rw2.txt", "handle": "h4", "noclobber": "false"}},
        {"send": "client-Ack", "vars": {"handle": "h4", "confirm": "ts-yes", "decline": "ts-no"}},
        {"expect": "ts-yes"},
        {"send": "client-DeleteFile", "vars": {"path": "W:\\moved.txt", "handle": "h5",
                                               "revertmovermdir": "W:\\full"}},
        {"send": "client-Ack", "vars": {"handle": "h5", "confirm": "ts-yes", "decline": "ts-no"}},
        {"expect": "ts-no"},
        {"send": "client-DeleteFile", "vars": {"path": "W:\\..\\..\\outside.txt", "confirm": "ts-out"}},
        {"expect": "ts-out"})");
    run.Write("dir/inside.txt", "x");
    // Read-only, so the digest alone decides here: it was taken from "old\n" and the file holds
    // "new\n".
    run.Write("mod.txt", "new\n", 0444);
    run.Write("same.txt", "same\n", 0444);
    run.Write("rw.txt", "mine\n", 0644);
    run.Write("rw2.txt", "mine\n", 0644);
    run.Write("moved.txt", "m\n", 0444);
    run.Write("full/a", "1");
    run.Write("full/b", "2");
    // Several calls fail by design, so the command as a whole must not return 0.
    EXPECT_NE(run.Run(), 0);

    EXPECT_TRUE(Exists(run.Host("dir/inside.txt")));
    EXPECT_EQ(testlib::ReadHostFile(run.Host("mod.txt")), "new\n");
    EXPECT_FALSE(Exists(run.Host("same.txt")));
    EXPECT_TRUE(Exists(run.Host("rw.txt")));
    EXPECT_FALSE(Exists(run.Host("rw2.txt")));
    // The full folder stops the delete itself, not just the removal of the folder.
    EXPECT_TRUE(Exists(run.Host("moved.txt")));
    const std::string log = run.Log();
    EXPECT_NE(log.find("error: Can't delete modified file W:\\mod.txt"), std::string::npos) << log;
    EXPECT_NE(log.find("error: Can't clobber writable file W:\\rw.txt"), std::string::npos) << log;
    EXPECT_NE(log.find("error: Directory W:\\full is not empty."), std::string::npos) << log;
    EXPECT_NE(log.find("climbs out of its folder"), std::string::npos) << log;
}

// Whether a revert-move folder holds two entries reaches the server as the
// handle's decline: a folder the client may not write is never counted, so
// a full one and an empty one outside get the same answer.
TEST(Workspace, DeleteCountsARevertMoveFolderOnlyWhereTheClientMayWrite)
{
    // Two folders outside the workspace, one with two entries and one with none: counting them
    // would give different answers.
    testlib::TempDir outside;
    std::filesystem::create_directories(outside.HostPath("empty"));
    std::filesystem::create_directories(outside.HostPath("full"));
    testlib::WriteHostFile(outside.HostPath("full/a"), "1");
    testlib::WriteHostFile(outside.HostPath("full/b"), "2");
    // The folders outside are reached as C: followed by their host path. Both calls get ts-yes and
    // an error in the log, and their files stay; only the folder inside the workspace may lead to
    // ts-no.
    ScriptedRun run(R"(
        {"send": "client-DeleteFile", "vars": {"path": "W:\\m1.txt", "handle": "h1",
                                               "revertmovermdir": "C:)" + outside.HostPath("full") + R"("}},
        {"send": "client-Ack", "vars": {"handle": "h1", "confirm": "ts-yes", "decline": "ts-no"}},
        {"expect": "ts-yes"},
        {"send": "client-DeleteFile", "vars": {"path": "W:\\m2.txt", "handle": "h2",
                                               "revertmovermdir": "C:)" + outside.HostPath("empty") + R"("}},
        {"send": "client-Ack", "vars": {"handle": "h2", "confirm": "ts-yes", "decline": "ts-no"}},
        {"expect": "ts-yes"},
        {"send": "client-DeleteFile", "vars": {"path": "W:\\m3.txt", "handle": "h3", "revertmovermdir": "W:\\full"}},
        {"send": "client-Ack", "vars": {"handle": "h3", "confirm": "ts-yes", "decline": "ts-no"}},
        {"expect": "ts-no"})");
    for (const char* name : {"m1.txt", "m2.txt", "m3.txt", "full/a", "full/b"})
        run.Write(name, "m\n");
    // Set only around the run, which is when the client has to know the limit; unset again before
    // the checks.
    testlib::SetEnv("TARNCLIENTPATH", "W:\\");
    EXPECT_NE(run.Run(), 0);
    testlib::UnsetEnv("TARNCLIENTPATH");

    for (const char* name : {"m1.txt", "m2.txt", "m3.txt"})
        EXPECT_TRUE(Exists(run.Host(name))) << name;
    const std::string log = run.Log();
    EXPECT_NE(log.find("full is not inside permitted filesystem path W:\\"), std::string::npos) << log;
    EXPECT_NE(log.find("empty is not inside permitted filesystem path W:\\"), std::string::npos) << log;
    // Only the folder inside was counted.
    EXPECT_NE(log.find("error: Directory W:\\full is not empty."), std::string::npos) << log;
    // The first and the last match are the same, so the message appears exactly once.
    EXPECT_EQ(log.find("is not empty"), log.rfind("is not empty")) << log;
}

TEST(Workspace, DeleteRemovesEmptiedParentsUpToTheCurrentDirectory)
{
    // "preserveCWD" removes emptied folders but never the current one. With a/b as current
    // directory, "c" goes and "b" stays although it is empty too.
    ScriptedRun run(R"(
        {"send": "client-DeleteFile", "vars": {"path": "W:\\a\\b\\c\\f.txt", "rmdir": "preserveCWD",
                                               "confirm": "ts-1"}},
        {"expect": "ts-1"},
        {"send": "client-DeleteFile", "vars": {"path": "W:\\k\\l\\f.txt", "rmdir": "false", "confirm": "ts-2"}},
        {"expect": "ts-2"})");
    run.Write("a/b/c/f.txt", "x");
    run.Write("k/l/f.txt", "x");
    // The current directory belongs to the whole process, so it is put back before the workspace
    // is removed and later tests run.
    const std::filesystem::path back = std::filesystem::current_path();
    std::filesystem::current_path(run.Host("a/b"));
    EXPECT_EQ(run.Run(), 0) << run.Log();
    std::filesystem::current_path(back);
    EXPECT_FALSE(Exists(run.Host("a/b/c")));
    EXPECT_TRUE(Exists(run.Host("a/b")));
    EXPECT_FALSE(Exists(run.Host("k/l/f.txt")));
    EXPECT_TRUE(Exists(run.Host("k/l")));  // "false" is no rmdir
}

TEST(Workspace, DeleteLeftInPlaceIsNeverAcknowledged)
{
    // With a "decline" the failure is answered by it. Without one nothing may be sent at all, and
    // the barrier takes the place of an expect.
    ScriptedRun run(R"(
        {"send": "client-DeleteFile", "vars": {"path": "W:\\stuck.txt", "confirm": "ts-yes", "decline": "ts-no"}},
        {"expect": "ts-no"},
        {"send": "client-DeleteFile", "vars": {"path": "W:\\stuck.txt", "confirm": "ts-yes"}},
        {"barrier": {}})");
    run.Write("stuck.txt", "x", 0444);
    clienttest::TunableScope fast("sys.rename.max=1,sys.rename.wait=1", "sys.rename.max=10,sys.rename.wait=50");
    // The fault makes each removal of stuck.txt fail as Windows does when access is denied,
    // whatever the file's mode is.
    platform::ArmFault("UnlinkPath", testlib::WindowsPath(run.Host("stuck.txt")), ERROR_ACCESS_DENIED, 1000);
    EXPECT_NE(run.Run(), 0);
    platform::DisarmFaults();
    EXPECT_TRUE(Exists(run.Host("stuck.txt")));
    // Two failed attempts must not leave the file writable.
    EXPECT_FALSE(Writable(run.Host("stuck.txt")));
}

// --- Moving ---

TEST(Workspace, MoveNeverOverwritesWithoutForce)
{
    // A refused move sends no answer, so a barrier follows it where a successful one has an
    // expect. The fourth call also needs the folder "n", which does not exist yet and is made on
    // the way.
    ScriptedRun run(R"(
        {"send": "client-MoveFile", "vars": {"path": "W:\\a.txt", "path2": "W:\\b.txt", "confirm": "ts-1"}},
        {"barrier": {}},
        {"send": "client-MoveFile", "vars": {"path": "W:\\c.txt", "path2": "W:\\b.txt", "confirm": "ts-2",
                                             "force": ""}},
        {"expect": "ts-2"},
        {"send": "client-MoveFile", "vars": {"path": "W:\\none.txt", "path2": "W:\\x.txt", "confirm": "ts-3"}},
        {"barrier": {}},
        {"send": "client-MoveFile", "vars": {"path": "W:\\ro.txt", "path2": "W:\\n\\ro2.txt", "confirm": "ts-4",
                                             "perm": ""}},
        {"expect": "ts-4"},
        {"send": "client-MoveFile", "vars": {"path": "W:\\ro3.txt", "path2": "W:\\rw3.txt", "confirm": "ts-5"}},
        {"expect": "ts-5"},
        {"send": "client-MoveFile", "vars": {"path": "W:\\a.txt", "path2": "W:\\..\\..\\..\\away.txt",
                                             "confirm": "ts-6"}},
        {"barrier": {}})");
    run.Write("a.txt", "A");
    run.Write("b.txt", "B");
    run.Write("c.txt", "C");
    run.Write("ro.txt", "R", 0444);
    run.Write("ro3.txt", "R3", 0444);
    EXPECT_NE(run.Run(), 0);
    const std::string log = run.Log();
    EXPECT_NE(log.find("error: W:\\b.txt - can't overwrite existing file."), std::string::npos) << log;
    EXPECT_NE(log.find("error: W:\\none.txt - file does not exist."), std::string::npos) << log;
    // a.txt is the source of two refused moves, the one onto b.txt and the one that climbs out,
    // and must survive both.
    EXPECT_EQ(testlib::ReadHostFile(run.Host("a.txt")), "A");
    // The forced move replaced "B" with the content of c.txt.
    EXPECT_EQ(testlib::ReadHostFile(run.Host("b.txt")), "C");
    EXPECT_FALSE(Exists(run.Host("c.txt")));
    ASSERT_TRUE(Exists(run.Host("n/ro2.txt")));
    EXPECT_FALSE(Writable(run.Host("n/ro2.txt")));  // "perm" keeps a read-only file read-only
    ASSERT_TRUE(Exists(run.Host("rw3.txt")));
    // Without "perm" the moved file becomes writable, even though ro3.txt was read-only.
    EXPECT_TRUE(Writable(run.Host("rw3.txt")));
}

TEST(Workspace, MoveOntoTheDirectoryThatHoldsOnlyIt)
{
    // The target is the folder that holds the source. If the file is its only entry, the folder
    // makes way and the file takes its name; a second entry, as in "e", would be lost, so the move
    // is refused.
    ScriptedRun run(R"(
        {"send": "client-MoveFile", "vars": {"path": "W:\\d\\f", "path2": "W:\\d", "confirm": "ts-1"}},
        {"expect": "ts-1"},
        {"send": "client-MoveFile", "vars": {"path": "W:\\e\\f", "path2": "W:\\e", "confirm": "ts-2"}},
        {"barrier": {}},
        {"send": "client-MoveFile", "vars": {"path": "W:\\g\\f", "path2": "W:\\gg", "confirm": "ts-3"}},
        {"barrier": {}})");
    run.Write("d/f", "only");
    run.Write("e/f", "one");
    run.Write("e/other", "two");
    run.Write("g/f", "g");
    run.Write("gg/x", "not a holder of g\\f");
    EXPECT_NE(run.Run(), 0);
    // Reading "d" as a file shows that the folder of that name is gone.
    EXPECT_EQ(testlib::ReadHostFile(run.Host("d")), "only");
    EXPECT_EQ(testlib::ReadHostFile(run.Host("e/f")), "one");
    EXPECT_EQ(testlib::ReadHostFile(run.Host("g/f")), "g");
    const std::string log = run.Log();
    EXPECT_NE(log.find("error: Directory W:\\e is not empty."), std::string::npos) << log;
    // "gg" merely begins like "g": an existing folder, not one holding the file.
    EXPECT_NE(log.find("error: W:\\gg - can't overwrite existing file."), std::string::npos) << log;
}

// --- Permissions ---

TEST(Workspace, ChmodSetsPermissionAndTimeOfWritableFilesOnly)
{
    // What counts for "time" is the file's state before the call: ro.txt ends up writable but
    // keeps its old time, while rw.txt ends up read-only and gets the new one. The third call
    // lacks "perms" and is confirmed all the same.
    ScriptedRun run(R"(
        {"send": "client-ChmodFile", "vars": {"path": "W:\\ro.txt", "perms": "rw", "time": "1000000000",
                                              "confirm": "ts-1"}},
        {"expect": "ts-1"},
        {"send": "client-ChmodFile", "vars": {"path": "W:\\rw.txt", "perms": "ro", "time": "1000000000",
                                              "confirm": "ts-2"}},
        {"expect": "ts-2"},
        {"send": "client-ChmodFile", "vars": {"path": "W:\\rw.txt", "confirm": "ts-3"}},
        {"expect": "ts-3"})");
    run.Write("ro.txt", "r", 0444);
    run.Write("rw.txt", "w", 0644);
    // Taken before the run, as the time to compare with must be the one the file had before the
    // call.
    const testlib::HostStat before = testlib::StatHost(run.Host("ro.txt"));
    EXPECT_NE(run.Run(), 0);  // the third call lacks "perms"
    testlib::HostStat st = testlib::StatHost(run.Host("ro.txt"));
    EXPECT_TRUE(Writable(st));
    EXPECT_EQ(st.mtimeSeconds, before.mtimeSeconds);
    st = testlib::StatHost(run.Host("rw.txt"));
    EXPECT_FALSE(Writable(st));
    EXPECT_EQ(st.mtimeSeconds, 1000000000);
    EXPECT_NE(run.Log().find("Required parameter 'perms' not set!"), std::string::npos) << run.Log();
}

// --- Converting ---

TEST(Workspace, ConvertMatchesIconvAndKeepsTheFileOnFailure)
{
    // Text files keep Windows line ends, so the input has them already.
    const std::string text = "caf\xc3\xa9 na\xc3\xafve\r\nline two \xc3\xbc\r\n";
    // Two conversions that work and two that leave the file alone: the euro sign has no code in
    // ISO 8859-1, and "klingon" is no known character set. None of the calls asks for an answer,
    // so the barrier makes the script wait until all are handled.
    ScriptedRun run(R"(
        {"send": "client-ConvertFile", "vars": {"path": "W:\\latin.txt", "type": "8", "perms": "rw",
                                                "charset1": "utf8", "charset2": "iso8859-1"}},
        {"send": "client-ConvertFile", "vars": {"path": "W:\\wide.txt", "type": "8", "perms": "ro",
                                                "charset1": "utf8", "charset2": "utf16le"}},
        {"send": "client-ConvertFile", "vars": {"path": "W:\\euro.txt", "type": "8", "perms": "rw",
                                                "charset1": "utf8", "charset2": "iso8859-1"}},
        {"send": "client-ConvertFile", "vars": {"path": "W:\\same.txt", "type": "8", "perms": "ro",
                                                "charset1": "utf8", "charset2": "klingon"}},
        {"barrier": {}})");
    // Read-only before and writable after, the reverse of wide.txt, so "perms" is seen to take
    // effect in both directions.
    run.Write("latin.txt", text, 0444);
    run.Write("wide.txt", text, 0644);
    // E2 82 AC is the euro sign in UTF-8. The rest of the line could be converted, so a partly
    // written result would show up as a changed file.
    run.Write("euro.txt", "price \xe2\x82\xac\r\n", 0644);
    run.Write("same.txt", text, 0644);
    EXPECT_NE(run.Run(), 0);

    // Kept in the server's folder and not in the workspace, whose entries are listed and compared
    // below.
    const std::string source = run.s.server.Dir().HostPath("source.txt");
    testlib::WriteHostFile(source, text);
    EXPECT_EQ(testlib::ReadHostFile(run.Host("latin.txt")),
              testlib::RunTool("iconv -f UTF-8 -t ISO-8859-1 " + source).out);
    // iconv writes no byte order mark when the target is named UTF-16LE, so the client's file must
    // not have one either.
    EXPECT_EQ(testlib::ReadHostFile(run.Host("wide.txt")),
              testlib::RunTool("iconv -f UTF-8 -t UTF-16LE " + source).out);
    EXPECT_TRUE(Writable(run.Host("latin.txt")));
    EXPECT_FALSE(Writable(run.Host("wide.txt")));

    EXPECT_EQ(testlib::ReadHostFile(run.Host("euro.txt")), "price \xe2\x82\xac\r\n");
    EXPECT_EQ(testlib::ReadHostFile(run.Host("same.txt")), text);
    const std::string log = run.Log();
    EXPECT_NE(log.find("Translation of W:\\euro.txt from utf8 to iso8859-1 failed -- correct before proceeding."),
              std::string::npos)
        << log;
    // The unknown character set leaves the file as it is without any message that names it.
    EXPECT_EQ(log.find("klingon"), std::string::npos) << log;
    // No temporary stays behind.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(run.Host("")))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives entries in no fixed order, so they are sorted before the
    // comparison.
    std::sort(names.begin(), names.end());
    // The four files written above and .tarnconfig, which this test does not write itself.
    EXPECT_EQ(names, (std::vector<std::string>{".tarnconfig", "euro.txt", "latin.txt", "same.txt", "wide.txt"}));
}

}  // namespace

// --- Deletes and moves that stay inside the workspace ---

// Issue 34: the upward removal of emptied folders stops below every
// TARNCLIENTPATH root (and so never reaches the folders that hold them),
// and below the temporary folder.
TEST(Workspace, DeleteWithRmdirStopsBelowEveryPermittedRoot)
{
    // Deletes and moves share the rule: the third call empties ws3 and the fifth empties ws2,
    // while the others leave emptied folders below a root. In the fourth, the file goes up to the
    // root itself, so "n" and then "m" are left empty and removed.
    ScriptedRun run(R"(
        {"send": "client-DeleteFile", "vars": {"path": "W:\\top\\ws\\a\\f", "rmdir": "", "confirm": "ts-1"}},
        {"expect": "ts-1"},
        {"send": "client-DeleteFile", "vars": {"path": "W:\\top\\ws2\\b\\c\\g", "rmdir": "", "confirm": "ts-2"}},
        {"expect": "ts-2"},
        {"send": "client-DeleteFile", "vars": {"path": "W:\\top\\ws3\\f", "rmdir": "", "confirm": "ts-3"}},
        {"expect": "ts-3"},
        {"send": "client-MoveFile", "vars": {"path": "W:\\top\\ws\\m\\n\\h", "path2": "W:\\top\\ws\\h",
                                             "rmdir": "", "confirm": "ts-4"}},
        {"expect": "ts-4"},
        {"send": "client-MoveFile", "vars": {"path": "W:\\top\\ws2\\k", "path2": "W:\\top\\ws3\\k",
                                             "rmdir": "", "confirm": "ts-5"}},
        {"expect": "ts-5"},
        {"send": "client-DeleteFile", "vars": {"path": "W:\\solo\\ws4\\a\\f", "rmdir": "", "confirm": "ts-6"}},
        {"expect": "ts-6"})");
    run.Write("top/ws/a/f", "f");
    run.Write("top/ws/m/n/h", "h");
    run.Write("top/ws2/b/c/g", "g");
    run.Write("top/ws2/k", "k");
    run.Write("top/ws3/f", "f");
    run.Write("solo/ws4/a/f", "f");
    // Four roots separated by semicolons. Three names begin alike, so a comparison by bare prefix
    // would take ws2 for something inside ws.
    testlib::SetEnv("TARNCLIENTPATH", "W:\\top\\ws;W:\\top\\ws2;W:\\top\\ws3;W:\\solo\\ws4");
    // The result is kept so that the variable can be unset before any check.
    const int result = run.Run();
    testlib::UnsetEnv("TARNCLIENTPATH");
    EXPECT_EQ(result, 0) << run.Log();
    EXPECT_FALSE(Exists(run.Host("top/ws/a")));
    EXPECT_FALSE(Exists(run.Host("top/ws/m")));
    EXPECT_FALSE(Exists(run.Host("top/ws2/b")));
    EXPECT_EQ(testlib::ReadHostFile(run.Host("top/ws/h")), "h");
    EXPECT_EQ(testlib::ReadHostFile(run.Host("top/ws3/k")), "k");
    // The roots themselves, emptied, and the folder that holds them stay.
    EXPECT_TRUE(Exists(run.Host("top/ws")));
    // The move of "k" took the last file out of this root.
    EXPECT_TRUE(Exists(run.Host("top/ws2")));
    EXPECT_TRUE(Exists(run.Host("top/ws3")));
    EXPECT_TRUE(Exists(run.Host("top")));
    // A workspace alone in its folder: the root and the folder above stay.
    EXPECT_FALSE(Exists(run.Host("solo/ws4/a")));
    EXPECT_TRUE(Exists(run.Host("solo/ws4")));
    EXPECT_TRUE(Exists(run.Host("solo")));
}

// Issue 34: a link inside the workspace is removed or moved as the entry it
// is, wherever it leads; its target is never touched. A folder on the way that
// leads out still keeps the server out, and says so truthfully.
TEST(Workspace, LinksLeadingOutAreRemovedAndMovedThemselves)
{
    SKIP_WITHOUT_SYMLINKS();
    testlib::TempDir outside;
    testlib::WriteHostFile(outside.HostPath("target.txt"), "keep\n");
    testlib::WriteHostFile(outside.HostPath("other.txt"), "other\n");
    std::filesystem::create_directories(outside.HostPath("dir"));
    testlib::WriteHostFile(outside.HostPath("dir/f"), "inner\n");
    // A delete and two moves act on links whose targets lie outside, the forced one with a link as
    // its destination. The last call goes through a folder link instead, so the file it would
    // delete really lies outside; it is refused but still confirmed.
    ScriptedRun run(R"(
        {"send": "client-DeleteFile", "vars": {"path": "W:\\ws\\l", "confirm": "ts-1"}},
        {"expect": "ts-1"},
        {"send": "client-MoveFile", "vars": {"path": "W:\\ws\\m", "path2": "W:\\ws\\sub\\m2", "confirm": "ts-2"}},
        {"expect": "ts-2"},
        {"send": "client-MoveFile", "vars": {"path": "W:\\ws\\r", "path2": "W:\\ws\\o", "force": "",
                                             "confirm": "ts-3"}},
        {"expect": "ts-3"},
        {"send": "client-DeleteFile", "vars": {"path": "W:\\ws\\out\\f", "confirm": "ts-4"}},
        {"expect": "ts-4"})");
    run.Write("ws/r", "replacement");
    ASSERT_TRUE(testlib::MakeSymlink(outside.HostPath("target.txt"), run.Host("ws/l")));
    ASSERT_TRUE(testlib::MakeSymlink(outside.HostPath("target.txt"), run.Host("ws/m")));
    ASSERT_TRUE(testlib::MakeSymlink(outside.HostPath("other.txt"), run.Host("ws/o")));
    ASSERT_TRUE(testlib::MakeSymlink(outside.HostPath("dir"), run.Host("ws/out")));
    // The root is the folder "ws" and not the whole drive, so the links lie directly inside it.
    testlib::SetEnv("TARNCLIENTPATH", "W:\\ws");
    const int result = run.Run();
    testlib::UnsetEnv("TARNCLIENTPATH");
    EXPECT_NE(result, 0);  // the file behind the folder link stays
    const std::string log = run.Log();
    // Judged by their targets, these three links would be reported as outside the root.
    EXPECT_EQ(log.find("W:\\ws\\l is not inside"), std::string::npos) << log;
    EXPECT_EQ(log.find("W:\\ws\\m is not inside"), std::string::npos) << log;
    EXPECT_EQ(log.find("W:\\ws\\o is not inside"), std::string::npos) << log;
    EXPECT_FALSE(Exists(run.Host("ws/l")));
    EXPECT_FALSE(Exists(run.Host("ws/m")));
    // Still a link after the move, so the entry itself was renamed and its target not copied.
    EXPECT_TRUE(testlib::StatHost(run.Host("ws/sub/m2")).link);
    EXPECT_EQ(testlib::ReadHostFile(run.Host("ws/o")), "replacement");
    // Reading "o" follows a link, so its content alone would not tell a replaced link from a
    // target that was written through it.
    EXPECT_FALSE(testlib::StatHost(run.Host("ws/o")).link);
    // Nothing outside changed.
    EXPECT_EQ(testlib::ReadHostFile(outside.HostPath("target.txt")), "keep\n");
    // Writing through the old link "o" would have put "replacement" here.
    EXPECT_EQ(testlib::ReadHostFile(outside.HostPath("other.txt")), "other\n");
    EXPECT_EQ(testlib::ReadHostFile(outside.HostPath("dir/f")), "inner\n");
    EXPECT_NE(log.find("error: File W:\\ws\\out\\f is not inside permitted filesystem path W:\\ws"),
              std::string::npos)
        << log;
}
