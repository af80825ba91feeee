#include "support/files/blake3.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <utility>

namespace {

constexpr uint32_t IV[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                            0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};

constexpr uint32_t CHUNK_START = 1;
constexpr uint32_t CHUNK_END = 2;
constexpr uint32_t PARENT = 4;
constexpr uint32_t ROOT = 8;

constexpr int Rounds = 7;

// Word order of the message in each round: the permutation applied once per
// round, precomputed so that no round moves the message around.
struct Schedule {
    uint8_t order[Rounds][16];
    constexpr Schedule() : order()
    {
        constexpr uint8_t perm[16] = {2, 6, 3, 10, 7, 0, 4, 13, 1, 11, 12, 5, 9, 14, 15, 8};
        for (int i = 0; i < 16; i++)
            order[0][i] = static_cast<uint8_t>(i);
        for (int r = 1; r < Rounds; r++)
            for (int i = 0; i < 16; i++)
                order[r][i] = order[r - 1][perm[i]];
    }
};
constexpr Schedule schedule;

inline uint32_t Load32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void Store32(unsigned char* p, uint32_t w)
{
    p[0] = static_cast<unsigned char>(w);
    p[1] = static_cast<unsigned char>(w >> 8);
    p[2] = static_cast<unsigned char>(w >> 16);
    p[3] = static_cast<unsigned char>(w >> 24);
}

inline void LoadBlock(const unsigned char* p, uint32_t m[16])
{
    for (int i = 0; i < 16; i++)
        m[i] = Load32(p + 4 * i);
}

// The round function over any word type: plain words, or vectors of words
// that carry one independent compression per lane. Always inlined, so no
// vector crosses a call and its ABI does not matter.
#pragma GCC diagnostic ignored "-Wpsabi"
#define TARN_INLINE inline __attribute__((always_inline))

template <typename W>
TARN_INLINE W Rotr(W x, int n)
{
    return (x >> n) | (x << (32 - n));
}

// Half of each of the four G functions of a half round: G i mixes v[a[i]],
// v[b[i]], v[c[i]], v[d[i]] with message word m[x[2i + half]]. Step by step
// across all four, each step's four independent operations issue side by
// side; but eight-lane vectors go one G after the other: their state fills
// the sixteen vector registers, and interleaved the compiler spilled more of
// it and measured slower on cached input (Avx2Rounds places them by hand).
template <typename W, typename R, int Half, int RotD, int RotB>
TARN_INLINE void MixFour(W* v, const int (&a)[4], const int (&b)[4], const int (&c)[4], const int (&d)[4],
                         const W* m, const uint8_t* x)
{
    if constexpr (sizeof(W) != 8 * sizeof(uint32_t)) {
#pragma GCC unroll 4
        for (int i = 0; i < 4; i++)
            v[a[i]] = v[a[i]] + m[x[2 * i + Half]] + v[b[i]];
#pragma GCC unroll 4
        for (int i = 0; i < 4; i++)
            v[d[i]] = R::Rotr(v[d[i]] ^ v[a[i]], RotD);
#pragma GCC unroll 4
        for (int i = 0; i < 4; i++)
            v[c[i]] = v[c[i]] + v[d[i]];
#pragma GCC unroll 4
        for (int i = 0; i < 4; i++)
            v[b[i]] = R::Rotr(v[b[i]] ^ v[c[i]], RotB);
    } else {
#pragma GCC unroll 4
        for (int i = 0; i < 4; i++) {
            v[a[i]] = v[a[i]] + m[x[2 * i + Half]] + v[b[i]];
            v[d[i]] = R::Rotr(v[d[i]] ^ v[a[i]], RotD);
            v[c[i]] = v[c[i]] + v[d[i]];
            v[b[i]] = R::Rotr(v[b[i]] ^ v[c[i]], RotB);
        }
    }
}

template <typename W, typename R>
TARN_INLINE void HalfRound(W* v, const int (&a)[4], const int (&b)[4], const int (&c)[4], const int (&d)[4],
                           const W* m, const uint8_t* x)
{
    MixFour<W, R, 0, 16, 12>(v, a, b, c, d, m, x);
    MixFour<W, R, 1, 8, 7>(v, a, b, c, d, m, x);
}

template <typename W, typename R>
TARN_INLINE void Round(W v[16], const W m[16], const uint8_t* order)
{
    static constexpr int a[4] = {0, 1, 2, 3};
    static constexpr int columnB[4] = {4, 5, 6, 7}, columnC[4] = {8, 9, 10, 11}, columnD[4] = {12, 13, 14, 15};
    static constexpr int diagonalB[4] = {5, 6, 7, 4}, diagonalC[4] = {10, 11, 8, 9}, diagonalD[4] = {15, 12, 13, 14};
    HalfRound<W, R>(v, a, columnB, columnC, columnD, m, order);
    HalfRound<W, R>(v, a, diagonalB, diagonalC, diagonalD, m, order + 8);
}

template <typename W, typename R>
TARN_INLINE void RoundsOver(W v[16], const W m[16])
{
    if constexpr (sizeof(W) == sizeof(uint32_t)) {
#pragma GCC unroll 7
        for (int r = 0; r < Rounds; r++)
            Round<W, R>(v, m, schedule.order[r]);
    } else {
        // Vectors keep the rounds a loop: unrolled, the many-chunk step
        // measured slower, with twice the spills a round and code too
        // large for the processor's cache of decoded instructions.
#pragma GCC unroll 1
        for (int r = 0; r < Rounds; r++)
            Round<W, R>(v, m, schedule.order[r]);
    }
}

// How a build rotates its words.
struct Rotations {
    template <typename W>
    static TARN_INLINE W Rotr(W x, int n)
    {
        return ::Rotr<W>(x, n);
    }
};

// The chaining value half of the compression function's output.
void Compress(const uint32_t cv[8], const uint32_t m[16], uint64_t counter, uint32_t blockLen, uint32_t flags,
              uint32_t out[8])
{
    uint32_t v[16] = {cv[0], cv[1], cv[2], cv[3], cv[4], cv[5], cv[6], cv[7],
                      IV[0], IV[1], IV[2], IV[3],
                      static_cast<uint32_t>(counter), static_cast<uint32_t>(counter >> 32), blockLen, flags};
    RoundsOver<uint32_t, Rotations>(v, m);
    for (int i = 0; i < 8; i++)
        out[i] = v[i] ^ v[i + 8];
}

void ParentCv(const uint32_t left[8], const uint32_t right[8], uint32_t out[8])
{
    uint32_t m[16];
    std::memcpy(m, left, 32);
    std::memcpy(m + 8, right, 32);
    Compress(IV, m, 0, Blake3Hasher::BlockLen, PARENT, out);
}

// A whole chunk that is known not to be the root.
void HashChunk(const unsigned char* p, uint64_t counter, uint32_t cv[8])
{
    std::memcpy(cv, IV, 32);
    uint32_t m[16];
    for (unsigned b = 0; b < 16; b++) {
        LoadBlock(p + b * Blake3Hasher::BlockLen, m);
        uint32_t flags = (b == 0 ? CHUNK_START : 0) | (b == 15 ? CHUNK_END : 0);
        Compress(cv, m, counter, Blake3Hasher::BlockLen, flags, cv);
    }
}

template <int L>
struct Lanes;
template <>
struct Lanes<8> {
    typedef uint32_t Vec __attribute__((vector_size(32)));
    typedef uint8_t Bytes __attribute__((vector_size(32)));
};
template <>
struct Lanes<16> {
    typedef uint32_t Vec __attribute__((vector_size(64)));
};
typedef Lanes<8>::Vec Vec8;
typedef Lanes<8>::Bytes Bytes8;
typedef Lanes<16>::Vec Vec16;

// Rotations by whole bytes are one byte shuffle where there is no rotate
// instruction (AVX-512 has one, and its builds take the plain form).
template <>
TARN_INLINE Vec8 Rotr<Vec8>(Vec8 x, int n)
{
    if (n == 16)
        return Vec8(__builtin_shufflevector(Bytes8(x), Bytes8(x), 2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12,
                                            13, 18, 19, 16, 17, 22, 23, 20, 21, 26, 27, 24, 25, 30, 31, 28, 29));
    if (n == 8)
        return Vec8(__builtin_shufflevector(Bytes8(x), Bytes8(x), 1, 2, 3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15,
                                            12, 17, 18, 19, 16, 21, 22, 23, 20, 25, 26, 27, 24, 29, 30, 31, 28));
    return (x >> n) | (x << (32 - n));
}

// How a build runs one compression in each lane: the chaining values cv
// (rows 0-7 of the state) in and out, rows 8-15 from low, message words m.
struct PortableRounds {
    template <typename V>
    static TARN_INLINE void Compress(V cv[8], const V low[8], const V m[16])
    {
        V v[16];
        for (int i = 0; i < 8; i++) {
            v[i] = cv[i];
            v[i + 8] = low[i];
        }
        RoundsOver<V, Rotations>(v, m);
        for (int i = 0; i < 8; i++)
            cv[i] = v[i] ^ v[i + 8];
    }
};

// The message schedule written out for the assembler, checked against the
// one the other builds compute.
#define TARN_B3_SCHEDULE(ROW)                                                                                          \
    ROW(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)                                                          \
    ROW(2, 6, 3, 10, 7, 0, 4, 13, 1, 11, 12, 5, 9, 14, 15, 8)                                                          \
    ROW(3, 4, 10, 12, 13, 2, 7, 14, 6, 5, 9, 0, 11, 15, 8, 1)                                                          \
    ROW(10, 7, 12, 9, 14, 3, 13, 15, 4, 0, 11, 2, 5, 8, 1, 6)                                                          \
    ROW(12, 13, 9, 11, 15, 10, 14, 8, 7, 2, 5, 3, 0, 1, 6, 4)                                                          \
    ROW(9, 14, 11, 5, 8, 12, 15, 1, 13, 3, 0, 10, 2, 6, 4, 7)                                                          \
    ROW(11, 15, 5, 0, 1, 9, 8, 6, 14, 10, 2, 12, 3, 4, 7, 13)
#define TARN_B3_ROW_ARRAY(...) {__VA_ARGS__},
#define TARN_B3_ROW_TEXT(...) "B3_ROUND " #__VA_ARGS__ "\n"

constexpr uint8_t writtenSchedule[Rounds][16] = {TARN_B3_SCHEDULE(TARN_B3_ROW_ARRAY)};

constexpr bool WrittenScheduleHolds()
{
    for (int r = 0; r < Rounds; r++)
        for (int i = 0; i < 16; i++)
            if (writtenSchedule[r][i] != schedule.order[r][i])
                return false;
    return true;
}
static_assert(WrittenScheduleHolds());

alignas(32) constexpr uint8_t rotr16Mask[32] = {2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13,
                                                2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13};
alignas(32) constexpr uint8_t rotr8Mask[32] = {1, 2, 3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12,
                                               1, 2, 3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12};

// The AVX2 builds' rounds, with registers placed by hand: the compiler's
// placement of the sixteen state rows spills about a dozen times a round,
// and it runs the four G functions of a half round one after the other.
// Here state row i stays in ymm i for all seven rounds; the four G functions
// go step by step side by side; a rotation by 12 or 7 takes its one free
// register from the fourth G's c row, parked in memory until its next use;
// shuffle masks and message words are read from memory. Unaligned moves
// only, as the stack of some Windows builds keeps no 32-byte alignment.
struct Avx2Rounds {
    static TARN_INLINE void Compress(Vec8 cv[8], const Vec8 low[8], const Vec8 m[16])
    {
        Vec8 parked;
        asm(
            // Each of the four registers r gets op of itself and s.
            ".macro B3_OP4 op, s0, s1, s2, s3, r0, r1, r2, r3\n"
            "\\op %%ymm\\s0, %%ymm\\r0, %%ymm\\r0\n"
            "\\op %%ymm\\s1, %%ymm\\r1, %%ymm\\r1\n"
            "\\op %%ymm\\s2, %%ymm\\r2, %%ymm\\r2\n"
            "\\op %%ymm\\s3, %%ymm\\r3, %%ymm\\r3\n"
            ".endm\n"
            ".macro B3_WORDS4 w0, w1, w2, w3, a0, a1, a2, a3\n"
            "vpaddd (\\w0*32)(%[m]), %%ymm\\a0, %%ymm\\a0\n"
            "vpaddd (\\w1*32)(%[m]), %%ymm\\a1, %%ymm\\a1\n"
            "vpaddd (\\w2*32)(%[m]), %%ymm\\a2, %%ymm\\a2\n"
            "vpaddd (\\w3*32)(%[m]), %%ymm\\a3, %%ymm\\a3\n"
            ".endm\n"
            ".macro B3_SHUFFLE4 mask, r0, r1, r2, r3\n"
            "vpshufb \\mask, %%ymm\\r0, %%ymm\\r0\n"
            "vpshufb \\mask, %%ymm\\r1, %%ymm\\r1\n"
            "vpshufb \\mask, %%ymm\\r2, %%ymm\\r2\n"
            "vpshufb \\mask, %%ymm\\r3, %%ymm\\r3\n"
            ".endm\n"
            ".macro B3_ROTR n, t, r\n"
            "vpsrld $\\n, %%ymm\\r, %%ymm\\t\n"
            "vpslld $(32-\\n), %%ymm\\r, %%ymm\\r\n"
            "vpor %%ymm\\t, %%ymm\\r, %%ymm\\r\n"
            ".endm\n"
            // Half a round: the four G functions on rows a, b, c, d with
            // message words w, the shuffle mask and shift n of the half;
            // reload is the c row the half before parked.
            ".macro B3_HALF reload, mask, n, a0, a1, a2, a3, b0, b1, b2, b3, c0, c1, c2, c3, d0, d1, d2, d3, "
            "w0, w1, w2, w3\n"
            "B3_WORDS4 \\w0, \\w1, \\w2, \\w3, \\a0, \\a1, \\a2, \\a3\n"
            "B3_OP4 vpaddd, \\b0, \\b1, \\b2, \\b3, \\a0, \\a1, \\a2, \\a3\n"
            "B3_OP4 vpxor, \\a0, \\a1, \\a2, \\a3, \\d0, \\d1, \\d2, \\d3\n"
            "B3_SHUFFLE4 \\mask, \\d0, \\d1, \\d2, \\d3\n"
            "vmovdqu %[parked], %%ymm\\reload\n"
            "B3_OP4 vpaddd, \\d0, \\d1, \\d2, \\d3, \\c0, \\c1, \\c2, \\c3\n"
            "B3_OP4 vpxor, \\c0, \\c1, \\c2, \\c3, \\b0, \\b1, \\b2, \\b3\n"
            "vmovdqu %%ymm\\c3, %[parked]\n"
            "B3_ROTR \\n, \\c3, \\b0\n"
            "B3_ROTR \\n, \\c3, \\b1\n"
            "B3_ROTR \\n, \\c3, \\b2\n"
            "B3_ROTR \\n, \\c3, \\b3\n"
            ".endm\n"
            // Columns, then diagonals; the diagonals' fourth c row is row 9.
            ".macro B3_ROUND s0, s1, s2, s3, s4, s5, s6, s7, s8, s9, s10, s11, s12, s13, s14, s15\n"
            "B3_HALF 9, %[rotr16], 12, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, \\s0, \\s2, \\s4, \\s6\n"
            "B3_HALF 11, %[rotr8], 7, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, \\s1, \\s3, \\s5, \\s7\n"
            "B3_HALF 11, %[rotr16], 12, 0, 1, 2, 3, 5, 6, 7, 4, 10, 11, 8, 9, 15, 12, 13, 14, \\s8, \\s10, \\s12, "
            "\\s14\n"
            "B3_HALF 9, %[rotr8], 7, 0, 1, 2, 3, 5, 6, 7, 4, 10, 11, 8, 9, 15, 12, 13, 14, \\s9, \\s11, \\s13, "
            "\\s15\n"
            ".endm\n"
            ".irp i, 0, 1, 2, 3, 4, 5, 6, 7\n"
            "vmovdqu (\\i*32)(%[cv]), %%ymm\\i\n"
            ".endr\n"
            ".irp i, 8, 9, 10, 11, 12, 13, 14, 15\n"
            "vmovdqu (\\i*32-256)(%[low]), %%ymm\\i\n"
            ".endr\n"
            // The first half reloads row 9 as every other does.
            "vmovdqu %%ymm9, %[parked]\n"
            TARN_B3_SCHEDULE(TARN_B3_ROW_TEXT)
            "vmovdqu %[parked], %%ymm9\n"
            "B3_OP4 vpxor, 8, 9, 10, 11, 0, 1, 2, 3\n"
            "B3_OP4 vpxor, 12, 13, 14, 15, 4, 5, 6, 7\n"
            ".irp i, 0, 1, 2, 3, 4, 5, 6, 7\n"
            "vmovdqu %%ymm\\i, (\\i*32)(%[cv])\n"
            ".endr\n"
            ".purgem B3_ROUND\n"
            ".purgem B3_HALF\n"
            ".purgem B3_ROTR\n"
            ".purgem B3_SHUFFLE4\n"
            ".purgem B3_WORDS4\n"
            ".purgem B3_OP4\n"
            : [parked] "=m"(parked), "+m"(*reinterpret_cast<Vec8(*)[8]>(cv))
            : [cv] "r"(cv), [low] "r"(low), [m] "r"(m), [rotr16] "m"(rotr16Mask), [rotr8] "m"(rotr8Mask),
              "m"(*reinterpret_cast<const Vec8(*)[8]>(low)), "m"(*reinterpret_cast<const Vec8(*)[16]>(m))
            : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11",
              "xmm12", "xmm13", "xmm14", "xmm15");
    }
};

template <typename V>
TARN_INLINE V LoadVec(const unsigned char* p)
{
    V v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__)
        for (size_t i = 0; i < sizeof v / 4; i++)
            v[i] = __builtin_bswap32(v[i]);
    return v;
}

// One butterfly stage of a square transpose: rows i and i + W trade the
// elements whose column has bit W set, swapping that bit of row and column.
template <typename V, int W, size_t... K>
TARN_INLINE void Butterfly(V& a, V& b, std::index_sequence<K...>)
{
    constexpr int N = sizeof...(K);
    V lo = __builtin_shufflevector(a, b, int((K & W) ? N + K - W : K)...);
    V hi = __builtin_shufflevector(a, b, int((K & W) ? N + K : K + W)...);
    a = lo;
    b = hi;
}

template <typename V, int N, int W>
TARN_INLINE void TransposeStage(V* r)
{
    if constexpr (W < N) {
        for (int i = 0; i < N; i++)
            if (!(i & W))
                Butterfly<V, W>(r[i], r[i + W], std::make_index_sequence<N>());
        TransposeStage<V, N, 2 * W>(r);
    }
}

// N rows of N words (one row per lane) into N vectors of word j from every
// lane, and back.
template <typename V, int N>
TARN_INLINE void Transpose(V* r)
{
    TransposeStage<V, N, 1>(r);
}

typedef uint32_t Vec4 __attribute__((vector_size(16)));

// A 4 x 4 transpose of words in each 128-bit half of r: words 0 and 2, 1 and
// 3 of two rows paired, then the pairs of four rows. No shuffle crosses the
// halves, which is slow on processors that split 256-bit work in two.
TARN_INLINE void TransposeHalves(Vec8 r[4])
{
    Vec8 x0 = __builtin_shufflevector(r[0], r[1], 0, 8, 1, 9, 4, 12, 5, 13);
    Vec8 x1 = __builtin_shufflevector(r[0], r[1], 2, 10, 3, 11, 6, 14, 7, 15);
    Vec8 x2 = __builtin_shufflevector(r[2], r[3], 0, 8, 1, 9, 4, 12, 5, 13);
    Vec8 x3 = __builtin_shufflevector(r[2], r[3], 2, 10, 3, 11, 6, 14, 7, 15);
    r[0] = __builtin_shufflevector(x0, x2, 0, 1, 8, 9, 4, 5, 12, 13);
    r[1] = __builtin_shufflevector(x0, x2, 2, 3, 10, 11, 6, 7, 14, 15);
    r[2] = __builtin_shufflevector(x1, x3, 0, 1, 8, 9, 4, 5, 12, 13);
    r[3] = __builtin_shufflevector(x1, x3, 2, 3, 10, 11, 6, 7, 14, 15);
}

// Word w of the 64-byte blocks at p + k * Stride, k < 8, into m[w]: little-
// endian bytes, or words in this machine's order. Each vector is loaded as
// two 128-bit halves, blocks k and k + 4, so the rest of the transpose stays
// within halves.
template <size_t Stride, bool Bytes = true>
TARN_INLINE void LoadMessages8(const unsigned char* p, Vec8 m[16])
{
    auto load = [](const unsigned char* at) {
        if constexpr (Bytes) {
            return LoadVec<Vec4>(at);
        } else {
            Vec4 v;
            std::memcpy(&v, at, sizeof v);
            return v;
        }
    };
    for (int quarter = 0; quarter < 4; quarter++) {
        Vec8* w = m + 4 * quarter;
        for (int k = 0; k < 4; k++) {
            const unsigned char* at = p + k * Stride + 16 * quarter;
            w[k] = __builtin_shufflevector(load(at), load(at + 4 * Stride), 0, 1, 2, 3, 4, 5, 6, 7);
        }
        TransposeHalves(w);
    }
}

// Lane k of the eight words cv[i] into out[k], for the first count lanes;
// the reverse of the load, with each half stored where it belongs.
TARN_INLINE void StoreCvs8(Vec8 cv[8], int count, uint32_t out[][8])
{
    TransposeHalves(cv);
    TransposeHalves(cv + 4);
    for (int k = 0; k < count; k++) {
        const Vec8* quarter = cv + (k & 3);
        const int half = k >> 2;
        Vec4 lo = half ? __builtin_shufflevector(quarter[0], quarter[0], 4, 5, 6, 7)
                       : __builtin_shufflevector(quarter[0], quarter[0], 0, 1, 2, 3);
        Vec4 hi = half ? __builtin_shufflevector(quarter[4], quarter[4], 4, 5, 6, 7)
                       : __builtin_shufflevector(quarter[4], quarter[4], 0, 1, 2, 3);
        std::memcpy(out[k], &lo, 16);
        std::memcpy(out[k] + 4, &hi, 16);
    }
}

// Each lane's block two ahead is asked for, into the next run's chunks
// (next, when not null) at the end: the lanes are L streams 1 KiB apart and
// 1 KiB long, too short for the processor to follow them itself, and input
// that is not in cache (a file mapped and read once) stalls without it.
template <int L>
TARN_INLINE void PrefetchAhead(const unsigned char* p, const unsigned char* next, unsigned b)
{
    constexpr unsigned Ahead = 2, Blocks = Blake3Hasher::ChunkLen / Blake3Hasher::BlockLen;
    const unsigned char* at = b + Ahead < Blocks ? p + (b + Ahead) * Blake3Hasher::BlockLen
                              : next             ? next + (b + Ahead - Blocks) * Blake3Hasher::BlockLen
                                                 : nullptr;
    if (at)
        for (int lane = 0; lane < L; lane++)
            __builtin_prefetch(at + lane * Blake3Hasher::ChunkLen);
}

// L whole chunks side by side, one per lane; R runs the rounds.
template <int L, typename R>
TARN_INLINE void HashChunksBody(const unsigned char* p, const unsigned char* next, uint64_t counter,
                                uint32_t cvs[][8])
{
    typedef typename Lanes<L>::Vec V;
    V cv[8];
    for (int i = 0; i < 8; i++)
        cv[i] = V{} + IV[i];
    V low[8] = {V{} + IV[0], V{} + IV[1], V{} + IV[2], V{} + IV[3],
                V{},         V{},         V{} + uint32_t(Blake3Hasher::BlockLen)};
    for (int lane = 0; lane < L; lane++) {
        low[4][lane] = static_cast<uint32_t>(counter + lane);
        low[5][lane] = static_cast<uint32_t>((counter + lane) >> 32);
    }
    for (unsigned b = 0; b < 16; b++) {
        V m[16];
        if constexpr (L == 8) {
            LoadMessages8<Blake3Hasher::ChunkLen>(p + b * Blake3Hasher::BlockLen, m);
        } else {
            // A lane's block is 16 words: with 16 lanes one square.
            for (int lane = 0; lane < L; lane++)
                m[lane] = LoadVec<V>(p + lane * Blake3Hasher::ChunkLen + b * Blake3Hasher::BlockLen);
            Transpose<V, L>(m);
        }
        PrefetchAhead<L>(p, next, b);
        low[7] = V{} + ((b == 0 ? CHUNK_START : 0) | (b == 15 ? CHUNK_END : 0));
        R::Compress(cv, low, m);
    }
    if constexpr (L == 8) {
        StoreCvs8(cv, L, cvs);
    } else {
        for (int lane = 0; lane < L; lane++)
            for (int i = 0; i < 8; i++)
                cvs[lane][i] = cv[i][lane];
    }
}

// Up to eight parents side by side, one per lane: parent i of nodes 2i and
// 2i + 1. All sixteen nodes are read, whatever count is (the lanes past it
// are computed and dropped). Safe in place: every node is read before any
// parent is written.
template <typename R>
TARN_INLINE void HashParentsBody(const uint32_t nodes[][8], int count, uint32_t parents[][8])
{
    // A parent's message is its two children, adjacent: 64 bytes of words.
    Vec8 m[16];
    LoadMessages8<64, false>(reinterpret_cast<const unsigned char*>(nodes), m);
    Vec8 cv[8] = {Vec8{} + IV[0], Vec8{} + IV[1], Vec8{} + IV[2], Vec8{} + IV[3],
                  Vec8{} + IV[4], Vec8{} + IV[5], Vec8{} + IV[6], Vec8{} + IV[7]};
    const Vec8 low[8] = {Vec8{} + IV[0], Vec8{} + IV[1], Vec8{} + IV[2], Vec8{} + IV[3],
                         Vec8{},         Vec8{},         Vec8{} + uint32_t(Blake3Hasher::BlockLen), Vec8{} + PARENT};
    R::Compress(cv, low, m);
    StoreCvs8(cv, count, parents);
}

// Built for the baseline instruction set and AVX2 (eight lanes) and for
// AVX-512 (sixteen); picked once by the processor.
struct ChunksBuild {
    Blake3Hasher::ChunksHash hash;
    int lanes;
    void (*parents)(const uint32_t[][8], int, uint32_t[][8]);
};

void HashParentsPlain(const uint32_t nodes[][8], int count, uint32_t parents[][8])
{
    HashParentsBody<PortableRounds>(nodes, count, parents);
}

__attribute__((target("avx2"))) void HashParentsAvx2(const uint32_t nodes[][8], int count, uint32_t parents[][8])
{
    HashParentsBody<Avx2Rounds>(nodes, count, parents);
}

void HashChunksPlain(const unsigned char* p, const unsigned char* next, uint64_t counter, uint32_t cvs[][8])
{
    HashChunksBody<8, PortableRounds>(p, next, counter, cvs);
}

__attribute__((target("avx2"))) void HashChunksAvx2(const unsigned char* p, const unsigned char* next,
                                                    uint64_t counter, uint32_t cvs[][8])
{
    HashChunksBody<8, Avx2Rounds>(p, next, counter, cvs);
}

__attribute__((target("avx512f"))) void HashChunksAvx512(const unsigned char* p, const unsigned char* next,
                                                         uint64_t counter, uint32_t cvs[][8])
{
    HashChunksBody<16, PortableRounds>(p, next, counter, cvs);
}

ChunksBuild ChunksBuildFor(Blake3Hasher::Isa isa)
{
    using Isa = Blake3Hasher::Isa;
    __builtin_cpu_init();
    bool avx512 = __builtin_cpu_supports("avx512f");
    bool avx2 = __builtin_cpu_supports("avx2");
    const ChunksBuild plain = {HashChunksPlain, 8, HashParentsPlain}, none = {nullptr, 0, nullptr};
    const ChunksBuild eight = {HashChunksAvx2, 8, HashParentsAvx2}, sixteen = {HashChunksAvx512, 16, HashParentsAvx2};
    switch (isa) {
    case Isa::Auto:
        return avx512 ? sixteen : avx2 ? eight : plain;
    case Isa::Plain:
        return plain;
    case Isa::Avx2:
        return avx2 ? eight : none;
    case Isa::Avx512:
        return avx512 ? sixteen : none;
    }
    return none;
}

// The whole run after the one at p, if length holds one: the many-chunk
// step asks for its first blocks ahead of time.
inline const unsigned char* NextRun(const unsigned char* p, size_t run, size_t length)
{
    return length >= 2 * run ? p + run : nullptr;
}

const ChunksBuild& AutoBuild()
{
    static const ChunksBuild chosen = ChunksBuildFor(Blake3Hasher::Isa::Auto);
    return chosen;
}

// The levels from a subtree's top ParentLanes nodes to its root.
constexpr int TopLevels = 3;
static_assert(Blake3Hasher::ParentLanes == 1 << TopLevels);

// Each of groups (one or two) runs of ParentLanes nodes to its root, in
// nodes[0 .. groups), the groups side by side in each call.
void ReduceTops(uint32_t nodes[][8], size_t groups)
{
    for (size_t n = groups * Blake3Hasher::ParentLanes; n > groups; n /= 2)
        AutoBuild().parents(nodes, static_cast<int>(n / 2), nodes);
}

}  // namespace

void Blake3Hasher::Reset()
{
    std::memcpy(chunkCv, IV, sizeof chunkCv);
    chunkCounter = 0;
    std::memset(block, 0, sizeof block);
    blockLen = 0;
    blocksDone = 0;
    heldTotal = 0;
    topTotal = 0;
    stackLen = 0;
}

void Blake3Hasher::PushChunkCv(const uint32_t cv[8], uint64_t totalChunks)
{
    SettleTop(false);
    uint32_t merged[8];
    std::memcpy(merged, cv, sizeof merged);
    for (; (totalChunks & 1) == 0; totalChunks >>= 1) {
        stackLen--;
        ParentCv(cvStack[stackLen], merged, merged);
    }
    std::memcpy(cvStack[stackLen++], merged, sizeof merged);
}

void Blake3Hasher::Hold(const uint32_t cv[8], uint64_t totalChunks)
{
    SettleTop(false);
    assert(heldTotal == 0 && stackLen > 0);
    std::memcpy(heldCv, cv, sizeof heldCv);
    heldTotal = totalChunks;
}

void Blake3Hasher::CompressBufferedBlock()
{
    uint32_t m[16];
    LoadBlock(block, m);
    Compress(chunkCv, m, chunkCounter, BlockLen, blocksDone == 0 ? CHUNK_START : 0, chunkCv);
    blocksDone++;
    blockLen = 0;
}

void Blake3Hasher::HashRuns(const unsigned char*& p, size_t& length)
{
    const ChunksBuild& build = AutoBuild();
    const size_t lanes = static_cast<size_t>(build.lanes);
    const size_t run = lanes * ChunkLen;
    uint32_t cvs[SubtreeChunks][8];
    while (length >= run) {
        // The most runs (a power of two) that make a whole subtree at this
        // counter; the input's first ones must leave input after them, or
        // they might be the whole of it, whose root is flagged.
        size_t runs = 0;
        if (chunkCounter % lanes == 0) {
            const uint64_t at = chunkCounter / lanes;
            runs = 1;
            while (2 * runs * lanes <= SubtreeChunks && at % (2 * runs) == 0 && 2 * runs * run <= length)
                runs *= 2;
            while (chunkCounter == 0 && runs * run == length)
                runs /= 2;
        }
        if (runs == 0) {
            HashLooseRun(build.hash, lanes, p, length);
            continue;
        }
        for (size_t r = 0; r < runs; r++)
            build.hash(p + r * run, NextRun(p + r * run, run, length - r * run), chunkCounter + r * lanes,
                       cvs + r * lanes);
        // Each level's parents side by side, in place, while they fill
        // every lane (so no call reads past the nodes written): the parents
        // a call writes lie below the nodes the next call reads.
        int shift = TopLevels;
        size_t n = runs * lanes;
        for (; n > ParentLanes; n /= 2, shift++)
            for (size_t i = 0; i < n / 2; i += ParentLanes)
                build.parents(cvs + 2 * i, static_cast<int>(ParentLanes), cvs + i);
        assert(n == ParentLanes);
        chunkCounter += runs * lanes;
        const bool ends = length == runs * run;
        p += runs * run;
        length -= runs * run;
        AddTop(cvs, chunkCounter >> shift, ends);
    }
}

void Blake3Hasher::AddTop(const uint32_t nodes[][8], uint64_t totalChunks, bool ends)
{
    if (!topTotal) {
        std::memcpy(topNodes, nodes, sizeof topNodes);
        topTotal = totalChunks;
        return;
    }
    uint32_t both[2 * ParentLanes][8];
    std::memcpy(both, topNodes, sizeof topNodes);
    std::memcpy(both + ParentLanes, nodes, sizeof topNodes);
    ReduceTops(both, 2);
    const uint64_t keptTotal = topTotal;
    topTotal = 0;
    PushChunkCv(both[0], keptTotal);
    // A node that ends the input so far may be the last: held, not merged.
    if (ends)
        Hold(both[1], totalChunks);
    else
        PushChunkCv(both[1], totalChunks);
}

void Blake3Hasher::SettleTop(bool last)
{
    if (!topTotal)
        return;
    uint32_t nodes[2 * ParentLanes][8] = {};
    std::memcpy(nodes, topNodes, sizeof topNodes);
    ReduceTops(nodes, 1);
    const uint64_t keptTotal = topTotal;
    topTotal = 0;
    if (last)
        Hold(nodes[0], keptTotal);
    else
        PushChunkCv(nodes[0], keptTotal);
}

void Blake3Hasher::HashLooseRun(ChunksHash hash, size_t lanes, const unsigned char*& p, size_t& length)
{
    uint32_t cvs[MaxLanes][8];
    const size_t run = lanes * ChunkLen;
    const bool mayBeAll = length == run && chunkCounter == 0;
    hash(p, NextRun(p, run, length), chunkCounter, cvs);
    for (size_t lane = 0; lane + 1 < lanes; lane++)
        PushChunkCv(cvs[lane], ++chunkCounter);
    if (mayBeAll) {
        // The input's first run, which may be the whole input: its last
        // chunk stays open and is taken block by block.
        p += run - ChunkLen;
        length = ChunkLen;
        return;
    }
    if (length == run)
        Hold(cvs[lanes - 1], ++chunkCounter);
    else
        PushChunkCv(cvs[lanes - 1], ++chunkCounter);
    p += run;
    length -= run;
}

void Blake3Hasher::Update(const void* bytes, size_t length)
{
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    if (length > 0 && heldTotal) {
        PushChunkCv(heldCv, heldTotal);
        heldTotal = 0;
    }
    while (length > 0) {
        if (ChunkBytes() == ChunkLen) {
            // More input follows, so the buffered chunk is not the root.
            uint32_t m[16];
            LoadBlock(block, m);
            Compress(chunkCv, m, chunkCounter, BlockLen, CHUNK_END, chunkCv);
            PushChunkCv(chunkCv, ++chunkCounter);
            std::memcpy(chunkCv, IV, sizeof chunkCv);
            blockLen = 0;
            blocksDone = 0;
        }
        if (ChunkBytes() == 0) {
            HashRuns(p, length);
            uint32_t cv[8];
            while (length > ChunkLen) {
                HashChunk(p, chunkCounter, cv);
                PushChunkCv(cv, ++chunkCounter);
                p += ChunkLen;
                length -= ChunkLen;
            }
        }
        if (blockLen == BlockLen)
            CompressBufferedBlock();
        // Blocks that are not the chunk's last need no copy either.
        while (blockLen == 0 && blocksDone < 15 && length > BlockLen) {
            uint32_t m[16];
            LoadBlock(p, m);
            Compress(chunkCv, m, chunkCounter, BlockLen, blocksDone == 0 ? CHUNK_START : 0, chunkCv);
            blocksDone++;
            p += BlockLen;
            length -= BlockLen;
        }
        size_t take = std::min(BlockLen - blockLen, length);
        std::memcpy(block + blockLen, p, take);
        blockLen += static_cast<unsigned>(take);
        p += take;
        length -= take;
    }
}

void Blake3Hasher::Finalize(unsigned char out[OutLen]) const
{
    if (topTotal) {
        // The kept top's root: the last node, or the one left of the open
        // chunk.
        Blake3Hasher settled(*this);
        settled.SettleTop(ChunkBytes() == 0);
        settled.Finalize(out);
        return;
    }
    // The node still open: the current chunk's last block, then each parent
    // on the way up. Only the root gets the ROOT flag.
    uint32_t cv[8];
    uint32_t m[16];
    uint64_t counter = chunkCounter;
    uint32_t len = blockLen;
    uint32_t flags = CHUNK_END | (blocksDone == 0 ? CHUNK_START : 0);
    // The open node becomes the parent of left and right.
    auto openParent = [&](const uint32_t left[8], const uint32_t right[8]) {
        std::memcpy(m, left, 32);
        std::memcpy(m + 8, right, 32);
        std::memcpy(cv, IV, sizeof cv);
        counter = 0;
        len = BlockLen;
        flags = PARENT;
    };
    unsigned level = stackLen;
    if (heldTotal) {
        // The held node is whole: the open node is its parent with the
        // node left of it.
        level--;
        openParent(cvStack[level], heldCv);
    } else {
        unsigned char last[BlockLen] = {};
        std::memcpy(last, block, blockLen);
        LoadBlock(last, m);
        std::memcpy(cv, chunkCv, sizeof cv);
    }
    while (level-- > 0) {
        uint32_t right[8];
        Compress(cv, m, counter, len, flags, right);
        openParent(cvStack[level], right);
    }
    uint32_t root[8];
    Compress(cv, m, counter, len, flags | ROOT, root);
    for (int i = 0; i < 8; i++)
        Store32(out + 4 * i, root[i]);
}

int Blake3Hasher::HashChunks(Isa isa, const unsigned char* bytes, uint64_t counter, uint32_t cvs[][8])
{
    ChunksBuild build = ChunksBuildFor(isa);
    if (build.hash)
        build.hash(bytes, nullptr, counter, cvs);
    return build.lanes;
}

void Blake3Hasher::Digest(const void* bytes, size_t length, unsigned char out[OutLen])
{
    Blake3Hasher hasher;
    hasher.Update(bytes, length);
    hasher.Finalize(out);
}
