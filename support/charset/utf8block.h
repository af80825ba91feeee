// UTF-8 sixteen bytes at a time, for the converters that take CJK and
// mixed text in bulk: one scan finds where the characters begin and proves
// them well formed together, so no character pays for a branch on its
// length. Private to the converters.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace utf8block {

using uchar = unsigned char;

// Bytes a scan reads, and the bytes in which the characters it takes
// begin: a three-byte character that begins in them ends inside the scan.
inline constexpr int kScanned = 16;
inline constexpr int kBegun = kScanned - 2;
// A scan and the value reads of its characters read this far past s.
inline constexpr int kReadAhead = kScanned + 2;

struct Block {
    uint32_t starts;    // one bit per character, at its first byte
    uint32_t newlines;  // those of the starts that are newlines
    int length;         // bytes the characters take, kBegun to kScanned
    bool ascii;         // all kScanned bytes are ASCII, each a character
};

// One bit per byte of the sixteen at s, for each class a scan tells apart.
struct Classes {
    uint32_t high;     // 0x80 and up
    uint32_t newline;  // '\n'
    uint32_t trail;    // 0x80..0xBF
    uint32_t lead3;    // 0xE0..0xEF
    uint32_t refused;  // C0, C1, F0..FF; E0 before 80..9F (overlong); ED before A0..BF (surrogate)
};

#if defined(__SSE2__)
inline Classes Classify(const uchar* s)
{
    auto bits = [](__m128i m) { return static_cast<uint32_t>(_mm_movemask_epi8(m)); };
    auto all = [](int b) { return _mm_set1_epi8(static_cast<char>(b)); };
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    Classes c;
    c.high = bits(x);
    c.newline = bits(_mm_cmpeq_epi8(x, all('\n')));
    if (!c.high) {
        c.trail = c.lead3 = c.refused = 0;
        return c;
    }
    // Signed byte compares: 0x80..0xBF are below -64, 0x80..0x9F below -96.
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 1));
    const __m128i overlong = _mm_and_si128(_mm_cmpeq_epi8(x, all(0xE0)), _mm_cmplt_epi8(next, all(-96)));
    const __m128i surrogate = _mm_and_si128(_mm_cmpeq_epi8(x, all(0xED)), _mm_cmpgt_epi8(next, all(-97)));
    const __m128i lead2Overlong = _mm_cmpeq_epi8(_mm_and_si128(x, all(0xFE)), all(0xC0));
    const __m128i lead4 = _mm_cmpeq_epi8(_mm_and_si128(x, all(0xF0)), all(0xF0));
    c.trail = bits(_mm_cmplt_epi8(x, all(-64)));
    c.lead3 = bits(_mm_cmpeq_epi8(_mm_and_si128(x, all(0xF0)), all(0xE0)));
    c.refused = bits(_mm_or_si128(_mm_or_si128(overlong, surrogate), _mm_or_si128(lead2Overlong, lead4)));
    return c;
}
#else
inline Classes Classify(const uchar* s)
{
    Classes c{};
    for (int i = 0; i < 16; ++i) {
        const unsigned b = s[i], next = s[i + 1];
        const uint32_t bit = 1u << i;
        c.high |= b >= 0x80 ? bit : 0;
        c.newline |= b == '\n' ? bit : 0;
        c.trail |= (b & 0xC0) == 0x80 ? bit : 0;
        c.lead3 |= (b & 0xF0) == 0xE0 ? bit : 0;
        const bool refused = b == 0xC0 || b == 0xC1 || b >= 0xF0 || (b == 0xE0 && next >= 0x80 && next < 0xA0) ||
                             (b == 0xED && next >= 0xA0);
        c.refused |= refused ? bit : 0;
    }
    return c;
}
#endif

// Scans the sixteen bytes at s (kReadAhead of them must be readable). True
// when every character that begins in the first kBegun bytes is well
// formed, below U+10000 and whole inside the sixteen; b then says where they
// are. False (b unset) otherwise: the caller goes character by character.
inline bool Scan(const uchar* s, Block& b)
{
    const Classes c = Classify(s);
    if (!c.high) {
        b = {0xFFFFu, c.newline, kScanned, true};
        return true;
    }
    constexpr uint32_t kTaken = (1u << kBegun) - 1;
    constexpr uint32_t kTail = 0xFFFFu & ~kTaken;
    // A lead from C2 to DF is what is high and neither trail, three-byte
    // lead nor refused.
    const uint32_t lead3 = c.lead3 & kTaken;
    const uint32_t lead2 = c.high & ~c.trail & ~c.lead3 & kTaken;
    const uint32_t trails = (lead2 << 1) | (lead3 << 1) | (lead3 << 2);
    // Inside the taken bytes the trail bytes are exactly those the leads
    // claim; past them, those claimed must be trail bytes.
    if ((c.refused & kTaken) | ((trails ^ c.trail) & kTaken) | (trails & ~c.trail & kTail))
        return false;
    // The claimed tail bytes run from kBegun: none, one or two of them.
    const uint32_t tail = trails >> kBegun;
    b.starts = ~c.trail & kTaken;
    b.newlines = c.newline & b.starts;
    b.length = kBegun + static_cast<int>(tail - (tail >> 1));
    b.ascii = false;
    return true;
}

// For every place p of the first kBegun bytes at s, the value the
// character would have if one began there, taking it as well formed and of
// at most three bytes: v[p] is meaningful where a character begins. All
// are formed at once, so no character waits on another or on a branch.
#if defined(__SSE2__)
inline void Values(const uchar* s, uint16_t v[kScanned])
{
    const __m128i z = _mm_setzero_si128();
    const __m128i six = _mm_set1_epi16(0x3F);
    auto eight = [&](__m128i b0, __m128i b1, __m128i b2) {
        const __m128i trail1 = _mm_and_si128(b1, six);
        const __m128i two = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(b0, _mm_set1_epi16(0x1F)), 6), trail1);
        // The shift by 12 drops the lead's top four bits.
        const __m128i three = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(b0, 12), _mm_slli_epi16(trail1, 6)),
                                           _mm_and_si128(b2, six));
        const __m128i one = _mm_cmplt_epi16(b0, _mm_set1_epi16(0x80));
        const __m128i isThree = _mm_cmpgt_epi16(b0, _mm_set1_epi16(0xDF));
        const __m128i many = _mm_or_si128(_mm_and_si128(isThree, three), _mm_andnot_si128(isThree, two));
        return _mm_or_si128(_mm_and_si128(one, b0), _mm_andnot_si128(one, many));
    };
    auto load = [&](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k)); };
    const __m128i x = load(0), x1 = load(1), x2 = load(2);
    const __m128i lo = eight(_mm_unpacklo_epi8(x, z), _mm_unpacklo_epi8(x1, z), _mm_unpacklo_epi8(x2, z));
    const __m128i hi = eight(_mm_unpackhi_epi8(x, z), _mm_unpackhi_epi8(x1, z), _mm_unpackhi_epi8(x2, z));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v + 8), hi);
}
#else
inline void Values(const uchar* s, uint16_t v[kScanned])
{
    for (int p = 0; p < kBegun; ++p) {
        const uint32_t lead = s[p], trail1 = s[p + 1] & 0x3Fu;
        const uint32_t two = ((lead & 0x1F) << 6) | trail1;
        const uint32_t three = ((lead & 0x0F) << 12) | (trail1 << 6) | (s[p + 2] & 0x3Fu);
        v[p] = static_cast<uint16_t>(lead < 0x80 ? lead : lead < 0xE0 ? two : three);
    }
}
#endif

// Counts a block's n characters as the converters count: each newline adds
// a line and restarts the character count. The caller knows n from its
// output, which spares a bit count per block.
inline void Count(const Block& b, int n, int& lines, int& chars)
{
    if (!b.newlines) {
        chars += n;
        return;
    }
    lines += std::popcount(b.newlines);
    const int last = 31 - std::countl_zero(b.newlines);
    chars = std::popcount(b.starts >> last >> 1);
}

}  // namespace utf8block
