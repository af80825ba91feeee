// One character written as UTF-8, for every converter that writes UTF-8.
// Private to the converters.
#pragma once

#include <cassert>
#include <cstdint>

namespace utf8put {

// The bytes of v's UTF-8 form.
inline int Length(uint32_t v) { return v < 0x80 ? 1 : v < 0x800 ? 2 : v < 0x10000 ? 3 : 4; }

// Writes v as its n = Length(v) bytes; the caller has made room for them.
inline void Put(char*& t, uint32_t v, int n)
{
    assert(n == Length(v) && v <= 0x10FFFF && "a character's own length, and one that UTF-8 can hold");
    // Tested in turn rather than switched on: as a switch, a code page's
    // two-byte characters (CP1251 to UTF-8) took some 10% longer.
    if (n == 1) {
        *t++ = static_cast<char>(v);
        return;
    }
    if (n == 2) {
        *t++ = static_cast<char>(0xC0 | (v >> 6));
        *t++ = static_cast<char>(0x80 | (v & 0x3F));
        return;
    }
    if (n == 3) {
        *t++ = static_cast<char>(0xE0 | (v >> 12));
    } else {
        *t++ = static_cast<char>(0xF0 | (v >> 18));
        *t++ = static_cast<char>(0x80 | ((v >> 12) & 0x3F));
    }
    *t++ = static_cast<char>(0x80 | ((v >> 6) & 0x3F));
    *t++ = static_cast<char>(0x80 | (v & 0x3F));
}

}  // namespace utf8put
