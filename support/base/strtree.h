// Tree dictionaries: StrBufTree keeps its variables sorted by name with any
// number of values per name; StrBufTreeIdx also remembers the order in which
// the values were set. StrArrVTree is the tree behind both.
#pragma once

#include "support/base/strdict.h"
#include "support/base/vararray.h"
#include "support/base/vvartree.h"

// An element: a name and its values (owned StrBuf pointers) in setting order.
struct StrArrVTreeElem {
    StrBuf name;
    VarArray values;

    StrBuf* Value(int i) const { return static_cast<StrBuf*>(values.Get(i)); }
};

class StrArrVTree : public VVarTree {
public:
    ~StrArrVTree() override;
    int Compare(const void* a, const void* b) const override;
    void* Copy(const void* key) const override;
    void Delete(void* element) const override;
    void Describe(void* element, StrBuf& out) const override;
};

class StrBufTree : public StrDict {
public:
    StrBufTree();
    ~StrBufTree() override;
    StrBufTree(const StrBufTree&) = delete;
    StrBufTree& operator=(const StrBufTree&) = delete;

    StrDictIterator* GetIterator() override;
    StrPtr* DoGetVar(const StrPtr& name) override;
    void DoSetVar(const StrPtr& name, const StrPtr& value) override;
    void DoRemoveVar(const StrPtr& name) override;
    // The i-th name in sorted order with its first value.
    int DoGetVarAt(int index, StrPtr& name, StrPtr& value) override;
    void DoClear() override { tree->Clear(); }
    // Number of names.
    int DoGetVarCount() override { return tree->Count(); }

    StrArrVTree* Tree() const { return tree; }

protected:
    StrArrVTreeElem* Find(const StrPtr& name) const;
    // Appends a value to the name's element; null when the element could
    // not be made (the value is then dropped).
    StrArrVTreeElem* AddValue(const StrPtr& name, const StrPtr& value);

    StrArrVTree* tree;
};

class StrBufTreeIdx : public StrBufTree {
public:
    StrBufTreeIdx();
    ~StrBufTreeIdx() override;

    StrDictIterator* GetIterator() override { return StrDict::GetIterator(); }
    void DoSetVar(const StrPtr& name, const StrPtr& value) override;
    // Removes the name with its values and exactly its own order records.
    void DoRemoveVar(const StrPtr& name) override;
    // The i-th value in order of setting, with its name.
    int DoGetVarAt(int index, StrPtr& name, StrPtr& value) override;
    void DoClear() override;
    // Number of values set.
    int DoGetVarCount() override { return order->Count(); }

private:
    struct Record {
        StrArrVTreeElem* element;
        StrBuf* value;
    };
    Record* At(int i) const { return static_cast<Record*>(order->Get(i)); }
    void FreeRecords();

    VarArray* order;
};

// Every value of every name: names in sorted order, each name's values in
// the order they were set.
class StrTreeIterator : public StrDictIterator {
public:
    explicit StrTreeIterator(StrBufTree* dict) : dict(dict) { Reset(); }
    int Get(StrPtr& name, StrPtr& value) override;
    void Next() override;
    void Reset() override;

private:
    VVarTreeNode* node = nullptr;
    StrBufTree* dict;
    int valueIndex = 0;
};
