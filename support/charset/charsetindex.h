// A sorted mapping table turned into a direct two-level index: the key's
// high byte picks a page of 256 values, its low byte the value. Lookups
// give exactly what CharSetCvt::TableLookup gives on the table.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "support/charset/charsetpair.h"

class CharSetIndex {
public:
    CharSetIndex(const CharSetPair* table, int count, uint16_t missing);

    uint16_t operator[](uint16_t key) const { return pages[pageOf[key >> 8]][key & 0xFF]; }

private:
    using Page = std::array<uint16_t, 256>;

    // Page 0 holds only `missing`, shared by every high byte without a pair.
    std::array<uint16_t, 256> pageOf{};
    std::vector<Page> pages;
};

// The index of a table, built on first use and kept for the process.
template <const CharSetPair* (*Table)(), int (*Count)(), uint16_t Missing>
const CharSetIndex& IndexOf()
{
    static const CharSetIndex index(Table(), Count(), Missing);
    return index;
}
