#include "client/mapping/maptable.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cassert>
#include <utility>
#include <vector>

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
    if (mode == MAP_CASE_PROCESS)
        return StrPtr::EqualCharCaseMode(e, p);
    return mode == CASE_FOLDED && FoldChar(e) == FoldChar(p);
}

int PatternElement::Order(unsigned char p) const
{
    unsigned char e = static_cast<unsigned char>(c);
    switch (caseMode) {
    case CASE_EXACT: return p - e;
    case CASE_FOLDED: return FoldChar(p) - FoldChar(e);
    default: return StrPtr::CompareCharCaseMode(p, e);
    }
}

// ---- MapPattern ----

namespace {

// Reads a pattern's text: calls emit(kind, byte) for each element after the
// fixed prefix (the byte is the character, or a wildcard's parameter) and
// returns the prefix's length. `unusable` is set when the wildcards exceed
// what a match can hold.
template <class Emit>
int ParsePattern(const char* p, bool* unusable, Emit emit)
{
    const char* start = p;
    while (*p && *p != '*' && !(p[0] == '.' && p[1] == '.' && p[2] == '.') &&
           !(p[0] == '%' && p[1] == '%' && p[2] >= '0' && p[2] <= '9'))
        ++p;
    const int fixedLen = static_cast<int>(p - start);
    int stars = 0, dots = 0, wildcards = 0;
    *unusable = false;
    while (*p) {
        if (*p == '/') {
            emit(ME_SLASH, '/');
            ++p;
        } else if (p[0] == '.' && p[1] == '.' && p[2] == '.') {
            emit(ME_DOTS, static_cast<char>(20 + std::min(dots, 9)));
            *unusable |= dots++ >= 10;
            ++wildcards;
            p += 3;
        } else if (p[0] == '%' && p[1] == '%' && p[2] >= '0' && p[2] <= '9') {
            emit(ME_POSITIONAL, static_cast<char>(p[2] - '0'));
            ++wildcards;
            p += 3;
        } else if (*p == '*') {
            emit(ME_STAR, static_cast<char>(10 + std::min(stars, 9)));
            *unusable |= stars++ >= 10;
            ++wildcards;
            ++p;
        } else {
            emit(ME_LITERAL, *p++);
        }
    }
    *unusable |= wildcards > MaxPending;
    return fixedLen;
}

int CountTail(const char* text)
{
    bool unusable;
    int n = 0;
    ParsePattern(text, &unusable, [&n](int, char) { ++n; });
    return n;
}

// Whether the pattern's elements past its prefix are one "..." alone.
bool DotsOnlyTail(const StrPtr& t)
{
    bool unusable;
    const int fixed = ParsePattern(t.Text(), &unusable, [](int, char) {});
    return t.Length() - fixed == 3 && std::strcmp(t.Text() + fixed, "...") == 0;
}

// How many elements keep codes.
int CodedTail(const StrPtr& t) { return DotsOnlyTail(t) ? 0 : CountTail(t.Text()); }

}  // namespace

MapPattern::~MapPattern() { Release(); }

void MapPattern::Release()
{
    if (flags & Owned)
        delete[] reinterpret_cast<const char*>(Tail());
    chars = "";
    flags = 0;
    tailCount = 0;
    fixedLen = 0;
}

size_t MapPattern::StorageFor(const StrPtr& t)
{
    const auto coded = static_cast<size_t>(CodedTail(t));
    return 2 * coded + (coded >= LongTail ? 4 : 0) + static_cast<size_t>(t.Length()) + 1;
}

void MapPattern::Place(char* storage, const StrPtr& t, int mode)
{
    assert(!(flags & Owned));
    const bool dotsOnly = DotsOnlyTail(t);
    const int tail = dotsOnly ? 1 : CountTail(t.Text());
    const size_t codes = dotsOnly ? 0 : 2 * static_cast<size_t>(tail);
    char* text = storage + codes + (tail >= LongTail ? 4 : 0);
    if (tail >= LongTail) {
        const uint32_t n = static_cast<uint32_t>(tail);
        std::memcpy(text - 4, &n, 4);
    }
    std::memcpy(text, t.Text(), static_cast<size_t>(t.Length()));
    text[t.Length()] = 0;
    char* code = storage;
    bool unusable = false;
    fixedLen = ParsePattern(text, &unusable, [&code, dotsOnly](int kind, char c) {
        if (dotsOnly)
            return;
        *code++ = static_cast<char>(kind);
        *code++ = c;
    });
    chars = text;
    tailCount = static_cast<uint16_t>(std::min<int>(tail, LongTail));
    caseMode = static_cast<signed char>(mode);
    flags = static_cast<unsigned char>((unusable ? Unusable_ : 0) | (dotsOnly ? DotsOnly : 0));
}

void MapPattern::Set(const StrPtr& t, int mode)
{
    // The text may be this pattern's own.
    char* storage = new char[StorageFor(t)];
    const unsigned char* old = (flags & Owned) ? Tail() : nullptr;
    if (old)
        flags = static_cast<unsigned char>(flags & ~Owned);
    Place(storage, t, mode);
    flags |= Owned;
    delete[] reinterpret_cast<const char*>(old);
}

void MapPattern::SetCaseMode(int mode) { caseMode = static_cast<signed char>(mode); }

int MapPattern::TailStart() const
{
    const int end = End();
    if (end == fixedLen)
        return fixedLen;
    int i = end;
    while (i > fixedLen && !Element(i - 1).IsWild())
        --i;
    return i;
}

int MapPattern::WildcardCount() const
{
    int n = 0;
    for (int i = fixedLen; i < End(); ++i)
        n += Element(i).IsWild();
    return n;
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
        PatternElement el;
        el.c = chars[i];
        el.caseMode = caseMode;
        int d = el.Order(p);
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
    if (Unusable())
        return false;
    int len = static_cast<int>(std::strlen(path));
    if (len < fixedLen)
        return false;
    bool trace = DebugLevel(DT_MAP) > 5;

    if (HasWildcard()) {
        int pi = len;
        for (int i = End() - 1, stop = TailStart(); i >= stop; --i) {
            if (--pi < fixedLen || !Element(i).Matches(static_cast<unsigned char>(path[pi])))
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

    int ei = CaseMode == CASE_FOLDED_TIEBREAK ? 0 : fixedLen;
    int pi = CaseMode == CASE_FOLDED_TIEBREAK ? 0 : fixedLen;
    for (;;) {
        const PatternElement el = Element(ei);
        if (trace)
            DebugOutput::Printf("matching %c vs %s\n", TraceChar(el), path + pi);
        bool ok;
        if (el.kind == ME_END) {
            if (!path[pi]) {
                for (int i = 0; i < npoints; ++i) {
                    MapParams::Range& r = params->vector[static_cast<int>(Element(points[i].element).param)];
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
        DebugOutput::Printf("Expand %s\n", chars);
    out->Append(chars, fixedLen);
    for (int i = fixedLen, end = End(); i < end; ++i) {
        const PatternElement el = Element(i);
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
        int d = o.Element(i).Order(static_cast<unsigned char>(chars[i]));
        if (d)
            return d;
    }
}

namespace {

// Every element of a pattern, for walks that visit each many times.
std::vector<PatternElement> Decode(const MapPattern& p)
{
    std::vector<PatternElement> out(static_cast<size_t>(p.ElementCount()));
    for (int i = 0; i < p.ElementCount(); ++i)
        out[static_cast<size_t>(i)] = p.Element(i);
    return out;
}

// Whether a wildcard of X may take Y's element into its run: "..." takes
// anything, "*" and "%%n" anything but a slash or a "...".
bool Takes(const PatternElement& x, const PatternElement& e)
{
    return e.kind != ME_END && (x.kind == ME_DOTS || (e.kind != ME_SLASH && e.kind != ME_DOTS));
}

}  // namespace

bool MapPattern::Covers(const MapPattern& other, uint64_t* steps) const
{
    const std::vector<PatternElement> elements = Decode(*this);
    const std::vector<PatternElement> theirs = Decode(other);
    // Literal leads are compared first.
    int i = 0;
    for (; !elements[i].IsWild() && elements[i].kind != ME_END; ++i) {
        const PatternElement& e = theirs[i];
        if (e.kind != elements[i].kind || e.c != elements[i].c)
            return false;
    }
    if (elements[i].kind == ME_END)
        return theirs[i].kind == ME_END;
    // X covers Y from (xi, yi) when an element-wise alignment of the rest
    // exists: a literal of X meets an equal literal of Y, X's end meets Y's,
    // and a wildcard of X takes a run (possibly empty) of the elements it may
    // take. Whether it does depends on (xi, yi) alone, so the states are
    // settled once each, from the ends backwards: a wildcard either ends its
    // run here or takes one element more, which makes |X| * |Y| steps where
    // trying every run length would take |X| * |Y|^2 and retrying runs
    // without a memory exponential time.
    const int ex = End();
    const int ey = other.End();
    if (ey < i)
        return false;
    // X's trailing literals can meet only Y's trailing elements, one each.
    for (int xi = ex - 1, yi = ey - 1; xi >= i && !elements[xi].IsWild(); --xi, --yi) {
        if (yi < i)
            return false;
        const PatternElement& e = theirs[yi];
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
                here[k] = next[k] || (yi < ey && Takes(x, theirs[yi]) && here[k + 1]);
            }
        } else {
            for (int yi = ey; yi >= i; --yi) {
                const int k = yi - i;
                const PatternElement& e = theirs[yi];
                here[k] = yi < ey && e.kind == x.kind && e.c == x.c && next[k + 1];
            }
        }
        std::swap(next, here);
    }
    return next[0] != 0;
}

