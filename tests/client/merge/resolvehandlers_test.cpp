// The resolve handlers against the scripted server: merges opened, written
// and closed with automatic and interactive decisions and their replies, and
// action resolves in the binary error form.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "client/connection/clientapi.h"
#include "client/merge/clientmerge.h"
#include "client/clienttestutil.h"
#include "support/files/digest.h"
#include "platform/win32/faults.h"
#include "client/merge/mergetestutil.h"
#include "client/connection/msgs_client.h"
#include "support/base/tunables.h"

namespace {

using clienttest::RecordingUser;
using mergetest::AnsweringUser;

// The digest in hex that the scripts expect from the client, computed here from the plain text of
// the file.
std::string Md5(const std::string& text)
{
    MD5 md5;
    md5.Update(text.data(), static_cast<int>(text.size()));
    StrBuf hex;
    md5.Final(hex);
    return hex.Text();
}

// Decides every merge with a fixed answer and records the rest.
class DecidingUser : public RecordingUser {
public:
    using ClientUser::Resolve;
    // What the next call returns. The last value repeats once `then` is empty: THEIRS with then =
    // {SKIP} gives THEIRS, SKIP, SKIP and so on.
    int answer = RESOLVE_SKIP;
    std::vector<int> then;  // answers after the first
    int Resolve(ClientMerge*, Error*) override
    {
        log.push_back("resolve merge");
        // Kept before `answer` moves on to the value for the following call.
        const int now = answer;
        if (!then.empty()) {
            answer = then.front();
            then.erase(then.begin());
        }
        return now;
    }
};

// Names what is left in the workspace, so that a forgotten temporary fails the comparison. The
// order is the directory's own, which does not matter while the tests expect a single name.
std::vector<std::string> Listing(const testlib::TempDir& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Host()))
        if (entry.path().filename() != ".tarnconfig")
            names.push_back(entry.path().filename().string());
    return names;
}

// The open and write calls of a merge of file.txt under handle m: one
// change of theirs and, with `mine`, one of yours.
std::string MergeSteps(const std::string& openVars, bool mine)
{
    // The bits say which texts a chunk belongs to: 1 base, 2 theirs, 4 yours, 8 the result. With
    // `mine`, "A" has 12 (yours and result) and "B" has 10 (theirs and result), so yours is A m b,
    // theirs is a m B and the result is A m B. openVars is spliced in behind theirName and must
    // begin with a comma unless it is empty.
    std::string steps = R"({"send": "client-OpenMerge3", "vars": {"path": "W:\\file.txt", "handle": "m", "type": "01",
                                                                  "theirName": "//d/file.txt#3")" +
                        openVars + R"(}},
        {"send": "client-WriteMerge", "vars": {"handle": "m", "data": "", "bits": "15"}},)";
    // Without `mine` the first line is common to all four texts (15), which leaves "B" as the one
    // change, and the result equals theirs.
    if (mine)
        steps += R"({"send": "client-WriteMerge", "vars": {"handle": "m", "data": "a\n", "bits": "3"}},
        {"send": "client-WriteMerge", "vars": {"handle": "m", "data": "A\n", "bits": "12"}},)";
    else
        steps += R"({"send": "client-WriteMerge", "vars": {"handle": "m", "data": "a\n", "bits": "15"}},)";
    // The last step ends in a comma, so a caller has to append at least one more.
    steps += R"({"send": "client-WriteMerge", "vars": {"handle": "m", "data": "m\n", "bits": "15"}},
        {"send": "client-WriteMerge", "vars": {"handle": "m", "data": "b\n", "bits": "5"}},
        {"send": "client-WriteMerge", "vars": {"handle": "m", "data": "B\n", "bits": "10"}},)";
    return steps;
}

// One row per connection. `answer` is 0 in the rows that send mergeAuto, where the decision comes
// from the server's setting instead of the user.
struct CloseCase {
    const char* name;
    bool mine;              // your change as well as theirs
    std::string closeVars;  // beyond the handle
    int level;
    int answer;             // the interactive user's
    std::string expect;     // the step that must follow, or a barrier
    std::string workspace;  // file.txt afterwards
};

TEST(ResolveHandlers, CloseMergeDecidesAndAnswers)
{
    const std::string yours = "A\nm\nb\n", merged = "A\nm\nB\n", theirs = "a\nm\nB\n";
    // "force" depends on what was overridden: absent for a clean merge, "theirs" when their side
    // alone changed, "yes" when the user took theirs over a change of their own. An edit sends no
    // digest at level 11, but below that level it is reported as merged and carries the digest of
    // the merged text. In the rows that decline or stay unanswered the workspace file must keep
    // its old text.
    const CloseCase cases[] = {
        {"auto merges", true, R"("mergeConfirm": "ts-ok", "mergeDecline": "ts-no", "mergeAuto": "auto")", 54, 0,
         R"({"expect": "ts-ok", "vars": {"mergeHow": "merged", "digest": ")" + Md5(merged) +
             R"(", "handle": "m", "force": {"absent": true}}})",
         merged},
        {"safe declines what auto would merge", true, R"("mergeConfirm": "ts-ok", "mergeDecline": "ts-no", "mergeAuto": "safe")",
         54, 0, R"({"expect": "ts-no", "vars": {"mergeHow": {"absent": true}}})", yours},
        {"their change alone is theirs, forced by nothing", false,
         R"("mergeConfirm": "ts-ok", "mergeDecline": "ts-no", "mergeAuto": "force")", 54, 0,
         R"({"expect": "ts-ok", "vars": {"mergeHow": "theirs", "force": "theirs", "digest": ")" + Md5(theirs) + R"("}})",
         theirs},
        {"without mergeConfirm nothing is answered", true, R"("mergeDecline": "ts-no", "mergeAuto": "auto")", 54, 0,
         R"({"barrier": {}})", yours},
        {"an interactive edit below level 11 is merged", true, R"("mergeConfirm": "ts-ok", "mergeDecline": "ts-no")",
         10, RESOLVE_EDIT, R"({"expect": "ts-ok", "vars": {"mergeHow": "merged", "digest": ")" + Md5(merged) + R"("}})",
         merged},
        {"an interactive edit at level 11", true, R"("mergeConfirm": "ts-ok", "mergeDecline": "ts-no")", 11,
         RESOLVE_EDIT, R"({"expect": "ts-ok", "vars": {"mergeHow": "edit", "digest": {"absent": true}}})", merged},
        {"theirs over your change is forced", true, R"("mergeConfirm": "ts-ok", "mergeDecline": "ts-no")", 54,
         RESOLVE_THEIRS, R"({"expect": "ts-ok", "vars": {"mergeHow": "theirs", "force": "yes"}})", theirs},
        {"yours", true, R"("mergeConfirm": "ts-ok", "mergeDecline": "ts-no")", 54, RESOLVE_YOURS,
         R"({"expect": "ts-ok", "vars": {"mergeHow": "yours", "digest": ")" + Md5(yours) + R"("}})", yours},
        {"a failed prompt declines", true, R"("mergeConfirm": "ts-ok", "mergeDecline": "ts-no")", 54,
         RESOLVE_ABORTED, R"({"expect": "ts-no"})", yours},
    };
    // One connection per case, each with the case's protocol level.
    std::string script = R"({"connections": [)";
    // c has to be a reference: the separator is left out for the first row by comparing addresses
    // with the start of the array.
    for (const CloseCase& c : cases) {
        script += std::string(&c == cases ? "" : ", ") + R"([{"expect": "user-resolve"}, {"protocol": {"server2": ")" +
                  std::to_string(c.level) + R"("}}, )" + MergeSteps("", c.mine) +
                  R"({"send": "client-CloseMerge", "vars": {"handle": "m", )" + c.closeVars + "}}, " + c.expect +
                  R"(, {"release": {}}])";
    }
    clienttest::Scripted s(script + "]}");
    // Runs the rows in the order of the script's connections, so that each command meets the steps
    // written for it.
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The file has to match the "yours" of the stream: A m b with a change, the base text a m
        // b without. It is written anew for each row because the row before may have replaced it.
        testlib::WriteHostFile(s.server.Workspace().HostPath("file.txt"), c.mine ? yours : "a\nm\nb\n");
        DecidingUser user;
        user.answer = c.answer;
        clienttest::RunOnce("resolve", user);
        EXPECT_EQ(testlib::ReadHostFile(s.server.Workspace().HostPath("file.txt")), c.workspace);
        // Whatever was decided, the merge's own files must be gone once the command ends.
        EXPECT_EQ(Listing(s.server.Workspace()), std::vector<std::string>{"file.txt"});
    }
    EXPECT_TRUE(s.server.Verify());
}

TEST(ResolveHandlers, FailedInteractiveChoiceIsAskedAgain)
{
    // Taking theirs needs a rename, which is made to fail. The user must be told and asked again,
    // and the second answer, skip, is what the server hears: a decline without mergeHow or digest.
    const std::string script = R"({"connections": [[{"expect": "user-resolve"}, )" + MergeSteps("", true) +
                               R"({"send": "client-CloseMerge", "vars": {"handle": "m", "mergeConfirm": "ts-ok",
                                                                         "mergeDecline": "ts-no"}},
        {"expect": "ts-no", "vars": {"mergeHow": {"absent": true}, "digest": {"absent": true}}},
        {"release": {}}]]})";
    clienttest::Scripted s(script);
    testlib::WriteHostFile(s.server.Workspace().HostPath("file.txt"), "A\nm\nb\n");
    // Cuts the rename retries down so that the forced failure comes at once instead of after
    // repeated waits.
    Tunables::SetList("sys.rename.max=1,sys.rename.wait=1");
    platform::ArmFault("RenameFilePath", "", ERROR_ACCESS_DENIED, 100);
    DecidingUser user;
    user.answer = RESOLVE_THEIRS;
    user.then = {RESOLVE_SKIP};
    clienttest::RunOnce("resolve", user);
    // The fault and the tunables outlive this test, so both are reset before the first ASSERT,
    // which could leave the function early and let them affect later tests.
    platform::DisarmFaults();
    Tunables::SetList("sys.rename.max=10,sys.rename.wait=50");
    EXPECT_TRUE(s.server.Verify());
    ASSERT_EQ(user.log.size(), 3u);
    EXPECT_EQ(user.log[0], "resolve merge");
    // rfind with position 0 can match just at the start, which makes this a prefix test; the rest
    // of the message is left open.
    EXPECT_EQ(user.log[1].rfind("error: rename: failed to rename", 0), 0u) << user.log[1];
    EXPECT_EQ(user.log[2], "resolve merge");
    // The failed rename must not have cost the user their text.
    EXPECT_EQ(testlib::ReadHostFile(s.server.Workspace().HostPath("file.txt")), "A\nm\nb\n");
}

// A merge whose write failed part-way is never decided: "auto" would take the
// half-written "theirs" (their one change was counted before the failure)
// over the workspace file and confirm it.
TEST(ResolveHandlers, FailedWriteSkipsTheDecision)
{
    // Bytes that are no UTF-8, more than a buffer's worth, so that writing
    // them to the UTF-16 files fails within the write call itself.
    const std::string invalid(2 * 200000, 'f');
    // The hex string of 400000 digits becomes 200000 bytes of 0xFF. Before it, "b" with bits 10
    // has counted as one change of theirs, which "auto" would accept. The close offers both a
    // confirm and a decline, yet a barrier follows it, as neither reply may be sent.
    const std::string script = R"({"connections": [[{"expect": "user-resolve"},
        {"send": "client-OpenMerge3", "vars": {"path": "W:\\file.txt", "handle": "m", "type": "o"}},
        {"send": "client-WriteMerge", "vars": {"handle": "m", "data": "a\n", "bits": "15"}},
        {"send": "client-WriteMerge", "vars": {"handle": "m", "data": "b\n", "bits": "10"}},
        {"send": "client-WriteMerge", "vars": {"handle": "m", "data": {"hex": ")" + invalid + R"("}, "bits": "15"}},
        {"send": "client-WriteMerge", "vars": {"handle": "m", "data": "c\n", "bits": "15"}},
        {"send": "client-CloseMerge", "vars": {"handle": "m", "mergeConfirm": "ts-ok", "mergeDecline": "ts-no",
                                               "mergeAuto": "auto"}},
        {"barrier": {}},
        {"release": {}}]]})";
    clienttest::Scripted s(script);
    const std::string file = s.server.Workspace().HostPath("file.txt");
    testlib::WriteHostFile(file, "mine, whole\n");
    RecordingUser user;
    clienttest::RunOnce("resolve", user);
    EXPECT_TRUE(s.server.Verify()) << s.server.Log();
    EXPECT_EQ(testlib::ReadHostFile(file), "mine, whole\n");
    EXPECT_EQ(Listing(s.server.Workspace()), std::vector<std::string>{"file.txt"});
    // One error for the whole merge: the chunk after the failed one and the close must not report
    // again.
    ASSERT_EQ(user.log.size(), 1u) << ::testing::PrintToString(user.log);
    EXPECT_EQ(user.log[0].rfind("error: ", 0), 0u) << user.log[0];
}

TEST(ResolveHandlers, PermissionsAndTwoWayDigests)
{
    // The server knows the base: only their side changed, so theirs is taken
    // and the file ends read-only as "mergePerms" asks.
    const std::string script = R"({"connections": [[{"expect": "user-resolve"},
        {"send": "client-OpenMerge2", "vars": {"path": "W:\\file.bin", "handle": "two", "type": "1",
                                               "digest": ")" + Md5("base") + R"("}},
        {"send": "client-WriteMerge", "vars": {"handle": "two", "data": "their bytes"}},
        {"send": "client-CloseMerge", "vars": {"handle": "two", "mergeConfirm": "ts-ok", "mergeDecline": "ts-no",
                                               "mergeAuto": "safe", "mergePerms": "r"}},
        {"expect": "ts-ok", "vars": {"mergeHow": "theirs", "force": "theirs", "digest": ")" + Md5("their bytes") + R"("}},
        {"release": {}}]]})";
    // The two-way chunks carry no bits, so the digest given at the open is what tells the sides
    // apart. The workspace file holds "base", whose digest matches, so yours counts as unchanged
    // and even "safe" may take theirs.
    clienttest::Scripted s(script);
    const std::string file = s.server.Workspace().HostPath("file.bin");
    testlib::WriteHostFile(file, "base");
    RecordingUser user;
    clienttest::RunOnce("resolve", user);
    EXPECT_TRUE(s.server.Verify());
    EXPECT_EQ(testlib::ReadHostFile(file), "their bytes");
    // Masks out the owner's write bit and expects nothing to remain, which is how the read-only
    // state shows on the host.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::owner_write,
              std::filesystem::perms::none);
    // The unchanged workspace file gives 0 yours + 1 theirs. No prompt is logged, since mergeAuto
    // has settled the matter.
    EXPECT_EQ(user.log, std::vector<std::string>{"message 1: Non-text diff: 0 yours + 1 theirs + 0 both + 0 conflicting"});
}

TEST(ResolveHandlers, HandleFaultsEndTheCommand)
{
    // A write to a handle that holds something else than a merge, and a
    // write after the merge is gone, each end the command.
    const char* script = R"({"connections": [[{"expect": "user-resolve"},
        {"send": "client-Progress", "vars": {"handle": "p", "type": "1", "desc": "d", "total": "2"}},
        {"send": "client-WriteMerge", "vars": {"handle": "p", "data": "x", "bits": "15"}},
        {"release": {}}
    ], [{"expect": "user-resolve"},
        {"send": "client-CloseMerge", "vars": {"handle": "gone"}},
        {"release": {}}]]})";
    // On the first connection "p" exists but belongs to a progress indicator; on the second "gone"
    // was never opened. Both must fail with the same "no such handle" text, so a handle of the
    // wrong kind is treated like a missing one.
    clienttest::Scripted s(script);
    // In the order of the connections, as each run uses up one of them.
    for (const char* handle : {"p", "gone"}) {
        RecordingUser user;
        clienttest::RunOnce("resolve", user);
        const std::string failure = std::string("error: Fatal client error; disconnecting!\n") +
                                    (handle == std::string("p") ? "Operation 'client-WriteMerge' failed.\n"
                                                                : "Operation 'client-CloseMerge' failed.\n") +
                                    handle + ": no such handle!";
        // Other lines may be logged around it, but this failure has to appear exactly once.
        EXPECT_EQ(std::count(user.log.begin(), user.log.end(), failure), 1) << ::testing::PrintToString(user.log);
    }
    EXPECT_TRUE(s.server.Verify());
}

// The action messages in the binary form a server sends; the prompt binds
// the default at the start of its format.
std::string ActionVars(const std::string& extra)
{
    // fmt goes into the JSON unescaped, so it must hold no quotes or backslashes. A negative walk
    // leaves the field out; the formats with a parameter pass 0.
    auto msg = [](const std::string& fmt, int walk = -1) {
        return R"({"binary-error": {"severity": 1, "messages": [{"fmt": ")" + fmt + R"(", "severity": 1}])" +
               (walk >= 0 ? R"(, "walk": )" + std::to_string(walk) : "") + "}}";
    };
    // Sends an action for theirs alone, so that is the one side on offer. `extra` follows the last
    // variable directly and has to start with a comma.
    return R"("rActionType": )" + msg("content") + R"(, "rPromptType": )" + msg("Type: %type%", 0) +
           R"(, "rActionTheirs": )" + msg("take theirs") + R"(, "rPromptTheirs": )" + msg("theirs: %t%", 0) +
           R"(, "rOptTheirs": )" + msg("at") + R"(, "rOptSkip": )" + msg("s") + R"(, "rOptHelp": )" + msg("?") +
           R"(, "rOptAuto": )" + msg("a") + R"(, "rUserPrompt": )" + msg("Choose (%d%): ", 0) +
           R"(, "rUserError": )" + msg("No %a%", 0) + extra;
}


TEST(ResolveHandlers, ActionResolveInBinaryForm)
{
    // Four resolves on one connection. The first takes the default and is confirmed; the second
    // refuses "x", meets the end of input and is declined with rOptSkip. The third is a preview,
    // which shows its lines and sends no reply. The fourth has a confirm but no decline, and is
    // refused before anything is shown. The tag must come back unchanged, which ties each reply to
    // its request.
    const std::string script = R"({"connections": [[{"expect": "user-resolve"},
        {"send": "client-ActionResolve", "vars": {)" + ActionVars(R"(, "rAutoResult": "rOptTheirs", "confirm": "ts-ok", "decline": "ts-no", "tag": "1")") + R"(}},
        {"expect": "ts-ok", "vars": {"rUserResult": "rOptTheirs", "tag": "1"}},
        {"send": "client-ActionResolve", "vars": {)" + ActionVars(R"(, "rAutoResult": "rOptTheirs", "confirm": "ts-ok", "decline": "ts-no", "tag": "2")") + R"(}},
        {"expect": "ts-no", "vars": {"rUserResult": "rOptSkip", "tag": "2"}},
        {"send": "client-ActionResolve", "vars": {)" + ActionVars(R"(, "rAutoResult": "rOptMerge", "preview": "")") + R"(}},
        {"send": "client-ActionResolve", "vars": {)" + ActionVars(R"(, "rAutoResult": "rOptMerge", "confirm": "ts-ok")") + R"(}},
        {"barrier": {}},
        {"release": {}}]]})";
    clienttest::Scripted s(script);
    AnsweringUser user;
    // The empty answer serves the first resolve and "x" the second, whose next question then finds
    // the list empty.
    user.answers = {"", "x"};  // then the end of input
    clienttest::RunOnce("resolve", user);
    EXPECT_TRUE(s.server.Verify());
    const std::vector<std::string> shown = {"message 1: Type: content", "message 1: theirs: take theirs"};
    std::vector<std::string> expected = shown;
    expected.push_back("prompt: Choose (at): ");
    // The second resolve shows its lines twice, once before "x" and once after the refusal, and
    // asks after each showing.
    expected.insert(expected.end(), shown.begin(), shown.end());
    expected.push_back("prompt: Choose (at): ");
    expected.push_back("message 1: No x");
    expected.insert(expected.end(), shown.begin(), shown.end());
    expected.push_back("prompt: Choose (at): ");
    expected.push_back("message 3: EOF reading terminal.");
    expected.insert(expected.end(), shown.begin(), shown.end());  // preview: shown, not asked
    // Follows the preview's lines directly: the last resolve stops at the missing parameter
    // without listing its actions.
    expected.push_back("error: Required parameter 'confirm/decline' not set!");
    EXPECT_EQ(user.log, expected) << s.server.Log();
}

}  // namespace
