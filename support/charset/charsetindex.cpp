#include "support/charset/charsetindex.h"

CharSetIndex::CharSetIndex(const CharSetPair* table, int count, uint16_t missing)
{
    Page empty;
    empty.fill(missing);
    pages.push_back(empty);
    for (int i = 0; i < count; ++i) {
        const CharSetPair& p = table[i];
        uint16_t& page = pageOf[p.from >> 8];
        if (!page) {
            page = static_cast<uint16_t>(pages.size());
            pages.push_back(empty);
        }
        // The first of equal keys wins, as in the binary search.
        if (i == 0 || table[i - 1].from != p.from)
            pages[page][p.from & 0xFF] = p.to;
    }
}
