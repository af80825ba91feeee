/*
 * Inserts only mark the table dirty; the first read after them disambiguates it once through
 * Settle, so a run of inserts shares one pass. Texts are read through a cached array, which an
 * insert, a clear or a settling pass empties and the next read rebuilds. The table's list runs
 * from the last index down to 0, so both index lookups convert the order.
 */
#include "client/mapping/mapwrapper.h"

#include <cassert>

MapWrapper::MapWrapper() : table(new MapTable) {}

MapWrapper::~MapWrapper() { delete table; }

void MapWrapper::Insert(const StrPtr& left, const StrPtr& right, int type)
{
    static const MapType types[] = {MapInclude, MapExclude, MapOverlay, MapAmpersand};
    // A type outside 0 to 3 is stored as an include.
    table->Insert(left, right, type >= 0 && type <= 3 ? types[type] : MapInclude);
    dirty = 1;
    texts.clear();
}

void MapWrapper::Clear()
{
    table->Clear();
    dirty = 0;
    texts.clear();
}

void MapWrapper::Settle()
{
    if (dirty) {
        table->Disambiguate(8);
        dirty = 0;
        texts.clear();
    }
}

int MapWrapper::Count()
{
    Settle();
    return table->Count();
}

MapEntry* MapWrapper::At(int i)
{
    Settle();
    MapEntry* e = table->Head();
    // With 3 entries, index 0 lies two steps from the head and index 2 is the head itself.
    for (int n = table->Count() - 1 - i; e && n > 0; --n)
        e = e->next;
    return e;
}

const std::vector<StrPtr>& MapWrapper::Texts()
{
    Settle();
    if (texts.empty()) {
        texts.resize(2 * static_cast<size_t>(table->Count()));
        size_t i = texts.size();
        for (MapEntry* e = table->Head(); e; e = e->next) {
            texts[--i] = e->Right();
            texts[--i] = e->Left();
        }
    }
    return texts;
}

// The pointer leads into the cached array, so it lasts only until the next Insert or Clear.
const StrPtr* MapWrapper::GetLeft(int i)
{
    assert(i >= 0 && i < Count());
    return &Texts()[2 * static_cast<size_t>(i)];
}

const StrPtr* MapWrapper::GetRight(int i)
{
    assert(i >= 0 && i < Count());
    return &Texts()[2 * static_cast<size_t>(i) + 1];
}

int MapWrapper::GetType(int i)
{
    switch (At(i)->type) {
    case MapExclude: return Exclude;
    case MapOverlay: return Overlay;
    case MapAmpersand: return Ampersand;
    default: return Include;
    }
}

MapWrapper* MapWrapper::Join(int dir1, MapWrapper* other, int dir2)
{
    Settle();
    other->Settle();
    return new MapWrapper(MapTable::Join(table, dir1 == 1 ? 0 : 1, other->table, dir2 == 1 ? 1 : 0, nullptr));
}

bool MapWrapper::Translate(const StrPtr& from, StrBuf* out, int direction)
{
    Settle();
    return table->Translate(direction == 1 ? 1 : 0, from, out) != nullptr;
}
