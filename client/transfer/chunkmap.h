// Chunk maps for delta transfers: a file described as its content-defined
// chunks, each with its length and BLAKE3 digest. Stored form, little-endian:
// a version byte (0), N entries {uint32 length, 32-byte digest}, and the
// BLAKE3 digest of everything before it.
#pragma once

#include <cstdint>

#include "support/base/strbuf.h"
#include "support/base/vararray.h"
#include "support/base/vvartree.h"

class Error;
class FileSys;
class MD5;

struct ChunkMapEntry {
    StrBuf digest;  // 64 upper-case hexadecimal characters
    uint64_t length = 0;
    uint64_t offset = 0;
};

// Entries ordered by digest text; putting an equal digest replaces.
class ChunkVTree : public VVarTree {
public:
    ~ChunkVTree() override { Clear(); }
    int Compare(const void* a, const void* b) const override;
    void* Copy(const void* key) const override;
    void Delete(void* element) const override;
    void Describe(void* element, StrBuf& out) const override;
};

// Owns its entries.
class ChunkVArray : public VVarArray {
public:
    ~ChunkVArray() override;
    int Compare(const void* a, const void* b) const override;
    void Destroy(void* element) const override;
    ChunkMapEntry* Entry(int i) const { return static_cast<ChunkMapEntry*>(Get(i)); }
};

class ChunkMap {
public:
    static constexpr int DigestLen = 32;
    static constexpr int EntryLen = 4 + DigestLen;
    static constexpr int HeaderLen = 1;

    ChunkMap() = default;
    // Copies a stored form and checks it ("CopyBuf").
    ChunkMap(const StrPtr& stored, Error* e);
    ChunkMap(const ChunkMap&) = delete;
    ChunkMap& operator=(const ChunkMap&) = delete;

    // Builds the map of the file's whole content from position 0, putting the
    // position back afterwards; md5, when given, sees every byte in order.
    void Create(FileSys* file, Error* e, MD5* md5);
    void CreateFromPath(const StrPtr& path, Error* e);
    void Read(const StrPtr& path, Error* e);
    // Saves through a temporary beside the path, then leaves it read-only.
    void Write(const StrPtr& path, Error* e);
    bool Check(const char* source, const StrPtr& file, Error* e);

    // The walk; false at the end.
    bool NextEntry(ChunkMapEntry& entry);
    void ResetWalk()
    {
        cursor = HeaderLen;
        offset = 0;
    }

    // Appends the trailing digest taken by the last check, in hexadecimal.
    void GetDigest(StrBuf& out) const;
    uint64_t GetCount() const { return count; }
    uint64_t TotalSize();
    ChunkVTree* MakeTree(Error* e);
    // This map's entries whose digest the other lacks, each digest once.
    ChunkVArray* MissingChunks(ChunkMap& other, Error* e);
    // Whether `file`, read from its position, holds exactly this map's
    // chunks, each of its length and digest, and nothing after them. When
    // it does not, `at` is the offset of the first chunk that differs (the
    // map's size when the file runs on past its end).
    bool Describes(FileSys* file, uint64_t& at, Error* e);
    bool UseDelta(uint64_t needed, StrBuf* message, bool transfer) const;

    const StrBuf& Stored() const { return map; }

private:
    int version = 0;
    uint64_t count = 0;
    StrBuf map;
    unsigned char trailer[DigestLen] = {};
    int cursor = HeaderLen;
    uint64_t offset = 0;
};
