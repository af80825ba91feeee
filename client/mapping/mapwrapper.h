// MapWrapper: the public face of a mapping table. Entries are read by index
// in insertion order, and the table is disambiguated before every read.
#pragma once

#include <vector>

#include "client/mapping/maptable.h"

class MapWrapper {
public:
    // Public entry types.
    enum { Include = 0, Exclude = 1, Overlay = 2, Ampersand = 3 };

    MapWrapper();
    ~MapWrapper();
    MapWrapper(const MapWrapper&) = delete;
    MapWrapper& operator=(const MapWrapper&) = delete;

    void Insert(const StrPtr& left, const StrPtr& right, int type);
    void Clear();
    int Count();
    const StrPtr* GetLeft(int i);
    const StrPtr* GetRight(int i);
    int GetType(int i);
    // A new wrapper composing this table with another (directions as in MapTable::Join).
    MapWrapper* Join(int dir1, MapWrapper* other, int dir2);
    bool Translate(const StrPtr& from, StrBuf* out, int direction);

private:
    explicit MapWrapper(MapTable* joined) : table(joined) {}
    void Settle();
    MapEntry* At(int i);
    // Left and right text of entry i at 2i and 2i + 1: a table hands out
    // its texts by value, a reader keeps what GetLeft gave it.
    const std::vector<StrPtr>& Texts();

    MapTable* table;
    int dirty = 0;
    std::vector<StrPtr> texts;
};
