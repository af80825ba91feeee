// BufferDict: at most 20 variables kept in one buffer, so that copying the
// arguments of an error is a single block copy.
#pragma once

#include "support/base/strdict.h"

class BufferDict : public StrDict {
public:
    static constexpr int MaxVars = 20;

    BufferDict() = default;
    BufferDict(const BufferDict& other);
    BufferDict& operator=(const BufferDict& other);

    // The returned value stays valid only until the next lookup.
    StrPtr* DoGetVar(const StrPtr& name) override;
    // A variable beyond the twentieth replaces the twentieth.
    void DoSetVar(const StrPtr& name, const StrPtr& value) override;
    // Removes the last variable only, and only when its name matches.
    void DoRemoveVar(const StrPtr& name) override;
    int DoGetVarAt(int index, StrPtr& name, StrPtr& value) override;
    void DoClear() override;
    int DoGetVarCount() override { return count; }

private:
    struct Entry {
        int nameOffset;
        int nameLength;
        int valueOffset;
        int valueLength;
    };
    StrPtr NameAt(int i) const { return StrPtr(buffer.Text() + entries[i].nameOffset, entries[i].nameLength); }
    StrPtr ValueAt(int i) const { return StrPtr(buffer.Text() + entries[i].valueOffset, entries[i].valueLength); }

    StrPtr current;
    int count = 0;
    Entry entries[MaxVars] = {};
    StrBuf buffer;
};
