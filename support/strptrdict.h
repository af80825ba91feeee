// StrPtrDict: a dictionary that borrows its names and values; the caller
// keeps the texts alive while the dictionary uses them.
#pragma once

#include "support/strdict.h"
#include "support/vararray.h"

class StrPtrDict : public StrDict {
public:
    StrPtrDict();
    ~StrPtrDict() override;
    StrPtrDict(const StrPtrDict&) = delete;
    StrPtrDict& operator=(const StrPtrDict&) = delete;

    StrPtr* DoGetVar(const StrPtr& name) override;
    void DoSetVar(const StrPtr& name, const StrPtr& value) override;
    void DoRemoveVar(const StrPtr& name) override;
    int DoGetVarAt(int index, StrPtr& name, StrPtr& value) override;
    void DoClear() override { count = 0; }
    int DoGetVarCount() override { return count; }

private:
    struct Entry {
        StrPtr name;
        StrPtr value;
    };
    Entry* At(int i) const { return static_cast<Entry*>(entries->Get(i)); }

    VarArray* entries;
    int tableSize = 0;
    int count = 0;
};
