#include "client/mapping/ignore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "client/mapping/maptestutil.h"
#include "testlib/testlib.h"

namespace {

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
    EXPECT_EQ(Translate("foo", "C:\\ws\\"),
              (V{"C:\\ws\\foo", "C:\\ws\\...\\foo", "C:\\ws\\foo\\...", "C:\\ws\\...\\foo\\...", "#LINE 1:foo"}));
    EXPECT_EQ(Translate("*.tmp", "C:\\ws\\", 3), (V{"C:\\ws\\....tmp", "C:\\ws\\....tmp\\...", "#LINE 3:*.tmp"}));
    EXPECT_EQ(Translate("\\foo", "C:\\ws\\"), (V{"C:\\ws\\foo", "C:\\ws\\foo\\...", "#LINE 1:\\foo"}));
    EXPECT_EQ(Translate("a*.tmp", "C:\\ws\\"), (V{"C:\\ws\\a*.tmp", "C:\\ws\\...\\a*.tmp", "C:\\ws\\a*.tmp\\...",
                                                   "C:\\ws\\...\\a*.tmp\\...", "#LINE 1:a*.tmp"}));
    EXPECT_EQ(Translate("bin\\", "C:\\ws\\"), (V{"C:\\ws\\bin\\...", "C:\\ws\\...\\bin\\...", "#LINE 1:bin\\"}));
    EXPECT_EQ(Translate("**\\x", ""), (V{"...\\x", "...\\x\\...", "#LINE 1:**\\x"}));
    EXPECT_EQ(Translate("foo**", "P\\"), (V{"P\\foo...", "P\\...\\foo...", "#LINE 1:foo**"}));
    EXPECT_EQ(Translate("!k.c", "P\\", 2), (V{"!P\\k.c", "!P\\...\\k.c", "!P\\k.c\\...", "!P\\...\\k.c\\...", "#LINE 2:!k.c"}));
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

    bool File(const std::string& rel, const char* list = ".tarnignore", const char* config = "tarnconfig.txt")
    {
        return ignore.IsIgnored(StrView(Win(rel).c_str()), StrView(list), config);
    }
    bool Dir(const std::string& rel, const char* list = ".tarnignore")
    {
        return ignore.IsIgnoredDir(StrView(Win(rel).c_str()), StrView(list), "tarnconfig.txt");
    }

    testlib::TempDir dir;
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

// One rule file a workspace, and what it says of each path below it.
struct RuleFileCase {
    const char* rules;
    std::vector<std::pair<const char*, bool>> ignored;  // path below the workspace, ignored or not
};

TEST_F(IgnoreFixture, EachRuleFileJudgesThePathsBelowIt)
{
    const RuleFileCase cases[] = {
        // A plain rule covers every depth, and directories with all below them.
        {"foo\n", {{"foo", true}, {"a\\foo", true}, {"a\\foo\\deep\\x.c", true}, {"foobar", false},
                   {"a\\b\\c.c", false}}},
        // A leading slash anchors the rule at the file's own folder.
        {"/foo\r\n", {{"foo", true}, {"foo\\x", true}, {"a\\foo", false}}},
        {"*.tmp\na*.log\n", {{"x.tmp", true}, {"a\\b\\x.tmp", true}, {"a1.log", true}, {"a\\a1.log", true},
                             {"b1.log", false}, {"x.tmpl", false}}},
        // Keep rules and the rules they undo follow line order: the later wins.
        {"*.tmp\n!keep.tmp\n!early.log\n*.log\n", {{"keep.tmp", false}, {"other.tmp", true}, {"early.log", true}}},
        // Comments, blank lines, escapes, trimmed spaces and senseless rules.
        {"# a comment\n  \n\\#hash\n  spaced  \nx...y\n",
         {{"#hash", true}, {"# a comment", false}, {"spaced", true}, {"x...y", false}, {"xzzy", false}}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string root = "ws" + std::to_string(i);
        std::filesystem::create_directories(dir.HostPath(root));
        Write(root + "/.tarnignore", cases[i].rules);
        for (const auto& [path, ignored] : cases[i].ignored)
            EXPECT_EQ(File(root + "\\" + path), ignored) << "rules \"" << cases[i].rules << "\", path " << path;
    }
    // Rules hold only below the folder of their file: ws0's "foo" does not reach ws2.
    EXPECT_FALSE(File("ws2\\foo"));
}

TEST_F(IgnoreFixture, DirectoryHoldingKeptFilesIsKept)
{
    Write("ws/.tarnignore", "*\n!d/x.c\n");
    EXPECT_FALSE(Dir("ws\\d"));
    EXPECT_FALSE(Dir("ws\\e"));  // e\d\x.c is kept too: the rule holds at any depth
    EXPECT_FALSE(File("ws\\d\\x.c"));
    EXPECT_TRUE(File("ws\\d\\y.c"));

    std::filesystem::create_directories(dir.HostPath("w2"));
    Write("w2/.tarnignore", "*\n!/d/x.c\n");
    EXPECT_FALSE(Dir("w2\\d"));
    EXPECT_TRUE(Dir("w2\\e"));
}

// Rules come from workspace files: stars that can share out a long name in
// countless ways must not make matching or the overlap check exponential.
// git judges the answers for a short run (it backtracks too); a long run
// must give the same ones.
TEST_F(IgnoreFixture, BacktrackingRulesStayCheap)
{
    const std::string rules = "*a*a*a*a*a*a*a*a*a*c\n!*a*a*a*a*a*a*a*a*a*d\n";
    Write("ws/.tarnignore", rules);
    Write("ws/.gitignore", rules);
    auto ask = [&](const std::string& run, std::string* asked) {
        std::string ignored;
        for (const std::string& name : {run, run + "c", run + "d", "a/" + run + "c", run + "/x", "b" + run + "ac"}) {
            std::string win = "ws\\" + name;
            std::replace(win.begin(), win.end(), '/', '\\');
            if (File(win))
                ignored += name + "\n";
            *asked += name + "\n";
        }
        return ignored;
    };
    const std::string shortRun(12, 'a'), longRun(100, 'a');
    std::string asked, ignoredLong;
    std::string ours = ask(shortRun, &asked);
    auto git = testlib::RunTool("cd " + dir.HostPath("ws") + " && git init -q && git check-ignore --no-index --stdin", asked);
    ASSERT_TRUE(git.status == 0 || git.status == 1) << git.status;
    EXPECT_EQ(ours, git.out);
    EXPECT_NE(ours, "");
    std::string lengthened = ours;
    for (size_t at; (at = lengthened.find(shortRun)) != std::string::npos;)
        lengthened.replace(at, shortRun.size(), std::string(longRun.size(), 'A'));
    std::replace(lengthened.begin(), lengthened.end(), 'A', 'a');
    EXPECT_EQ(ask(longRun, &ignoredLong), lengthened);

    // The keep rule may match below the directory, so the directory stays.
    EXPECT_FALSE(Dir("ws\\" + longRun));
}

// A folder's name becomes the pattern of what lies below it: "**" and a run
// of dots there are wildcards that a keep rule's star and run of letters
// can line up with in countless ways (a minute for 24 dots, doubling with
// every few more). Whether they overlap at all is settled by one way; a
// short run, cheap either way, gives the same answer.
TEST_F(IgnoreFixture, WildFolderNameAgainstAKeepRuleStaysCheap)
{
    Write("ws/.tarnignore", "*\n!keep.*.m" + std::string(30, 'a') + "\n");
    for (const size_t dots : {6, 24}) {
        SCOPED_TRACE(dots);
        EXPECT_FALSE(Dir("ws\\x**" + std::string(dots, '.') + "y"));
        EXPECT_FALSE(Dir("ws\\" + std::string(dots, '.')));
    }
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
    Write("ws/.tarnignore", "*.o\n");
    EXPECT_FALSE(File("ws\\x.c"));
    EXPECT_TRUE(File("ws\\x.o"));
    Write("ws/a/.tarnignore", "*.c\n");
    EXPECT_TRUE(File("ws\\a\\b\\y.c"));
    EXPECT_TRUE(File("ws\\a\\b\\x.c"));
    EXPECT_TRUE(File("ws\\a\\b\\x.o"));
    EXPECT_FALSE(File("ws\\x.c"));  // higher than the new file
}

TEST_F(IgnoreFixture, CachedLowerFileAppliesAgainAfterAHigherQuestion)
{
    Write("ws/.tarnignore", "*.o\n");
    Write("ws/a/.tarnignore", "*.c\n");
    EXPECT_TRUE(File("ws\\a\\x.c"));
    EXPECT_FALSE(File("ws\\y.c"));  // the list is rebuilt for ws alone
    EXPECT_TRUE(File("ws\\a\\b\\z.c"));
    EXPECT_TRUE(File("ws\\a\\b\\z.o"));
}

TEST_F(IgnoreFixture, NamedFilesAndListChanges)
{
    Write("rules.txt", "*.bak\n");
    Write("ws/.tarnignore", "*.c\n");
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
    for (char& c : q)
        if (c == '\\')
            c = '/';
    std::string file = Win("ws\\.tarnignore");
    EXPECT_EQ(cap.Text(), "\n\tfile[" + q + "x.tmp]\n\tmatch[-" + q + "....tmp]REJECT\n\tignore[" + file +
                              "]\n\n\n\tfile[" + q + "x.c]\n\tmatch[+NONE]KEEP\n\tignore[NONE]\n\n");
}

}  // namespace

namespace {

// An independent reading of the rule semantics: each rule line as one
// regular expression over the path relative to its ignore file's directory.
const char* const kIgnoreOracle = R"PY(
import re, sys

def glob(s):
    out, i = '', 0
    while i < len(s):
        if s.startswith('**', i): out += '.*'; i += 2
        elif s[i] == '*': out += '[^/]*'; i += 1
        else: out += re.escape(s[i]); i += 1
    return out

def rule_rx(r):
    if '*****' in r or '...' in r:
        return None
    anchored = r.startswith('/')
    if anchored: r = r[1:]
    dirrule = r.endswith('/')
    lead = len(r) - len(r.lstrip('*'))
    star_after = '*' in r[lead:]
    tail = '.*' if dirrule else ('' if r.endswith('**') else '(/.*)?')
    if anchored:
        body = glob(r)
    elif lead and not star_after:
        body = '.*' + glob(r[lead:])
    else:
        body = '(.+/)?' + glob(r)
    return re.compile('^' + body + tail + r'\Z', re.I | re.S)

def parse(text):
    rules = []
    for line in text.split('\n'):
        line = line.strip(' ')
        if not line or line.startswith('#'): continue
        if line.startswith('\\#'): line = line[1:]
        keep = line.startswith('!')
        rx = rule_rx(line[1:] if keep else line)
        if rx: rules.append((rx, keep))
    return rules[::-1]

out = []
for scenario in sys.stdin.read().split('SCENARIO\n')[1:]:
    files = {}
    for line in scenario.splitlines():
        kind, rest = line.split('\t', 1)
        if kind == 'F':
            d, text = rest.split('\t')
            files[d] = parse(text.replace('\\n', '\n'))
        else:
            verdict = 0
            for d in sorted(files, key=len, reverse=True):
                if rest.startswith(d + '/'):
                    rel = rest[len(d) + 1:]
                    hit = next((keep for rx, keep in files[d] if rx.match(rel)), None)
                    if hit is not None:
                        verdict = 0 if hit else 1
                        break
            out.append(str(verdict))
print('\n'.join(out))
)PY";

TEST(IgnoreOracle, RandomRuleFilesAgreeWithRegexReading)
{
    static const char* const rules[] = {"foo",  "*.c",    "/foo", "a*.c", "bar/", "!foo",  "!*.c",  "!keep.c",
                                        "**/x", "foo**",  "b/*.c", "/b/foo", "*",   "!b/",   "x*y",   "*.c*",
                                        "x...", "# note", "\\#h",  "  z  ", "!/a",  "a/b/",  "**",    "*/foo"};
    static const char* const names[] = {"foo", "x.c", "a1.c", "keep.c", "bar", "b", "a", "xy", "xzy", "#h", "z", "x"};
    static const char* const dirs[] = {"ws", "ws/a", "ws/a/b", "ws/b"};
    std::mt19937 rng(2026);
    std::ostringstream in;
    std::vector<int> ours;
    std::vector<std::string> asked;
    for (int scenario = 0; scenario < 30; ++scenario) {
        testlib::TempDir root('R');
        for (const char* d : dirs)
            std::filesystem::create_directories(root.HostPath(d));
        in << "SCENARIO\n";
        for (const char* d : dirs) {
            if (rng() % 3 == 0)
                continue;
            std::string text;
            int n = 1 + rng() % 4;
            for (int i = 0; i < n; ++i)
                text += std::string(rules[rng() % (sizeof(rules) / sizeof(*rules))]) + "\n";
            testlib::WriteHostFile(root.HostPath(std::string(d) + "/.tarnignore"), text);
            std::string escaped;
            for (char c : text)
                escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
            in << "F\t" << d << "\t" << escaped << "\n";
        }
        // One Ignore object across the queries, as a tree walk uses it.
        Ignore ignore;
        for (int q = 0; q < 60; ++q) {
            std::string rel = dirs[rng() % 4];
            int depth = 1 + rng() % 3;
            for (int i = 0; i < depth; ++i)
                rel += std::string("/") + names[rng() % (sizeof(names) / sizeof(*names))];
            std::string win = root.Win(rel);
            // With a configuration name the list is kept between questions.
            const char* config = scenario % 2 ? "tarnconfig.txt" : nullptr;
            ours.push_back(ignore.IsIgnored(StrView(win.c_str()), StrView(".tarnignore"), config));
            in << "Q\t" << rel << "\n";
            asked.push_back("scenario " + std::to_string(scenario) + ": " + rel);
        }
    }
    auto r = maptest::RunPython(kIgnoreOracle, in.str());
    ASSERT_EQ(r.status, 0);
    std::istringstream lines(r.out);
    std::string verdict;
    int ignored = 0;
    size_t i = 0;
    for (int v : ours) {
        ASSERT_TRUE(std::getline(lines, verdict));
        EXPECT_EQ(v, std::stoi(verdict)) << asked[i];
        ignored += v;
        ++i;
    }
    EXPECT_GT(ignored, 200);
    EXPECT_LT(ignored, static_cast<int>(ours.size()) - 200);
}

}  // namespace
