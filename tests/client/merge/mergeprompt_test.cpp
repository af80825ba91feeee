// The merge prompt loops with a scripted user: defaults, recognised and
// refused answers, confirmations, the editor and merge program with the
// re-examination that follows them, and the user's own pending-edit rule.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "client/merge/mergetestutil.h"
#include "support/env/enviro.h"

namespace {

using mergetest::Chunk;
using mergetest::ScriptedUser;

constexpr int kTextLF = FST_TEXT | 0x1000;

// file.txt holds `yours`; the merge has received `chunks` and is closed.
struct Prompted {
    testlib::TempDir work{'P'};
    ScriptedUser user;
    std::unique_ptr<ClientMerge> merge;

    Prompted(int kind, const std::string& yours, const std::vector<Chunk>& chunks, int type = kTextLF)
    {
        testlib::WriteHostFile(work.HostPath("file.txt"), yours);
        merge.reset(ClientMerge::Create(&user, type, type, type, type, kind));
        user.merge = merge.get();
        Error e;
        merge->Open(StrView(work.Win("file.txt").c_str()), &e, nullptr, 0);
        for (const Chunk& c : chunks) {
            StrBuf bits;
            bits << c.bits;
            merge->Write(StrPtr(c.data.data(), static_cast<int>(c.data.size())), kind ? &bits : nullptr, &e);
        }
        merge->Close(&e);
        EXPECT_FALSE(e.Test());
    }

    int Run(std::vector<std::string> answers)
    {
        user.answers.assign(answers.begin(), answers.end());
        user.log.clear();
        Error e;
        return user.ClientUser::Resolve(merge.get(), &e);
    }
};

const std::vector<Chunk> kConflict = {{15, "a\n"}, {17, "b\n"}, {26, "T\n"}, {28, "Y\n"}, {15, "c\n"}};
const std::vector<Chunk> kBothSides = {{15, ""}, {3, "a\n"}, {12, "A\n"}, {15, "m\n"}, {5, "b\n"}, {10, "B\n"}};

// The catalog's "[%mergeDefault%]" is an optional group: the default
// answer shows without brackets, and an empty one leaves nothing.
const char* kPrompt2Text = "prompt: Accept (at/ay) Edit (et/ey) Skip (s) Help (?) ";
const char* kPrompt3 = "prompt: Accept(a) Edit(e) Diff(d) Merge (m) Skip(s) Help(?) ";

TEST(MergePrompt, TwoWayAnswers)
{
    // No base digest and different contents: the suggestion is skip, whose
    // default answer is empty, so an empty answer is refused too.
    Prompted p(0, "mine\n", {{0, "theirs\n"}});
    EXPECT_EQ(p.Run({"", "sx", "?", "d", "atx"}), RESOLVE_THEIRS);
    const std::vector<std::string> expected = {
        "message: Non-text file merge.",
        std::string(kPrompt2Text) + ": ",
        "message: Unknown flag.  Try ? for help.",
        std::string(kPrompt2Text) + ": ",
        "message: Unknown flag.  Try ? for help.",
        std::string(kPrompt2Text) + ": ",
        "help: Two-way merge options:",
        std::string(kPrompt2Text) + ": ",
        "diff theirs yours 1 (none)",
        std::string(kPrompt2Text) + ": ",
    };
    EXPECT_EQ(p.user.log, expected);
    EXPECT_EQ(p.Run({"ay"}), RESOLVE_YOURS);
    EXPECT_EQ(p.Run({"s"}), RESOLVE_SKIP);
    EXPECT_EQ(p.Run({}), RESOLVE_ABORTED);

    Prompted binary(0, "same", {{0, "same"}}, FST_BINARY);
    EXPECT_EQ(binary.Run({"et", "ey", ""}), RESOLVE_THEIRS);
    const std::string prompt = "prompt: Accept (at/ay) Skip (s) Help (?) at: ";
    EXPECT_EQ(binary.user.log, (std::vector<std::string>{"message: Non-text diff: 0 yours + 0 theirs + 1 both + 0 conflicting",
                                                         prompt, "edit theirs", prompt, "edit yours", prompt}));
}

TEST(MergePrompt, ThreeWayDefaultsAndConfirmations)
{
    struct {
        const char* name;
        std::vector<Chunk> chunks;
        std::vector<std::string> answers;
        int result;
        std::vector<std::string> tail;  // the log after the report of the counts
    } cases[] = {
        {"a with an edit suggestion asks about the markers",
         kConflict,
         {"a", "x", "n", "a", "Y"},
         RESOLVE_EDIT,
         {std::string(kPrompt3) + "e: ", "prompt: There are still change markers: confirm accept (y/n)? ",
          "prompt: There are still change markers: confirm accept (y/n)? ", std::string(kPrompt3) + "e: ",
          "prompt: There are still change markers: confirm accept (y/n)? "}},
        {"at over your changes asks",
         kBothSides,
         {"at", "n", "at", "yes"},
         RESOLVE_THEIRS,
         {std::string(kPrompt3) + "am: ", "prompt: This overrides your changes: confirm accept (y/n)? ",
          std::string(kPrompt3) + "am: ", "prompt: This overrides your changes: confirm accept (y/n)? "}},
        {"a failed confirmation refuses",
         kBothSides,
         {"at"},
         RESOLVE_ABORTED,
         {std::string(kPrompt3) + "am: ", "prompt: This overrides your changes: confirm accept (y/n)? ",
          std::string(kPrompt3) + "am: "}},
        {"an empty answer takes the default", kBothSides, {""}, RESOLVE_MERGED, {std::string(kPrompt3) + "am: "}},
        {"am with an edit suggestion asks",
         kConflict,
         {"am", "y"},
         RESOLVE_MERGED,
         {std::string(kPrompt3) + "e: ", "prompt: Use 'ae' to indicate original edits: confirm accept merge (y/n)? "}},
        {"the diffs and the help",
         kBothSides,
         {"d", "dm", "dt", "dy", "h", "dmz", "s"},
         RESOLVE_SKIP,
         {std::string(kPrompt3) + "am: ", "diff yours result 1 du", std::string(kPrompt3) + "am: ",
          "diff base result 1 du", std::string(kPrompt3) + "am: ", "diff base theirs 1 du",
          std::string(kPrompt3) + "am: ", "diff base yours 1 du", std::string(kPrompt3) + "am: ",
          "help: Three-way merge options:", std::string(kPrompt3) + "am: ", "diff base result 1 du",
          std::string(kPrompt3) + "am: "}},
        {"s must end after its letter",
         kBothSides,
         {"sk", "ay"},
         RESOLVE_YOURS,
         {std::string(kPrompt3) + "am: ", "message: Unknown flag.  Try ? for help.", std::string(kPrompt3) + "am: "}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Prompted p(1, "", c.chunks);
        StrBuf flags("du");
        p.merge->SetDiffFlags(&flags);
        EXPECT_EQ(p.Run(c.answers), c.result);
        ASSERT_FALSE(p.user.log.empty());
        EXPECT_EQ(std::vector<std::string>(p.user.log.begin() + 1, p.user.log.end()), c.tail);
    }
}

TEST(MergePrompt, EditAndMergeReexamineTheResult)
{
    // Edited to their text: suggested as theirs.
    Prompted theirs(1, "a\nY\nc\n", kConflict);
    theirs.user.onEdit = [](FileSys* f) { mergetest::Rewrite(f, "a\nT\nc\n"); };
    EXPECT_EQ(theirs.Run({"e", "", "y"}), RESOLVE_THEIRS);
    EXPECT_EQ(theirs.user.log[1], std::string(kPrompt3) + "e: ");
    EXPECT_EQ(theirs.user.log[2], "edit result");
    EXPECT_EQ(theirs.user.log[3], std::string(kPrompt3) + "at: ");

    // Edited to your text: an edit, not yours; no markers are left, so no question.
    Prompted yours(1, "a\nY\nc\n", kConflict);
    yours.user.onEdit = [](FileSys* f) { mergetest::Rewrite(f, "a\nY\nc\n"); };
    EXPECT_EQ(yours.Run({"e", ""}), RESOLVE_EDIT);
    EXPECT_EQ(yours.user.log.back(), std::string(kPrompt3) + "ae: ");

    // The merge program leaves a marker: still an edit with markers.
    Prompted merged(1, "a\nY\nc\n", kConflict);
    merged.user.onMerge = [](FileSys* f) { mergetest::Rewrite(f, "a\n<<<<\nc\n"); };
    EXPECT_EQ(merged.Run({"m", "ae", "y"}), RESOLVE_EDIT);
    EXPECT_EQ(merged.user.log[2], "merge");
    EXPECT_EQ(merged.user.log[3], std::string(kPrompt3) + "e: ");
    EXPECT_EQ(merged.user.log[4], "prompt: There are still change markers: confirm accept (y/n)? ");
    EXPECT_FALSE(merged.merge->IsAcceptable());

    // Rewritten to the merged text: suggested as merged.
    Prompted clean(1, "a\nA\nm\nb\n", kBothSides);
    clean.user.onEdit = [](FileSys* f) { mergetest::Rewrite(f, "A\nm\nB\n"); };
    EXPECT_EQ(clean.Run({"e", ""}), RESOLVE_MERGED);
    EXPECT_EQ(clean.user.log.back(), std::string(kPrompt3) + "am: ");
}

// The user's editor hands its file to the next message, which unlinks it;
// files edited during a merge are the merge's to settle instead.
TEST(MergePrompt, EditedFilesOutliveTheNextMessage)
{
    testlib::SetEnv("TARNEDITOR", "true");
    Enviro env;
    Prompted p(1, "a\nY\nc\n", kConflict);
    p.user.realEdit = true;
    p.user.SetEnviro(&env);
    EXPECT_EQ(p.Run({"e", "ey", "s"}), RESOLVE_SKIP);
    testlib::UnsetEnv("TARNEDITOR");
    EXPECT_EQ(p.user.GetEditFile().Length(), 0);
    Error info;
    info.Set(MsgClient::HitReturn);
    p.user.Message(&info);
    EXPECT_EQ(testlib::ReadHostFile(p.work.HostPath("file.txt")), "a\nY\nc\n");
    p.merge.reset();
    int left = 0;
    for (const auto& entry : std::filesystem::directory_iterator(p.work.Host()))
        left += entry.path().filename() != "file.txt";
    EXPECT_EQ(left, 0);
}

}  // namespace
