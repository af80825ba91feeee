/*
 * Keeps name and value copies in an array whose first count entries are live and whose rest, up to
 * tableSize, are spares for reuse. DoSetVar appends without searching for the name; lookup and
 * removal scan from the front and act on the first match.
 */
#include "support/strbufdict.h"

#include <cstring>

StrBufDict::StrBufDict() : entries(new VarArray) {}

StrBufDict::~StrBufDict()
{
    for (int i = 0; i < tableSize; ++i)
        delete At(i);
    delete entries;
}

StrPtr* StrBufDict::DoGetVar(const StrPtr& name)
{
    for (int i = 0; i < count; ++i) {
        Entry* e = At(i);
        if (std::strcmp(e->name.Text(), name.Text()) == 0)
            return &e->value;
    }
    return nullptr;
}

void StrBufDict::DoSetVar(const StrPtr& name, const StrPtr& value)
{
    if (count == tableSize) {
        entries->Put(new Entry);
        ++tableSize;
    }
    Entry* e = At(count++);
    e->name.Set(name);
    e->value.Set(value);
}

void StrBufDict::DoRemoveVar(const StrPtr& name)
{
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(At(i)->name.Text(), name.Text()) == 0) {
            // Swapping keeps live entries contiguous but changes their order: removing slot 0 of 3
            // moves slot 2 there.
            void* last = entries->Exchange(count - 1, At(i));
            entries->Exchange(i, last);
            --count;
            return;
        }
    }
}

int StrBufDict::DoGetVarAt(int index, StrPtr& name, StrPtr& value)
{
    if (index < 0 || index >= count)
        return 0;
    name = At(index)->name;
    value = At(index)->value;
    return 1;
}
