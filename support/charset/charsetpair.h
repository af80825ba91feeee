// One pair of a sorted mapping table, as the character set tables keep them.
#pragma once

#include <cstdint>

struct CharSetPair {
    uint16_t from;
    uint16_t to;
};
