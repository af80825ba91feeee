#include "client/mapping/maptable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "client/mapping/maptestutil.h"
#include "support/base/debug.h"
#include "testlib/testlib.h"

namespace {

using maptest::CaptureDebug;
using maptest::CaseModeScope;

std::string Trans(MapTable& t, int dir, const char* path)
{
    StrBuf out;
    if (!t.Translate(dir, StrView(path), &out))
        return "<none>";
    return out.Text();
}

TEST(MapTable, EmptyTableDumpsHeaderOnlyAndTranslatesNothing)
{
    MapTable t;
    EXPECT_EQ(Trans(t, 0, "//a/b"), "<none>");
    CaptureDebug cap;
    t.Dump("empty");
    EXPECT_EQ(cap.Text(), "map empty: 0 items, joinError 0, emptyReason 0\n");
}

TEST(MapTable, DumpListsTypesInBothOrders)
{
    MapTable t;
    t.Insert(StrView("//a/..."), StrView("//x/..."), MapInclude);
    t.Insert(StrView("//a/b/..."), StrView("//x/b/..."), MapExclude);
    t.Insert(StrView("//c"), StrView("//d"), MapAmpersand);
    CaptureDebug cap;
    t.Dump("t");
    t.Dump("t", 1);
    EXPECT_EQ(cap.Text(),
              "map t: 3 items, joinError 0, emptyReason 0\n"
              "\t& //c -> //d\n\t- //a/b/... -> //x/b/...\n\t  //a/... -> //x/...\n"
              "map t: 3 items, joinError 0, emptyReason 0\n"
              "\t  //a/... -> //x/...\n\t- //a/b/... -> //x/b/...\n\t& //c -> //d\n");
}

struct TransCase {
    std::vector<std::tuple<const char*, const char*, MapType>> entries;
    int dir;
    const char* path;
    const char* want;
};

TEST(MapTable, TranslationTable)
{
    const TransCase cases[] = {
        {{{"//a/...", "//x/...", MapInclude}, {"//a/b/...", "//x/b/...", MapExclude}}, 0, "//a/b/c", "<none>"},
        {{{"//a/...", "//x/...", MapInclude}, {"//a/b/...", "//x/b/...", MapExclude}}, 0, "//a/c", "//x/c"},
        {{{"//a/...", "//x/...", MapInclude}, {"//a/b/...", "//x/b/...", MapExclude}}, 1, "//x/c/d", "//a/c/d"},
        {{{"//a/...", "//x/...", MapInclude}, {"//a/...", "//y/...", MapAmpersand}}, 0, "//a/f", "//x/f"},
        {{{"//a/...", "//y/...", MapAmpersand}}, 0, "//a/f", "//y/f"},
        {{{"//a/...", "//x/...", MapExclude}, {"//a/...", "//y/...", MapAmpersand}}, 0, "//a/f", "//y/f"},
        {{{"//a/*.c", "//b/*.o", MapInclude}}, 0, "//a/b.c", "//b/b.o"},
        {{{"//a/*.c", "//b/*.o", MapInclude}}, 0, "//a/d/b.c", "<none>"},
        {{{"//a/....c", "//b/....o", MapInclude}}, 0, "//a/d/b.c", "//b/d/b.o"},
        {{{"//a/....c", "//b/....o", MapInclude}}, 0, "//a/b.c", "//b/b.o"},
        {{{"//a/%%1/%%2", "//b/%%2/%%1", MapInclude}}, 0, "//a/x/y", "//b/y/x"},
        {{{"//a/%%1/%%2", "//b/%%2/%%1", MapInclude}}, 1, "//b/y/x", "//a/x/y"},
        {{{"//a/*/*", "//b/*-*", MapInclude}}, 0, "//a/p/q", "//b/p-q"},
        {{{"//a/...", "//x/...", MapInclude}, {"//a/b", "//x/special", MapOverlay}}, 0, "//a/b", "//x/special"},
        {{{"//a/...", "//x/...", MapInclude}}, 0, "//a", "<none>"},
        {{{"//a/...", "//x/...", MapInclude}}, 0, "//a/", "//x/"},
        {{{"//depot/main/...", "//ws/...", MapInclude},
          {"//depot/rel/...", "//ws/rel/...", MapInclude},
          {"//depot/main/doc/...", "//ws/doc/...", MapExclude}},
         0,
         "//depot/main/doc/x",
         "<none>"},
        {{{"//depot/main/...", "//ws/...", MapInclude},
          {"//depot/rel/...", "//ws/rel/...", MapInclude},
          {"//depot/main/doc/...", "//ws/doc/...", MapExclude}},
         1,
         "//ws/rel/y",
         "//depot/rel/y"},
        {{{"//a/x%%1y", "//b/%%1", MapInclude}}, 0, "//a/xQQy", "//b/QQ"},
        {{{"//a/.", "//b/%", MapInclude}}, 0, "//a/.", "//b/%"},
    };
    for (const auto& c : cases) {
        MapTable t;
        for (const auto& [l, r, type] : c.entries)
            t.Insert(StrView(l), StrView(r), type);
        EXPECT_EQ(Trans(t, c.dir, c.path), c.want) << c.path << " dir " << c.dir;
    }
}

TEST(MapTable, CaseModes)
{
    {
        MapTable t;
        t.Insert(StrView("//A/..."), StrView("//X/..."), MapInclude);
        t.SetCaseMode(CASE_FOLDED);
        EXPECT_EQ(Trans(t, 0, "//a/b"), "//X/b");
        t.SetCaseMode(CASE_EXACT);
        EXPECT_EQ(Trans(t, 0, "//a/b"), "<none>");
        t.SetCaseMode(7);  // ignored
        EXPECT_EQ(t.caseMode, CASE_EXACT);
    }
    {
        // A table that follows the process-wide mode.
        MapTable t;
        t.Insert(StrView("//A/*.C"), StrView("//X/*"), MapInclude);
        CaseModeScope exact(CASE_EXACT);
        EXPECT_EQ(Trans(t, 0, "//a/f.c"), "<none>");
        EXPECT_EQ(Trans(t, 0, "//A/f.C"), "//X/f");
        CaseMode = CASE_FOLDED;
        EXPECT_EQ(Trans(t, 0, "//a/f.c"), "//X/f");
        // Mode 2 orders folded but matches exactly, from the first element.
        CaseMode = CASE_FOLDED_TIEBREAK;
        EXPECT_EQ(Trans(t, 0, "//a/f.C"), "<none>");
        EXPECT_EQ(Trans(t, 0, "//A/f.C"), "//X/f");
    }
    {
        // A case mode set before insertion applies to new entries.
        MapTable t;
        t.SetCaseMode(CASE_FOLDED);
        t.Insert(StrView("//A/..."), StrView("//X/..."), MapInclude);
        CaseModeScope exact(CASE_EXACT);
        EXPECT_EQ(Trans(t, 0, "//a/q"), "//X/q");
    }
}

TEST(MapTable, RenumberAndInsertReversed)
{
    MapTable src;
    src.Insert(StrView("//a/..."), StrView("//x/..."), MapInclude);
    src.Insert(StrView("//b/..."), StrView("//y/..."), MapExclude);
    MapTable t;
    t.Insert(StrView("//old"), StrView("//o"), MapInclude);
    t.InsertReversed(&src, true, true);
    CaptureDebug cap;
    t.Dump("r");
    // The copied entries keep their order; the older one ends above them.
    EXPECT_EQ(cap.Text(),
              "map r: 5 items, joinError 0, emptyReason 0\n"
              "\t  //old -> //o\n"
              "\t- //b/... -> //y/...\n\t- //y/... -> //b/...\n"
              "\t  //a/... -> //x/...\n\t  //x/... -> //a/...\n");
    std::vector<int> slots;
    for (MapEntry* e = t.Head(); e; e = e->next)
        slots.push_back(e->slot);
    EXPECT_EQ(slots, (std::vector<int>{4, 3, 2, 1, 0}));
    EXPECT_EQ(Trans(t, 0, "//x/q"), "//a/q");
    EXPECT_EQ(Trans(t, 0, "//b/q"), "<none>");
}

TEST(MapTable, ClearKeepsReasonAndResetsMaps)
{
    MapTable t;
    t.Insert(StrView("//a/..."), StrView("//x/..."), MapExclude);
    EXPECT_EQ(t.hasMaps, 0);
    t.Insert(StrView("//a/..."), StrView("//x/..."), MapInclude);
    EXPECT_EQ(t.hasMaps, 1);
    t.joinError = 1;
    t.Clear();
    EXPECT_EQ(t.Count(), 0);
    EXPECT_EQ(t.hasMaps, 0);
    EXPECT_EQ(t.joinError, 1);
    EXPECT_EQ(Trans(t, 0, "//a/b"), "<none>");
}

TEST(MapTable, TranslateTraceAtMapLevel5)
{
    MapTable t;
    t.Insert(StrView("//a/..."), StrView("//x/..."), MapInclude);
    maptest::MapDebugLevel level(5);
    CaptureDebug cap;
    Trans(t, 0, "//a/f");
    EXPECT_EQ(cap.Text(), "MapTrans: //a/f (0) -> //x/f\n");
}

TEST(MapTable, OverLongPatternsMatchNothing)
{
    MapTable t;
    std::string stars = "//a/";
    for (int i = 0; i < 11; ++i)
        stars += "*x";
    t.Insert(StrView(stars.c_str()), StrView("//b"), MapInclude);
    std::string path = "//a/";
    for (int i = 0; i < 11; ++i)
        path += "qx";
    EXPECT_EQ(Trans(t, 0, path.c_str()), "<none>");
}

// Patterns come from servers: wildcards that can trade bytes among
// themselves must not make matching or covering exponential.
TEST(MapTable, BacktrackingPatternsStayCheap)
{
    const char* const hostile = "//...a...a...a...a...a...a...a...a...b*";
    const std::string run(400, 'a');
    MapTable t;
    t.Insert(StrView(hostile), StrView((std::string("//x/") + (hostile + 2)).c_str()), MapInclude);
    EXPECT_EQ(Trans(t, 0, ("//" + run + "c").c_str()), "<none>");
    EXPECT_EQ(Trans(t, 0, ("//" + run + "bq").c_str()), "//x/" + run + "bq");
    EXPECT_EQ(Trans(t, 0, ("//" + run + "/b").c_str()), "//x/" + run + "/b");

    // Covering: the literal without a b is not covered, the one with it is.
    std::string miss = "//" + run + "c", hit = "//" + run + "bz";
    t.InsertNoDups(StrView(miss.c_str()), StrView(("//x/" + run + "c").c_str()), MapInclude);
    EXPECT_EQ(t.Count(), 2);
    t.InsertNoDups(StrView(hit.c_str()), StrView(("//x/" + run + "bz").c_str()), MapInclude);
    EXPECT_EQ(t.Count(), 2);
}

// ---- generated cases checked against python3's re module ----

std::string RandomPattern(std::mt19937& rng, int maxPieces = 5)
{
    static const char* const pieces[] = {"a", "b", "/", ".", "...", "*", "%%1", "%%2", "ab", "/a", "A"};
    std::string p = "//";
    int n = 1 + rng() % maxPieces;
    for (int i = 0; i < n; ++i)
        p += pieces[rng() % (sizeof(pieces) / sizeof(*pieces))];
    return p;
}

std::string RandomPath(std::mt19937& rng)
{
    static const char alphabet[] = "ab/.A";
    std::string p = "//";
    int n = rng() % 8;
    for (int i = 0; i < n; ++i)
        p += alphabet[rng() % 5];
    return p;
}

// A path the pattern may well match: each wildcard replaced by a short run.
std::string PathLike(const std::string& pattern, std::mt19937& rng)
{
    static const char* const fills[] = {"", "a", "B", "ab", "a/b"};
    std::string p;
    for (size_t i = 0; i < pattern.size();) {
        size_t skip = pattern.compare(i, 3, "...") == 0 ? 3 : pattern.compare(i, 2, "%%") == 0 ? 3 : pattern[i] == '*';
        if (skip) {
            p += fills[rng() % 5];
            i += skip;
        } else {
            char c = pattern[i++];
            bool letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
            p += letter && rng() % 8 == 0 ? static_cast<char>(c ^ 0x20) : c;  // now and then another case
        }
    }
    return p;
}

// Python's verdict: a wildcard pattern as a regular expression.
const char* const kRegexOracle = R"(
import re, sys
def rx(p, fold):
    out, i = '', 0
    while i < len(p):
        if p.startswith('...', i): out += '.*'; i += 3
        elif p.startswith('%%', i) and i + 2 < len(p) and p[i+2].isdigit(): out += '[^/]*'; i += 3
        elif p[i] == '*': out += '[^/]*'; i += 1
        else: out += re.escape(p[i]); i += 1
    return re.compile(out + r'\Z', re.S | (re.I if fold else 0))
for line in sys.stdin.read().splitlines():
    mode, pat, path = line.split('\t')
    print(1 if rx(pat, mode == '1').match(path) else 0)
)";

TEST(MapTable, PatternMatchAgreesWithPythonRegex)
{
    std::mt19937 rng(12345);
    std::ostringstream in;
    std::vector<int> ours;
    for (int mode = CASE_EXACT; mode <= CASE_FOLDED; ++mode) {
        for (int i = 0; i < 1500; ++i) {
            MapPattern p;
            std::string pat = RandomPattern(rng);
            std::string path = rng() % 3 ? RandomPath(rng) : pat;
            p.Set(StrView(pat.c_str()), mode);
            MapParams params;
            ours.push_back(p.MatchWhole(path.c_str(), &params));
            in << mode << '\t' << pat << '\t' << path << '\n';
        }
    }
    auto r = maptest::RunPython(kRegexOracle, in.str());
    ASSERT_EQ(r.status, 0);
    std::istringstream lines(r.out);
    std::istringstream inputs(in.str());
    std::string verdict, input;
    int matched = 0;
    for (int v : ours) {
        ASSERT_TRUE(std::getline(lines, verdict));
        std::getline(inputs, input);
        EXPECT_EQ(v, std::stoi(verdict)) << input;
        matched += v;
    }
    EXPECT_GT(matched, 200);  // the generated cases exercise both outcomes
}

// The lookup through the search tree against a plain scan of the rules:
// the highest slot that matches decides, an ampersand only when nothing else does.
MapEntry* ScanLookup(MapTable& t, int dir, const char* path)
{
    MapEntry* firstAmp = nullptr;
    for (MapEntry* e = t.Head(); e; e = e->next) {
        MapParams params;
        if (!e->side[dir].MatchWhole(path, &params))
            continue;
        if (e->type == MapAmpersand) {
            if (!firstAmp)
                firstAmp = e;
            continue;
        }
        if (e->type != MapExclude)
            return e;
        return firstAmp;
    }
    return firstAmp;
}

TEST(MapTable, TreeLookupAgreesWithScan)
{
    std::mt19937 rng(777);
    static const MapType types[] = {MapInclude, MapInclude, MapExclude, MapOverlay, MapAmpersand};
    int decided = 0;
    for (int round = 0; round < 400; ++round) {
        // Many small tables, and now and then one deep enough for every
        // shape of tree, under every case mode of the table and the process.
        CaseModeScope mode(static_cast<int>(rng() % 3));
        MapTable t;
        if (int tableMode = static_cast<int>(rng() % 3); tableMode < 2)
            t.SetCaseMode(tableMode);
        int n = round % 25 == 0 ? 1500 : 1 + static_cast<int>(rng() % 12);
        bool amp = round % 2;
        std::vector<std::string> patterns;
        for (int i = 0; i < n; ++i) {
            patterns.push_back(RandomPattern(rng, 7));
            std::string right = RandomPattern(rng, 7);
            if (rng() % 2)
                t.Insert(StrView(patterns.back().c_str()), StrView(right.c_str()), types[rng() % (amp ? 5 : 4)]);
            else
                t.Insert(StrView(right.c_str()), StrView(patterns.back().c_str()), types[rng() % (amp ? 5 : 4)]);
        }
        for (int q = 0; q < 40; ++q) {
            // Halfway the process-wide mode changes under the trees built.
            if (q == 20)
                CaseMode = (CaseMode + 1) % 3;
            std::string path = rng() % 2 ? RandomPath(rng) : PathLike(patterns[rng() % n], rng);
            int dir = q % 2;
            MapEntry* want = ScanLookup(t, dir, path.c_str());
            ASSERT_EQ(t.Match(dir, StrView(path.c_str())), want)
                << path << " round " << round << " query " << q << " case mode " << CaseMode;
            decided += want != nullptr;
        }
    }
    EXPECT_GT(decided, 2000);
}

// Tables shaped like client views, large enough that lookups go deep:
// project views, folder exclusions, wildcard renames, overlay lines and
// ampersand lines, under prefixes that share long runs (so the index must
// look past its first bytes) and in letters of both cases.
std::string ViewPrefix(std::mt19937& rng)
{
    static const char* const roots[] = {"//depot/p", "//depot/main/src/components/p", "//Depot/P", "//depot/"};
    return roots[rng() % 4] + std::to_string(rng() % 300);
}

void InsertViewLine(MapTable& t, std::mt19937& rng)
{
    const std::string p = ViewPrefix(rng);
    const std::string folder = p + "/d" + std::to_string(rng() % 4);
    switch (rng() % 6) {
    case 0:
        t.Insert(StrView((folder + "/...").c_str()), StrView(("//ws" + folder.substr(1) + "/...").c_str()), MapExclude);
        break;
    case 1:
        t.Insert(StrView((p + "/d%%1/f%%2.c").c_str()), StrView(("//ws" + p.substr(1) + "/src/%%1/%%2.cpp").c_str()),
                 MapInclude);
        break;
    case 2:
        t.Insert(StrView((folder + "/f1.c").c_str()), StrView(("//ws/special" + p.substr(1) + "/f1.c").c_str()),
                 MapOverlay);
        break;
    case 3:
        t.Insert(StrView((p + "/...").c_str()), StrView(("//alt" + p.substr(1) + "/...").c_str()), MapAmpersand);
        break;
    default:
        t.Insert(StrView((p + "/...").c_str()), StrView(("//ws" + p.substr(1) + "/...").c_str()), MapInclude);
    }
}

std::string ViewPath(std::mt19937& rng)
{
    std::string path = ViewPrefix(rng) + "/d" + std::to_string(rng() % 5) + "/f" + std::to_string(rng() % 3) + ".c";
    if (rng() % 4 == 0)
        for (char& c : path)
            if (rng() % 3 == 0 && ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'))
                c = static_cast<char>(c ^ 0x20);
    return path;
}

TEST(MapTable, IndexLookupAgreesWithScanOnViews)
{
    std::mt19937 rng(3232);
    int decided = 0;
    for (int round = 0; round < 12; ++round) {
        CaseModeScope mode(round % 3);
        MapTable t;
        const int tableMode = round / 3;  // exact, folded, the process's, or mixed
        if (tableMode < 2)
            t.SetCaseMode(tableMode == 0 ? CASE_EXACT : CASE_FOLDED);
        const int n = 1000;
        for (int i = 0; i < n; ++i) {
            // A mixed table: the later lines fold, the earlier follow the process.
            if (tableMode == 3 && i == n / 2)
                t.caseMode = CaseMode == CASE_EXACT ? CASE_FOLDED : CASE_EXACT;
            InsertViewLine(t, rng);
        }
        for (int q = 0; q < 400; ++q) {
            const std::string path = ViewPath(rng);
            MapEntry* want = ScanLookup(t, 0, path.c_str());
            ASSERT_EQ(t.Match(0, StrView(path.c_str())), want) << path << " round " << round;
            decided += want != nullptr;
        }
    }
    EXPECT_GT(decided, 1000);
}

// Prefixes nested many deep, of every length from none past the shared
// root to well beyond eight bytes, over so few letters that paths leave
// them at every byte: a lookup that stops short or searches on where no
// shorter prefix can begin the path shows against the scan.
TEST(MapTable, IndexLookupAgreesWithScanOnDeeplyNestedPrefixes)
{
    std::mt19937 rng(4646);
    static const char* const steps[] = {"a", "b", "ab", "ba", "aab"};
    auto below = [&](int most) {
        std::string p = "//r/";
        for (int k = static_cast<int>(rng() % (most + 1)); k > 0; --k)
            p += std::string(steps[rng() % 5]) + "/";
        return p;
    };
    int decided = 0, undecided = 0;
    for (int round = 0; round < 6; ++round) {
        CaseModeScope mode(round % 3);
        MapTable t;
        for (int i = 0; i < 150; ++i) {
            const std::string p = below(5);
            const std::string tail = rng() % 4 ? "..." : "*";
            t.Insert(StrView((p + tail).c_str()), StrView(("//w" + p.substr(3) + tail).c_str()),
                     rng() % 4 ? MapInclude : MapExclude);
        }
        for (int q = 0; q < 1500; ++q) {
            const std::string path = below(7) + "f";
            MapEntry* want = ScanLookup(t, 0, path.c_str());
            ASSERT_EQ(t.Match(0, StrView(path.c_str())), want) << path << " round " << round;
            (want ? decided : undecided) += 1;
        }
    }
    EXPECT_GT(decided, 1000);
    EXPECT_GT(undecided, 1000);
}

// Tables of as many entries as the index's levels hold and one more: each
// project's path finds its own line, and a path beside every project none.
TEST(MapTable, EveryEntryIsFoundAtTheEdgesOfTheIndexLevels)
{
    // Where a level's span fills, where the levels above gain a head, and
    // where they gain a level.
    constexpr int leaf = MapTable::LeafSpan, top = MapTable::TopSpan;
    for (int n : {1, leaf, leaf + 1, leaf * top, leaf * top + 1, leaf * top + leaf, leaf * top + leaf + 1,
                  leaf * top * top, leaf * top * top + 1}) {
        std::vector<int> order(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            order[static_cast<size_t>(i)] = i;
        std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<unsigned>(n)));
        MapTable t;
        for (int k : order) {
            const std::string p = "//d/p" + std::to_string(k);
            t.Insert(StrView((p + "/...").c_str()), StrView(("//w/p" + std::to_string(k) + "/...").c_str()),
                     MapInclude);
        }
        for (int k = 0; k < n; ++k) {
            const std::string p = "//d/p" + std::to_string(k);
            MapEntry* e = t.Match(0, StrView((p + "/f").c_str()));
            ASSERT_NE(e, nullptr) << p << " of " << n;
            EXPECT_STREQ(e->Left().Text(), (p + "/...").c_str()) << n;
            EXPECT_EQ(t.Match(0, StrView((p + "x/f").c_str())), nullptr) << p << " of " << n;
        }
    }
}

}  // namespace

namespace {

// The cover test as it stood before issue 34, kept as the reference: each
// (xi, yi) state settled once, every run length of a wildcard tried.
bool ReferenceFrom(const MapPattern& x, const MapPattern& y, int xi, int yi, std::vector<signed char>& known);

bool ReferenceStep(const MapPattern& x, const MapPattern& y, int xi, int yi, std::vector<signed char>& known)
{
    for (;;) {
        const PatternElement& e = x.Element(xi);
        if (e.kind == ME_END)
            return y.Element(yi).kind == ME_END;
        if (!e.IsWild()) {
            const PatternElement& f = y.Element(yi);
            if (f.kind != e.kind || f.c != e.c)
                return false;
            ++xi, ++yi;
            continue;
        }
        int limit = yi;
        while (y.Element(limit).kind != ME_END &&
               (e.kind == ME_DOTS || (y.Element(limit).kind != ME_SLASH && y.Element(limit).kind != ME_DOTS)))
            ++limit;
        for (int stop = limit; stop >= yi; --stop)
            if (ReferenceFrom(x, y, xi + 1, stop, known))
                return true;
        return false;
    }
}

bool ReferenceFrom(const MapPattern& x, const MapPattern& y, int xi, int yi, std::vector<signed char>& known)
{
    signed char& memo = known[size_t(xi) * y.ElementCount() + yi];
    if (memo < 0)
        memo = ReferenceStep(x, y, xi, yi, known);
    return memo;
}

bool ReferenceCovers(const MapPattern& x, const MapPattern& y)
{
    int i = 0;
    for (; !x.Element(i).IsWild() && x.Element(i).kind != ME_END; ++i) {
        const PatternElement& e = y.Element(i);
        if (e.kind != x.Element(i).kind || e.c != x.Element(i).c)
            return false;
    }
    if (x.Element(i).kind == ME_END)
        return y.Element(i).kind == ME_END;
    std::vector<signed char> known(size_t(x.ElementCount()) * y.ElementCount(), -1);
    return ReferenceFrom(x, y, i, i, known);
}

}  // namespace

// Issue 34: the cover test settles each pair of positions once, in one step,
// and gives what the former test gave on every pair of patterns.
TEST(MapTable, CoverTestAgreesWithTheReference)
{
    const char* const atoms[] = {"a", "b", "A", "/", "*", "...", "%%1", "%%2", "a*", ".../", "*/"};
    std::mt19937 rng(34);
    auto make = [&](int n) {
        std::string s = "//";
        for (int i = 0; i < n; ++i)
            s += atoms[rng() % std::size(atoms)];
        return s;
    };
    int covered = 0;
    for (int round = 0; round < 20000; ++round) {
        const std::string a = make(static_cast<int>(rng() % 9)), b = make(static_cast<int>(rng() % 9));
        MapPattern x, y;
        x.Set(StrView(a.c_str()));
        y.Set(StrView(b.c_str()));
        ASSERT_EQ(x.Covers(y), ReferenceCovers(x, y)) << a << " over " << b;
        ASSERT_EQ(y.Covers(x), ReferenceCovers(y, x)) << b << " over " << a;
        ASSERT_TRUE(x.Covers(x)) << a;
        covered += x.Covers(y);
    }
    EXPECT_GT(covered, 100);  // the pairs are not all refused at once
}

TEST(MapTable, CoverTestWorkIsTheProductOfTheLengths)
{
    // Wildcards that could share out a long run in countless ways: the
    // former test tried each run length from each state (|X| * |Y|^2 steps).
    std::string x = "//", y = "//";
    for (int i = 0; i < 150; ++i)
        x += "*a";
    x += "b";
    for (int i = 0; i < 600; ++i)
        y += i % 3 ? "a" : "*";
    const std::string yb = y + "b";
    MapPattern px, py, pyb;
    px.Set(StrView(x.c_str()));
    py.Set(StrView(y.c_str()));
    pyb.Set(StrView(yb.c_str()));
    const uint64_t bound = uint64_t(px.ElementCount()) * pyb.ElementCount();
    uint64_t steps = 0;
    EXPECT_FALSE(px.Covers(py, &steps));  // no "b" to end on
    EXPECT_LE(steps, bound);
    steps = 0;
    EXPECT_TRUE(px.Covers(pyb, &steps));
    EXPECT_GT(steps, 0u);
    EXPECT_LE(steps, bound);
    EXPECT_TRUE(ReferenceCovers(px, pyb));
}
