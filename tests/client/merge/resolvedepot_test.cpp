// "resolve" against the stateful server: the server fetches the workspace
// file, streams the merge with diff3's hunks, and checks the digest of what
// the client chose; automatic and interactive decisions end in the
// workspace as the client reports them.
#include <gtest/gtest.h>


#include "client/depottestutil.h"
#include "client/merge/mergetestutil.h"
#include "client/connection/msgs_client.h"

namespace {

using clienttest::Depot;
using clienttest::Joined;
using clienttest::RecordingUser;
using mergetest::AnsweringUser;


std::string Crlf(const std::string& lf)
{
    std::string out;
    for (char c : lf)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

bool Has(const RecordingUser& user, const std::string& text)
{
    return Joined(user.log).find(text) != std::string::npos;
}

// Each file is synced at `base`, opened for edit, changed in the workspace
// to `yours`, and then someone else submits `theirs`: a resolve is pending.
struct Pending {
    const char* name;
    std::string base, theirs, yours;
};

void Prepare(Depot& depot, const std::vector<Pending>& files)
{
    for (const Pending& f : files)
        depot.Add(std::string("//depot/") + f.name, f.base);
    RecordingUser sync;
    ASSERT_EQ(depot.Run("sync", {}, sync), 0) << Joined(sync.log);
    std::string opened;
    for (const Pending& f : files) {
        opened += std::string(opened.empty() ? "" : ", ") + R"({"client": "ws1", "depotFile": "//depot/)" + f.name +
                  R"(", "user": "alice", "action": "edit"})";
        testlib::ChmodHost(depot.HostPath(f.name), 0644);
        depot.Write(f.name, Crlf(f.yours));
    }
    depot.server.Control(R"({"op": "seed", "state": {"opened": [)" + opened + "]}}");
    for (const Pending& f : files)
        depot.Add(std::string("//depot/") + f.name, f.theirs);
    RecordingUser again;
    ASSERT_EQ(depot.Run("sync", {}, again), 0) << Joined(again.log);
}

TEST(ResolveDepot, AutomaticMergesSkipsAndForcedEdits)
{
    Depot depot;
    Prepare(depot, {{"clean.txt", "a\nb\nc\nd\ne\n", "a\nb\nc\nd\nE\n", "A\nb\nc\nd\ne\n"},
                    {"clash.txt", "a\nb\nc\n", "a\nT\nc\n", "a\nY\nc\n"}});

    RecordingUser merge;
    EXPECT_EQ(depot.Run("resolve", {"-am", "clean.txt"}, merge), 0) << Joined(merge.log);
    EXPECT_EQ(depot.Read("clean.txt"), Crlf("A\nb\nc\nd\nE\n"));
    EXPECT_TRUE(Has(merge, "Diff chunks: 1 yours + 1 theirs + 0 both + 0 conflicting")) << Joined(merge.log);
    EXPECT_TRUE(Has(merge, "//depot/clean.txt - resolved as merged")) << Joined(merge.log);

    RecordingUser safe;
    EXPECT_EQ(depot.Run("resolve", {"-as", "clash.txt"}, safe), 0) << Joined(safe.log);
    EXPECT_TRUE(Has(safe, "//depot/clash.txt - resolve skipped.")) << Joined(safe.log);
    EXPECT_EQ(depot.Read("clash.txt"), Crlf("a\nY\nc\n"));

    RecordingUser force;
    EXPECT_EQ(depot.Run("resolve", {"-af", "clash.txt"}, force), 0) << Joined(force.log);
    EXPECT_TRUE(Has(force, "//depot/clash.txt - resolved as edit")) << Joined(force.log);
    // The server names yours by its workspace path.
    const std::string edited = depot.Read("clash.txt");
    const std::string head = Crlf("a\n>>>> ORIGINAL //depot/clash.txt#1\nb\n==== THEIRS //depot/clash.txt#2\nT\n==== YOURS ");
    const std::string tail = Crlf("clash.txt\nY\n<<<<\nc\n");
    EXPECT_EQ(edited.substr(0, head.size()), head) << edited;
    EXPECT_EQ(edited.substr(edited.size() - tail.size()), tail) << edited;

    // Nothing is left to resolve, and no temporary was left behind.
    RecordingUser none;
    depot.Run("resolve", {"-am", "clean.txt", "clash.txt"}, none);
    EXPECT_TRUE(Has(none, "no file(s) to resolve.")) << Joined(none.log);
    EXPECT_EQ(depot.Entries(), (std::vector<std::string>{"clash.txt", "clean.txt"}));
}

TEST(ResolveDepot, InteractiveTheirsIsConfirmedAndChecked)
{
    Depot depot;
    Prepare(depot, {{"f.txt", "1\n2\n3\n4\n", "1\n2\n3\nfour\n", "one\n2\n3\n4\n"}});
    AnsweringUser user;
    user.answers = {"at", "y"};
    EXPECT_EQ(depot.Run("resolve", {"f.txt"}, user), 0) << Joined(user.log);
    EXPECT_TRUE(Has(user, "prompt: Accept(a) Edit(e) Diff(d) Merge (m) Skip(s) Help(?) am: ")) << Joined(user.log);
    EXPECT_TRUE(Has(user, "prompt: This overrides your changes: confirm accept (y/n)? "));
    EXPECT_TRUE(Has(user, "//depot/f.txt - resolved as theirs")) << Joined(user.log);
    EXPECT_EQ(depot.Read("f.txt"), Crlf("1\n2\n3\nfour\n"));
    EXPECT_EQ(depot.Entries(), std::vector<std::string>{"f.txt"});
}

}  // namespace
