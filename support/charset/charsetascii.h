// Word-at-a-time helpers for the ASCII runs that dominate most text. Private
// to the converters.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace charsetascii {

static_assert(std::endian::native == std::endian::little, "the word helpers assume a little-endian host");

inline constexpr uint64_t kHigh = 0x8080808080808080ULL;

inline uint64_t Load8(const unsigned char* p)
{
    uint64_t x;
    std::memcpy(&x, p, 8);
    return x;
}

// Counts the newlines among 8 ASCII bytes the way the converters count:
// each newline adds a line and restarts the character count.
inline void Count8(uint64_t x, int& lines, int& chars)
{
    uint64_t y = x ^ 0x0A0A0A0A0A0A0A0AULL;
    uint64_t nl = ~(((y & 0x7F7F7F7F7F7F7F7FULL) + 0x7F7F7F7F7F7F7F7FULL) | y) & kHigh;
    if (nl) {
        lines += std::popcount(nl);
        chars = 7 - ((63 - std::countl_zero(nl)) >> 3);
    } else {
        chars += 8;
    }
}

inline void Count1(unsigned c, int& lines, int& chars)
{
    if (c == '\n') {
        ++lines;
        chars = 0;
    } else {
        ++chars;
    }
}

// Copies the ASCII bytes at s while there is room, counting them.
inline void CopyRun(const unsigned char*& s, const unsigned char* e, char*& t, const char* te, int& lines, int& chars)
{
    long n = e - s;
    if (te - t < n)
        n = te - t;
    const unsigned char* end = s + n;
    while (end - s >= 8) {
        uint64_t x = Load8(s);
        if (x & kHigh)
            break;
        std::memcpy(t, &x, 8);
        Count8(x, lines, chars);
        s += 8;
        t += 8;
    }
    while (s < end && *s < 0x80) {
        Count1(*s, lines, chars);
        *t++ = static_cast<char>(*s++);
    }
}

// Spreads 4 ASCII bytes into 4 little-endian 16-bit units.
inline uint64_t Widen4(uint64_t v)
{
    v = (v | (v << 16)) & 0x0000FFFF0000FFFFULL;
    return (v | (v << 8)) & 0x00FF00FF00FF00FFULL;
}

// Packs 4 little-endian 16-bit units below 0x80 into 4 bytes.
inline uint32_t Narrow4(uint64_t v)
{
    v = (v | (v >> 8)) & 0x0000FFFF0000FFFFULL;
    return static_cast<uint32_t>(v | (v >> 16));
}

}  // namespace charsetascii
