#include "client/mapping/mapjoin.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "support/base/debug.h"
#include "support/base/msgs_db.h"
#include "support/base/tunables.h"

namespace {

enum Step { MATCH, LHS_WILD, LHS_NEXT, RHS_WILD, RHS_NEXT, BOTH_STAR, LHS_STAR, RHS_STAR, MISS, OK };

const char* const stepNames[] = {"MATCH",     "LHS-WILD", "LHS-NEXT", "RHS-WILD", "RHS-NEXT",
                                 "BOTH-STAR", "LHS-STAR", "RHS-STAR", "MISS",     "OK"};

// [mode 0, mode 1][kind of A][kind of B]; mode 2 is mode 1 with LHS-STAR read as RHS-STAR.
const unsigned char steps[2][6][6] = {
    {
        {OK, MISS, MISS, RHS_WILD, RHS_WILD, RHS_WILD},
        {MISS, MATCH, MISS, RHS_WILD, RHS_WILD, RHS_WILD},
        {MISS, MISS, MATCH, RHS_WILD, RHS_WILD, RHS_WILD},
        {LHS_WILD, LHS_WILD, LHS_WILD, BOTH_STAR, BOTH_STAR, BOTH_STAR},
        {LHS_WILD, LHS_WILD, LHS_WILD, BOTH_STAR, BOTH_STAR, BOTH_STAR},
        {LHS_WILD, LHS_WILD, LHS_WILD, BOTH_STAR, BOTH_STAR, BOTH_STAR},
    },
    {
        {OK, MISS, MISS, MISS, MISS, MISS},
        {MISS, MATCH, MISS, RHS_NEXT, RHS_NEXT, RHS_NEXT},
        {MISS, MISS, MATCH, MISS, MISS, RHS_NEXT},
        {MISS, LHS_NEXT, MISS, LHS_STAR, LHS_STAR, LHS_STAR},
        {MISS, LHS_NEXT, MISS, LHS_STAR, LHS_STAR, LHS_STAR},
        {MISS, LHS_NEXT, LHS_NEXT, LHS_STAR, LHS_STAR, LHS_STAR},
    },
};

int StepFor(int mode, int ka, int kb)
{
    int s = steps[mode ? 1 : 0][ka][kb];
    return mode == 2 && s == LHS_STAR ? RHS_STAR : s;
}

constexpr int MaxPoints = 32;

const MapType joinTypes[6][6] = {
    {MapInclude, MapExclude, MapOverlay, MapDollar, MapAt, MapAmpersand},
    {MapExclude, MapExclude, MapExclude, MapExclude, MapExclude, MapExclude},
    {MapOverlay, MapExclude, MapOverlay, MapDollar, MapAt, MapAmpersand},
    {MapDollar, MapExclude, MapDollar, MapDollar, MapDollar, MapAmpersand},
    {MapAt, MapExclude, MapAt, MapDollar, MapAt, MapAmpersand},
    {MapAmpersand, MapExclude, MapAmpersand, MapAmpersand, MapAt, MapAmpersand},
};

void TracePattern(StrBuf& out, const MapPattern& p, int at, char marker)
{
    for (int i = 0; i < p.End(); ++i) {
        if (i == at)
            out.AppendChar(marker);
        const PatternElement& e = p.Element(i);
        switch (e.kind) {
        case ME_DOTS: out.Append("..."); break;
        case ME_STAR: out.AppendChar('*'); break;
        case ME_POSITIONAL:
            out.Append("%%");
            out.AppendChar(static_cast<char>('0' + e.param));
            break;
        default: out.AppendChar(e.c);
        }
    }
    if (at >= p.End())
        out.AppendChar(marker);
    out.Terminate();
}

}  // namespace

MapType JoinType(MapType r, MapType c) { return joinTypes[r][c]; }

namespace {

using State = Joiner::State;

// One step of the walk as control flow: the step taken at a state, where the
// walk goes on, and the points it saves (in order). A saved point of mode 1
// belongs to A's capture, one of mode 2 to B's.
struct Move {
    int step;
    State next;
    State saved[2];
    int nsaved;
};

Move Plan(const MapPattern& a, const MapPattern& b, State s)
{
    const PatternElement& ea = a.Element(s.ia);
    const PatternElement& eb = b.Element(s.ib);
    Move m{StepFor(s.mode, ea.kind, eb.kind), {s.ia + 1, s.ib + 1, 0}, {}, 0};
    if (m.step == MATCH && !ea.Matches(static_cast<unsigned char>(eb.c)))
        m.step = MISS;
    switch (m.step) {
    case LHS_WILD:
        m.saved[m.nsaved++] = {s.ia, s.ib, 1};
        m.next = {s.ia + 1, s.ib, 0};
        break;
    case RHS_WILD:
        m.saved[m.nsaved++] = {s.ia, s.ib, 2};
        m.next = {s.ia, s.ib + 1, 0};
        break;
    case LHS_NEXT:
        if (StepFor(1, ea.kind, b.Element(s.ib + 1).kind) == LHS_STAR)
            m.next = {s.ia, s.ib + 1, 1};
        else
            m.saved[m.nsaved++] = {s.ia, s.ib + 1, 1};
        break;
    case RHS_NEXT:
        if (StepFor(2, a.Element(s.ia + 1).kind, eb.kind) == RHS_STAR)
            m.next = {s.ia + 1, s.ib, 2};
        else
            m.saved[m.nsaved++] = {s.ia + 1, s.ib, 2};
        break;
    case BOTH_STAR:
    case LHS_STAR:
        m.saved[m.nsaved++] = {s.ia, s.ib + 1, 1};
        m.saved[m.nsaved++] = {s.ia + 1, s.ib, 2};
        break;
    case RHS_STAR:
        m.saved[m.nsaved++] = {s.ia + 1, s.ib, 2};
        m.saved[m.nsaved++] = {s.ia, s.ib + 1, 1};
        break;
    default: break;
    }
    return m;
}

// Steps a join takes before it surveys its states.
constexpr int SurveyAfter = 4096;

}  // namespace

// The walk from a state depends on nothing but the state, so what it can
// come to is settled once per state: a depth-first pass over the states the
// walk can reach (each step moves a pattern on, or leaves mode 0 in place).
const Joiner::Outlook& Joiner::Survey(const MapPattern& a, const MapPattern& b, State s)
{
    auto key = [&](State t) { return (uint64_t(t.ia) * b.ElementCount() + t.ib) * 3 + t.mode; };
    if (auto known = outlooks.find(key(s)); known != outlooks.end())
        return known->second;
    pending.assign(1, s);
    while (!pending.empty()) {
        State t = pending.back();
        if (outlooks.count(key(t))) {
            pending.pop_back();
            continue;
        }
        Move m = Plan(a, b, t);
        Outlook o{m.step == OK, 0};
        if (m.step != OK && m.step != MISS) {
            bool ready = true;
            auto child = [&](State c, int offset) {
                auto it = outlooks.find(key(c));
                if (it == outlooks.end()) {
                    pending.push_back(c);
                    ready = false;
                } else if (ready) {
                    o.live |= it->second.live;
                    o.depth = std::max(o.depth, std::min(offset + it->second.depth, MaxPoints + 1));
                }
            };
            o.depth = m.nsaved;
            child(m.next, m.nsaved);
            for (int i = 0; i < m.nsaved; ++i)
                child(m.saved[i], i);
            if (!ready)
                continue;
        }
        outlooks.emplace(key(t), o);
        pending.pop_back();
    }
    return outlooks.at(key(s));
}

void Joiner::Join(const MapPattern& a, const MapPattern& b)
{
    int trace = DebugLevel(DT_MAP);
    if (trace > 3)
        DebugOutput::Printf("--- '%s','%s' ----\n", a.Chars(), b.Chars());
    if (a.Unusable() || b.Unusable())
        return;
    int m = std::min(a.fixedLen, b.fixedLen);
    for (int i = m - 1; i >= 0; --i)
        if (!a.Element(i).Matches(static_cast<unsigned char>(b.Element(i).c)))
            return;

    if (points.empty())
        points.resize(MaxPoints);
    int npoints = 0;
    auto save = [&](State at, MapParams::Range* cap, int n) {
        if (npoints == MaxPoints) {
            // Too many open alternatives to walk them all: refuse the join.
            badJoin = 1;
            return false;
        }
        points[npoints++] = {at.ia, at.ib, cap, at.mode, n, params, params2};
        return true;
    };

    // Once a join runs long, states that lead to no alignment are skipped
    // (without it the walk can be exponential). Skipping one refuses the
    // join exactly when the walk through it would have overflowed the store.
    outlooks.clear();
    int steps = 0;
    int64_t found = 0;
    bool surveying = false;
    bool refused = false;
    auto live = [&](State s) {
        if (!surveying)
            return true;
        const Outlook& o = Survey(a, b, s);
        if (!o.live && npoints + o.depth > MaxPoints) {
            refused = true;
            badJoin = 1;
        }
        return o.live;
    };

    // When what Insert reads has no wildcards, every alignment inserts the
    // same, and with one side literal no later step can fail the join (no
    // numbered wildcards, one point per wildcard): the first one is enough.
    int reads = Reads();
    const bool aWild = a.HasWildcard(), bWild = b.HasWildcard();
    bool once =
        firstOnly || ((!(reads & FromA) || !aWild) && (!(reads & FromB) || !bWild) && (!aWild || !bWild));

    Clear();
    Terminate();
    int maxWild = Tunables::Get(TUN_MAP_MAXWILD);
    int64_t maxFound = Tunables::Get(TUN_MAP_JOINMAX2);
    State at{m, m, 0};
    int n = 0;
    for (;;) {
        surveying |= ++steps > SurveyAfter;
        const PatternElement& ea = a.Element(at.ia);
        const PatternElement& eb = b.Element(at.ib);
        Move mv = Plan(a, b, at);
        if (trace > 3) {
            StrBuf ta, tb;
            TracePattern(ta, a, at.ia, at.mode == 1 ? '=' : '-');
            TracePattern(tb, b, at.ib, at.mode == 2 ? '=' : '-');
            DebugOutput::Printf("(%s) (%s) %d-> %s\n", ta.Text(), tb.Text(), npoints, stepNames[mv.step]);
            if (trace > 4) {
                for (int i = 0; i < npoints; ++i) {
                    const MapParams::Range* r = points[i].capture;
                    DebugOutput::Printf("\t\t\t\t%p %*s\"%.*s\"\n", static_cast<const void*>(r), r->start, "",
                                        r->end - r->start, Text() + r->start);
                }
                StrBuf stars;
                stars.Fill("*", Length());
                DebugOutput::Printf("\t\t\t\t%p  %s\n", static_cast<const void*>(this), stars.Text());
            }
        }
        MapParams::Range* capA = &params.vector[static_cast<int>(ea.param)];
        MapParams::Range* capB = &params2.vector[static_cast<int>(eb.param)];
        switch (mv.step) {
        case LHS_WILD: capA->start = capA->end = Length(); break;
        case RHS_WILD: capB->start = capB->end = Length(); break;
        case LHS_NEXT:
            AppendChar(eb.c);
            Terminate();
            capA->end = Length();
            break;
        case RHS_NEXT:
            AppendChar(ea.c);
            Terminate();
            capB->end = Length();
            break;
        case BOTH_STAR:
        case LHS_STAR:
        case RHS_STAR:
            if (mv.step == BOTH_STAR)
                capA->start = Length();
            if (mv.step == RHS_STAR)
                capA->start = Length();
            else
                capB->start = Length();
            if (ea.kind == ME_DOTS && eb.kind == ME_DOTS) {
                Append("...");
            } else {
                // Wildcards are numbered 1-9 and then 0, so that each stays one digit.
                ++n;
                Append("%%");
                AppendChar(static_cast<char>('0' + n % 10));
            }
            Terminate();
            capA->end = capB->end = Length();
            break;
        case OK:
            // More alignments than a joined table may hold entries are
            // refused like too many wildcards (each costs a step or so per
            // element, so that bounds the join). A caller that asks only
            // whether there is one keeps no entry and needs no bound.
            if (!firstOnly && (n > maxWild || ++found > maxFound)) {
                badJoin = 1;
                return;
            }
            Insert();
            if (once)
                return;
            break;
        default: break;
        }

        bool goOn = mv.step != OK && mv.step != MISS;
        if (goOn) {
            for (int i = 0; i < mv.nsaved; ++i)
                if (!save(mv.saved[i], mv.saved[i].mode == 1 ? capA : capB, n))
                    return;
            at = mv.next;
            goOn = live(at);
        }
        // Resume the most recent saved point that can still lead somewhere.
        while (!goOn) {
            if (refused || !npoints)
                return;
            Point& p = points[--npoints];
            params = p.a;
            params2 = p.b;
            SetLength(p.capture->end);
            Terminate();
            n = p.n;
            at = {p.ia, p.ib, p.mode};
            goOn = live(at);
        }
    }
}

void MapJoiner::Insert()
{
    newLeft.Clear();
    newRight.Clear();
    map->side[0].Expand(Text(), params, &newLeft);
    map->side[1].Expand(Text(), params, &newRight);
    table->InsertNoDups(newLeft, newRight, JoinType(map->type, map2->type));
}

void MapJoiner2::Insert()
{
    newLeft.Clear();
    newRight.Clear();
    map->side[1 - dir1].Expand(Text(), params, &newLeft);
    map2->side[1 - dir2].Expand(Text(), params2, &newRight);
    table->InsertNoDups(newLeft, newRight, JoinType(map->type, map2->type));
}

void MapDisambiguate::Insert()
{
    newLeft.Clear();
    newRight.Clear();
    map->side[0].Expand(Text(), params2, &newLeft);
    map->side[1].Expand(Text(), params2, &newRight);
    table->InsertNoDups(newLeft, newRight, MapExclude);
}

// ---- table operations ----

template <class J>
MapTable* MapTable::JoinWith(J& joiner, MapTable* first, int dir1, MapTable* second, int dir2, const ErrorId* reason)
{
    MapTable* r = joiner.table;
    bool trace = DebugLevel(DT_MAP) > 2;
    if (trace) {
        first->Dump(dir1 ? "rhs" : "lhs");
        second->Dump(dir2 ? "rhs" : "lhs");
    }
    r->SetCaseMode(first->caseMode);
    int64_t limit = std::min<int64_t>(Tunables::Get(TUN_MAP_JOINMAX2),
                                      int64_t(first->count) + second->count + Tunables::Get(TUN_MAP_JOINMAX1));
    for (MapEntry* f = first->head; f && r->count < limit; f = f->next) {
        for (MapEntry* s = second->head; s; s = s->next) {
            joiner.map = f;
            joiner.map2 = s;
            joiner.Join(f->side[dir1], s->side[dir2]);
            if (joiner.badJoin) {
                r->joinError = 1;
                r->emptyReason = &MsgDb::TooWild2;
                return r;
            }
        }
    }
    r->Renumber();
    if (r->count >= limit) {
        r->emptyReason = &MsgDb::TooWild2;
        r->Clear();
    } else if (!first->hasMaps && first->emptyReason) {
        r->emptyReason = first->emptyReason;
    } else if (!second->hasMaps && second->emptyReason) {
        r->emptyReason = second->emptyReason;
    } else if (!r->hasMaps && reason) {
        r->emptyReason = reason;
    }
    if (trace)
        r->Dump("map joined");
    return r;
}

MapTable* MapTable::Join(MapTable* first, int dir1, MapTable* second, int dir2, const ErrorId* reason)
{
    MapJoiner2 j(new MapTable, dir1, dir2);
    return JoinWith(j, first, dir1, second, dir2, reason);
}

MapTable* MapTable::Restrict(MapTable* first, int dir1, MapTable* second, int dir2, const ErrorId* reason)
{
    MapJoiner j(new MapTable);
    return JoinWith(j, first, dir1, second, dir2, reason);
}

bool MapTable::Overlaps(MapTable* table, int direction, const StrPtr& pattern)
{
    MapTable one;
    one.Insert(pattern, StrPtr::Empty, MapInclude);
    // Whether the restriction maps anything, not what: one alignment of
    // each pair of entries settles it.
    MapJoiner j(new MapTable);
    j.firstOnly = true;
    std::unique_ptr<MapTable> r(JoinWith(j, &one, 0, table, direction, nullptr));
    return r->hasMaps != 0;
}

void MapTable::InsertNoDups(const StrPtr& left, const StrPtr& right, MapType type)
{
    MapPattern l, r;
    int mode = (caseMode == CASE_EXACT || caseMode == CASE_FOLDED) ? caseMode : MAP_CASE_PROCESS;
    l.Set(left, mode);
    r.Set(right, mode);
    int depth = 0;
    for (MapEntry* e = head; e && depth < dupCheckDepth; e = e->next, ++depth) {
        bool exact = type == MapOverlay || type == MapDollar || e->type == MapOverlay || e->type == MapDollar;
        if (exact ? (e->Left() == left && e->Right() == right)
                  : (e->side[0].Covers(l) && e->side[1].Covers(r)))
            return;
    }
    Insert(left, right, type);
}

void MapTable::Disambiguate(int depth)
{
    MapTable t;
    t.dupCheckDepth = depth;
    t.caseMode = caseMode;
    MapDisambiguate j(&t);
    for (MapEntry* e = head; e; e = e->next) {
        if (e->type == MapExclude)
            continue;
        j.map = e;
        for (MapEntry* h = head; h != e; h = h->next) {
            if (h->type == MapOverlay || h->type == MapDollar)
                continue;
            j.map2 = h;
            // An ampersand above only yields to e; it takes nothing away from it.
            if (h->type == MapAmpersand)
                continue;
            j.Join(h->side[0], e->side[0]);
            j.Join(h->side[1], e->side[1]);
        }
        t.Insert(e->Left(), e->Right(), e->type);
    }
    t.Renumber();
    Clear();
    InsertReversed(&t, true, false);
}
