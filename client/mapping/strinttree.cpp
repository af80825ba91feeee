/*
 * Both trees supply VVarTree with the ordering, copying and freeing of their elements, and wrap
 * its untyped calls in typed ones. A lookup puts the key into a temporary element, since the tree
 * compares whole elements. Storing an index replaces an earlier one under the same key, while
 * storing a position extends the list already there.
 */
#include "client/mapping/strinttree.h"

#include <algorithm>
#include <cstring>

namespace {

int CompareBytes(const StrPtr& a, const StrPtr& b)
{
    // The common length decides first, and at 0 memcmp is skipped. On a tie the lengths decide:
    // "ab" against "abc" gives 2 - 3 = -1, so the prefix sorts first.
    const int n = std::min(a.Length(), b.Length());
    if (const int c = n ? std::memcmp(a.Text(), b.Text(), n) : 0)
        return c;
    return a.Length() - b.Length();
}

}  // namespace

int StrIntTree::Compare(const void* a, const void* b) const
{
    return StrPtr::CompareCaseMode(static_cast<const StrInt*>(a)->key.Text(),
                                   static_cast<const StrInt*>(b)->key.Text());
}

// The copy is made with new to match the delete in Delete.
void* StrIntTree::Copy(const void* key) const { return new StrInt(*static_cast<const StrInt*>(key)); }

void StrIntTree::Delete(void* element) const { delete static_cast<StrInt*>(element); }

void StrIntTree::Describe(void* element, StrBuf& out) const { out.Set(static_cast<StrInt*>(element)->key); }

const int* StrIntTree::Find(const StrPtr& key) const
{
    StrInt probe;
    probe.key.Set(key);
    auto* found = static_cast<StrInt*>(Get(&probe));
    // Points into the stored element, so no value is copied.
    return found ? &found->value : nullptr;
}

void StrIntTree::Put(const StrPtr& key, int value, Error* e)
{
    StrInt element;
    element.key.Set(key);
    element.value = value;
    VVarTree::Put(&element, e, InsertOrReplace);
}

int StrIntsTree::Compare(const void* a, const void* b) const
{
    return CompareBytes(static_cast<const StrInts*>(a)->key, static_cast<const StrInts*>(b)->key);
}

void* StrIntsTree::Copy(const void* key) const { return new StrInts(*static_cast<const StrInts*>(key)); }

void StrIntsTree::Delete(void* element) const { delete static_cast<StrInts*>(element); }

void StrIntsTree::Describe(void* element, StrBuf& out) const { out.Set(static_cast<StrInts*>(element)->key); }

StrInts* StrIntsTree::Find(const StrPtr& key) const
{
    StrInts probe;
    probe.key.Set(key);
    return static_cast<StrInts*>(Get(&probe));
}

void StrIntsTree::Add(const StrPtr& key, int64_t position, Error* e)
{
    StrInts* element = Find(key);
    if (!element) {
        StrInts fresh;
        fresh.key.Set(key);
        // InsertOnly suffices because Find has just missed. The position must go to the element
        // the tree returns, as fresh ends with this block.
        element = static_cast<StrInts*>(VVarTree::Put(&fresh, e, InsertOnly));
        if (!element)
            return;
    }
    element->positions.push_back(position);
}
