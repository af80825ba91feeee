// MapEndNames: the last names by which a table's entries can match a path,
// when each entry's pattern ends in a fixed name after a slash, so that a
// path ending in none of them is known to match nothing without a lookup.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "client/mapping/maptable.h"

class MapEndNames {
public:
    // Knows no names: every path may match.
    MapEndNames() = default;
    // From the left sides of the table's entries; exclusions never decide a
    // match, so only the others count.
    explicit MapEndNames(const MapTable& table);

    // False only when no entry can match a path ('/' separated) whose last
    // name is `name`.
    bool MayEndWith(std::string_view name) const;

private:
    void Take(const MapPattern& pattern);

    bool open = true;
    uint64_t lengths = 0;  // bit n: some name is n bytes long (n < 64)
    std::vector<PatternElement> elements;  // every fixed name, one after another
    std::vector<std::pair<int, int>> names;  // start and length in elements
};
