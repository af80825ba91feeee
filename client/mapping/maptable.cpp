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

namespace {

int EndOf(const std::vector<PatternElement>& elements)
{
    int i = 0;
    while (elements[i].kind != ME_END)
        ++i;
    return i;
}

// Whether a wildcard of X may take Y's element into its run: "..." takes
// anything, "*" and "%%n" anything but a slash or a "...".
bool Takes(const PatternElement& x, const PatternElement& e)
{
    return e.kind != ME_END && (x.kind == ME_DOTS || (e.kind != ME_SLASH && e.kind != ME_DOTS));
}

}  // namespace

bool MapPattern::Covers(const MapPattern& y, uint64_t* steps) const
{
    // Literal leads are compared first.
    int i = 0;
    for (; !elements[i].IsWild() && elements[i].kind != ME_END; ++i) {
        const PatternElement& e = y.elements[i];
        if (e.kind != elements[i].kind || e.c != elements[i].c)
            return false;
    }
    if (elements[i].kind == ME_END)
        return y.elements[i].kind == ME_END;
    // X covers Y from (xi, yi) when an element-wise alignment of the rest
    // exists: a literal of X meets an equal literal of Y, X's end meets Y's,
    // and a wildcard of X takes a run (possibly empty) of the elements it may
    // take. Whether it does depends on (xi, yi) alone, so the states are
    // settled once each, from the ends backwards: a wildcard either ends its
    // run here or takes one element more, which makes |X| * |Y| steps where
    // trying every run length would take |X| * |Y|^2 and retrying runs
    // without a memory exponential time.
    const int ex = EndOf(elements);
    const int ey = EndOf(y.elements);
    if (ey < i)
        return false;
    // X's trailing literals can meet only Y's trailing elements, one each.
    for (int xi = ex - 1, yi = ey - 1; xi >= i && !elements[xi].IsWild(); --xi, --yi) {
        if (yi < i)
            return false;
        const PatternElement& e = y.elements[yi];
        if (e.kind != elements[xi].kind || e.c != elements[xi].c)
            return false;
    }
    const int width = ey - i + 1;
    std::vector<char> rows(2 * size_t(width), 0);
    char* next = rows.data();          // states (xi + 1, yi)
    char* here = rows.data() + width;  // states (xi, yi)
    // The row of X's end: only Y's end meets it.
    next[width - 1] = 1;
    for (int xi = ex - 1; xi >= i; --xi) {
        const PatternElement& x = elements[xi];
        if (steps)
            *steps += static_cast<uint64_t>(width);
        if (x.IsWild()) {
            for (int yi = ey; yi >= i; --yi) {
                const int k = yi - i;
                here[k] = next[k] || (yi < ey && Takes(x, y.elements[yi]) && here[k + 1]);
            }
        } else {
            for (int yi = ey; yi >= i; --yi) {
                const int k = yi - i;
                const PatternElement& e = y.elements[yi];
                here[k] = yi < ey && e.kind == x.kind && e.c == x.c && next[k + 1];
            }
        }
        std::swap(next, here);
    }
    return next[0] != 0;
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
