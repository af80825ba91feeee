// BLAKE3 hashing (unkeyed, 32-byte output): the compression function, the
// 1024-byte chunks of 64-byte blocks and the binary tree of parent nodes over
// their chaining values. Runs of whole chunks are compressed 8 or 16 at a time.
#pragma once

#include <cstddef>
#include <cstdint>

class Blake3Hasher {
public:
    static constexpr int OutLen = 32;
    static constexpr size_t BlockLen = 64;
    static constexpr size_t ChunkLen = 1024;

    Blake3Hasher() { Reset(); }

    // Back to the state of a new hasher.
    void Reset();
    void Update(const void* bytes, size_t length);
    // The digest of everything fed so far; the hasher may be fed further.
    void Finalize(unsigned char out[OutLen]) const;

    // One-shot digest with a hasher of its own.
    static void Digest(const void* bytes, size_t length, unsigned char out[OutLen]);

    // The builds of the many-chunk step; Auto is the one the processor runs
    // best. Exposed so that every build can be checked.
    enum class Isa { Auto, Plain, Avx2, Avx512 };
    static constexpr int MaxLanes = 16;
    // Chunks hashed before their parents are, and parents hashed at once.
    static constexpr size_t SubtreeChunks = 256;
    static constexpr size_t ParentLanes = 8;
    // Chaining values of whole non-root chunks at bytes, numbered from
    // counter, as many as the build takes at once (its return value, at
    // most MaxLanes); 0 when this processor cannot run that build.
    static int HashChunks(Isa isa, const unsigned char* bytes, uint64_t counter, uint32_t cvs[][8]);

    // A build of the many-chunk step: whole chunks at bytes, the next run
    // of chunks at next (null if there is none).
    typedef void (*ChunksHash)(const unsigned char* bytes, const unsigned char* next, uint64_t counter,
                               uint32_t cvs[][8]);

private:
    // A chunk's chaining value goes onto the stack once more input shows it
    // is not the last; completed subtrees are merged at once. The root of a
    // whole subtree of 2^k chunks goes the same way, with totalChunks
    // counted in such subtrees.
    void PushChunkCv(const uint32_t cv[8], uint64_t totalChunks);
    // A whole node that ended the input so far is held back, not merged:
    // whether it is the last is known only when more input comes (Update
    // pushes it) or none does (Finalize takes it as the right-most node).
    void Hold(const uint32_t cv[8], uint64_t totalChunks);
    void CompressBufferedBlock();
    // Whole chunks straight from the input while a run of them (as many as
    // the build takes at once) is there: whole subtrees of runs where the
    // counter allows, their parents side by side too.
    void HashRuns(const unsigned char*& p, size_t& length);
    // One run that is no whole subtree, its chunks pushed one by one.
    void HashLooseRun(ChunksHash hash, size_t lanes, const unsigned char*& p, size_t& length);
    // A whole subtree's top ParentLanes nodes, totalChunks counting its root
    // as PushChunkCv does; ends when it ends the input so far. Its last three
    // levels of parents would fill half the lanes or less: they are kept
    // until the next subtree's come, and both are computed side by side.
    void AddTop(const uint32_t nodes[][8], uint64_t totalChunks, bool ends);
    // The kept top on its own: its root pushed, or held as the last node.
    void SettleTop(bool last);
    size_t ChunkBytes() const { return blocksDone * BlockLen + blockLen; }

    uint32_t chunkCv[8];
    uint64_t chunkCounter;
    unsigned char block[BlockLen];
    unsigned blockLen;
    unsigned blocksDone;

    // The held node and its PushChunkCv count; 0 when none is held.
    uint32_t heldCv[8];
    uint64_t heldTotal;

    // The kept top and its root's PushChunkCv count; 0 when none is kept.
    // Nothing is pushed or held while it is kept: only bytes of the open
    // chunk may follow it.
    uint32_t topNodes[ParentLanes][8];
    uint64_t topTotal;

    // One entry per level: 2^54 chunks make 2^64 bytes.
    uint32_t cvStack[54][8];
    unsigned stackLen;
};
