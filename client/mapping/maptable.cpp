/*
 * Keeps a mapping table's entries and the memory behind them. Insert carves each entry and its two
 * patterns out of a chunk and links it at the head, so the list runs from the highest slot down.
 * Operations that change entries end by dropping both directions' indexes, which Lookup builds
 * again when next needed. Translate then uses the entry Lookup decides on to rewrite a path from
 * one side to the other.
 */
#include "client/mapping/maptable.h"

#include <algorithm>
#include <cassert>
#include <new>
#include <cstdint>
#include <cstring>
#include <utility>

#include "support/base/debug.h"

namespace {

static_assert(sizeof(MapEntry) <= 48, "an entry is a few words and its two patterns' references");

}  // namespace

MapTable::MapTable() = default;

MapTable::~MapTable() { Clear(); }

char* MapTable::Bytes(size_t n)
{
    // Multiples of eight keep every record aligned and its offset expressible in eight-byte steps.
    assert(n % 8 == 0 && n <= ChunkBytes);
    // What is left of the old chunk is abandoned, since a record cannot span two chunks.
    if (n > chunkLeft) {
        // The index numbers entries by chunk; past the last number it
        // could name, a lookup would find the wrong entry.
        if (chunks.size() >= MaxChunks)
            throw std::bad_alloc();
        chunks.push_back(static_cast<char*>(::operator new(ChunkBytes)));
        chunkAt = chunks.back();
        chunkLeft = ChunkBytes;
    }
    char* at = chunkAt;
    chunkAt += n;
    chunkLeft -= n;
    return at;
}

void MapTable::NumberEntries(LineVector<IndexSlot>& slots) const
{
    // Which chunk holds an entry: the last that begins at or before it.
    std::vector<std::pair<const char*, uint32_t>> starts;
    starts.reserve(chunks.size());
    for (size_t i = 0; i < chunks.size(); ++i)
        starts.push_back({chunks[i], static_cast<uint32_t>(i)});
    std::sort(starts.begin(), starts.end());
    assert(chunks.size() <= MaxChunks);
    assert(slots.size() == static_cast<size_t>(count));
    size_t i = 0;
    for (const MapEntry* e = head; e; e = e->next, ++i) {
        const char* at = reinterpret_cast<const char*>(e);
        // Pairing the address with UINT32_MAX puts a chunk that starts exactly at the entry before
        // the bound, so stepping back one finds it.
        auto chunk = std::upper_bound(starts.begin(), starts.end(), std::make_pair(at, UINT32_MAX)) - 1;
        const auto offset = static_cast<uint32_t>((at - chunk->first) / 8);
        // An entry 48 bytes into chunk 2 gets 2 << 13 | 6 = 16390. The bits above the number
        // become zero, so marks kept there must be set after this.
        slots[i].entry = chunk->second << OffsetBits | offset;
        assert(EntryAt(slots[i].entry) == e);
    }
}

void MapTable::Invalidate()
{
    for (auto& d : dirs) {
        // Swapping with an empty vector releases the memory, where clear() would keep the
        // capacity.
        LineVector<IndexSlot>().swap(d.slots);
        std::vector<LineVector<uint64_t>>().swap(d.levels);
        d.built = false;
    }
}

void MapTable::Clear()
{
    // Entries were built by placement new, so each is destroyed by hand, before the chunks holding
    // them are freed.
    for (MapEntry* e = head; e;) {
        MapEntry* next = e->next;
        e->~MapEntry();
        e = next;
    }
    for (char* chunk : chunks)
        ::operator delete(chunk);
    chunks.clear();
    for (char* storage : alone)
        delete[] storage;
    alone.clear();
    // With nothing left, the next Bytes call starts a new chunk.
    chunkLeft = 0;
    chunkAt = nullptr;
    head = nullptr;
    count = 0;
    hasMaps = 0;
    Invalidate();
}

void MapTable::Insert(const StrPtr& left, const StrPtr& right, MapType type)
{
    const int mode = (caseMode == CASE_EXACT || caseMode == CASE_FOLDED) ? caseMode : MAP_CASE_PROCESS;
    // The texts may lie in this table's own storage, which never moves.
    const size_t leftBytes = MapPattern::StorageFor(left);
    // Rounds the total up to eight: 71 bytes become 72.
    const size_t together = (sizeof(MapEntry) + leftBytes + MapPattern::StorageFor(right) + 7) / 8 * 8;
    char* record;
    char* leftStorage;
    if (together <= ChunkBytes) {
        record = Bytes(together);
        leftStorage = record + sizeof(MapEntry);
    } else {
        // Only the patterns go to separate storage; the entry stays in a chunk because its index
        // number can name no other place.
        record = Bytes((sizeof(MapEntry) + 7) / 8 * 8);
        alone.push_back(new char[together - sizeof(MapEntry)]);
        leftStorage = alone.back();
    }
    char* rightStorage = leftStorage + leftBytes;
    MapEntry* e = new (record) MapEntry;
    e->type = type;
    // Slots count up from 0 in insertion order, and a higher slot wins.
    e->slot = count++;
    e->side[0].Place(leftStorage, left, mode);
    e->side[1].Place(rightStorage, right, mode);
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
    // The walk above starts from the other table's newest entry, which thus got the lowest slot
    // here. Flipping restores its order, but also flips entries this table already held.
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
        // From the head, slots 2, 1, 0 become 0, 1, 2, and the relinking makes the last one head,
        // so the head still has the highest slot.
        head->slot = top - head->slot;
        reversed = head;
        head = next;
    }
    head = reversed;
    Invalidate();
}

void MapTable::SetCaseMode(int mode)
{
    // Other values are ignored, MAP_CASE_PROCESS included.
    if (mode != CASE_EXACT && mode != CASE_FOLDED)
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
    // Indexed by MapType, so the characters must follow the enum's order.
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
    // When nothing maps the path, out is left untouched.
    MapEntry* e = Lookup(direction, path.Text());
    if (!e)
        return nullptr;
    MapParams params;
    // Lookup hands back only the entry, so the match is repeated to capture the wildcards; Lookup
    // has already compared the fixed prefix, as Match requires.
    e->side[direction].Match(path.Text(), &params);
    // The path must not lie in out, as Expand still reads it while appending there.
    out->Clear();
    e->side[1 - direction].Expand(path.Text(), params, out);
    if (DebugLevel(DT_MAP) > 4)
        DebugOutput::Printf("MapTrans: %s (%d) -> %s\n", path.Text(), e->slot, out->Text());
    return e;
}
