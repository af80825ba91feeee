// Arrays of strings: StrVarArray (a sortable array of StrBuf pointers),
// StrArray (an owning list of StrBuf) and StrPtrArray (StrPtr values inline).
#pragma once

#include <memory>
#include <vector>

#include "support/base/strbuf.h"
#include "support/base/vararray.h"

class Error;

class StrVarArray : public VVarArray {
public:
    int Compare(const void* a, const void* b) const override;
    void Destroy(void*) const override {}

    int exact = 0;
};

class StrArray {
public:
    StrArray() : array(new StrVarArray) {}
    ~StrArray();
    StrArray(const StrArray&) = delete;
    StrArray& operator=(const StrArray&) = delete;

    StrBuf* Put();
    StrBuf* Put(const StrPtr& s)
    {
        StrBuf* b = Put();
        b->Set(s);
        return b;
    }
    StrBuf* Get(int index) const { return static_cast<StrBuf*>(array->Get(index)); }
    int Count() const { return array->Count(); }
    void Clear();
    void Copy(const StrArray& other);
    void Sort(bool exact);

private:
    StrVarArray* array;
    // The strings live in blocks of growing size rather than one allocation
    // each: a list of many paths is made and freed in a fraction of the
    // calls. An address from Put() holds until Clear().
    std::vector<std::unique_ptr<StrBuf[]>> blocks;
    int usedInLast = 0;
    int lastSize = 0;
};

class StrPtrArray {
public:
    StrPtrArray() = default;
    ~StrPtrArray() { delete[] items; }
    StrPtrArray(const StrPtrArray&) = delete;
    StrPtrArray& operator=(const StrPtrArray&) = delete;

    bool Reserve(int n, Error* e);
    bool Put(const StrPtr& s, Error* e);
    const StrPtr* Get(int index) const { return index >= 0 && index < count ? &items[index] : nullptr; }
    int Count() const { return count; }
    int Capacity() const { return capacity; }
    void Clear() { count = 0; }

private:
    StrPtr* items = nullptr;
    int capacity = 0;
    int count = 0;
};
