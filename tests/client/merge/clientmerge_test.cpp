// The merge objects: three-way merges driven by the selector streams that a
// diff3-based builder makes, judged by `diff3 -m` and `git merge-file`; the
// automatic decisions; the two-way digests; moving the chosen file into
// place, and what is left on disk afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <span>

#include "client/merge/clientmerge.h"
#include "client/merge/mergetestutil.h"
#include "support/files/digest.h"
#include "support/base/tunables.h"
#include "platform/win32/faults.h"

namespace {

using mergetest::Chunk;
using mergetest::ScriptedUser;
using mergetest::Stream;

constexpr int kTextLF = FST_TEXT | 0x1000;

bool Writable(const std::string& host)
{
    return (std::filesystem::status(host).permissions() & std::filesystem::perms::owner_write) !=
           std::filesystem::perms::none;
}

// The names in a folder.
std::vector<std::string> Listing(const testlib::TempDir& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Host()))
        names.push_back(entry.path().filename().string());
    // directory_iterator promises no order, so the names are sorted before tests compare them with
    // a literal list.
    std::sort(names.begin(), names.end());
    return names;
}

// The result must have the same form as the merge's own digests: tests compare the two as strings,
// and Merge2 hands this text to SetDigest as the base digest.
std::string Md5Upper(const std::string& text)
{
    MD5 md5;
    md5.Update(text.data(), static_cast<int>(text.size()));
    StrBuf hex;
    md5.Final(hex);
    return hex.Text();
}

// The file name of a file object's Windows path.
std::string HostName(FileSys* f)
{
    const std::string win = f->Path()->Text();
    // With no backslash in the path, npos + 1 wraps to 0 and the whole text is returned.
    return win.substr(win.find_last_of('\\') + 1);
}

// A workspace folder with file.txt holding `yours`, and a three-way merge
// over it that has received `chunks` and been closed.
struct Merge3 {
    // Members are destroyed in reverse order, so the merge goes first, while the user it points to
    // and the folder with its temporary files still exist. Keep this order when adding members.
    testlib::TempDir work{'M'};
    ScriptedUser user;
    std::unique_ptr<ClientMerge> merge;

    // The kind goes straight to Create: the tests use 1 for a merge with a base and 2 for one
    // whose report says there is no common base. Gtest expectations in a constructor only record a
    // failure, so a test body runs on even if opening or closing went wrong.
    Merge3(const std::string& yours, const std::vector<Chunk>& chunks, int kind = 1, bool showAll = false,
           int type = kTextLF)
    {
        testlib::WriteHostFile(work.HostPath("file.txt"), yours);
        merge.reset(ClientMerge::Create(&user, type, type, type, type, kind));
        // The merge needs the user at creation and the user needs the merge afterwards, so this
        // second link can only be set here.
        user.merge = merge.get();
        if (showAll)
            merge->SetShowAll();
        StrBuf b("b#1"), t("t#3"), y("y");
        merge->SetNames(&b, &t, &y);
        Error e;
        merge->Open(StrView(work.Win("file.txt").c_str()), &e, nullptr, 0);
        EXPECT_FALSE(e.Test());
        for (const Chunk& c : chunks) {
            // The selector travels as text beside the data, so 15 is sent as "15". The data length
            // is passed explicitly, so an empty chunk is still written and its selector still
            // counts; several edge cases depend on that.
            StrBuf bits;
            bits << c.bits;
            merge->Write(StrPtr(c.data.data(), static_cast<int>(c.data.size())), &bits, &e);
        }
        merge->Close(&e);
        EXPECT_FALSE(e.Test());
    }

    // Asks the merge for its current result file, so it must not be called after merge.reset().
    // Workspace() needs only the folder and also works once the merge is gone.
    std::string Result() { return testlib::ReadHostFile(work.HostPath(HostName(merge->GetResultFile()))); }
    std::string Workspace() { return testlib::ReadHostFile(work.HostPath("file.txt")); }
};

struct Case {
    const char* name;
    mergetest::Sides sides;
};

// Keeps the order of the table, so index i means the same case in the sides, in the streams and in
// the table's names.
std::vector<mergetest::Sides> SidesOf(std::span<const Case> cases)
{
    std::vector<mergetest::Sides> all;
    for (const Case& c : cases)
        all.push_back(c.sides);
    return all;
}

// The three texts of a row are base, theirs and yours, in that order. In the first row only the
// middle text has B, so the change is theirs.
const Case kCleanMerges[] = {
    {"they changed a line", {"a\nb\nc\n", "a\nB\nc\n", "a\nb\nc\n"}},
    {"you changed a line", {"a\nb\nc\n", "a\nb\nc\n", "a\nb\nC\n"}},
    {"both, apart", {"a\nb\nc\nd\ne\nf\n", "A\nb\nc\nd\ne\nf\n", "a\nb\nc\nd\ne\nF\n"}},
    {"both, the same change", {"a\nb\nc\nd\n", "a\nX\nc\nd\n", "a\nX\nc\nD\n"}},
    {"insertions at both ends", {"m\nn\n", "top\nm\nn\n", "m\nn\nbottom\n"}},
    {"deletions", {"a\nb\nc\nd\ne\n", "a\nc\nd\ne\n", "a\nb\nc\nd\n"}},
    {"no newline at the end", {"a\nb\nc\nd", "a\nB\nc\nd", "a\nb\nc\nD"}},
    {"their last line without newline", {"a\nb\nc", "a\nb\nC", "A\nb\nc"}},
    {"empty base", {"", "", "new\nlines\n"}},
};

TEST(ClientMerge3, ConflictFreeMergesMatchDiff3AndGit)
{
    testlib::TempDir sides;
    const std::vector<mergetest::Sides> all = SidesOf(kCleanMerges);
    const auto streams = mergetest::BuildStreams(sides, all);
    for (size_t i = 0; i < all.size(); ++i) {
        const mergetest::Sides& c = all[i];
        // diff3 and git merge-file both take their files as mine, base, other, so one argument
        // string serves both tools.
        const std::string files = mergetest::WriteSides(sides, std::to_string(i), c);
        const testlib::ToolResult diff3 = testlib::RunTool("diff3 -m -E " + files);
        const testlib::ToolResult git = testlib::RunTool("git merge-file -p " + files);
        // Exit status 0 from diff3 means that it found no conflict. The two tools must also agree
        // with each other before their output is used to judge the merge.
        ASSERT_EQ(diff3.status, 0) << kCleanMerges[i].name;
        ASSERT_EQ(git.out, diff3.out) << kCleanMerges[i].name;
        for (bool perLine : {false, true}) {
            SCOPED_TRACE(std::string(kCleanMerges[i].name) + (perLine ? " (line chunks)" : ""));
            // The same merge runs once with the first stream and once with the line-by-line one.
            // The text must be equal both times, while the chunk counts are compared with those of
            // the stream in use.
            const Stream& s = perLine ? streams[i].second : streams[i].first;
            ASSERT_EQ(s.conflicts, 0);

            Merge3 m(c.yours, s.chunks);
            EXPECT_EQ(m.Result(), diff3.out);
            EXPECT_EQ(m.merge->GetYourChunks(), s.yours);
            EXPECT_EQ(m.merge->GetTheirChunks(), s.theirs);
            EXPECT_EQ(m.merge->GetBothChunks(), s.both);
            EXPECT_EQ(m.merge->GetConflictChunks(), 0);
            ASSERT_NE(m.merge->GetMergeDigest(), nullptr);
            EXPECT_EQ(std::string(m.merge->GetMergeDigest()->Text()), Md5Upper(diff3.out));
            // Their text never reaches this merge as a file, only spread over the chunks, so an
            // equal digest shows that it was put together again completely.
            EXPECT_EQ(std::string(m.merge->GetTheirDigest()->Text()), Md5Upper(c.theirs));
            EXPECT_EQ(std::string(m.merge->GetYourDigest()->Text()), Md5Upper(c.yours));
            EXPECT_TRUE(m.merge->IsAcceptable());

            const ResolveResult chosen = m.merge->AutoResolve(MERGE_AUTO);
            // With no change of yours the answer is theirs, even if nobody changed anything; with
            // changes only on your side it is yours; otherwise it is the merged file. In the row
            // "both, the same change", X is on both sides and only D is yours alone, so theirs is
            // 0 and yours is chosen.
            const ResolveResult expected = !s.yours ? RESOLVE_THEIRS : !s.theirs ? RESOLVE_YOURS : RESOLVE_MERGED;
            EXPECT_EQ(chosen, expected);
            Error e;
            m.merge->Select(chosen, &e);
            EXPECT_FALSE(e.Test());
            // The merge is deleted before the folder is listed, because its temporaries may stay
            // there for as long as it lives.
            m.merge.reset();
            // The chosen file is the workspace file, and no temporary is left.
            EXPECT_EQ(m.Workspace(), diff3.out);
            EXPECT_EQ(Listing(m.work), std::vector<std::string>{"file.txt"});
        }
    }
}

TEST(ClientMerge3, ConflictsCountedAsDiff3Counts)
{
    const Case conflicts[] = {
        {"one conflict", {"a\nb\nc\n", "a\nT\nc\n", "a\nY\nc\n"}},
        {"two conflicts and a clean change",
         {"1\n2\n3\n4\n5\n6\n7\n", "1\nT\n3\n4\nx\n6\nT7\n", "1\nY\n3\n4\n5\n6\nY7\n"}},
        {"conflict at the start", {"a\nb\n", "x\nb\n", "y\nb\n"}},
    };
    testlib::TempDir sides;
    const std::vector<mergetest::Sides> all = SidesOf(conflicts);
    const auto streams = mergetest::BuildStreams(sides, all);
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(conflicts[i].name);
        const Stream& s = streams[i].first;
        // diff3 exits with a non-zero status when there are conflicts, so only its output is used
        // here and the status is not asserted.
        const std::string marked = testlib::RunTool("diff3 -m -E " + mergetest::WriteSides(sides, std::to_string(i), all[i])).out;
        int diff3Conflicts = 0;
        // The step after a hit moves one character on, so the search does not find the same marker
        // again. The count holds because the sample texts contain no such run of characters
        // themselves.
        for (size_t at = 0; (at = marked.find("<<<<<<<", at)) != std::string::npos; ++at)
            ++diff3Conflicts;
        // This checks the stream builder against diff3 first, so that its counts can then serve as
        // the expected values for the merge.
        ASSERT_EQ(s.conflicts, diff3Conflicts);

        Merge3 m(all[i].yours, s.chunks);
        EXPECT_EQ(m.merge->GetConflictChunks(), s.conflicts);
        EXPECT_EQ(m.merge->GetTheirChunks(), s.theirs);
        const std::string result = m.Result();
        int originals = 0;
        for (size_t at = 0; (at = result.find(">>>> ORIGINAL b#1\n", at)) != std::string::npos; ++at)
            ++originals;
        EXPECT_EQ(originals, s.conflicts);
        // A result with conflict markers is not a finished merge: it has no digest, so callers
        // must expect a null pointer here, and it is not acceptable. The automatic modes skip it,
        // and only force hands it on, as a file to edit.
        EXPECT_EQ(m.merge->GetMergeDigest(), nullptr);
        EXPECT_FALSE(m.merge->IsAcceptable());
        EXPECT_EQ(m.merge->AutoResolve(MERGE_AUTO), RESOLVE_SKIP);
        EXPECT_EQ(m.merge->AutoResolve(MERGE_SAFE), RESOLVE_SKIP);
        EXPECT_EQ(m.merge->AutoResolve(MERGE_FORCE), RESOLVE_EDIT);
    }
}

TEST(ClientMerge3, OneConflictWritesItsMarkersAndAllThreeTexts)
{
    // The text sent with 17 lands under ORIGINAL, 26 under THEIRS and 28 under YOURS. The 15 that
    // follows ends the conflict, so <<<< is written before c.
    Merge3 m("a\nY\nc\n", {{15, "a\n"}, {17, "b\n"}, {26, "T\n"}, {28, "Y\n"}, {15, "c\n"}});
    EXPECT_EQ(m.Result(), "a\n>>>> ORIGINAL b#1\nb\n==== THEIRS t#3\nT\n==== YOURS y\nY\n<<<<\nc\n");
    EXPECT_EQ(m.merge->GetConflictChunks(), 1);
    // The three conflict chunks count as one conflict and add nothing to the other counters.
    EXPECT_EQ(m.merge->GetYourChunks() + m.merge->GetTheirChunks() + m.merge->GetBothChunks(), 0);
    // Writing and closing report nothing to the user; the first message comes from AutoResolve.
    EXPECT_EQ(m.user.log, std::vector<std::string>{});
    EXPECT_EQ(m.merge->AutoResolve(MERGE_SAFE), RESOLVE_SKIP);
    EXPECT_EQ(m.user.log.back(), "message: Diff chunks: 0 yours + 0 theirs + 0 both + 1 conflicting");
    EXPECT_EQ(m.merge->AutoResolve(MERGE_FORCE), RESOLVE_EDIT);

    // Skipping leaves the workspace file as it was and removes the temporaries.
    Error e;
    m.merge->Select(RESOLVE_SKIP, &e);
    m.merge.reset();
    EXPECT_EQ(m.Workspace(), "a\nY\nc\n");
    EXPECT_EQ(Listing(m.work), std::vector<std::string>{"file.txt"});
}

TEST(ClientMerge3, SelectorEdges)
{
    // In the first row, 5 and 10 replace b with B; without show-all only B would be written, with
    // no markers. There is no YOURS section because your text equals the base. In the fourth row x
    // is left out of the result, yet its missing newline is still supplied before the next marker,
    // which is why an empty line follows a.
    struct {
        const char* name;
        std::vector<Chunk> chunks;
        bool showAll;
        std::string result;
        int theirs;
    } cases[] = {
        {"show-all writes every marker and chunk",
         {{15, "a\n"}, {5, "b\n"}, {10, "B\n"}, {15, "c\n"}},
         true,
         "a\n>>>> ORIGINAL b#1\nb\n==== THEIRS t#3\nB\n<<<<\nc\n",
         1},
        {"a first chunk neither marks nor counts", {{10, "B\n"}, {15, "c\n"}}, false, "B\nc\n", 0},
        {"a marker after an unterminated chunk starts a line",
         {{15, "a"}, {17, "b\n"}, {26, "T\n"}, {28, "Y"}, {15, ""}},
         false,
         "a\n>>>> ORIGINAL b#1\nb\n==== THEIRS t#3\nT\n==== YOURS y\nY\n<<<<\n",
         0},
        {"the newline follows a chunk not written to the result",
         {{15, "a\n"}, {5, "x"}, {17, ""}, {26, "T\n"}, {28, "Y\n"}, {15, "c\n"}},
         false,
         "a\n\n>>>> ORIGINAL b#1\n==== THEIRS t#3\nT\n==== YOURS y\nY\n<<<<\nc\n",
         0},
        // An empty side between two markers adds no line to that side.
        {"one newline for an unterminated chunk, however many markers follow",
         {{15, ""}, {17, "b"}, {26, ""}, {28, "Y\n"}, {15, ""}},
         false,
         ">>>> ORIGINAL b#1\nb\n==== THEIRS t#3\n==== YOURS y\nY\n<<<<\n",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The workspace text can be empty because the expected results come from the chunks alone.
        Merge3 m("", c.chunks, 1, c.showAll);
        EXPECT_EQ(m.Result(), c.result);
        EXPECT_EQ(m.merge->GetTheirChunks(), c.theirs);
    }
}

TEST(ClientMerge3, AutomaticDecisions)
{
    // Most rows open with an empty 15 chunk because a first chunk is not counted as a change:
    // without it, the 5 or 3 that follows would be in that place. In "both sides", 3 and 12 carry
    // your change from a to A, and 5 and 10 theirs from b to B. Auto combines them, while safe
    // refuses to mix two sides. With show-all the same chunks leave markers in the result, so auto
    // skips as well and force asks for an edit.
    struct {
        const char* name;
        std::vector<Chunk> chunks;
        bool showAll;
        int kind;
        ResolveResult autoMode, safeMode, forceMode;
    } cases[] = {
        {"both sides", {{15, ""}, {3, "a\n"}, {12, "A\n"}, {15, "m\n"}, {5, "b\n"}, {10, "B\n"}}, false, 1,
         RESOLVE_MERGED, RESOLVE_SKIP, RESOLVE_MERGED},
        {"only theirs", {{15, ""}, {5, "b\n"}, {10, "B\n"}}, false, 1, RESOLVE_THEIRS, RESOLVE_THEIRS, RESOLVE_THEIRS},
        {"only yours", {{15, ""}, {3, "a\n"}, {12, "A\n"}}, false, 1, RESOLVE_YOURS, RESOLVE_YOURS, RESOLVE_YOURS},
        {"show-all goes on but for force", {{15, ""}, {5, "b\n"}, {10, "B\n"}}, true, 1, RESOLVE_THEIRS,
         RESOLVE_THEIRS, RESOLVE_EDIT},
        {"show-all markers with changes on both sides",
         {{15, ""}, {3, "a\n"}, {12, "A\n"}, {15, "m\n"}, {5, "b\n"}, {10, "B\n"}}, true, 1, RESOLVE_SKIP,
         RESOLVE_SKIP, RESOLVE_EDIT},
        {"no base, no changes", {{15, "a\n"}}, false, 2, RESOLVE_THEIRS, RESOLVE_THEIRS, RESOLVE_THEIRS},
        {"no base, their changes", {{15, ""}, {5, "b\n"}, {10, "B\n"}}, false, 2, RESOLVE_SKIP, RESOLVE_SKIP,
         RESOLVE_THEIRS},
        {"no base, show-all", {{15, ""}, {5, "b\n"}, {10, "B\n"}}, true, 2, RESOLVE_SKIP, RESOLVE_SKIP,
         RESOLVE_EDIT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Merge3 m("", c.chunks, c.kind, c.showAll);
        EXPECT_EQ(m.merge->AutoResolve(MERGE_AUTO), c.autoMode);
        EXPECT_EQ(m.merge->AutoResolve(MERGE_SAFE), c.safeMode);
        EXPECT_EQ(m.merge->AutoResolve(MERGE_FORCE), c.forceMode);
        // A mode value outside the named ones must be decided as cautiously as MERGE_SAFE.
        EXPECT_EQ(m.merge->AutoResolve(static_cast<AutoResolveMode>(7)), c.safeMode);
    }
    // A fresh merge is used so that the log holds the message of one AutoResolve call only.
    // Without a base a change cannot be credited to a side, so the report has a single count.
    Merge3 m("", {{15, ""}, {5, "b\n"}, {10, "B\n"}}, 2);
    m.merge->AutoResolve(MERGE_AUTO);
    EXPECT_EQ(m.user.log, std::vector<std::string>{"message: Diff chunks: 1 between yours and theirs (no common base)"});
}

// A selected file is the workspace file from then on: deleting the merge
// never removes it, whatever the file class's rename does with the mark.
TEST(ClientMerge3, SelectedFileSurvivesTheMerge)
{
    for (int type : {kTextLF, static_cast<int>(FST_BINARY)}) {
        for (ResolveResult chosen : {RESOLVE_MERGED, RESOLVE_EDIT, RESOLVE_THEIRS}) {
            SCOPED_TRACE("type " + std::to_string(type) + " result " + std::to_string(chosen));
            Merge3 m("a\nb\n", {{15, "a\n"}, {5, "b\n"}, {10, "B\n"}, {15, ""}}, 1, false, type);
            Error e;
            m.merge->Select(chosen, &e);
            ASSERT_FALSE(e.Test());
            FileSys* yours = m.merge->GetYourFile();
            EXPECT_EQ(std::string(yours->Path()->Text()), m.work.Win("file.txt"));
            // If the mark were still set, deleting the merge below would remove the user's
            // workspace file together with the temporaries.
            EXPECT_EQ(yours->deleteOnClose, 0);
            m.merge.reset();
            // Your text is the same as the base, so the merged result and their file have equal
            // bytes and one expected text fits all three choices.
            EXPECT_EQ(m.Workspace(), "a\nB\n");
            EXPECT_EQ(Listing(m.work), std::vector<std::string>{"file.txt"});
            if (chosen == RESOLVE_THEIRS && type == kTextLF) {
                EXPECT_TRUE(Writable(m.work.HostPath("file.txt")));
            }
        }
    }
}

TEST(ClientMerge3, FailedRenameLeavesBothFilesUntilTheMergeGoes)
{
    // Allows one attempt with the shortest wait, so the armed failure reaches Select quickly and
    // is not retried for long.
    Tunables::SetList("sys.rename.max=1,sys.rename.wait=1");
    Merge3 m("a\n", {{15, ""}, {5, "a\n"}, {10, "A\n"}});
    // The fault is tied to the path of the temporary result, so it can be armed only after the
    // merge has been opened.
    platform::ArmFault("RenameFilePath", m.merge->GetResultFile()->Path()->Text(), ERROR_ACCESS_DENIED, 50);
    const std::string temp = HostName(m.merge->GetResultFile());
    Error e;
    m.merge->Select(RESOLVE_MERGED, &e);
    // Faults are disarmed before the merge is deleted, and the rename settings are put back so
    // that later tests do not run with a single attempt.
    platform::DisarmFaults();
    Tunables::SetList("sys.rename.max=10,sys.rename.wait=50");
    EXPECT_TRUE(e.Test());
    EXPECT_EQ(m.Workspace(), "a\n");
    EXPECT_TRUE(std::filesystem::exists(m.work.HostPath(temp)));
    // The failed Select left the temporary in the merge's care, so deleting the merge still cleans
    // it up.
    m.merge.reset();
    EXPECT_EQ(Listing(m.work), std::vector<std::string>{"file.txt"});
}

// A two-way merge over file.txt holding `yours`, their text written whole.
struct Merge2 {
    testlib::TempDir work{'M'};
    ScriptedUser user;
    std::unique_ptr<ClientMerge> merge;

    Merge2(const std::string& yours, const std::string& theirs, const char* baseText, int type = FST_BINARY)
    {
        testlib::WriteHostFile(work.HostPath("file.txt"), yours);
        merge.reset(ClientMerge::Create(&user, type, type, type, type, 0));
        user.merge = merge.get();
        // A two-way merge learns of the base only through its digest. With a null baseText it can
        // tell whether the two sides are equal, but not who made a change.
        if (baseText) {
            StrBuf digest(Md5Upper(baseText).c_str());
            merge->SetDigest(&digest);
        }
        Error e;
        merge->Open(StrView(work.Win("file.txt").c_str()), &e, nullptr, 0);
        // Their text is sent in one piece with a null selector, since there are no chunks to sort
        // between the sides.
        merge->Write(StrPtr(theirs.data(), static_cast<int>(theirs.size())), nullptr, &e);
        merge->Close(&e);
        EXPECT_FALSE(e.Test());
    }
};

TEST(ClientMerge2, DigestsDecide)
{
    // A side whose digest equals the base has not changed, so the other side is taken: base o,
    // yours y and theirs o give yours. If both changed, equal digests count as one "both" and
    // theirs is taken, while different ones are a conflict and are skipped. When all three are
    // equal, theirs is chosen with every count at 0.
    struct {
        const char* name;
        const char* base;
        std::string yours, theirs;
        std::string report;
        ResolveResult chosen;
    } cases[] = {
        {"they changed it", "o", "o", "t", "0 yours + 1 theirs + 0 both + 0 conflicting", RESOLVE_THEIRS},
        {"you changed it", "o", "y", "o", "1 yours + 0 theirs + 0 both + 0 conflicting", RESOLVE_YOURS},
        {"both, the same", "o", "n", "n", "0 yours + 0 theirs + 1 both + 0 conflicting", RESOLVE_THEIRS},
        {"both, apart", "o", "y", "t", "0 yours + 0 theirs + 0 both + 1 conflicting", RESOLVE_SKIP},
        {"nobody", "o", "o", "o", "0 yours + 0 theirs + 0 both + 0 conflicting", RESOLVE_THEIRS},
        {"no base, the same", nullptr, "s", "s", "0 yours + 0 theirs + 1 both + 0 conflicting", RESOLVE_THEIRS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Merge2 m(c.yours, c.theirs, c.base);
        EXPECT_EQ(m.merge->AutoResolve(MERGE_SAFE), c.chosen);
        EXPECT_EQ(m.user.log, std::vector<std::string>{"message: Non-text diff: " + c.report});
        if (c.base) {
            EXPECT_EQ(std::string(m.merge->GetTheirDigest()->Text()), Md5Upper(c.theirs));
        }
    }

    // A comparison that cannot be made replaces nothing.
    Merge2 unreadable("y", "y", nullptr);
    // Both texts are y, which would normally select theirs, as in the row "no base, the same".
    // Removing the file after the merge is closed leaves nothing to compare with, so the answer
    // must be to skip.
    std::filesystem::remove(unreadable.work.HostPath("file.txt"));
    EXPECT_EQ(unreadable.merge->AutoResolve(MERGE_SAFE), RESOLVE_SKIP);
    EXPECT_EQ(unreadable.user.log, std::vector<std::string>{"message: Must resolve manually."});

    Merge2 differ("y", "t", nullptr);
    // Even force skips here, unlike the three-way merge without a base, where it takes theirs.
    EXPECT_EQ(differ.merge->AutoResolve(MERGE_FORCE), RESOLVE_SKIP);
    EXPECT_EQ(differ.merge->AutoResolve(MERGE_AUTO), RESOLVE_SKIP);
    EXPECT_EQ(differ.user.log,
              (std::vector<std::string>{"message: Non-text file merge.", "message: Must resolve manually."}));
}

TEST(ClientMerge2, TheirsMovesIntoPlaceWritable)
{
    Merge2 m("mine", "their bytes", nullptr);
    // The old file is made read-only, so the test shows both that it can be replaced and that the
    // new file does not inherit its permissions.
    std::filesystem::permissions(m.work.HostPath("file.txt"), std::filesystem::perms::owner_read);
    Error e;
    m.merge->Select(RESOLVE_YOURS, &e);
    // Choosing yours moves nothing: the workspace file and the temporary with their text are both
    // still there, so theirs can be selected afterwards on the same merge.
    EXPECT_EQ(Listing(m.work).size(), 2u);
    m.merge->Select(RESOLVE_THEIRS, &e);
    ASSERT_FALSE(e.Test());
    m.merge.reset();
    EXPECT_EQ(testlib::ReadHostFile(m.work.HostPath("file.txt")), "their bytes");
    EXPECT_TRUE(Writable(m.work.HostPath("file.txt")));
    EXPECT_EQ(Listing(m.work), std::vector<std::string>{"file.txt"});
}

TEST(ClientMerge, ChmodGivesReadWriteOnlyForRw)
{
    Merge2 m("mine", "theirs", nullptr);
    // Reads the permissions from disk at each call, so it sees the effect of the Chmod just before
    // it.
    const auto writable = [&] { return Writable(m.work.HostPath("file.txt")); };
    Error e;
    EXPECT_EQ(m.merge->Chmod("r", &e), 0);
    EXPECT_FALSE(writable());
    m.merge->Chmod("rw", &e);
    EXPECT_TRUE(writable());
    // The whole string must be "rw" to give write access. "rwx" contains it but is not equal, so
    // the file turns read-only again, and this is not reported as an error.
    m.merge->Chmod(StrView("rwx"), &e);
    EXPECT_FALSE(writable());
    EXPECT_FALSE(e.Test());
}

}  // namespace
