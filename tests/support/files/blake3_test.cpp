#include "support/files/blake3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "testlib/testlib.h"

namespace {

// Bytes that do not repeat with any power-of-two period.
std::string Pattern(size_t n, uint32_t seed = 1)
{
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 12345;
    for (size_t i = 0; i < n; i++) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s[i] = static_cast<char>(x >> 24);
    }
    return s;
}

std::string Hex(const unsigned char* d)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < Blake3Hasher::OutLen; i++) {
        s += digits[d[i] >> 4];
        s += digits[d[i] & 15];
    }
    return s;
}

std::string B3sum(const std::string& data)
{
    testlib::ToolResult r = testlib::RunTool("b3sum --no-names", data);
    EXPECT_EQ(r.status, 0);
    return r.out.substr(0, 64);
}

// The digest of what the hasher was fed so far.
std::string DigestSoFar(const Blake3Hasher& h)
{
    unsigned char d[Blake3Hasher::OutLen];
    h.Finalize(d);
    return Hex(d);
}

std::string OneShot(const std::string& data)
{
    unsigned char d[Blake3Hasher::OutLen];
    Blake3Hasher::Digest(data.data(), data.size(), d);
    return Hex(d);
}

}  // namespace

TEST(Blake3, EmptyInputIsTheKnownDigest)
{
    EXPECT_EQ(OneShot(""), "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
    EXPECT_EQ(OneShot(""), B3sum(""));
}

// Around block and chunk edges, the eight-chunk batches and deeper trees.
TEST(Blake3, OneShotMatchesB3sumAcrossBoundaries)
{
    const size_t sizes[] = {1,        63,       64,       65,       127,      128,       129,     1023,
                            1024,     1025,     1087,     2047,     2048,     2049,      3072,    3073,
                            7 * 1024, 8 * 1024, 8 * 1024 + 1, 9 * 1024 - 1, 16 * 1024 + 64, 31 * 1024 + 5,
                            65536,    65537,    1 << 20};
    for (size_t n : sizes) {
        std::string data = Pattern(n, static_cast<uint32_t>(n));
        EXPECT_EQ(OneShot(data), B3sum(data)) << "size " << n;
    }
}

// The many-chunk step loads its input wherever it lies: the same bytes at
// an odd address, over runs, whole subtrees and a tail, give b3sum's digest.
TEST(Blake3, InputAtAnOddAddress)
{
    const std::string data = Pattern(70 * 1024 + 33, 13);
    const std::string expected = B3sum(data);
    for (size_t offset : {1, 3, 31}) {
        std::string shifted(offset, 'x');
        shifted += data;
        unsigned char d[Blake3Hasher::OutLen];
        Blake3Hasher::Digest(shifted.data() + offset, data.size(), d);
        EXPECT_EQ(Hex(d), expected) << "offset " << offset;
    }
}

TEST(Blake3, SeveralMebibytes)
{
    std::string data = Pattern((5u << 20) + 777, 9);
    EXPECT_EQ(OneShot(data), B3sum(data));
}

// Pieces of odd sizes must give the one-shot digest wherever they fall, and
// taking a digest part way must not disturb the hasher.
TEST(Blake3, IncrementalUpdatesInOddPieces)
{
    std::string data = Pattern((3u << 20) + 4099, 5);
    const size_t pieces[] = {1, 7, 63, 64, 65, 1000, 1024, 1025, 8191, 8193, 70000, 0, 9 * 1024};
    const std::string expected = B3sum(data);
    const std::string prefix = data.substr(0, 100000);
    const std::string prefixDigest = B3sum(prefix);

    Blake3Hasher h;
    size_t at = 0;
    bool checkedPrefix = false;
    for (size_t i = 0; at < data.size(); i++) {
        size_t take = std::min(pieces[i % std::size(pieces)], data.size() - at);
        if (!checkedPrefix && at + take > prefix.size()) {
            // Split the piece at the prefix end to look at the digest there.
            size_t first = prefix.size() - at;
            h.Update(data.data() + at, first);
            at += first;
            take -= first;
            unsigned char d[Blake3Hasher::OutLen];
            h.Finalize(d);
            EXPECT_EQ(Hex(d), prefixDigest);
            checkedPrefix = true;
        }
        h.Update(data.data() + at, take);
        at += take;
    }
    unsigned char d[Blake3Hasher::OutLen];
    h.Finalize(d);
    EXPECT_TRUE(checkedPrefix);
    EXPECT_EQ(Hex(d), expected);

    h.Reset();
    h.Update("abc", 3);
    h.Finalize(d);
    EXPECT_EQ(Hex(d), B3sum("abc"));
}

// Reads of whole buffers end every update on a run of chunks that goes side
// by side: the digest after any of them, and at the end, is b3sum's, after
// a first piece that puts the runs on or off the batch edge.
TEST(Blake3, UpdatesOfWholeRuns)
{
    for (size_t piece : {size_t(8) << 10, size_t(16) << 10, size_t(64) << 10, size_t(256) << 10}) {
        for (size_t first : {size_t(0), size_t(1) << 10, size_t(5 << 10) + 3}) {
            const std::string data = Pattern(first + 5 * piece, static_cast<uint32_t>(piece + first));
            Blake3Hasher h;
            h.Update(data.data(), first);
            for (size_t at = first; at < data.size(); at += piece) {
                h.Update(data.data() + at, piece);
                if (at + piece == first + piece || at + piece == first + 3 * piece || at + piece == data.size()) {
                    unsigned char d[Blake3Hasher::OutLen];
                    h.Finalize(d);
                    EXPECT_EQ(Hex(d), B3sum(data.substr(0, at + piece)))
                        << "pieces of " << piece << " after " << first << ", at " << at + piece;
                }
            }
        }
    }
}

// A whole subtree's top nodes wait for the next subtree's, to go side by
// side with them. Whatever else comes first (bytes of the open chunk, single
// chunks, a run off the batch edge, the digest) must take them before it.
TEST(Blake3, SubtreeTopsWaitingBetweenUpdates)
{
    constexpr size_t K = 1024;
    const std::vector<std::vector<size_t>> sequences = {
        {64 * K, 64 * K, 64 * K},
        {64 * K, 100, 64 * K},
        {64 * K + 100, 64 * K},
        {64 * K, 3 * K, 64 * K},
        {64 * K, 8 * K, 8 * K, 64 * K},
        {64 * K, K + 8 * K, 64 * K},
        {320 * K, 64 * K},
    };
    for (const std::vector<size_t>& sequence : sequences) {
        size_t total = 0;
        for (size_t n : sequence)
            total += n;
        const std::string data = Pattern(total, static_cast<uint32_t>(sequence.size() + sequence[1]));
        Blake3Hasher h;
        size_t at = 0;
        for (size_t n : sequence) {
            h.Update(data.data() + at, n);
            at += n;
            EXPECT_EQ(DigestSoFar(h), B3sum(data.substr(0, at))) << "after " << at << " of " << total;
        }
    }
}

// Random pieces, from single bytes to several subtrees, with a digest taken
// after each: every digest is the one-shot digest of the bytes so far (the
// one-shot digests are b3sum's, above).
TEST(Blake3, RandomPiecesGiveTheOneShotDigestOfEachPrefix)
{
    const std::string data = Pattern(640 * 1024, 33);
    std::mt19937 rng(5);
    const size_t scales[] = {100, 2 * 1024, 9 * 1024, 70 * 1024, 300 * 1024};
    for (int round = 0; round < 30; ++round) {
        Blake3Hasher h;
        size_t at = 0;
        for (int piece = 0; piece < 8 && at < data.size(); ++piece) {
            const size_t scale = scales[rng() % std::size(scales)];
            // Whole chunks as often as not, so that subtrees form.
            size_t n = rng() % 2 ? (rng() % scale + 1) : (rng() % (scale / 1024 + 1) + 1) * 1024;
            n = std::min(n, data.size() - at);
            h.Update(data.data() + at, n);
            at += n;
            ASSERT_EQ(DigestSoFar(h), OneShot(data.substr(0, at))) << "round " << round << ", after " << at;
        }
    }
}

// Every build of the many-chunk step that this processor runs agrees with
// the plain one, the counter's high word included; the digests above check
// the build that runs by default.
TEST(Blake3, EveryInstructionSetBuildAgrees)
{
    constexpr int Max = Blake3Hasher::MaxLanes;
    std::string data = Pattern(Max * Blake3Hasher::ChunkLen, 21);
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    for (uint64_t counter : {uint64_t(0), uint64_t(0xFFFFFFF9u), uint64_t(1) << 40}) {
        uint32_t plain[Max][8], other[Max][8];
        for (int done = 0; done < Max;) {
            int n = Blake3Hasher::HashChunks(Blake3Hasher::Isa::Plain, bytes + done * Blake3Hasher::ChunkLen,
                                             counter + done, plain + done);
            ASSERT_GT(n, 0);
            done += n;
        }
        for (auto isa : {Blake3Hasher::Isa::Auto, Blake3Hasher::Isa::Avx2, Blake3Hasher::Isa::Avx512}) {
            std::memset(other, 0, sizeof other);
            int n = Blake3Hasher::HashChunks(isa, bytes, counter, other);
            ASSERT_LE(n, Max);
            EXPECT_EQ(std::memcmp(plain, other, n * sizeof other[0]), 0) << int(isa) << " at " << counter;
        }
        // Each lane hashes its own chunk.
        EXPECT_NE(std::memcmp(plain[0], plain[1], 32), 0);
    }
}
