// StrBufDict: a dictionary that owns copies of its names and values. Spare
// entries and their blocks survive clears, so a dictionary refilled for
// every message stops allocating after the first.
#pragma once

#include "support/strdict.h"
#include "support/vararray.h"

class StrBufDict : public StrDict {
public:
    StrBufDict();
    ~StrBufDict() override;
    StrBufDict(const StrBufDict&) = delete;
    StrBufDict& operator=(const StrBufDict&) = delete;

    StrPtr* DoGetVar(const StrPtr& name) override;
    void DoSetVar(const StrPtr& name, const StrPtr& value) override;
    void DoRemoveVar(const StrPtr& name) override;
    int DoGetVarAt(int index, StrPtr& name, StrPtr& value) override;
    void DoClear() override { count = 0; }
    int DoGetVarCount() override { return count; }

private:
    struct Entry {
        StrBuf name;
        StrBuf value;
    };
    Entry* At(int i) const { return static_cast<Entry*>(entries->Get(i)); }

    VarArray* entries;
    int tableSize = 0;
    int count = 0;
};
