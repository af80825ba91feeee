// StrPairDict: the list dictionary behind StrPtrDict and StrBufDict, over
// entries of two Str (StrPtr views or StrBuf copies). Live entries come
// first; the spare ones after them are reused by the next set.
#pragma once

#include <cstring>

#include "support/base/strdict.h"
#include "support/base/vararray.h"

template <class Str>
class StrPairDict : public StrDict {
public:
    StrPairDict() : entries(new VarArray) {}
    ~StrPairDict() override
    {
        for (int i = 0; i < tableSize; ++i)
            delete At(i);
        delete entries;
    }
    StrPairDict(const StrPairDict&) = delete;
    StrPairDict& operator=(const StrPairDict&) = delete;

    StrPtr* DoGetVar(const StrPtr& name) override
    {
        int i = Find(name);
        return i < 0 ? nullptr : &At(i)->value;
    }

    void DoSetVar(const StrPtr& name, const StrPtr& value) override
    {
        if (count == tableSize) {
            entries->Put(new Entry);
            ++tableSize;
        }
        Entry* e = At(count++);
        Assign(e->name, name);
        Assign(e->value, value);
    }

    // The last live entry takes the removed one's place; the removed one
    // becomes the first spare.
    void DoRemoveVar(const StrPtr& name) override
    {
        int i = Find(name);
        if (i < 0)
            return;
        void* last = entries->Exchange(count - 1, At(i));
        entries->Exchange(i, last);
        --count;
    }

    int DoGetVarAt(int index, StrPtr& name, StrPtr& value) override
    {
        if (index < 0 || index >= count)
            return 0;
        name = At(index)->name;
        value = At(index)->value;
        return 1;
    }

    void DoClear() override { count = 0; }
    int DoGetVarCount() override { return count; }

private:
    struct Entry {
        Str name;
        Str value;
    };

    static void Assign(StrPtr& to, const StrPtr& from) { to = from; }
    static void Assign(StrBuf& to, const StrPtr& from) { to.Set(from); }

    Entry* At(int i) const { return static_cast<Entry*>(entries->Get(i)); }

    // Names compare as C strings; the first bytes settle most of them.
    int Find(const StrPtr& name) const
    {
        const char* wanted = name.Text();
        for (int i = 0; i < count; ++i) {
            const char* have = At(i)->name.Text();
            if (have[0] == wanted[0] && std::strcmp(have, wanted) == 0)
                return i;
        }
        return -1;
    }

    VarArray* entries;
    int tableSize = 0;
    int count = 0;
};
