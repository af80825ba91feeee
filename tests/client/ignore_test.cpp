/*
 * Checks Ignore at two levels: how one rule line turns into path patterns, and what real ignore
 * files on disk say of a path. Translate calls the static rule translation directly and needs no
 * files. The fixture tests write rule files under a temporary directory, then put Windows-style
 * paths to one Ignore object through File or Dir. Whatever that object remembers carries from one
 * question to the next, so the order of writes and questions within a test matters. The last two
 * tests compare the debug trace text exactly.
 */
#include "client/ignore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "client/maptestutil.h"
#include "testlib/testlib.h"

namespace {

// Returns the patterns in the order TranslateRule appends them, so the expectations below fix the
// order as well as the content.
std::vector<std::string> Translate(const char* rule, const char* prefix, int line = 1)
{
    StrArray out;
    Ignore::TranslateRule(StrView(rule), line, StrView(prefix), &out);
    std::vector<std::string> v;
    for (int i = 0; i < out.Count(); ++i)
        v.push_back(out.Get(i)->Text());
    return v;
}

TEST(Ignore, RuleTranslation)
{
    using V = std::vector<std::string>;
    // An unanchored name needs four patterns: directly under the prefix, at any depth, and both
    // again with a trailing \... for what lies below a directory of that name.
    EXPECT_EQ(Translate("foo", "C:\\ws\\"),
              (V{"C:\\ws\\foo", "C:\\ws\\...\\foo", "C:\\ws\\foo\\...", "C:\\ws\\...\\foo\\...", "#LINE 1:foo"}));
    // The leading star turns into "...", which crosses directories by itself, so no separate
    // any-depth form is needed: "..." plus ".tmp" gives "....tmp".
    EXPECT_EQ(Translate("*.tmp", "C:\\ws\\", 3), (V{"C:\\ws\\....tmp", "C:\\ws\\....tmp\\...", "#LINE 3:*.tmp"}));
    EXPECT_EQ(Translate("\\foo", "C:\\ws\\"), (V{"C:\\ws\\foo", "C:\\ws\\foo\\...", "#LINE 1:\\foo"}));
    EXPECT_EQ(Translate("a*.tmp", "C:\\ws\\"), (V{"C:\\ws\\a*.tmp", "C:\\ws\\...\\a*.tmp", "C:\\ws\\a*.tmp\\...",
                                                   "C:\\ws\\...\\a*.tmp\\...", "#LINE 1:a*.tmp"}));
    // A trailing backslash leaves only the patterns for the contents, so none of them matches a
    // plain file called bin.
    EXPECT_EQ(Translate("bin\\", "C:\\ws\\"), (V{"C:\\ws\\bin\\...", "C:\\ws\\...\\bin\\...", "#LINE 1:bin\\"}));
    EXPECT_EQ(Translate("**\\x", ""), (V{"...\\x", "...\\x\\...", "#LINE 1:**\\x"}));
    // The closing "**" becomes "...", which already reaches below directories, so the \... forms
    // drop out.
    EXPECT_EQ(Translate("foo**", "P\\"), (V{"P\\foo...", "P\\...\\foo...", "#LINE 1:foo**"}));
    EXPECT_EQ(Translate("!k.c", "P\\", 2), (V{"!P\\k.c", "!P\\...\\k.c", "!P\\k.c\\...", "!P\\...\\k.c\\...", "#LINE 2:!k.c"}));
    // A literal "..." in a rule still yields all four patterns, but each carries a marker in front
    // that keeps it from matching a real path.
    EXPECT_EQ(Translate("a...b", "P\\"),
              (V{"### SENSELESS JUXTAPOSITION P\\a...b", "### SENSELESS JUXTAPOSITION P\\...\\a...b",
                 "### SENSELESS JUXTAPOSITION P\\a...b\\...", "### SENSELESS JUXTAPOSITION P\\...\\a...b\\...",
                 "#LINE 1:a...b"}));
}

// A workspace under a mapped drive with ignore files written on demand.
class IgnoreFixture : public ::testing::Test {
protected:
    IgnoreFixture() : dir('Q') { std::filesystem::create_directories(dir.HostPath("ws/a/b")); }

    void Write(const std::string& rel, const std::string& text) { testlib::WriteHostFile(dir.HostPath(rel), text); }
    std::string Win(const std::string& rel) const { return dir.Win(rel); }

    bool File(const std::string& rel, const char* list = ".tarnignore", const char* config = nullptr)
    {
        return ignore.IsIgnored(StrView(Win(rel).c_str()), StrView(list), config);
    }
    bool Dir(const std::string& rel, const char* list = ".tarnignore")
    {
        return ignore.IsIgnoredDir(StrView(Win(rel).c_str()), StrView(list), nullptr);
    }

    testlib::TempDir dir;
    // GoogleTest builds a new fixture for each test, so remembered rules never leak from one test
    // into another.
    Ignore ignore;
};

TEST_F(IgnoreFixture, UnsetLeavesOnlyTheDefaults)
{
    Write("ws/foo", "");
    EXPECT_TRUE(File("ws\\.tarnroot", "unset", "tarnconfig.txt"));
    EXPECT_TRUE(File("ws\\a\\tarnconfig.txt", "unset", "tarnconfig.txt"));
    EXPECT_TRUE(File("ws\\.tarnroot\\x\\y.c", "unset", "tarnconfig.txt"));
    EXPECT_FALSE(File("ws\\a\\b.c", "unset", "tarnconfig.txt"));
    // A directory named like the configuration file is not itself a rule.
    EXPECT_FALSE(File("ws\\tarnconfig.txt\\inner.c", "unset", "tarnconfig.txt"));
}

TEST_F(IgnoreFixture, PlainRuleCoversAllDepthsAndDirectories)
{
    Write("ws/.tarnignore", "foo\n");
    EXPECT_TRUE(File("ws\\foo"));
    EXPECT_TRUE(File("ws\\a\\foo"));
    EXPECT_TRUE(File("ws\\a\\foo\\deep\\x.c"));
    // A pattern has to match the whole name: "foo" covers foo and foo\..., not a longer name that
    // begins with it.
    EXPECT_FALSE(File("ws\\foobar"));
    EXPECT_FALSE(File("ws\\a\\b\\c.c"));
    EXPECT_FALSE(File("other\\foo"));
}

TEST_F(IgnoreFixture, AnchoredRule)
{
    // The carriage return must be stripped with the line end, or the rule would name "foo\r" and
    // match none of these paths.
    Write("ws/.tarnignore", "/foo\r\n");
    EXPECT_TRUE(File("ws\\foo"));
    EXPECT_TRUE(File("ws\\foo\\x"));
    EXPECT_FALSE(File("ws\\a\\foo"));
}

TEST_F(IgnoreFixture, StarRules)
{
    Write("ws/.tarnignore", "*.tmp\na*.log\n");
    EXPECT_TRUE(File("ws\\x.tmp"));
    EXPECT_TRUE(File("ws\\a\\b\\x.tmp"));
    EXPECT_TRUE(File("ws\\a1.log"));
    EXPECT_TRUE(File("ws\\a\\a1.log"));
    EXPECT_FALSE(File("ws\\b1.log"));
    EXPECT_FALSE(File("ws\\x.tmpl"));
}

TEST_F(IgnoreFixture, KeepRulesFollowLineOrder)
{
    Write("ws/.tarnignore", "*.tmp\n!keep.tmp\n!early.log\n*.log\n");
    EXPECT_FALSE(File("ws\\keep.tmp"));
    EXPECT_TRUE(File("ws\\other.tmp"));
    EXPECT_TRUE(File("ws\\early.log"));  // the later *.log wins
}

TEST_F(IgnoreFixture, CommentsEscapesAndSenselessRules)
{
    // In turn: a comment, a line of spaces that gives no rule, an escaped # that starts a name, a
    // name trimmed of its spaces, and a rule with "..." that matches neither literally nor as a
    // wildcard.
    Write("ws/.tarnignore", "# a comment\n  \n\\#hash\n  spaced  \nx...y\n");
    EXPECT_TRUE(File("ws\\#hash"));
    EXPECT_FALSE(File("ws\\# a comment"));
    EXPECT_TRUE(File("ws\\spaced"));
    EXPECT_FALSE(File("ws\\x...y"));
    EXPECT_FALSE(File("ws\\xzzy"));
}

TEST_F(IgnoreFixture, DirectoryHoldingKeptFilesIsKept)
{
    Write("ws/.tarnignore", "*\n!d/x.c\n");
    EXPECT_FALSE(Dir("ws\\d"));
    EXPECT_FALSE(Dir("ws\\e"));  // e\d\x.c is kept too: the rule holds at any depth
    EXPECT_FALSE(File("ws\\d\\x.c"));
    EXPECT_TRUE(File("ws\\d\\y.c"));

    std::filesystem::create_directories(dir.HostPath("w2"));
    // The leading slash ties the keep rule to w2\d, so nothing below w2\e can be kept and that
    // directory is ignored as a whole.
    Write("w2/.tarnignore", "*\n!/d/x.c\n");
    EXPECT_FALSE(Dir("w2\\d"));
    EXPECT_TRUE(Dir("w2\\e"));
}

TEST_F(IgnoreFixture, DeeperFileOverridesHigherOne)
{
    Write("ws/.tarnignore", "*.c\n");
    Write("ws/a/b/.tarnignore", "!*.c\n");
    EXPECT_TRUE(File("ws\\a\\x.c"));
    EXPECT_FALSE(File("ws\\a\\b\\x.c"));
    EXPECT_FALSE(File("ws\\a\\b\\deep\\x.c"));
    EXPECT_TRUE(File("ws\\x.c"));
}

TEST_F(IgnoreFixture, NewIgnoreFileIsFoundOnTheNextQuestion)
{
    // The first two questions are asked before ws/a has an ignore file, so the later answers show
    // that rules already read do not hide a new file.
    Write("ws/.tarnignore", "*.o\n");
    EXPECT_FALSE(File("ws\\x.c"));
    EXPECT_TRUE(File("ws\\x.o"));
    Write("ws/a/.tarnignore", "*.c\n");
    EXPECT_TRUE(File("ws\\a\\b\\y.c"));
    EXPECT_TRUE(File("ws\\a\\b\\x.c"));
    EXPECT_TRUE(File("ws\\a\\b\\x.o"));
    EXPECT_FALSE(File("ws\\x.c"));  // higher than the new file
}

TEST_F(IgnoreFixture, NamedFilesAndListChanges)
{
    Write("rules.txt", "*.bak\n");
    Write("ws/.tarnignore", "*.c\n");
    // The list joins entries with a semicolon: a full path names one file, while a bare name is
    // looked for in the folders above the path asked about.
    std::string list = Win("rules.txt") + ";.tarnignore";
    EXPECT_TRUE(File("ws\\a\\x.bak", list.c_str()));
    EXPECT_TRUE(File("ws\\a\\x.c", list.c_str()));
    // A different list drops the named file's rules.
    EXPECT_FALSE(File("ws\\a\\x.bak", ".tarnignore"));
    EXPECT_TRUE(File("ws\\a\\x.c", ".tarnignore"));
    EXPECT_FALSE(File("ws\\a\\x.c", "other.ignore"));
}

TEST_F(IgnoreFixture, DefaultRulesListing)
{
    maptest::MapDebugLevel level(4);
    maptest::CaptureDebug cap;
    File("ws\\x.c", "none.ignore", "tarnconfig.txt");
    // The listing runs opposite to Translate's order, with the last line's rule first, which fits
    // later rules winning. The configuration name has no /... pattern, unlike .tarnroot.
    EXPECT_EQ(cap.Text(),
              "\n\tIgnore list:\n\n\t#FILE - defaults\n\t#LINE 2:**/.tarnroot\n\t.../.tarnroot/...\n"
              "\t.../.tarnroot\n\t#LINE 1:**/tarnconfig.txt\n\t.../tarnconfig.txt\n\n"
              "\n\tfile[Q:/ws/x.c]\n\tmatch[+NONE]KEEP\n\tignore[NONE]\n\n");
}

TEST_F(IgnoreFixture, MatchTrace)
{
    Write("ws/.tarnignore", "*.tmp\n");
    maptest::MapDebugLevel level(3);
    maptest::CaptureDebug cap;
    File("ws\\x.tmp");
    File("ws\\x.c");
    std::string q = Win("ws\\");
    // The trace prints paths and patterns with forward slashes but the ignore file's name with
    // backslashes, so only q is converted.
    for (char& c : q)
        if (c == '\\')
            c = '/';
    std::string file = Win("ws\\.tarnignore");
    EXPECT_EQ(cap.Text(), "\n\tfile[" + q + "x.tmp]\n\tmatch[-" + q + "....tmp]REJECT\n\tignore[" + file +
                              "]\n\n\n\tfile[" + q + "x.c]\n\tmatch[+NONE]KEEP\n\tignore[NONE]\n\n");
}

}  // namespace
