#include "client/mapping/maptable.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "support/base/debug.h"

namespace {

unsigned char FoldChar(unsigned char c) { return StrPtr::Fold(c); }

// How a trace shows an element: its byte, or a sign for the end and wildcards.
char TraceChar(const PatternElement& e) { return e.kind == ME_LITERAL ? e.c : "$?/%*."[e.kind]; }

// The pending wildcards of one match: never more than a pattern may hold.
constexpr int MaxPending = 20;

}  // namespace

// ---- PatternElement ----

bool PatternElement::Matches(unsigned char p) const
{
    unsigned char e = static_cast<unsigned char>(c);
    if (e == p)
        return true;
    if ((e ^ p) != 0x20)
        return false;
    int mode = caseMode;
    if (mode == -1)
        return StrPtr::EqualCharCaseMode(e, p);
    return mode == 1 && FoldChar(e) == FoldChar(p);
}

int PatternElement::Order(unsigned char p) const
{
    unsigned char e = static_cast<unsigned char>(c);
    switch (caseMode) {
    case 0: return p - e;
    case 1: return FoldChar(p) - FoldChar(e);
    default: return StrPtr::CompareCharCaseMode(p, e);
    }
}

// ---- MapPattern ----

void MapPattern::Set(const StrPtr& t, int mode)
{
    text.Set(t);
    caseMode = mode;
    elements.clear();
    unusable = false;
    int stars = 0;
    int dots = 0;
    const char* p = text.Text();
    for (;;) {
        PatternElement el;
        el.caseMode = mode;
        if (!*p) {
            elements.push_back(el);
            break;
        }
        if (*p == '/') {
            el.kind = ME_SLASH;
            el.c = '/';
            ++p;
        } else if (p[0] == '.' && p[1] == '.' && p[2] == '.') {
            el.kind = ME_DOTS;
            el.param = static_cast<signed char>(20 + std::min(dots, 9));
            unusable |= dots++ >= 10;
            p += 3;
        } else if (p[0] == '%' && p[1] == '%' && p[2] >= '0' && p[2] <= '9') {
            el.kind = ME_POSITIONAL;
            el.param = static_cast<signed char>(p[2] - '0');
            p += 3;
        } else if (*p == '*') {
            el.kind = ME_STAR;
            el.param = static_cast<signed char>(10 + std::min(stars, 9));
            unusable |= stars++ >= 10;
            ++p;
        } else {
            el.kind = ME_LITERAL;
            el.c = *p++;
        }
        elements.push_back(el);
    }
    end = static_cast<int>(elements.size()) - 1;
    fixedLen = 0;
    while (elements[fixedLen].kind == ME_LITERAL || elements[fixedLen].kind == ME_SLASH)
        ++fixedLen;
    hasWildcard = fixedLen < end;
    wildcardCount = 0;
    tailStart = end;
    for (int i = 0; i < end; ++i) {
        if (elements[i].IsWild()) {
            ++wildcardCount;
            tailStart = i + 1;
        }
    }
    if (!hasWildcard)
        tailStart = fixedLen;
    unusable |= wildcardCount > MaxPending;
}

void MapPattern::SetCaseMode(int mode)
{
    caseMode = mode;
    for (auto& el : elements)
        el.caseMode = mode;
}

int MapPattern::ComparePrefix(const char* path, int* pos) const
{
    int i = *pos;
    for (; i < fixedLen; ++i) {
        unsigned char p = static_cast<unsigned char>(path[i]);
        if (!p) {
            *pos = i;
            return -1;
        }
        int d = elements[i].Order(p);
        if (d) {
            *pos = i;
            return d;
        }
    }
    *pos = i;
    return 0;
}

bool MapPattern::MatchWhole(const char* path, MapParams* params) const
{
    int pos = 0;
    return ComparePrefix(path, &pos) == 0 && Match(path, params);
}

namespace {

// Continuations already known to fail, by (pending wildcard, where it ended):
// without it, wildcards that can trade bytes among themselves retry the same
// tails again and again, exponentially often. Small cases stay on the stack.
class FailedStates {
public:
    explicit FailedStates(int positions) : width(positions) {}
    FailedStates(const FailedStates&) = delete;
    FailedStates& operator=(const FailedStates&) = delete;

    bool Has(int wildcard, int at) const
    {
        size_t i = size_t(wildcard) * width + at;
        return i < bits && (words[i / 64] >> (i % 64) & 1);
    }
    void Add(int wildcard, int at)
    {
        size_t i = size_t(wildcard) * width + at;
        if (i >= bits)
            Grow(i + 1);
        words[i / 64] |= uint64_t(1) << (i % 64);
    }

private:
    enum { InlineWords = 32 };

    void Grow(size_t need)
    {
        size_t count = std::max((need + 63) / 64, 2 * (bits / 64));
        if (count <= InlineWords) {
            std::fill(local + bits / 64, local + count, 0);
        } else {
            std::vector<uint64_t> more(count, 0);
            std::copy(words, words + bits / 64, more.begin());
            heap.swap(more);
            words = heap.data();
        }
        bits = count * 64;
    }

    size_t width;
    size_t bits = 0;
    uint64_t local[InlineWords];
    uint64_t* words = local;
    std::vector<uint64_t> heap;
};

}  // namespace

bool MapPattern::Match(const char* path, MapParams* params) const
{
    if (unusable)
        return false;
    int len = static_cast<int>(std::strlen(path));
    if (len < fixedLen)
        return false;
    bool trace = DebugLevel(DT_MAP) > 5;

    if (hasWildcard) {
        int pi = len;
        for (int i = end - 1; i >= tailStart; --i) {
            if (--pi < fixedLen || !elements[i].Matches(static_cast<unsigned char>(path[pi])))
                return false;
        }
    }

    // Each pending wildcard keeps its own range: two may share a parameter.
    struct Point {
        int element, start, end;
    } points[MaxPending];
    int npoints = 0;
    // Whether the tail after a wildcard ending at a byte succeeds does not
    // depend on how the bytes before it were shared out, so a failed tail
    // is never walked twice. The first wildcard's tails are tried only once
    // anyway.
    FailedStates failed(len + 1);

    int ei = CaseMode == 2 ? 0 : fixedLen;
    int pi = CaseMode == 2 ? 0 : fixedLen;
    for (;;) {
        const PatternElement& el = elements[ei];
        if (trace)
            DebugOutput::Printf("matching %c vs %s\n", TraceChar(el), path + pi);
        bool ok;
        if (el.kind == ME_END) {
            if (!path[pi]) {
                for (int i = 0; i < npoints; ++i) {
                    MapParams::Range& r = params->vector[static_cast<int>(elements[points[i].element].param)];
                    r.start = points[i].start;
                    r.end = points[i].end;
                }
                return true;
            }
            ok = false;
        } else if (!el.IsWild()) {
            ok = path[pi] && el.Matches(static_cast<unsigned char>(path[pi]));
            if (ok)
                ++pi, ++ei;
        } else {
            Point& pt = points[npoints++];
            pt.element = ei++;
            pt.start = pi;
            if (el.kind == ME_DOTS)
                pi = len;
            else
                while (path[pi] && path[pi] != '/')
                    ++pi;
            pt.end = pi;
            ok = npoints == 1 || !failed.Has(npoints - 1, pi);
        }
        if (ok)
            continue;
        // Backtrack: the most recent wildcard gives up one byte.
        for (;;) {
            if (!npoints)
                return false;
            Point& pt = points[npoints - 1];
            if (npoints > 1)
                failed.Add(npoints - 1, pt.end);
            if (--pt.end < pt.start) {
                --npoints;
                continue;
            }
            if (npoints > 1 && failed.Has(npoints - 1, pt.end))
                continue;
            pi = pt.end;
            ei = pt.element + 1;
            break;
        }
    }
}

void MapPattern::Expand(const char* src, const MapParams& params, StrBuf* out) const
{
    bool trace = DebugLevel(DT_MAP) > 5;
    if (trace)
        DebugOutput::Printf("Expand %s\n", text.Text());
    for (int i = 0; i < end; ++i) {
        const PatternElement& el = elements[i];
        if (!el.IsWild()) {
            out->AppendChar(el.c);
            continue;
        }
        const MapParams::Range& r = params.vector[static_cast<int>(el.param)];
        int n = r.end > r.start ? r.end - r.start : 0;
        if (trace)
            DebugOutput::Printf("... %d %p to '%.*s'\n", el.param, static_cast<const void*>(&r), n, src + r.start);
        out->Append(src + r.start, n);
    }
    out->Terminate();
    if (trace)
        DebugOutput::Printf("Expanded to %s\n", out->Text());
}

int MapPattern::Compare(const MapPattern& o) const
{
    for (int i = 0;; ++i) {
        bool mine = i < fixedLen;
        bool theirs = i < o.fixedLen;
        if (!mine || !theirs)
            return mine - theirs;
        int d = o.elements[i].Order(static_cast<unsigned char>(elements[i].c));
        if (d)
            return d;
    }
}

bool MapPattern::Covers(const MapPattern& y) const
{
    // Whether X from xi covers Y from yi depends on nothing else, so each
    // pair is settled once: |X| * |Y|^2 steps at most, where retrying runs
    // would be exponential. Literal leads are compared before that.
    int i = 0;
    for (; !elements[i].IsWild() && elements[i].kind != ME_END; ++i) {
        const PatternElement& e = y.elements[i];
        if (e.kind != elements[i].kind || e.c != elements[i].c)
            return false;
    }
    if (elements[i].kind == ME_END)
        return y.elements[i].kind == ME_END;
    std::vector<signed char> known(elements.size() * y.elements.size(), -1);
    return CoversFrom(y, i, i, known);
}

bool MapPattern::CoversFrom(const MapPattern& y, int xi, int yi, std::vector<signed char>& known) const
{
    signed char& memo = known[size_t(xi) * y.elements.size() + yi];
    if (memo < 0)
        memo = CoversStep(y, xi, yi, known);
    return memo;
}

bool MapPattern::CoversStep(const MapPattern& y, int xi, int yi, std::vector<signed char>& known) const
{
    for (;;) {
        const PatternElement& x = elements[xi];
        if (x.kind == ME_END)
            return y.elements[yi].kind == ME_END;
        if (!x.IsWild()) {
            const PatternElement& e = y.elements[yi];
            if (e.kind != x.kind || e.c != x.c)
                return false;
            ++xi, ++yi;
            continue;
        }
        // A wildcard of X consumes a run of Y's elements, longest first.
        int limit = yi;
        while (y.elements[limit].kind != ME_END &&
               (x.kind == ME_DOTS || (y.elements[limit].kind != ME_SLASH && y.elements[limit].kind != ME_DOTS)))
            ++limit;
        for (int stop = limit; stop >= yi; --stop)
            if (CoversFrom(y, xi + 1, stop, known))
                return true;
        return false;
    }
}

// ---- MapTable ----

MapTable::MapTable() = default;

MapTable::~MapTable() { Clear(); }

void MapTable::Invalidate()
{
    for (auto& d : dirs) {
        d.nodes.clear();
        d.nodes.shrink_to_fit();
        d.keys.clear();
        d.keys.shrink_to_fit();
        d.built = false;
    }
}

void MapTable::Clear()
{
    while (head) {
        MapEntry* next = head->next;
        delete head;
        head = next;
    }
    count = 0;
    hasMaps = 0;
    Invalidate();
}

void MapTable::Insert(const StrPtr& left, const StrPtr& right, MapType type)
{
    auto* e = new MapEntry;
    int mode = (caseMode == 0 || caseMode == 1) ? caseMode : -1;
    e->type = type;
    e->slot = count++;
    e->side[0].Set(left, mode);
    e->side[1].Set(right, mode);
    e->next = head;
    head = e;
    if (type != MapExclude)
        hasMaps = 1;
    Invalidate();
}

void MapTable::InsertReversed(const MapTable* other, bool forward, bool backward)
{
    for (MapEntry* e = other->head; e; e = e->next) {
        if (forward)
            Insert(e->Left(), e->Right(), e->type);
        if (backward)
            Insert(e->Right(), e->Left(), e->type);
    }
    Renumber();
}

void MapTable::Renumber()
{
    if (!head)
        return;
    int top = head->slot;
    MapEntry* reversed = nullptr;
    while (head) {
        MapEntry* next = head->next;
        head->next = reversed;
        head->slot = top - head->slot;
        reversed = head;
        head = next;
    }
    head = reversed;
    Invalidate();
}

void MapTable::SetCaseMode(int mode)
{
    if (mode != 0 && mode != 1)
        return;
    caseMode = mode;
    for (MapEntry* e = head; e; e = e->next) {
        e->side[0].SetCaseMode(mode);
        e->side[1].SetCaseMode(mode);
    }
    Invalidate();
}

void MapTable::Dump(const char* name, int inInsertionOrder) const
{
    static const char types[] = " -+$@&";
    DebugOutput::Printf("map %s: %d items, joinError %d, emptyReason %d\n", name, count, joinError,
                        emptyReason ? static_cast<int>(emptyReason->code & 0x3FF) : 0);
    std::vector<const MapEntry*> list;
    for (const MapEntry* e = head; e; e = e->next)
        list.push_back(e);
    if (inInsertionOrder)
        std::reverse(list.begin(), list.end());
    for (const MapEntry* e : list)
        DebugOutput::Printf("\t%c %s -> %s\n", types[e->type], e->Left().Text(), e->Right().Text());
}

MapEntry* MapTable::Match(int direction, const StrPtr& path) { return Lookup(direction, path.Text()); }

MapEntry* MapTable::Translate(int direction, const StrPtr& path, StrBuf* out)
{
    MapEntry* e = Lookup(direction, path.Text());
    if (!e)
        return nullptr;
    MapParams params;
    e->side[direction].Match(path.Text(), &params);
    out->Clear();
    e->side[1 - direction].Expand(path.Text(), params, out);
    if (DebugLevel(DT_MAP) > 4)
        DebugOutput::Printf("MapTrans: %s (%d) -> %s\n", path.Text(), e->slot, out->Text());
    return e;
}
