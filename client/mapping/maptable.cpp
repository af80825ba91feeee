#include "client/mapping/maptable.h"

#include <algorithm>
#include <cassert>
#include <new>
#include <cstdint>
#include <cstring>
#include <utility>

#include "support/base/debug.h"

namespace {

// Pattern storage comes in chunks of this size; a larger text gets its own.
constexpr size_t ChunkBytes = 64 * 1024;
static_assert(sizeof(MapEntry) <= 48, "an entry is a few words and its two patterns' references");

}  // namespace

MapTable::MapTable() = default;

MapTable::~MapTable() { Clear(); }

MapEntry* MapTable::NewEntry()
{
    const auto number = static_cast<uint32_t>(count);
    if ((number & ((1u << BlockShift) - 1)) == 0)
        entryBlocks.push_back(static_cast<MapEntry*>(::operator new(sizeof(MapEntry) << BlockShift)));
    return new (EntryAt(number)) MapEntry;
}

char* MapTable::Bytes(size_t n)
{
    if (n > chunkLeft) {
        const size_t size = std::max(n, ChunkBytes);
        chunks.push_back(new char[size]);
        chunkAt = chunks.back();
        chunkLeft = size;
    }
    char* at = chunkAt;
    chunkAt += n;
    chunkLeft -= n;
    return at;
}

void MapTable::Invalidate()
{
    for (auto& d : dirs) {
        std::vector<IndexSlot>().swap(d.slots);
        std::vector<uint64_t>().swap(d.tops);
        d.built = false;
    }
}

void MapTable::Clear()
{
    for (uint32_t i = 0; i < static_cast<uint32_t>(count); ++i)
        EntryAt(i)->~MapEntry();
    for (MapEntry* block : entryBlocks)
        ::operator delete(block);
    entryBlocks.clear();
    for (char* chunk : chunks)
        delete[] chunk;
    chunks.clear();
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
    char* leftStorage = Bytes(MapPattern::StorageFor(left));
    char* rightStorage = Bytes(MapPattern::StorageFor(right));
    MapEntry* e = NewEntry();
    e->type = type;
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
