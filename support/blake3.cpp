/*
 * Computes 32-byte BLAKE3 hashes of input that arrives in one or more pieces. Update cuts the
 * input into chunks of sixteen blocks, chaining each block through Compress, and hands the value
 * of each finished chunk to PushChunkCv, which folds equal-sized subtrees together on a stack.
 * Long input bypasses the block buffer and goes eight chunks at a time through vector code chosen
 * for the processor. Update holds back the last block it has seen, because only Finalize knows
 * that the input has ended and which node is the root. Finalize works on copies, so more input may
 * follow it.
 */
#include "support/blake3.h"

#include <algorithm>
#include <cstring>

namespace {

// Serves twice: as the starting chaining value of chunks and parents, and, by its first four
// words, as the fixed third row of the compression state.
constexpr uint32_t IV[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                            0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};

// Flag bits that are ORed together and enter the compression as its last state word. A
// single-block input, for example, ends with 1 | 2 | 8 = 11.
constexpr uint32_t CHUNK_START = 1;
constexpr uint32_t CHUNK_END = 2;
constexpr uint32_t PARENT = 4;
constexpr uint32_t ROOT = 8;

constexpr int Rounds = 7;

// Word order of the message in each round: the permutation applied once per
// round, precomputed so that no round moves the message around.
struct Schedule {
    // order[r][i] is the index of the message word that round r takes in position i. Round 1
    // equals perm itself; in round 2, order[2][0] = order[1][perm[0]] = order[1][2] = 3.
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
    // Each byte is widened before its shift: a plain unsigned char would promote to signed int,
    // and a high byte of 0x80 or more shifted by 24 would not fit. Assembling by shifts also makes
    // the result independent of host byte order and alignment.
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
    // n must lie in 1..31, since a shift by 32 is undefined for a 32-bit word. The callers use 16,
    // 12, 8 and 7.
    return (x >> n) | (x << (32 - n));
}

// Mixes two message words into four state words. Each line uses the result of the one before, so
// the statements cannot be reordered.
template <typename W>
TARN_INLINE void G(W* v, int a, int b, int c, int d, W x, W y)
{
    v[a] = v[a] + v[b] + x;
    v[d] = Rotr<W>(v[d] ^ v[a], 16);
    v[c] = v[c] + v[d];
    v[b] = Rotr<W>(v[b] ^ v[c], 12);
    v[a] = v[a] + v[b] + y;
    v[d] = Rotr<W>(v[d] ^ v[a], 8);
    v[c] = v[c] + v[d];
    v[b] = Rotr<W>(v[b] ^ v[c], 7);
}

template <typename W>
TARN_INLINE void RoundsOver(W v[16], const W m[16])
{
#pragma GCC unroll 7
    for (int r = 0; r < Rounds; r++) {
        const uint8_t* s = schedule.order[r];
        // The first four calls mix the columns of the 4x4 state and the next four its diagonals.
        // Calls within a group touch disjoint state words, but the diagonals need the finished
        // columns.
        G<W>(v, 0, 4, 8, 12, m[s[0]], m[s[1]]);
        G<W>(v, 1, 5, 9, 13, m[s[2]], m[s[3]]);
        G<W>(v, 2, 6, 10, 14, m[s[4]], m[s[5]]);
        G<W>(v, 3, 7, 11, 15, m[s[6]], m[s[7]]);
        G<W>(v, 0, 5, 10, 15, m[s[8]], m[s[9]]);
        G<W>(v, 1, 6, 11, 12, m[s[10]], m[s[11]]);
        G<W>(v, 2, 7, 8, 13, m[s[12]], m[s[13]]);
        G<W>(v, 3, 4, 9, 14, m[s[14]], m[s[15]]);
    }
}

// The chaining value half of the compression function's output.
void Compress(const uint32_t cv[8], const uint32_t m[16], uint64_t counter, uint32_t blockLen, uint32_t flags,
              uint32_t out[8])
{
    // The state is a copy, so out may be the same array as cv; the block loops rely on this to
    // chain in place. The 64-bit counter is split into low and high words.
    uint32_t v[16] = {cv[0], cv[1], cv[2], cv[3], cv[4], cv[5], cv[6], cv[7],
                      IV[0], IV[1], IV[2], IV[3],
                      static_cast<uint32_t>(counter), static_cast<uint32_t>(counter >> 32), blockLen, flags};
    RoundsOver<uint32_t>(v, m);
    for (int i = 0; i < 8; i++)
        out[i] = v[i] ^ v[i + 8];
}

// Both children are copied into the message before out is written, so out may alias either one.
// The order matters: swapping left and right gives a different hash. Parents use counter 0,
// whatever their place in the tree.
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
        // Block 0 gets flag 1, block 15 gets 2 and the fourteen between get 0. ROOT is absent,
        // which is why the last chunk of the input must not come here.
        uint32_t flags = (b == 0 ? CHUNK_START : 0) | (b == 15 ? CHUNK_END : 0);
        Compress(cv, m, counter, Blake3Hasher::BlockLen, flags, cv);
    }
}

constexpr int Lanes = 8;
typedef uint32_t Vec __attribute__((vector_size(4 * Lanes)));
typedef uint8_t Bytes __attribute__((vector_size(4 * Lanes)));

// Rotations by whole bytes are one byte shuffle.
template <>
TARN_INLINE Vec Rotr<Vec>(Vec x, int n)
{
    // The indices repeat one pattern in each 4-byte word. For 8 bits, a little-endian word
    // 0x44332211 is stored as 11 22 33 44; picking bytes 1, 2, 3, 0 gives 22 33 44 11, which is
    // 0x11443322.
    if (n == 16)
        return Vec(__builtin_shufflevector(Bytes(x), Bytes(x), 2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13,
                                           18, 19, 16, 17, 22, 23, 20, 21, 26, 27, 24, 25, 30, 31, 28, 29));
    if (n == 8)
        return Vec(__builtin_shufflevector(Bytes(x), Bytes(x), 1, 2, 3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12,
                                           17, 18, 19, 16, 21, 22, 23, 20, 25, 26, 27, 24, 29, 30, 31, 28));
    return (x >> n) | (x << (32 - n));
}

// The copy through memcpy allows p to have any alignment, which a direct vector load would not.
TARN_INLINE Vec LoadVec(const unsigned char* p)
{
    Vec v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__)
        for (int i = 0; i < Lanes; i++)
            v[i] = __builtin_bswap32(v[i]);
    return v;
}

// Rows of eight words (one row per lane) into eight vectors of word j from
// every lane: pairs of words, then quads, then the two 128-bit halves.
TARN_INLINE void Transpose(Vec r[8])
{
    // Following word 0: t[0] starts with word 0 of rows 0 and 1, u[0] starts with word 0 of rows 0
    // to 3 and has word 4 of the same rows in its upper half. Joining the lower halves of u[0] and
    // u[4] gives r[0], word 0 of all eight rows; their upper halves give r[4].
    Vec t[8], u[8];
    for (int i = 0; i < 8; i += 2) {
        t[i] = __builtin_shufflevector(r[i], r[i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
        t[i + 1] = __builtin_shufflevector(r[i], r[i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }
    for (int i = 0; i < 8; i += 4) {
        u[i] = __builtin_shufflevector(t[i], t[i + 2], 0, 1, 8, 9, 4, 5, 12, 13);
        u[i + 1] = __builtin_shufflevector(t[i], t[i + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        u[i + 2] = __builtin_shufflevector(t[i + 1], t[i + 3], 0, 1, 8, 9, 4, 5, 12, 13);
        u[i + 3] = __builtin_shufflevector(t[i + 1], t[i + 3], 2, 3, 10, 11, 6, 7, 14, 15);
    }
    for (int j = 0; j < 4; j++) {
        r[j] = __builtin_shufflevector(u[j], u[j + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        r[j + 4] = __builtin_shufflevector(u[j], u[j + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

// Eight whole chunks side by side, one per lane.
TARN_INLINE void HashChunks8Body(const unsigned char* p, uint64_t counter, uint32_t cvs[Lanes][8])
{
    // cv[i] holds word i of the chaining value for all eight lanes, not the eight words of one
    // lane.
    Vec cv[8];
    for (int i = 0; i < 8; i++)
        cv[i] = Vec{} + IV[i];
    Vec lo, hi;
    for (int lane = 0; lane < Lanes; lane++) {
        // The lane is added in 64 bits before the split so that a carry reaches the high word:
        // with counter 0xFFFFFFFF, lane 1 gets lo 0 and hi 1.
        lo[lane] = static_cast<uint32_t>(counter + lane);
        hi[lane] = static_cast<uint32_t>((counter + lane) >> 32);
    }
    for (unsigned b = 0; b < 16; b++) {
        Vec m[16];
        for (int half = 0; half < 2; half++) {
            // Reads 32 bytes of the current block from each chunk, one row per lane. After the
            // transpose m[0..7], then m[8..15], hold the message words in the layout RoundsOver
            // expects.
            for (int lane = 0; lane < Lanes; lane++)
                m[8 * half + lane] =
                    LoadVec(p + lane * Blake3Hasher::ChunkLen + b * Blake3Hasher::BlockLen + 32 * half);
            Transpose(m + 8 * half);
        }
        uint32_t flags = (b == 0 ? CHUNK_START : 0) | (b == 15 ? CHUNK_END : 0);
        Vec v[16] = {cv[0], cv[1], cv[2], cv[3], cv[4], cv[5], cv[6], cv[7],
                     Vec{} + IV[0], Vec{} + IV[1], Vec{} + IV[2], Vec{} + IV[3],
                     lo, hi, Vec{} + uint32_t(Blake3Hasher::BlockLen), Vec{} + flags};
        RoundsOver<Vec>(v, m);
        for (int i = 0; i < 8; i++)
            cv[i] = v[i] ^ v[i + 8];
    }
    // The same transpose turns the eight vectors back into one row per lane.
    Transpose(cv);
    for (int lane = 0; lane < Lanes; lane++)
        std::memcpy(cvs[lane], &cv[lane], 32);
}

// Built for the baseline instruction set, for AVX2, and for AVX-512 (its 32
// registers and single-instruction rotations); picked once by the processor.
using HashChunks8Fn = void (*)(const unsigned char*, uint64_t, uint32_t[Lanes][8]);

void HashChunks8Plain(const unsigned char* p, uint64_t counter, uint32_t cvs[Lanes][8])
{
    HashChunks8Body(p, counter, cvs);
}

// The shared body is force-inlined here, so it is compiled with this function's instruction set.
// Calling this on a processor without AVX2 would fault, hence the selection in HashChunks8Build.
__attribute__((target("avx2"))) void HashChunks8Avx2(const unsigned char* p, uint64_t counter, uint32_t cvs[Lanes][8])
{
    HashChunks8Body(p, counter, cvs);
}

__attribute__((target("avx512f,avx512vl"))) void HashChunks8Avx512(const unsigned char* p, uint64_t counter,
                                                                    uint32_t cvs[Lanes][8])
{
    HashChunks8Body(p, counter, cvs);
}

// Returns null when a specifically requested build cannot run on this processor. Auto falls back
// to the plain build and so yields a usable function.
HashChunks8Fn HashChunks8Build(Blake3Hasher::Isa isa)
{
    using Isa = Blake3Hasher::Isa;
    __builtin_cpu_init();
    // Both features are required because the AVX-512 build names both in its target attribute.
    bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
    bool avx2 = __builtin_cpu_supports("avx2");
    switch (isa) {
    case Isa::Auto:
        return avx512 ? HashChunks8Avx512 : avx2 ? HashChunks8Avx2 : HashChunks8Plain;
    case Isa::Plain:
        return HashChunks8Plain;
    case Isa::Avx2:
        return avx2 ? HashChunks8Avx2 : nullptr;
    case Isa::Avx512:
        return avx512 ? HashChunks8Avx512 : nullptr;
    }
    return nullptr;
}

void HashChunks8Auto(const unsigned char* p, uint64_t counter, uint32_t cvs[Lanes][8])
{
    // A local static is initialised once, even when several threads arrive together, so the
    // processor is queried only on the first call.
    static const HashChunks8Fn chosen = HashChunks8Build(Blake3Hasher::Isa::Auto);
    chosen(p, counter, cvs);
}

}  // namespace

void Blake3Hasher::Reset()
{
    // The stack contents can stay: with stackLen at 0, old entries are overwritten before they are
    // read.
    std::memcpy(chunkCv, IV, sizeof chunkCv);
    chunkCounter = 0;
    std::memset(block, 0, sizeof block);
    blockLen = 0;
    blocksDone = 0;
    stackLen = 0;
}

// The stack works like a binary counter: it holds one value per set bit of the number of chunks
// pushed. totalChunks includes the new chunk and must not be 0, or the loop would not end. At
// totalChunks 4 (binary 100) two merges run, chunk 4 with chunk 3 and then that pair with chunks 1
// and 2, leaving one entry.
void Blake3Hasher::PushChunkCv(const uint32_t cv[8], uint64_t totalChunks)
{
    uint32_t merged[8];
    std::memcpy(merged, cv, sizeof merged);
    for (; (totalChunks & 1) == 0; totalChunks >>= 1) {
        stackLen--;
        ParentCv(cvStack[stackLen], merged, merged);
    }
    std::memcpy(cvStack[stackLen++], merged, sizeof merged);
}

// Expects a full block that is not the last of its chunk, as it passes BlockLen and no CHUNK_END.
void Blake3Hasher::CompressBufferedBlock()
{
    uint32_t m[16];
    LoadBlock(block, m);
    Compress(chunkCv, m, chunkCounter, BlockLen, blocksDone == 0 ? CHUNK_START : 0, chunkCv);
    blocksDone++;
    blockLen = 0;
}

void Blake3Hasher::Update(const void* bytes, size_t length)
{
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    while (length > 0) {
        if (ChunkBytes() == ChunkLen) {
            // More input follows, so the buffered chunk is not the root.
            uint32_t m[16];
            LoadBlock(block, m);
            // The buffered block is the sixteenth, so it carries CHUNK_END without CHUNK_START.
            // The counter rises only afterwards: compression needs the chunk's own index, while
            // PushChunkCv needs the count including it.
            Compress(chunkCv, m, chunkCounter, BlockLen, CHUNK_END, chunkCv);
            PushChunkCv(chunkCv, ++chunkCounter);
            std::memcpy(chunkCv, IV, sizeof chunkCv);
            blockLen = 0;
            blocksDone = 0;
        }
        if (ChunkBytes() == 0) {
            // Whole chunks with input after them go straight from the input.
            uint32_t cvs[Lanes][8];
            // Strictly greater, so that at least one byte stays for the buffer. With exactly 8
            // chunks left, the loop below takes seven and the eighth is kept, since it may turn
            // out to end the input.
            while (length > Lanes * ChunkLen) {
                HashChunks8Auto(p, chunkCounter, cvs);
                for (int lane = 0; lane < Lanes; lane++)
                    PushChunkCv(cvs[lane], ++chunkCounter);
                p += Lanes * ChunkLen;
                length -= Lanes * ChunkLen;
            }
            while (length > ChunkLen) {
                HashChunk(p, chunkCounter, cvs[0]);
                PushChunkCv(cvs[0], ++chunkCounter);
                p += ChunkLen;
                length -= ChunkLen;
            }
        }
        // Input remains and the chunk is not full, so this block cannot be the chunk's last.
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
        // The final bytes land in the buffer even when they form a whole block; it is compressed
        // only once more input or Finalize settles its flags.
        size_t take = std::min(BlockLen - blockLen, length);
        std::memcpy(block + blockLen, p, take);
        blockLen += static_cast<unsigned>(take);
        p += take;
        length -= take;
    }
}

void Blake3Hasher::Finalize(unsigned char out[OutLen]) const
{
    // The node still open: the current chunk's last block, then each parent
    // on the way up. Only the root gets the ROOT flag.
    uint32_t cv[8];
    uint32_t m[16];
    unsigned char last[BlockLen] = {};
    // The buffer can still hold bytes of an earlier block beyond blockLen. Copying only the valid
    // part into a zeroed block gives the padding the hash requires, and empty input becomes one
    // zero block of length 0.
    std::memcpy(last, block, blockLen);
    LoadBlock(last, m);
    std::memcpy(cv, chunkCv, sizeof cv);
    uint64_t counter = chunkCounter;
    uint32_t len = blockLen;
    uint32_t flags = CHUNK_END | (blocksDone == 0 ? CHUNK_START : 0);
    // Starts at the top of the stack, the nearest left sibling, and moves to larger subtrees. The
    // pending node is compressed without ROOT as the right child, and its parent then becomes the
    // pending node. An empty stack skips the loop, making the single chunk the root.
    for (unsigned level = stackLen; level-- > 0;) {
        uint32_t right[8];
        Compress(cv, m, counter, len, flags, right);
        std::memcpy(m, cvStack[level], 32);
        std::memcpy(m + 8, right, 32);
        std::memcpy(cv, IV, sizeof cv);
        counter = 0;
        len = BlockLen;
        flags = PARENT;
    }
    uint32_t root[8];
    Compress(cv, m, counter, len, flags | ROOT, root);
    for (int i = 0; i < 8; i++)
        Store32(out + 4 * i, root[i]);
}

// Runs one particular build of the eight-chunk code. It returns false and leaves cvs untouched
// when the processor lacks that instruction set.
bool Blake3Hasher::HashChunks8(Isa isa, const unsigned char* bytes, uint64_t counter, uint32_t cvs[8][8])
{
    HashChunks8Fn build = HashChunks8Build(isa);
    if (build)
        build(bytes, counter, cvs);
    return build != nullptr;
}

void Blake3Hasher::Digest(const void* bytes, size_t length, unsigned char out[OutLen])
{
    Blake3Hasher hasher;
    hasher.Update(bytes, length);
    hasher.Finalize(out);
}
