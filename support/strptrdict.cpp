/*
 * Works like StrBufDict, with live entries before count and spares after them, but stores names
 * and values by plain assignment instead of Set. Names compare case-sensitively, and a name added
 * twice occupies two entries.
 */
#include "support/strptrdict.h"

#include <cstring>

StrPtrDict::StrPtrDict() : entries(new VarArray) {}

StrPtrDict::~StrPtrDict()
{
    // Runs to tableSize, not count, so the spares are freed too.
    for (int i = 0; i < tableSize; ++i)
        delete At(i);
    delete entries;
}

StrPtr* StrPtrDict::DoGetVar(const StrPtr& name)
{
    for (int i = 0; i < count; ++i) {
        Entry* e = At(i);
        if (std::strcmp(e->name.Text(), name.Text()) == 0)
            return &e->value;
    }
    return nullptr;
}

void StrPtrDict::DoSetVar(const StrPtr& name, const StrPtr& value)
{
    // Allocates only when no spare is left: with count 2 and tableSize 3, slot 2 is reused.
    if (count == tableSize) {
        entries->Put(new Entry);
        ++tableSize;
    }
    Entry* e = At(count++);
    e->name = name;
    e->value = value;
}

void StrPtrDict::DoRemoveVar(const StrPtr& name)
{
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(At(i)->name.Text(), name.Text()) == 0) {
            // The last live entry takes the removed one's place; the removed
            // one becomes the first spare.
            void* last = entries->Exchange(count - 1, At(i));
            entries->Exchange(i, last);
            --count;
            return;
        }
    }
}

int StrPtrDict::DoGetVarAt(int index, StrPtr& name, StrPtr& value)
{
    // Out of range, name and value stay untouched.
    if (index < 0 || index >= count)
        return 0;
    name = At(index)->name;
    value = At(index)->value;
    return 1;
}
