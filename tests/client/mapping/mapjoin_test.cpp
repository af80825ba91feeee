/*
 * Tests how mapping tables are combined: joining two tables through a shared side, restricting one
 * by another, dropping duplicate entries and cutting overlapping ones. Small cases compare the
 * text that Dump prints, by way of Listing, while the randomized ones compare lookups with a twin
 * table left as it was, or with the two patterns matched on their own. Joins hand back new tables,
 * which the tests hold in unique_ptr. Tunables, case mode and debug level outlive a single call,
 * so tests change them through scope objects that undo the change on exit.
 */
#include "client/mapping/mapjoin.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "client/mapping/maptestutil.h"
#include "support/base/msgs_db.h"
#include "support/base/tunables.h"

namespace {

using maptest::CaptureDebug;

// Dumps under the fixed name "t", which is why expected texts start with "map t:". Entries come
// out highest precedence first, so the one inserted last heads the list.
std::string Listing(const MapTable& t)
{
    CaptureDebug cap;
    t.Dump("t");
    return cap.Text();
}

// Sets tunables for one test and puts the defaults back.
class TunableScope {
public:
    explicit TunableScope(const char* list) { Tunables::SetList(list); }
    // The values are spelled out, not saved on entry, so a test that sets a tunable outside these
    // three would leave it changed for later tests. An inner scope would also end the settings of
    // an outer one.
    ~TunableScope() { Tunables::SetList("map.maxwild=10,map.joinmax1=10000,map.joinmax2=1000000"); }
};

// The caller owns the table returned. Later entries in the list take precedence over earlier ones,
// as with successive Insert calls.
MapTable* Table(std::initializer_list<std::tuple<const char*, const char*, MapType>> entries)
{
    auto* t = new MapTable;
    for (const auto& [l, r, type] : entries)
        t->Insert(StrView(l), StrView(r), type);
    return t;
}

TEST(MapJoin, ComposesTables)
{
    std::unique_ptr<MapTable> a(Table({{"//a/...", "//x/...", MapInclude}}));
    std::unique_ptr<MapTable> b(Table({{"//x/...", "//y/...", MapInclude}}));
    // The numbers pick the side of each table that is matched against the other: here a's right
    // side (1) against b's left side (0). The result is built from the two outer sides, so //a/...
    // -> //x/... and //x/... -> //y/... give //a/... -> //y/....
    std::unique_ptr<MapTable> j(MapTable::Join(a.get(), 1, b.get(), 0, nullptr));
    EXPECT_EQ(Listing(*j), "map t: 1 items, joinError 0, emptyReason 0\n\t  //a/... -> //y/...\n");

    std::unique_ptr<MapTable> s(Table({{"//a/*", "//x/*", MapInclude}}));
    std::unique_ptr<MapTable> j2(MapTable::Join(s.get(), 1, b.get(), 0, nullptr));
    // Where a star meets dots the narrower wildcard survives, written as a numbered one on both
    // sides. It still stops at '/', so //a/f translates below and //a/d/f does not.
    EXPECT_EQ(Listing(*j2), "map t: 1 items, joinError 0, emptyReason 0\n\t  //a/%%1 -> //y/%%1\n");
    StrBuf out;
    ASSERT_TRUE(j2->Translate(0, StrView("//a/f"), &out));
    EXPECT_STREQ(out.Text(), "//y/f");
    EXPECT_FALSE(j2->Translate(0, StrView("//a/d/f"), &out));

    std::unique_ptr<MapTable> other(Table({{"//b/...", "//z/...", MapInclude}}));
    // Both left sides are matched here, and //a/... and //b/... share no path.
    std::unique_ptr<MapTable> none(MapTable::Join(a.get(), 0, other.get(), 0, &MsgDb::TooWild2));
    EXPECT_EQ(none->Count(), 0);
    EXPECT_EQ(none->emptyReason, &MsgDb::TooWild2);  // the default reason for an empty result
}

TEST(MapJoin, TypesAndPrecedenceOfJoinedEntries)
{
    std::unique_ptr<MapTable> view(Table({{"//d/...", "//c/...", MapInclude},
                                          {"//d/x/...", "//c/x/...", MapExclude},
                                          {"//d/o/...", "//c/...", MapOverlay}}));
    std::unique_ptr<MapTable> ws(Table({{"//c/...", "C:/w/...", MapInclude}}));
    // Each view entry is carried through the single workspace line and keeps its own type and
    // rank: //d/x/... goes by //c/x/... to C:/w/x/... and remains an exclude. The overlay,
    // inserted last, stays on top.
    std::unique_ptr<MapTable> j(MapTable::Join(view.get(), 1, ws.get(), 0, nullptr));
    EXPECT_EQ(Listing(*j),
              "map t: 3 items, joinError 0, emptyReason 0\n"
              "\t+ //d/o/... -> C:/w/...\n\t- //d/x/... -> C:/w/x/...\n\t  //d/... -> C:/w/...\n");
    // MapAt prevails as the second argument here and as the first one two lines down, so the
    // outcome does not depend on which table carried it.
    EXPECT_EQ(JoinType(MapAmpersand, MapAt), MapAt);
    EXPECT_EQ(JoinType(MapDollar, MapAmpersand), MapAmpersand);
    EXPECT_EQ(JoinType(MapAt, MapOverlay), MapAt);
}

TEST(MapJoin, WildcardLimit)
{
    // Eleven wildcards, each meeting the other side's dots.
    const char* eleven = "//x/%%1/%%2/%%3/%%4/%%5/%%6/*/*/*/*/*";
    std::unique_ptr<MapTable> dots(Table({{"//x/...", "//y/...", MapInclude}}));
    {
        std::unique_ptr<MapTable> a(Table({{"//a", eleven, MapInclude}}));
        std::unique_ptr<MapTable> j(MapTable::Join(a.get(), 1, dots.get(), 0, nullptr));
        EXPECT_EQ(j->joinError, 1);
        ASSERT_NE(j->emptyReason, nullptr);
        EXPECT_EQ(j->emptyReason->code, 0x30271049u);
        // The dump shows 73, which is 0x49, the low byte of the code checked above. The expected
        // header is 44 characters long, so cutting at 48 still lets the start of an entry line
        // show up and fail the test.
        EXPECT_EQ(Listing(*j).substr(0, 48), "map t: 0 items, joinError 1, emptyReason 73\n");
    }
    {
        // Ten are allowed, and each result wildcard stays one digit.
        std::unique_ptr<MapTable> a(Table({{"//a", "//x/%%1/%%2/%%3/%%4/%%5/*/*/*/*/*", MapInclude}}));
        std::unique_ptr<MapTable> j(MapTable::Join(a.get(), 1, dots.get(), 0, nullptr));
        EXPECT_EQ(j->joinError, 0);
        ASSERT_GE(j->Count(), 1);
        // Wildcards are renumbered from left to right whatever their form was, so the five stars
        // become %%6 to %%0. The tenth is written %%0 because the number has just one digit.
        EXPECT_STREQ(j->Head()->Right().Text(), "//y/%%1/%%2/%%3/%%4/%%5/%%6/%%7/%%8/%%9/%%0");
    }
    {
        TunableScope low("map.maxwild=1");
        std::unique_ptr<MapTable> a(Table({{"//a", "//x/*/*", MapInclude}}));
        std::unique_ptr<MapTable> j(MapTable::Join(a.get(), 1, dots.get(), 0, nullptr));
        // Two stars already exceed a limit of one, which shows that the limit is read from the
        // tunable.
        EXPECT_EQ(j->joinError, 1);
    }
}

TEST(MapJoin, ResultSizeLimit)
{
    TunableScope low("map.joinmax2=2");
    std::unique_ptr<MapTable> a(Table({{"//a/...", "//x/...", MapInclude}, {"//b/...", "//x/b/...", MapInclude}}));
    std::unique_ptr<MapTable> b(Table({{"//x/...", "//y/...", MapInclude},
                                       {"//x/p/...", "//q/...", MapInclude},
                                       {"//x/b/r/...", "//r/...", MapInclude}}));
    // Five pairs overlap: //x/... meets all three left sides of b, and //x/b/... meets //x/... and
    // //x/b/r/.... That is more than the limit of 2.
    std::unique_ptr<MapTable> j(MapTable::Join(a.get(), 1, b.get(), 0, nullptr));
    // An oversized result is dropped whole, not cut down to the limit. Unlike the wildcard limit
    // it leaves joinError at 0, so only emptyReason tells it from tables that do not meet.
    EXPECT_EQ(j->Count(), 0);
    EXPECT_EQ(j->emptyReason, &MsgDb::TooWild2);
    EXPECT_EQ(j->joinError, 0);
}

TEST(MapJoin, InsertNoDups)
{
    const MapType types[] = {MapInclude, MapExclude, MapOverlay, MapAmpersand};
    for (MapType head : types) {
        for (MapType added : types) {
            MapTable t;
            t.Insert(StrView("//a/..."), StrView("//x/..."), head);
            t.InsertNoDups(StrView("//a/b/..."), StrView("//x/b/..."), added);
            // An entry already covered by an older one is dropped even if their types differ, for
            // example an include under an exclude. Once either is an overlay, only identical
            // patterns count as duplicates, so //a/b/... is kept beside //a/....
            bool exact = head == MapOverlay || added == MapOverlay;
            EXPECT_EQ(t.Count(), exact ? 2 : 1) << head << " " << added;
            // The same patterns as the first entry: dropped for every pair of types, overlays
            // included.
            t.InsertNoDups(StrView("//a/..."), StrView("//x/..."), added);
            EXPECT_EQ(t.Count(), exact ? 2 : 1) << head << " " << added;
        }
    }
    MapTable t;
    t.Insert(StrView("//a/*"), StrView("//x/*"), MapInclude);
    t.InsertNoDups(StrView("//a/b/c"), StrView("//x/b/c"), MapInclude);  // a star stops at '/'
    t.InsertNoDups(StrView("//a/b%%1"), StrView("//x/b%%1"), MapInclude);
    EXPECT_EQ(t.Count(), 2);
    // Only the newest dupCheckDepth entries are compared.
    MapTable d;
    // With a depth of 1 only //q is looked at, so the older //a/... that covers //a/b goes
    // unnoticed and the third entry is added.
    d.dupCheckDepth = 1;
    d.Insert(StrView("//a/..."), StrView("//x/..."), MapInclude);
    d.Insert(StrView("//q"), StrView("//q"), MapInclude);
    d.InsertNoDups(StrView("//a/b"), StrView("//x/b"), MapInclude);
    EXPECT_EQ(d.Count(), 3);
}

TEST(MapJoin, DisambiguateCutsLowerEntries)
{
    std::unique_ptr<MapTable> t(Table({{"//a/...", "//x/...", MapInclude}, {"//a/b/...", "//x/b/...", MapExclude}}));
    // Disambiguate changes its table in place, so a second copy is needed to compare lookups with.
    std::unique_ptr<MapTable> before(Table({{"//a/...", "//x/...", MapInclude}, {"//a/b/...", "//x/b/...", MapExclude}}));
    t->Disambiguate(8);
    EXPECT_EQ(Listing(*t),
              "map t: 2 items, joinError 0, emptyReason 0\n"
              "\t- //a/b/... -> //x/b/...\n\t  //a/... -> //x/...\n");
    // //a/b is the edge case: the exclude //a/b/... needs the slash, so this path still maps to
    // //x/b. Paths are tried in both directions, and those foreign to a side must miss in both
    // tables.
    for (const char* p : {"//a/b/c", "//a/c", "//a/b", "//x/b/q", "//x/z", "//a"}) {
        for (int dir = 0; dir < 2; ++dir) {
            StrBuf x, y;
            bool bx = before->Translate(dir, StrView(p), &x);
            bool by = t->Translate(dir, StrView(p), &y);
            EXPECT_EQ(bx, by) << p;
            EXPECT_STREQ(x.Text(), y.Text()) << p;
        }
    }
}

// Random tables keep every lookup through disambiguation.
TEST(MapJoin, DisambiguatePreservesLookups)
{
    // The fixed seed repeats the same tables on every run. Adding or removing a draw changes
    // everything generated after it.
    std::mt19937 rng(4242);
    static const char* const dirs[] = {"a", "b", "c"};
    auto pattern = [&](const char* root) {
        std::string p = std::string("//") + root;
        int n = rng() % 3;
        for (int i = 0; i < n; ++i)
            p += std::string("/") + dirs[rng() % 3];
        static const char* const tails[] = {"/...", "/*", "", "/*.c", "/...c"};
        return p + tails[rng() % 5];
    };
    int compared = 0;
    for (int round = 0; round < 150; ++round) {
        MapTable t, before;
        int n = 1 + rng() % 6;
        for (int i = 0; i < n; ++i) {
            std::string l = pattern("d");
            // The right side mirrors the left so that both directions stay single-valued.
            std::string r = "//w" + l.substr(3);
            MapType type = rng() % 3 ? MapInclude : MapExclude;
            t.Insert(StrView(l.c_str()), StrView(r.c_str()), type);
            before.Insert(StrView(l.c_str()), StrView(r.c_str()), type);
        }
        t.Disambiguate(8);
        for (int q = 0; q < 20; ++q) {
            std::string p = "//d";
            int depth = 1 + rng() % 4;
            for (int i = 0; i < depth; ++i)
                p += std::string("/") + dirs[rng() % 3] + (rng() % 2 ? ".c" : "");
            StrBuf x, y;
            bool bx = before.Translate(0, StrView(p.c_str()), &x);
            bool by = t.Translate(0, StrView(p.c_str()), &y);
            ASSERT_EQ(bx, by) << p << "\n" << Listing(before) << Listing(t);
            EXPECT_STREQ(x.Text(), y.Text()) << p;
            compared += bx;
        }
        // The input holds only includes and excludes, and no entry may come out with a type
        // ordered after MapOverlay.
        for (MapEntry* e = t.Head(); e; e = e->next)
            ASSERT_LE(e->type, MapOverlay);
    }
    // Counts only paths that were mapped, out of 3000 tried, so the test cannot pass on misses
    // alone.
    EXPECT_GT(compared, 200);
}

// A restriction of pattern A by pattern B maps exactly the paths both match.
TEST(MapJoin, RestrictionIsTheIntersection)
{
    // The tables follow the process's case mode, so it is pinned to the CASE_EXACT that pa and pb
    // are given explicitly.
    maptest::CaseModeScope exact(CASE_EXACT);
    std::mt19937 rng(99);
    static const char* const pieces[] = {"a", "b", "/", "...", "*", "%%1", "/a", "ab"};
    auto pattern = [&] {
        std::string p = "//";
        int n = 1 + rng() % 4;
        bool positional = false;  // a repeated %%1 would share one value
        for (int i = 0; i < n; ++i) {
            std::string piece = pieces[rng() % 8];
            // exchange runs only when the piece is %%1: the first one sees false and is kept, a
            // later one sees true and turns into a star.
            if (piece == "%%1" && std::exchange(positional, true))
                piece = "*";
            p += piece;
        }
        return p;
    };
    int hits = 0;
    for (int round = 0; round < 400; ++round) {
        std::string a = pattern(), b = pattern();
        MapTable ta, tb;
        ta.Insert(StrView(a.c_str()), StrView(a.c_str()), MapInclude);
        tb.Insert(StrView(b.c_str()), StrView(b.c_str()), MapInclude);
        std::unique_ptr<MapTable> r(MapTable::Restrict(&ta, 0, &tb, 0, nullptr));
        MapPattern pa, pb;
        pa.Set(StrView(a.c_str()), CASE_EXACT);
        pb.Set(StrView(b.c_str()), CASE_EXACT);
        for (int q = 0; q < 40; ++q) {
            std::string p = "//";
            int n = rng() % 7;
            for (int i = 0; i < n; ++i)
                p += "ab/"[rng() % 3];
            MapParams params;
            bool both = pa.MatchWhole(p.c_str(), &params) && pb.MatchWhole(p.c_str(), &params);
            bool joined = false;
            // One pair of patterns can need several entries, so a path counts if one of them
            // matches. For instance //a... and //...a share both //a and the paths of //a...a,
            // which no single pattern expresses.
            for (MapEntry* e = r->Head(); e && !joined; e = e->next)
                joined = e->side[0].MatchWhole(p.c_str(), &params);
            ASSERT_EQ(both, joined) << a << " x " << b << " at " << p << "\n" << Listing(*r);
            hits += both;
        }
        // Overlaps has to give the same answer as a restriction that yields at least one entry.
        EXPECT_EQ(MapTable::Overlaps(&tb, 0, StrView(a.c_str())), r->Count() > 0) << a << " x " << b;
    }
    EXPECT_GT(hits, 100);
}

TEST(MapJoin, OverlapsIgnoresExcludes)
{
    std::unique_ptr<MapTable> t(Table({{"//a/...", "", MapExclude}, {"//b/x/...", "", MapInclude}}));
    // The exclude covers this whole query and still does not count. The next query is wider than
    // the include //b/x/..., which is enough for an overlap.
    EXPECT_FALSE(MapTable::Overlaps(t.get(), 0, StrView("//a/q/...")));
    EXPECT_TRUE(MapTable::Overlaps(t.get(), 0, StrView("//b/...")));
    EXPECT_FALSE(MapTable::Overlaps(t.get(), 0, StrView("//c/...")));
}

// Joins of patterns whose wildcards can share out a long run in countless
// ways: dead ends are pruned, and a join that would list more alignments
// than a join may hold entries is refused instead of running for ever.
TEST(MapJoin, BacktrackingPatternsStayCheap)
{
    const std::string hostile = "//...a...a...a...a...a...a...a...a...b*";
    const std::string run(300, 'a');
    // The dead path has no b, so each way of sharing out the run fails at the end. In the live one
    // the b matches and the star takes the z, so a great many ways succeed.
    const std::string dead = "//" + run + "c", live = "//" + run + "bz";
    auto right = [](const std::string& left) { return "//x/" + left.substr(2); };

    std::unique_ptr<MapTable> t(Table({}));
    for (const std::string* left : {&dead, &live, &hostile})
        t->Insert(StrView(left->c_str()), StrView(right(*left).c_str()), MapInclude);
    t->Disambiguate(8);
    // The cut from the live entry is all of it, which the hostile include
    // itself already covers: no exclude is kept for it.
    EXPECT_EQ(Listing(*t), "map t: 3 items, joinError 0, emptyReason 0\n"
                           "\t  " + hostile + " -> " + right(hostile) + "\n"
                           "\t  " + live + " -> " + right(live) + "\n"
                           "\t  " + dead + " -> " + right(dead) + "\n");

    std::unique_ptr<MapTable> first(Table({{hostile.c_str(), right(hostile).c_str(), MapInclude}}));
    std::unique_ptr<MapTable> none(Table({{dead.c_str(), "//y", MapInclude}}));
    std::unique_ptr<MapTable> joined(MapTable::Join(first.get(), 0, none.get(), 0, nullptr));
    EXPECT_EQ(joined->Count(), 0);
    // Empty without an error: the search finished and found nothing, in contrast to the refusal
    // below.
    EXPECT_EQ(joined->joinError, 0);

    // Set only now so that the joins above run under the defaults. The low limit makes the refusal
    // come quickly.
    TunableScope fewer("map.joinmax2=1000");
    std::unique_ptr<MapTable> many(Table({{live.c_str(), "//y", MapInclude}}));
    joined.reset(MapTable::Join(first.get(), 0, many.get(), 0, nullptr));
    // Here a single pair has too many alignments, and joinError is set, whereas too many joined
    // entries in ResultSizeLimit leave it at 0.
    EXPECT_EQ(joined->joinError, 1);
    EXPECT_EQ(joined->emptyReason, &MsgDb::TooWild2);
    // One alignment is enough to prove an overlap, so this is answered under the same limit that
    // made the join give up.
    EXPECT_TRUE(MapTable::Overlaps(many.get(), 0, StrView(hostile.c_str())));
    EXPECT_FALSE(MapTable::Overlaps(none.get(), 0, StrView(hostile.c_str())));
}

// Issue 34: an overlap whose joined entries the duplicate check compares
// with the cover test; trying every run length of every wildcard made the
// first pair below take 49 s.
TEST(MapJoin, OverlapOfPatternsWithManyRunsHasCheapCoverTests)
{
    std::unique_ptr<MapTable> t(Table({{"//.../a*...*ab/...*aa*/...*.../...a*", "//x", MapInclude}}));
    EXPECT_TRUE(MapTable::Overlaps(t.get(), 0, StrView("//*...a.../b*a*.../aab")));
    // Only the final c is new. The other pattern ends in the literal aab, so no path can satisfy
    // both.
    std::unique_ptr<MapTable> none(Table({{"//.../a*...*ab/...*aa*/...*.../...a*c", "//x", MapInclude}}));
    EXPECT_FALSE(MapTable::Overlaps(none.get(), 0, StrView("//*...a.../b*a*.../aab")));
}

TEST(MapJoin, TraceAtMapLevel4)
{
    MapPattern a, b;
    a.Set(StrView("//a/*"));
    b.Set(StrView("//a/b"));
    // The joiner calls Insert for each alignment it finds; this one just counts them.
    struct Count : Joiner {
        int n = 0;
        void Insert() override { ++n; }
    } j;
    maptest::MapDebugLevel level(4);
    CaptureDebug cap;
    j.Join(a, b);
    EXPECT_EQ(j.n, 1);
    EXPECT_EQ(cap.Text().substr(0, 22), "--- '//a/*','//a/b' --");
    // The dash in each pattern shows how far it has been read: past the common //a/, with the star
    // facing the b.
    EXPECT_NE(cap.Text().find("(//a/-*) (//a/-b) 0-> LHS-WILD\n"), std::string::npos) << cap.Text();
}

}  // namespace
