// The index of a MapTable direction: its entries sorted by fixed prefix,
// built on the first lookup after a change. A lookup finds the last prefix
// at or below the path; every prefix of the path is a prefix of that one,
// so the next is sought below it with the path cut to what they share.
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "client/mapping/maptable.h"

namespace {

using IndexSlot = MapTable::IndexSlot;

// The entry number's top bits: the prefix equals the one before it; and
// when shorter prefixes of other entries begin it, 1 + the shortest one's
// length past the shared bytes, at most AncestorMost, else 0. A lookup that
// meets a prefix the path leaves before that length knows no other can be
// a prefix of the path, without searching for one.
constexpr uint32_t SameAsBefore = 0x80000000u;
constexpr int AncestorShift = MapTable::EntryNumberBits;
constexpr uint32_t AncestorMost = 7;
constexpr uint32_t AncestorMask = AncestorMost << AncestorShift;
constexpr uint32_t NumberBits = (1u << AncestorShift) - 1;
static_assert((AncestorMask & SameAsBefore) == 0);
constexpr int HeadBytes = 8;

uint32_t AncestorField(int shortest)
{
    assert(shortest >= 0);
    return std::min(static_cast<uint32_t>(shortest) + 1, AncestorMost) << AncestorShift;
}

// Whether a prefix that begins the slot's may lie within `length` bytes
// past the shared ones (a capped length only bounds it from below).
bool AncestorWithin(uint32_t entry, int length)
{
    const uint32_t field = (entry & AncestorMask) >> AncestorShift;
    return field != 0 && static_cast<int>(field) - 1 <= length;
}

bool IndexFolds(const MapPattern& p)
{
    return p.caseMode == CASE_FOLDED || (p.caseMode == MAP_CASE_PROCESS && CaseMode != CASE_EXACT);
}

unsigned char IndexByte(bool fold, unsigned char c) { return fold ? StrPtr::Fold(c) : c; }

// Bytes [from, from + 8) of a text of `length` bytes as one number that
// orders as they do, zero past the end.
uint64_t IndexHead(const char* text, int from, int length, bool fold)
{
    uint64_t h = 0;
    for (int j = from; j < from + HeadBytes; ++j)
        h = h << 8 | (j < length ? IndexByte(fold, static_cast<unsigned char>(text[j])) : 0);
    return h;
}

// How many bytes a head holds before its first zero (8 when full).
int IndexHeadLength(uint64_t head)
{
    int n = 0;
    while (n < HeadBytes && (head >> (8 * (HeadBytes - 1 - n)) & 0xFF))
        ++n;
    return n;
}

// How many sorted values lie below the key, when those below `from` do
// and from the TopSpan before it on only some may: counted without branches.
size_t IndexCountBelow(const MapTable::LineVector<uint64_t>& values, size_t from, uint64_t key)
{
    const size_t start = from > 0 ? from - MapTable::TopSpan : 0;
    const size_t end = std::min(values.size(), start + MapTable::TopSpan);
    size_t n = start;
    for (size_t i = start; i < end; ++i)
        n += values[i] < key;
    return n;
}

// Orders a[from, alen) against b[from, blen), a shorter one first.
int IndexCompareFrom(const char* a, int alen, const char* b, int blen, int from, bool fold)
{
    const int n = std::min(alen, blen);
    for (int j = from; j < n; ++j)
        if (int d = IndexByte(fold, static_cast<unsigned char>(a[j])) - IndexByte(fold, static_cast<unsigned char>(b[j])))
            return d;
    return alen - blen;
}

// The deciding entry among those collected when ampersand entries take part.
MapEntry* DecideCollected(std::vector<MapEntry*>& found)
{
    std::sort(found.begin(), found.end(), [](MapEntry* a, MapEntry* b) { return a->slot > b->slot; });
    MapEntry* firstAmp = nullptr;
    for (MapEntry* e : found) {
        if (e->type == MapAmpersand) {
            if (!firstAmp)
                firstAmp = e;
            continue;
        }
        if (e->type != MapExclude)
            return e;
        break;
    }
    return firstAmp;
}

}  // namespace

void MapTable::Build(int d)
{
    Direction& dir = dirs[d];
    const auto n = static_cast<uint32_t>(count);
    MapTable::LineVector<IndexSlot>& slots = dir.slots;
    slots.resize(n);
    NumberEntries(slots);
    bool folds = false, exact = false;
    dir.collect = false;
    for (uint32_t i = 0; i < n; ++i) {
        const MapEntry* e = EntryAt(slots[i].entry);
        (IndexFolds(e->side[d]) ? folds : exact) = true;
        dir.collect |= e->type == MapAmpersand;
    }
    // Where some patterns fold and some do not, the index folds: it then
    // finds a superset, and each pattern checks its own prefix.
    const bool fold = dir.fold = folds;
    dir.mixed = folds && exact;

    int shared = n ? EntryAt(slots[0].entry)->side[d].fixedLen : 0;
    const char* first = n ? EntryAt(slots[0].entry)->side[d].Chars() : "";
    for (uint32_t i = 1; i < n && shared; ++i) {
        const MapPattern& p = EntryAt(slots[i].entry)->side[d];
        int j = 0;
        const int limit = std::min(shared, p.fixedLen);
        while (j < limit && IndexByte(fold, static_cast<unsigned char>(p.Chars()[j])) ==
                                IndexByte(fold, static_cast<unsigned char>(first[j])))
            ++j;
        shared = j;
    }
    dir.shared = shared;

    for (uint32_t i = 0; i < n; ++i) {
        const MapPattern& p = EntryAt(slots[i].entry)->side[d];
        slots[i].head = IndexHead(p.Chars(), shared, p.fixedLen, fold);
    }
    // Heads decide nearly always; only equal ones read the texts.
    auto order = [&](const IndexSlot& a, const IndexSlot& b) {
        if (a.head != b.head)
            return 0;
        const MapEntry* x = EntryAt(a.entry & NumberBits);
        const MapEntry* y = EntryAt(b.entry & NumberBits);
        const MapPattern& p = x->side[d];
        const MapPattern& q = y->side[d];
        return IndexCompareFrom(p.Chars(), p.fixedLen, q.Chars(), q.fixedLen, shared + HeadBytes, fold);
    };
    std::sort(slots.begin(), slots.end(), [&](const IndexSlot& a, const IndexSlot& b) {
        if (a.head != b.head)
            return a.head < b.head;
        if (int c = order(a, b))
            return c < 0;
        return EntryAt(a.entry & NumberBits)->slot < EntryAt(b.entry & NumberBits)->slot;
    });
    for (uint32_t i = 1; i < n; ++i)
        if (slots[i].head == slots[i - 1].head && order(slots[i], slots[i - 1]) == 0)
            slots[i].entry |= SameAsBefore;
    MarkNested(d);
    BuildLevels(d);
    dir.builtCaseMode = CaseMode;
    dir.built = true;
}

void MapTable::BuildLevels(int d)
{
    Direction& dir = dirs[d];
    // Every span-th of `count` heads.
    auto sample = [](size_t count, size_t span, auto headAt) {
        LineVector<uint64_t> level((count + span - 1) / span);
        for (size_t b = 0; b < level.size(); ++b)
            level[b] = headAt(b * span);
        return level;
    };
    dir.levels.clear();
    dir.levels.push_back(sample(dir.slots.size(), LeafSpan, [&](size_t i) { return dir.slots[i].head; }));
    while (dir.levels.back().size() > TopSpan) {
        const LineVector<uint64_t>& below = dir.levels.back();
        dir.levels.push_back(sample(below.size(), TopSpan, [&](size_t i) { return below[i]; }));
    }
}

void MapTable::MarkNested(int d)
{
    // In sorted order a prefix comes before every key it begins, and the
    // keys between them begin with it too: a stack of the prefixes that
    // begin the current key finds whether one does.
    Direction& dir = dirs[d];
    MapTable::LineVector<IndexSlot>& slots = dir.slots;
    const size_t n = slots.size();
    const bool fold = dir.fold;
    auto pattern = [&](size_t i) -> const MapPattern& { return EntryAt(slots[i].entry & NumberBits)->side[d]; };
    constexpr size_t ahead = 8;
    std::vector<size_t> open;
    // The length of open's first, the shortest.
    int shortest = 0;
    for (size_t j = 0; j < n; ++j) {
        // The entries lie wherever they were made: ask for them early.
        if (j + 2 * ahead < n)
            __builtin_prefetch(EntryAt(slots[j + 2 * ahead].entry & NumberBits));
        if (j + ahead < n)
            __builtin_prefetch(pattern(j + ahead).Chars());
        if (slots[j].entry & SameAsBefore) {
            slots[j].entry |= slots[j - 1].entry & AncestorMask;
            continue;
        }
        const MapPattern& key = pattern(j);
        while (!open.empty()) {
            const MapPattern& top = pattern(open.back());
            if (top.fixedLen < key.fixedLen &&
                IndexCompareFrom(top.Chars(), top.fixedLen, key.Chars(), top.fixedLen, dir.shared, fold) == 0)
                break;
            open.pop_back();
        }
        if (open.empty())
            shortest = key.fixedLen;
        else
            slots[j].entry |= AncestorField(shortest - dir.shared);
        open.push_back(j);
    }
}

MapEntry* MapTable::Lookup(int d, const char* path)
{
    Direction& dir = dirs[d];
    // An index follows the case mode it was built under.
    if (!dir.built || dir.builtCaseMode != CaseMode)
        Build(d);
    const MapTable::LineVector<IndexSlot>& slots = dir.slots;
    if (slots.empty())
        return nullptr;
    const bool fold = dir.fold;
    const int shared = dir.shared;
    const int len = static_cast<int>(std::strlen(path));
    const char* common = EntryAt(slots[0].entry & NumberBits)->side[d].Chars();
    if (len < shared || IndexCompareFrom(path, shared, common, shared, 0, fold) != 0)
        return nullptr;

    auto entryAt = [&](int i) { return EntryAt(slots[static_cast<size_t>(i)].entry & NumberBits); };
    // The last slot below hi whose prefix is at most path[0, limit).
    auto lastAtMost = [&](int limit, uint64_t head, int hi) {
        // At each level only the span where the head falls holds heads
        // below it, and heads equal to it may follow: both are counted, not
        // searched, which a wrong guess at every turn slows.
        size_t below = 0;
        for (auto level = dir.levels.rbegin(); level != dir.levels.rend(); ++level)
            below = IndexCountBelow(*level, below * TopSpan, head);
        const int lo = below > 0 ? static_cast<int>(below - 1) * LeafSpan : 0;
        const int end = std::min(hi, lo + LeafSpan);
        int at = lo;
        for (int i = lo; i < end; ++i)
            at += slots[static_cast<size_t>(i)].head < head;
        at = std::min(at, hi);
        for (; at < hi && slots[static_cast<size_t>(at)].head == head; ++at) {
            // A head that ends before its eighth byte is the whole prefix.
            const IndexSlot& s = slots[static_cast<size_t>(at)];
            if (IndexHeadLength(s.head) < HeadBytes)
                continue;
            const MapPattern& p = entryAt(at)->side[d];
            if (IndexCompareFrom(p.Chars(), p.fixedLen, path, limit, shared + HeadBytes, fold) > 0)
                break;
        }
        return at - 1;
    };

    const bool collect = dir.collect;
    std::vector<MapEntry*> found;
    MapEntry* best = nullptr;
    auto consider = [&](MapEntry* e) {
        const MapPattern& p = e->side[d];
        int at = 0;
        if (dir.mixed && p.ComparePrefix(path, &at) != 0)
            return false;
        if (!p.Match(path, &matchScratch))
            return false;
        if (!best || e->slot > best->slot)
            best = e;
        if (collect)
            found.push_back(e);
        return true;
    };

    int limit = len;
    int hi = static_cast<int>(slots.size());
    while (limit >= shared && hi > 0) {
        const uint64_t pathHead = IndexHead(path, shared, limit, fold);
        const int pos = lastAtMost(limit, pathHead, hi);
        if (pos < 0)
            break;
        // How far the key and the path agree, and the key's length: from
        // the head alone unless both fill it alike.
        const IndexSlot& slot = slots[static_cast<size_t>(pos)];
        // The entry and its patterns lie together: their lines are asked
        // for before the slot is judged, which most often takes them.
        const char* record = reinterpret_cast<const char*>(entryAt(pos));
        for (int line = 0; line < 3; ++line)
            __builtin_prefetch(record + 64 * line);
        const uint64_t differ = slot.head ^ pathHead;
        int keyLen = shared + IndexHeadLength(slot.head);
        int same = differ ? shared + __builtin_clzll(differ) / 8 : keyLen;
        if (!differ && keyLen == shared + HeadBytes) {
            const MapPattern& key = entryAt(pos)->side[d];
            keyLen = key.fixedLen;
            const int most = std::min(keyLen, limit);
            while (same < most && IndexByte(fold, static_cast<unsigned char>(key.Chars()[same])) ==
                                      IndexByte(fold, static_cast<unsigned char>(path[same])))
                ++same;
        }
        if (same < keyLen) {
            // Not a prefix of the path: the next is a shorter prefix of
            // it, within what they share.
            if (!AncestorWithin(slot.entry, same - shared))
                break;
            limit = same;
            hi = pos;
            continue;
        }
        // Equal prefixes lie together by rising slot: from the top, the
        // first match decides among them unless matches are collected.
        int run = pos;
        for (;; --run) {
            MapEntry* e = entryAt(run);
            if (!collect && best && e->slot <= best->slot)
                break;
            if (consider(e) && !collect)
                break;
            if (!(slots[static_cast<size_t>(run)].entry & SameAsBefore))
                break;
        }
        while (slots[static_cast<size_t>(run)].entry & SameAsBefore)
            --run;
        if (!AncestorWithin(slot.entry, keyLen - 1 - shared))
            break;
        limit = keyLen - 1;
        hi = run;
    }
    if (collect)
        best = DecideCollected(found);
    return best && best->type != MapExclude ? best : nullptr;
}
