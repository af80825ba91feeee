// Small trees for the chunk bookkeeping of delta transfers: names to an
// index (StrIntTree) and chunk digests to the offsets where they belong
// (StrIntsTree).
#pragma once

#include <cstdint>
#include <vector>

#include "support/base/strbuf.h"
#include "support/base/vvartree.h"

struct StrInt {
    StrBuf key;
    int value = 0;
};

// Keys compare with the process-wide case mode.
class StrIntTree : public VVarTree {
public:
    ~StrIntTree() override { Clear(); }
    int Compare(const void* a, const void* b) const override;
    void* Copy(const void* key) const override;
    void Delete(void* element) const override;
    void Describe(void* element, StrBuf& out) const override;

    // The value under key, or null.
    const int* Find(const StrPtr& key) const;
    void Put(const StrPtr& key, int value, Error* e);
};

struct StrInts {
    StrInts() { positions.reserve(4); }
    StrBuf key;
    std::vector<int64_t> positions;
};

// Keys compare byte by byte, a shorter prefix first.
class StrIntsTree : public VVarTree {
public:
    ~StrIntsTree() override { Clear(); }
    int Compare(const void* a, const void* b) const override;
    void* Copy(const void* key) const override;
    void Delete(void* element) const override;
    void Describe(void* element, StrBuf& out) const override;

    // The element under key, or null.
    StrInts* Find(const StrPtr& key) const;
    // Appends a position to key's list, making the element when it is new.
    void Add(const StrPtr& key, int64_t position, Error* e);
};
