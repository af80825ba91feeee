#include "support/charset/charsetcvtutf.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#endif

#include "support/charset/charsetascii.h"
#include "support/charset/charstep.h"
#include "support/charset/utf8block.h"
#include "support/charset/utf8put.h"

using namespace charsetascii;

namespace {

using uchar = unsigned char;

template <bool BigEndian>
inline void Put16(char* t, uint32_t u)
{
    t[BigEndian ? 0 : 1] = static_cast<char>(u >> 8);
    t[BigEndian ? 1 : 0] = static_cast<char>(u);
}


template <bool BigEndian>
inline uint32_t Get16(const uchar* s)
{
    return BigEndian ? (uint32_t(s[0]) << 8) | s[1] : (uint32_t(s[1]) << 8) | s[0];
}

// One unit of Width bytes in either byte order.
template <int Width>
inline void PutUnit(char* t, uint32_t u, bool bigEndian)
{
    for (int i = 0; i < Width; ++i)
        t[bigEndian ? Width - 1 - i : i] = static_cast<char>(u >> (8 * i));
}

template <int Width>
inline uint32_t GetUnit(const uchar* s, bool bigEndian)
{
    uint32_t u = 0;
    for (int i = 0; i < Width; ++i)
        u |= uint32_t(s[bigEndian ? Width - 1 - i : i]) << (8 * i);
    return u;
}

// Values a UTF-16 or UTF-32 decoder refuses.
inline bool Refused(uint32_t v) { return (v >= 0xD800 && v <= 0xDFFF) || (v >= 0xFDD0 && v <= 0xFDEF); }

// Widens the sixteen ASCII bytes at s into sixteen UTF-16 units at t.
template <bool BigEndian>
inline void WidenAscii16(const uchar* s, char* t)
{
#if defined(__SSE2__)
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i z = _mm_setzero_si128();
    const __m128i lo = BigEndian ? _mm_unpacklo_epi8(z, x) : _mm_unpacklo_epi8(x, z);
    const __m128i hi = BigEndian ? _mm_unpackhi_epi8(z, x) : _mm_unpackhi_epi8(x, z);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(t), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(t + 16), hi);
#else
    for (int k = 0; k < 16; k += 4) {
        uint32_t x;
        std::memcpy(&x, s + k, 4);
        uint64_t wide = Widen4(x);
        if (BigEndian)
            wide <<= 8;
        std::memcpy(t + 2 * k, &wide, 8);
    }
#endif
}

// The starts of a block of three-byte characters only.
constexpr uint32_t kThreeByteStarts = [] {
    uint32_t m = 0;
    for (int p = 0; p < utf8block::kBegun; p += 3)
        m |= 1u << p;
    return m;
}();

// Three-byte characters two at a time in a 64-bit word w (the six bytes of
// two of them from its lowest byte): whether both leads and trails are in
// place, and their two values, the first in the low half.
constexpr uint64_t kPairMask = 0xC0C0F0C0C0F0ULL, kPairForm = 0x8080E08080E0ULL;
inline uint64_t PairValues(uint64_t w)
{
    return ((w & 0x0F) << 12) | ((w & 0x3F00) >> 2) | ((w & 0x3F0000) >> 16) | ((w & 0x0F000000) << 4) |
           ((w & 0x3F00000000ULL) >> 10) | ((w & 0x3F0000000000ULL) >> 24);
}

// The values of `pairs` pairs of well-formed three-byte characters at s
// (eight bytes readable from each pair's start), or false when the bytes
// are anything else or a value is an overlong form or a surrogate.
inline bool ThreeBytePairs(const uchar* s, int pairs, uint32_t v[])
{
    for (int k = 0; k < pairs; ++k) {
        const uint64_t w = Load8(s + 6 * k);
        if ((w & kPairMask) != kPairForm)
            return false;
        v[k] = static_cast<uint32_t>(PairValues(w));
        // Five top bits per value: none zero (overlong), none 0x1B (surrogate).
        const uint32_t top = (v[k] >> 11) & 0x001F001Fu, sur = top ^ 0x001B001Bu;
        if ((((top + 0x001F001Fu) & (sur + 0x001F001Fu)) & 0x00200020u) != 0x00200020u)
            return false;
    }
    return true;
}

template <bool BigEndian>
inline void PutPairs(char* t, const uint32_t v[], int pairs)
{
    for (int k = 0; k < pairs; ++k) {
        Put16<BigEndian>(t + 4 * k, v[k] & 0xFFFF);
        Put16<BigEndian>(t + 4 * k + 2, v[k] >> 16);
    }
}

// Eight well-formed three-byte characters at s (26 bytes readable) as eight
// UTF-16 units at t; false, writing nothing, when the 24 bytes are anything
// else (an overlong form below 0x800 or a surrogate among them too). CJK
// text is mostly such runs.
template <bool BigEndian>
inline bool EncodeThreeByte8(const uchar* s, char* t)
{
    if ((Load8(s) & kPairMask) != kPairForm)
        return false;
#if defined(__SSE2__)
    auto pairs = [](const uchar* p) {
        return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 6)));
    };
    const __m128i a = pairs(s), b = pairs(s + 12);
    const __m128i mask = _mm_set1_epi64x(static_cast<long long>(kPairMask));
    const __m128i form = _mm_set1_epi64x(static_cast<long long>(kPairForm));
    const __m128i formed = _mm_and_si128(_mm_cmpeq_epi32(_mm_and_si128(a, mask), form),
                                         _mm_cmpeq_epi32(_mm_and_si128(b, mask), form));
    if (_mm_movemask_epi8(formed) != 0xFFFF)
        return false;
    auto values = [](__m128i w) {
        auto bits = [&](uint64_t m) { return _mm_and_si128(w, _mm_set1_epi64x(static_cast<long long>(m))); };
        const __m128i v = _mm_or_si128(
            _mm_or_si128(_mm_or_si128(_mm_slli_epi64(bits(0x0F), 12), _mm_srli_epi64(bits(0x3F00), 2)),
                         _mm_or_si128(_mm_srli_epi64(bits(0x3F0000), 16), _mm_slli_epi64(bits(0x0F000000), 4))),
            _mm_or_si128(_mm_srli_epi64(bits(0x3F00000000ULL), 10), _mm_srli_epi64(bits(0x3F0000000000ULL), 24)));
        // The two values of each word are its low 32 bits.
        return _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 1, 2, 0));
    };
    __m128i units = _mm_unpacklo_epi64(values(a), values(b));
    const __m128i top5 = _mm_srli_epi16(units, 11);
    const __m128i bad =
        _mm_or_si128(_mm_cmpeq_epi16(top5, _mm_setzero_si128()), _mm_cmpeq_epi16(top5, _mm_set1_epi16(0x1B)));
    if (_mm_movemask_epi8(bad))
        return false;
    if constexpr (BigEndian)
        units = _mm_or_si128(_mm_slli_epi16(units, 8), _mm_srli_epi16(units, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(t), units);
#else
    uint32_t v[4];
    if (!ThreeBytePairs(s, 4, v))
        return false;
    PutPairs<BigEndian>(t, v, 4);
#endif
    return true;
}

// Four well-formed three-byte characters at s (14 bytes readable) as four
// UTF-16 units at t, as EncodeThreeByte8 does for eight: the rest of a run
// that eight no longer fit.
template <bool BigEndian>
inline bool EncodeThreeByte4(const uchar* s, char* t)
{
    uint32_t v[2];
    if (!ThreeBytePairs(s, 2, v))
        return false;
    PutPairs<BigEndian>(t, v, 2);
    return true;
}

#if defined(__x86_64__) || defined(_M_X64)
// The shuffling paths: SSSE3, SSE 4.1 and POPCNT, as every x86-64 processor
// of the last fifteen years has.
const bool haveShuffles =
    __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("popcnt");

// The values of four three-byte characters at p (16 bytes readable), each
// character's bytes moved into a 32-bit lane by one shuffle; bad gains the
// lanes that are anything but a well-formed character from U+0800, no
// surrogate.
__attribute__((target("ssse3,sse4.1"))) inline __m128i ThreeByteValues4(const uchar* p, __m128i& bad)
{
    // Lane i: the bytes of character i, last first (b2 b1 b0 0).
    const __m128i gather = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m128i lanes = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), gather);
    auto all = [](int v) { return _mm_set1_epi32(v); };
    const __m128i v =
        _mm_or_si128(_mm_or_si128(_mm_and_si128(lanes, all(0x3F)), _mm_and_si128(_mm_srli_epi32(lanes, 2), all(0x0FC0))),
                     _mm_and_si128(_mm_srli_epi32(lanes, 4), all(0xF000)));
    const __m128i formed = _mm_cmpeq_epi32(_mm_and_si128(lanes, all(0xF0C0C0)), all(0xE08080));
    const __m128i overlong = _mm_cmpgt_epi32(all(0x800), v);
    const __m128i surrogate = _mm_cmpeq_epi32(_mm_and_si128(v, all(0xF800)), all(0xD800));
    bad = _mm_or_si128(bad, _mm_or_si128(_mm_andnot_si128(formed, all(-1)), _mm_or_si128(overlong, surrogate)));
    return v;
}

// A run of well-formed three-byte characters, eight at a time (28 bytes
// readable and 16 of room each time), as EncodeThreeByte8 takes them but a
// shuffle in place of the shifts; stops, writing nothing of them, at the
// first eight that are anything else.
template <bool BigEndian>
__attribute__((target("ssse3,sse4.1"))) void EncodeThreeByteRun(const uchar*& ss, const uchar* e, char*& tt,
                                                                const char* te, int& chars)
{
    const uchar* s = ss;
    char* t = tt;
    const __m128i swap = _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    while (e - s >= 28 && te - t >= 16) {
        __m128i bad = _mm_setzero_si128();
        const __m128i lo = ThreeByteValues4(s, bad);
        const __m128i hi = ThreeByteValues4(s + 12, bad);
        if (_mm_movemask_epi8(bad))
            break;
        __m128i units = _mm_packus_epi32(lo, hi);
        if constexpr (BigEndian)
            units = _mm_shuffle_epi8(units, swap);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(t), units);
        s += 24;
        t += 16;
        chars += 8;
    }
    ss = s;
    tt = t;
}
#endif

#if defined(__x86_64__) || defined(_M_X64)
// Shuffles that move the 16-bit lanes a mask picks to the front, in order.
struct CompactTable {
    alignas(16) uint8_t shuffle[256][16];
};

constexpr CompactTable MakeCompactTable()
{
    CompactTable table{};
    for (int mask = 0; mask < 256; ++mask) {
        int n = 0;
        for (int lane = 0; lane < 8; ++lane) {
            if (mask >> lane & 1) {
                table.shuffle[mask][n++] = static_cast<uint8_t>(2 * lane);
                table.shuffle[mask][n++] = static_cast<uint8_t>(2 * lane + 1);
            }
        }
        for (; n < 16; ++n)
            table.shuffle[mask][n] = 0x80;
    }
    return table;
}

constexpr CompactTable kCompact = MakeCompactTable();

// The characters of a scanned block as UTF-16 at t, by two shuffles that
// keep the values of the places where characters begin; 32 bytes of room,
// and returns the bytes that count.
template <bool BigEndian>
__attribute__((target("ssse3,sse4.1,popcnt"))) inline int PutBlockValues(const uchar* s, uint32_t starts, char* t)
{
    uint16_t v[utf8block::kScanned];
    utf8block::Values(s, v);
    __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v));
    __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + 8));
    if constexpr (BigEndian) {
        const __m128i swap = _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
        lo = _mm_shuffle_epi8(lo, swap);
        hi = _mm_shuffle_epi8(hi, swap);
    }
    const unsigned first = starts & 0xFF, second = (starts >> 8) & 0xFF;
    const int n = 2 * std::popcount(first);
    auto keep = [](unsigned mask) { return _mm_load_si128(reinterpret_cast<const __m128i*>(kCompact.shuffle[mask])); };
    _mm_storeu_si128(reinterpret_cast<__m128i*>(t), _mm_shuffle_epi8(lo, keep(first)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(t + n), _mm_shuffle_epi8(hi, keep(second)));
    return n + 2 * std::popcount(second);
}
#endif

// Converts block after block of well-formed characters below U+10000 (any
// mix of one, two and three bytes) while both ends have room for a whole
// block, and stops at the first block that holds anything else. The cursors
// are copied in: the output's stores could otherwise alias them. Shuffled,
// the places where characters begin are picked by shuffles and runs of
// three-byte characters taken by EncodeThreeByteRun.
template <bool BigEndian, bool Shuffled>
__attribute__((always_inline)) inline void EncodeBlocksWith(const uchar*& ss, const uchar* e, char*& tt,
                                                            const char* te, int& lines, int& chars)
{
    const uchar* s = ss;
    char* t = tt;
    utf8block::Block b;
    while (e - s >= utf8block::kReadAhead && te - t >= 2 * utf8block::kScanned && utf8block::Scan(s, b)) {
        char* const first = t;
        if (b.ascii) {
            WidenAscii16<BigEndian>(s, t);
            t += 2 * utf8block::kScanned;
        } else if constexpr (Shuffled) {
#if defined(__x86_64__) || defined(_M_X64)
            t += PutBlockValues<BigEndian>(s, b.starts, t);
#endif
        } else {
            // Every place is written where the next character goes, so a
            // trail byte's is overwritten by the character after it (the
            // last one's is scratch in the room): no branch per character.
            uint16_t v[utf8block::kScanned];
            utf8block::Values(s, v);
            const uint32_t steps = b.starts << 1;
            for (int p = 0; p < utf8block::kBegun; ++p) {
                Put16<BigEndian>(t, v[p]);
                t += (steps >> p) & 2;
            }
        }
        utf8block::Count(b, static_cast<int>((t - first) / 2), lines, chars);
        s += b.length;
        // A block of three-byte characters only is likely inside a run of
        // them: eight at a time while it lasts.
        if (b.starts == kThreeByteStarts) {
#if defined(__x86_64__) || defined(_M_X64)
            if constexpr (Shuffled)
                EncodeThreeByteRun<BigEndian>(s, e, t, te, chars);
#endif
            while (e - s >= 26 && te - t >= 16 && EncodeThreeByte8<BigEndian>(s, t)) {
                s += 24;
                t += 16;
                chars += 8;
            }
            if (e - s >= 14 && te - t >= 8 && EncodeThreeByte4<BigEndian>(s, t)) {
                s += 12;
                t += 8;
                chars += 4;
            }
        }
    }
    ss = s;
    tt = t;
}

#if defined(__x86_64__) || defined(_M_X64)
template <bool BigEndian>
__attribute__((target("ssse3,sse4.1,popcnt"))) void EncodeBlocksShuffled(const uchar*& ss, const uchar* e, char*& tt,
                                                                        const char* te, int& lines, int& chars)
{
    EncodeBlocksWith<BigEndian, true>(ss, e, tt, te, lines, chars);
}
#endif

template <bool BigEndian>
void EncodeBlocks(const uchar*& ss, const uchar* e, char*& tt, const char* te, int& lines, int& chars)
{
#if defined(__x86_64__) || defined(_M_X64)
    if (haveShuffles)
        return EncodeBlocksShuffled<BigEndian>(ss, e, tt, te, lines, chars);
#endif
    EncodeBlocksWith<BigEndian, false>(ss, e, tt, te, lines, chars);
}

// The three UTF-8 bytes of u (from 0x800), first byte lowest.
inline uint32_t ThreeBytes(uint32_t u)
{
    return 0x8080E0u | (u >> 12) | ((u << 2) & 0x3F00u) | ((u << 16) & 0x3F0000u);
}

// Four UTF-16 units below 0x80, read as one little-endian word, have none
// of these bits.
template <bool BigEndian>
constexpr uint64_t kNotAsciiUnits = BigEndian ? 0x80FF80FF80FF80FFULL : 0xFF80FF80FF80FF80ULL;

#if defined(__SSE2__)
// Eight units at a time, for CJK text whose units nearly all take three
// bytes: one test for the eight and no per-unit branch. Returns how many of
// the eight at s, from the first, take three bytes and stand for themselves
// (from 0x800, no surrogate, nothing from 0xFDC0 to 0xFDFF: a superset of
// the refused values, whose neighbours take the one-unit path); their
// bytes are at t. Writes 26 bytes at t, those past the count scratch.
template <bool BigEndian>
inline int DecodeThreeByteBlock(const uchar* s, char* t)
{
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    if constexpr (BigEndian)
        x = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
    const __m128i top5 = _mm_srli_epi16(x, 11);
    const __m128i bad = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi16(top5, _mm_setzero_si128()), _mm_cmpeq_epi16(top5, _mm_set1_epi16(0x1B))),
        _mm_cmpeq_epi16(_mm_and_si128(x, _mm_set1_epi16(static_cast<short>(0xFFC0))),
                        _mm_set1_epi16(static_cast<short>(0xFDC0))));
    const int good = std::countr_zero(static_cast<unsigned>(_mm_movemask_epi8(bad)) | 0x10000u) / 2;
    if (good == 0)
        return 0;
    // Per unit, lead and first trail byte in one 16-bit lane, last trail
    // byte in another; interleaved into one 32-bit lane per unit.
    const __m128i six = _mm_set1_epi16(0x3F);
    const __m128i lead = _mm_or_si128(_mm_srli_epi16(x, 12), _mm_set1_epi16(0xE0));
    const __m128i mid = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(x, 6), six), _mm_set1_epi16(0x80));
    const __m128i last = _mm_or_si128(_mm_and_si128(x, six), _mm_set1_epi16(0x80));
    const __m128i head = _mm_or_si128(lead, _mm_slli_epi16(mid, 8));
    // Each 64-bit half then holds two units' six bytes, contiguous.
    const __m128i evenUnit = _mm_set_epi32(0, -1, 0, -1);
    auto pack = [&](__m128i units) {
        return _mm_or_si128(_mm_and_si128(units, evenUnit), _mm_srli_epi64(_mm_andnot_si128(evenUnit, units), 8));
    };
    const __m128i lo = pack(_mm_unpacklo_epi16(head, last));
    const __m128i hi = pack(_mm_unpackhi_epi16(head, last));
    // Overlapping 8-byte stores: each one's 2 zero bytes are overwritten by
    // the next.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(t), lo);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(t + 6), _mm_unpackhi_epi64(lo, lo));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(t + 12), hi);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(t + 18), _mm_unpackhi_epi64(hi, hi));
    return good;
}
#endif

#if defined(__SSE2__)
// Eight UTF-16 units at s as eight bytes at t when all are below 0x80,
// counting them as the converters count (each newline adds a line and
// restarts the character count); false, writing nothing, otherwise.
template <bool BigEndian>
inline bool NarrowAscii8(const uchar* s, char* t, int& lines, int& chars)
{
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    if constexpr (BigEndian)
        x = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
    const __m128i high = _mm_and_si128(x, _mm_set1_epi16(static_cast<short>(0xFF80)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xFFFF)
        return false;
    const __m128i bytes = _mm_packus_epi16(x, x);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(t), bytes);
    const unsigned nl = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')))) & 0xFF;
    if (nl) {
        lines += std::popcount(nl);
        chars = 7 - (31 - std::countl_zero(nl));
    } else {
        chars += 8;
    }
    return true;
}
#endif

#if defined(__x86_64__) || defined(_M_X64)
// Shuffles that pack the UTF-8 bytes of four units, each unit's bytes
// formed in a 32-bit lane (first byte lowest), one after the other: index
// bit i (i < 4) says unit i is from 0x80, bit 4 + i that it is from 0x800.
struct PackTable {
    alignas(16) uint8_t shuffle[256][16];
    uint8_t length[256];
};

constexpr PackTable MakePackTable()
{
    PackTable table{};
    for (int index = 0; index < 256; ++index) {
        int n = 0;
        for (int unit = 0; unit < 4; ++unit) {
            const int length = 1 + ((index >> unit) & 1) + ((index >> (4 + unit)) & 1);
            for (int k = 0; k < length; ++k)
                table.shuffle[index][n++] = static_cast<uint8_t>(4 * unit + k);
        }
        table.length[index] = static_cast<uint8_t>(n);
        for (int j = n; j < 16; ++j)
            table.shuffle[index][j] = 0x80;
    }
    return table;
}

constexpr PackTable kPack = MakePackTable();

// Four units (zero-extended in 32-bit lanes) as UTF-8 at t, 16 bytes
// written; returns how many are meaningful.
__attribute__((target("ssse3,sse4.1"))) inline int PackUnits4(__m128i u, char* t)
{
    auto all = [](int v) { return _mm_set1_epi32(v); };
    const __m128i three = _mm_or_si128(
        _mm_or_si128(all(0x8080E0), _mm_srli_epi32(u, 12)),
        _mm_or_si128(_mm_and_si128(_mm_slli_epi32(u, 2), all(0x3F00)), _mm_and_si128(_mm_slli_epi32(u, 16), all(0x3F0000))));
    const __m128i two =
        _mm_or_si128(_mm_or_si128(all(0x80C0), _mm_srli_epi32(u, 6)), _mm_and_si128(_mm_slli_epi32(u, 8), all(0x3F00)));
    const __m128i is2 = _mm_cmpgt_epi32(u, all(0x7F));
    const __m128i is3 = _mm_cmpgt_epi32(u, all(0x7FF));
    const __m128i bytes = _mm_blendv_epi8(_mm_blendv_epi8(u, two, is2), three, is3);
    const int index = _mm_movemask_ps(_mm_castsi128_ps(is2)) | _mm_movemask_ps(_mm_castsi128_ps(is3)) << 4;
    const __m128i order = _mm_load_si128(reinterpret_cast<const __m128i*>(kPack.shuffle[index]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(t), _mm_shuffle_epi8(bytes, order));
    return kPack.length[index];
}

// Eight units at a time, any mix of one-, two- and three-byte ones, with
// no branch on their lengths: text that switches between ASCII and CJK
// every few characters pays for no wrong guess. Stops at the first eight
// that hold a surrogate or a value near the refused ones (from 0xFDC0 to
// 0xFDFF, as DecodeThreeByteBlock), or where either end is near.
template <bool BigEndian>
__attribute__((target("ssse3,sse4.1"))) void DecodeMixed8(const uchar*& ss, const uchar* e, char*& tt, const char* te,
                                                          int& lines, int& chars)
{
    const uchar* s = ss;
    char* t = tt;
    const __m128i swap = _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    while (e - s >= 16 && te - t >= 32) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        if constexpr (BigEndian)
            x = _mm_shuffle_epi8(x, swap);
        const __m128i surrogate =
            _mm_cmpeq_epi16(_mm_and_si128(x, _mm_set1_epi16(static_cast<short>(0xF800))), _mm_set1_epi16(static_cast<short>(0xD800)));
        const __m128i nearRefused =
            _mm_cmpeq_epi16(_mm_and_si128(x, _mm_set1_epi16(static_cast<short>(0xFFC0))), _mm_set1_epi16(static_cast<short>(0xFDC0)));
        if (_mm_movemask_epi8(_mm_or_si128(surrogate, nearRefused)))
            break;
        const __m128i zero = _mm_setzero_si128();
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(x, _mm_set1_epi16(static_cast<short>(0xFF80))), zero)) ==
            0xFFFF) {
            // Eight ASCII units, as most of some texts is: a byte each.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(t), _mm_packus_epi16(x, x));
            t += 8;
        } else {
            t += PackUnits4(_mm_unpacklo_epi16(x, zero), t);
            t += PackUnits4(_mm_unpackhi_epi16(x, zero), t);
        }
        s += 16;
        // Two mask bits a unit.
        const unsigned nl = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(x, _mm_set1_epi16('\n'))));
        if (nl) {
            lines += std::popcount(nl) / 2;
            chars = 7 - (31 - std::countl_zero(nl)) / 2;
        } else {
            chars += 8;
        }
    }
    ss = s;
    tt = t;
}
#endif

// Converts the run of UTF-16 units from 0x80 to 0xFFFF at s that stand for
// themselves (no surrogate, no refused value), with the short ASCII
// stretches between them (no newline), as far as both ends allow without a
// check, and returns how many it converted. ASCII long enough for the
// caller's word-at-a-time path is left to the caller.
template <bool BigEndian>
inline int DecodeBmpRun(const uchar*& ss, const uchar* e, char*& tt, const char* te)
{
    const uchar* s = ss;
    char* t = tt;
    // Each unit gives at most three bytes, written as one four-byte store
    // whose last byte the next unit overwrites: one more byte of room.
    const long n = std::min<long>((e - s) / 2, (te - t - 1) / 3);
    long i = 0;
    while (i < n) {
#if defined(__SSE2__)
        // Nine units' room (28 bytes at least) covers a block's 26. A block
        // is tried only where it would get at least one unit.
        if (n - i > 8 && Get16<BigEndian>(s) >= 0x800) {
            const int good = DecodeThreeByteBlock<BigEndian>(s, t);
            s += 2 * good;
            t += 3 * good;
            i += good;
            if (good == 8)
                continue;
        }
#endif
        // Unit by unit for a stretch, so text of two-byte units does not
        // pay for a failing block at each one.
        const long stretch = std::min(n, i + 8);
        for (; i < stretch; ++i) {
            const uint32_t u = Get16<BigEndian>(s);
            if (Refused(u) || u == '\n')
                break;
            // Eight ASCII units in a row: back to the caller.
            if (u < 0x80 && e - s >= 16 && !((Load8(s) | Load8(s + 8)) & kNotAsciiUnits<BigEndian>))
                break;
            // One byte below 0x80, two below 0x800, three from there:
            // chosen without a branch, as such text mixes them.
            const uint32_t two = (0xC0u | (u >> 6)) | ((0x80u | (u & 0x3F)) << 8);
            const uint32_t bytes = u < 0x80 ? u : u < 0x800 ? two : ThreeBytes(u);
            std::memcpy(t, &bytes, 4);
            t += 1 + (u >= 0x80) + (u >= 0x800);
            s += 2;
        }
        if (i < stretch)
            break;
    }
    ss = s;
    tt = t;
    return static_cast<int>(i);
}

}  // namespace

// --- CharSetCvtUTF16 ---

void CharSetCvtUTF16::RestartBOM()
{
    CharSetCvtFromUTF8::RestartBOM();
    currentOrder = configuredOrder;
}

void CharSetCvtUTF16::SaveState(State& s) const
{
    CharSetCvtFromUTF8::SaveState(s);
    s.order = currentOrder;
}

void CharSetCvtUTF16::RestoreState(const State& s)
{
    CharSetCvtFromUTF8::RestoreState(s);
    currentOrder = s.order;
}

// --- The converters of one width ---

template <class Self, class Reverse, int Width>
bool CharSetCvtUTF8ToWide<Self, Reverse, Width>::WriteMark(char*& ts, char* te)
{
    if (!MarkDue())
        return true;
    if (te - ts <= Width) {
        lastErr = PARTIAL;
        return false;
    }
    PutUnit<Width>(ts, 0xFEFF, currentOrder == 0);
    ts += Width;
    markWritten = true;
    return true;
}

template <class Self, class Reverse, int Width>
bool CharSetCvtUTF8ToWide<Self, Reverse, Width>::WriteSubstitute(char*& ts, char* te)
{
    if (te - ts < Width)
        return false;
    PutUnit<Width>(ts, '?', currentOrder == 0);
    ts += Width;
    streamStart = 0;
    return true;
}

template <class Self, class Reverse, int Width>
void CharSetCvtWideToUTF8<Self, Reverse, Width>::ReadMark(const char*& ss, const char* se, const char* ts,
                                                          const char* te)
{
    if (!streamStart || se - ss < Width || ts >= te)
        return;
    streamStart = 0;
    // The mark read in the other byte order.
    constexpr uint32_t kTurned = Width == 2 ? 0xFFFE : 0xFFFE0000;
    const uint32_t u = GetUnit<Width>(reinterpret_cast<const uchar*>(ss), currentOrder == 0);
    if (u == 0xFEFF) {
        ss += Width;
    } else if (u == kTurned) {
        currentOrder = !currentOrder;
        ss += Width;
    }
}

template class CharSetCvtUTF8ToWide<CharSetCvtUTF816, CharSetCvtUTF168, 2>;
template class CharSetCvtUTF8ToWide<CharSetCvtUTF832, CharSetCvtUTF328, 4>;
template class CharSetCvtWideToUTF8<CharSetCvtUTF168, CharSetCvtUTF816, 2>;
template class CharSetCvtWideToUTF8<CharSetCvtUTF328, CharSetCvtUTF832, 4>;

// --- CharSetCvtUTF816 ---

int CharSetCvtUTF816::ConvertStep(const char*& ss, const char* se, char*& ts, char* te)
{
    if (!WriteMark(ts, te))
        return 0;
    if (currentOrder)
        Encode<false>(ss, se, ts, te);
    else
        Encode<true>(ss, se, ts, te);
    return 0;
}

template <bool BigEndian>
void CharSetCvtUTF816::Encode(const char*& ss, const char* se, char*& ts, char* te)
{
    const uchar* s = reinterpret_cast<const uchar*>(ss);
    const uchar* e = reinterpret_cast<const uchar*>(se);
    char* t = ts;
    int lines = lineCnt, chars = charCnt;
    // Where the blocks stopped, one block's bytes go character by character
    // (a four-byte or malformed character, the last bytes, the last room)
    // before the blocks are tried again.
    const uchar* retry = s;
    while (s < e) {
        if (s >= retry && !streamStart) {
            EncodeBlocks<BigEndian>(s, e, t, te, lines, chars);
            retry = s + utf8block::kScanned;
            if (s == e)
                break;
        }
        const long room = te - t;
        if (room < 2) {
            if (room == 1)
                lastErr = PARTIAL;
            break;
        }
        uint32_t v;
        int err;
        const int len = DecodeUTF8(s, e, &v, 4, &err);
        if (!len) {
            lastErr = err;
            break;
        }
        if (len == 4 && room < 4) {
            lastErr = PARTIAL;
            break;
        }
        s += len;
        // A four-byte character is what stops blocks in valid text: they
        // go on right after it.
        if (len == 4)
            retry = s;
        if (streamStart) {
            streamStart = 0;
            if (v == 0xFEFF)
                continue;
        }
        Count1(v, lines, chars);
        if (v > 0xFFFF) {
            Put16<BigEndian>(t, (v >> 10) + 0xD7C0);
            Put16<BigEndian>(t + 2, (v & 0x3FF) | 0xDC00);
            t += 4;
        } else {
            Put16<BigEndian>(t, v);
            t += 2;
        }
    }
    lineCnt = lines;
    charCnt = chars;
    ss = reinterpret_cast<const char*>(s);
    ts = t;
}

// --- CharSetCvtUTF168 ---

CharStep* CharSetCvtUTF168::NewCharStep(const char* pos) const { return new CharStepUTF16(pos, currentOrder == 0); }

int CharSetCvtUTF168::ConvertStep(const char*& ss, const char* se, char*& ts, char* te)
{
    ReadMark(ss, se, ts, te);
    if (currentOrder)
        Decode<false>(ss, se, ts, te);
    else
        Decode<true>(ss, se, ts, te);
    return 0;
}

template <bool BigEndian>
void CharSetCvtUTF168::Decode(const char*& ss, const char* se, char*& ts, char* te)
{
    const uchar* s = reinterpret_cast<const uchar*>(ss);
    const uchar* e = reinterpret_cast<const uchar*>(se);
    char* t = ts;
    int lines = lineCnt, chars = charCnt;
    constexpr uint64_t kNotAscii = kNotAsciiUnits<BigEndian>;
    bool stopped = false;
    while (e - s >= 2 && t < te) {
#if defined(__x86_64__) || defined(_M_X64)
        if (haveShuffles) {
            DecodeMixed8<BigEndian>(s, e, t, te, lines, chars);
            if (e - s < 2 || t >= te)
                break;
        }
#endif
        uint32_t u = Get16<BigEndian>(s);
        if (u < 0x80) {
            long n = std::min<long>((e - s) / 2, te - t);
            const uchar* runEnd = s + 2 * n;
#if defined(__SSE2__)
            while (runEnd - s >= 16 && NarrowAscii8<BigEndian>(s, t, lines, chars)) {
                s += 16;
                t += 8;
            }
#endif
            while (runEnd - s >= 8) {
                uint64_t x = Load8(s);
                if (x & kNotAscii)
                    break;
                uint32_t packed = Narrow4(BigEndian ? x >> 8 : x);
                std::memcpy(t, &packed, 4);
                uint64_t word = packed;
                int l = 0, c = 0;
                // Count the four bytes as the first half of an 8-byte word
                // whose other half holds no newline.
                Count8(word | 0x2020202000000000ULL, l, c);
                if (l) {
                    lines += l;
                    chars = c - 4;
                } else {
                    chars += 4;
                }
                s += 8;
                t += 4;
            }
            while (s < runEnd && (u = Get16<BigEndian>(s)) < 0x80) {
                Count1(u, lines, chars);
                *t++ = static_cast<char>(u);
                s += 2;
            }
            continue;
        }
        if (int n = DecodeBmpRun<BigEndian>(s, e, t, te)) {
            chars += n;
            continue;
        }
        uint32_t v = u;
        int len = 2;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (e - s < 4) {
                lastErr = PARTIAL;
                stopped = true;
                break;
            }
            uint32_t low = Get16<BigEndian>(s + 2);
            if (low < 0xDC00 || low > 0xDFFF) {
                lastErr = NOMAPPING;
                stopped = true;
                break;
            }
            v = (u << 10) + low - 0x35FDC00;
            len = 4;
        } else if (Refused(u)) {
            lastErr = NOMAPPING;
            stopped = true;
            break;
        }
        const int n = utf8put::Length(v);
        if (te - t < n) {
            lastErr = PARTIAL;
            stopped = true;
            break;
        }
        utf8put::Put(t, v, n);
        s += len;
        ++chars;
    }
    if (!stopped && e - s == 1 && t < te)
        lastErr = PARTIAL;
    lineCnt = lines;
    charCnt = chars;
    ss = reinterpret_cast<const char*>(s);
    ts = t;
}

// --- CharSetCvtUTF832 ---

int CharSetCvtUTF832::ConvertStep(const char*& ss, const char* se, char*& ts, char* te)
{
    if (!WriteMark(ts, te))
        return 0;
    const bool bigEndian = currentOrder == 0;
    const uchar* s = reinterpret_cast<const uchar*>(ss);
    const uchar* e = reinterpret_cast<const uchar*>(se);
    char* t = ts;
    while (s < e) {
        long room = te - t;
        if (room < 4) {
            if (room > 0)
                lastErr = PARTIAL;
            break;
        }
        uint32_t v;
        int err;
        int len = DecodeUTF8(s, e, &v, 4, &err);
        if (!len) {
            lastErr = err;
            break;
        }
        s += len;
        if (streamStart) {
            streamStart = 0;
            if (v == 0xFEFF && len > 1)
                continue;
        }
        CountChar(v);
        PutUnit<4>(t, v, bigEndian);
        t += 4;
    }
    ss = reinterpret_cast<const char*>(s);
    ts = t;
    return 0;
}

// --- CharSetCvtUTF328 ---

CharStep* CharSetCvtUTF328::NewCharStep(const char* pos) const { return new CharStepUTF32(pos); }

int CharSetCvtUTF328::ConvertStep(const char*& ss, const char* se, char*& ts, char* te)
{
    ReadMark(ss, se, ts, te);
    const uchar* s = reinterpret_cast<const uchar*>(ss);
    const uchar* e = reinterpret_cast<const uchar*>(se);
    char* t = ts;
    const bool bigEndian = currentOrder == 0;
    bool stopped = false;
    while (e - s >= 4 && t < te) {
        const uint32_t v = GetUnit<4>(s, bigEndian);
        // Nothing past U+10FFFF has a UTF-8 form.
        if (Refused(v) || v > 0x10FFFF) {
            lastErr = NOMAPPING;
            stopped = true;
            break;
        }
        const int n = utf8put::Length(v);
        if (te - t < n) {
            lastErr = PARTIAL;
            stopped = true;
            break;
        }
        utf8put::Put(t, v, n);
        s += 4;
        CountChar(v);
    }
    if (!stopped && e - s > 0 && e - s < 4 && t < te)
        lastErr = PARTIAL;
    ss = reinterpret_cast<const char*>(s);
    ts = t;
    return 0;
}

// --- CharSetCvtUTF8UTF8 ---

CharSetCvtUTF8UTF8::CharSetCvtUTF8UTF8(int direction, int flags) : direction(direction), flags(flags)
{
    if (direction == -1 && (flags & VALIDATE))
        validator = std::make_unique<CharSetUTF8Valid>();
}

CharSetCvt* CharSetCvtUTF8UTF8::Duplicate() const { return new CharSetCvtUTF8UTF8(direction, flags); }

CharSetCvt* CharSetCvtUTF8UTF8::Reversed() const { return new CharSetCvtUTF8UTF8(-direction, flags); }

void CharSetCvtUTF8UTF8::RestoreState(const State& s)
{
    CharSetCvtFromUTF8::RestoreState(s);
    if (validator)
        validator->Reset();
}

int CharSetCvtUTF8UTF8::ConvertStep(const char*& ss, const char* se, char*& ts, char* te)
{
    static const char kMark[] = "\xEF\xBB\xBF";
    if (streamStart) {
        if (ss < se && static_cast<uchar>(*ss) == 0xEF) {
            if (se - ss < 3) {
                lastErr = PARTIAL;
                return 0;
            }
            if (std::memcmp(ss, kMark, 3) == 0)
                ss += 3;
        }
        if ((flags & MARK) && direction == 1 && !markWritten) {
            if (te - ts < 3) {
                lastErr = PARTIAL;
                return 0;
            }
            std::memcpy(ts, kMark, 3);
            ts += 3;
            markWritten = true;
        }
    }
    streamStart = 0;
    long n = std::min<long>(se - ss, te - ts);
    if (n <= 0)
        return 0;
    if (validator) {
        const char* pos = nullptr;
        int r = validator->Check(ss, static_cast<int>(n), &pos);
        if (r != CharSetValid::VALID) {
            lastErr = r == CharSetValid::INVALID ? NOMAPPING : PARTIAL;
            n = pos - ss;
            validator->Reset();
        }
        const char* nl = ss;
        const char* end = ss + n;
        while ((nl = static_cast<const char*>(std::memchr(nl, '\n', end - nl))) != nullptr) {
            ++lineCnt;
            ++nl;
        }
    }
    std::memcpy(ts, ss, n);
    ss += n;
    ts += n;
    return 0;
}
