/*
 * Stores variables in a sorted tree with one element per name, which owns that name's values.
 * Setting a name again appends to its element, so a plain lookup gives the oldest value. The
 * indexed dictionary adds a record for each value set, pointing into the tree, and answers
 * DoGetVarAt from those records; it drops them before the elements they point to. The tree
 * iterator instead goes node by node and through the values of each.
 */
#include "support/base/strtree.h"

#include <cstring>

#include "support/base/error.h"

namespace {

StrArrVTreeElem* ElemOf(const VVarTreeNode* n)
{
    return static_cast<StrArrVTreeElem*>(n->element);
}

}  // namespace

// Clear is called here because the Delete override can no longer be reached once the base
// destructor runs.
StrArrVTree::~StrArrVTree()
{
    Clear();
}

// strcmp makes the order bytewise and case-sensitive; its result is reduced to -1, 0 or 1.
int StrArrVTree::Compare(const void* a, const void* b) const
{
    int c = std::strcmp(static_cast<const StrArrVTreeElem*>(a)->name.Text(),
                        static_cast<const StrArrVTreeElem*>(b)->name.Text());
    return (c > 0) - (c < 0);
}

void* StrArrVTree::Copy(const void* key) const
{
    const StrArrVTreeElem* k = static_cast<const StrArrVTreeElem*>(key);
    StrArrVTreeElem* e = new StrArrVTreeElem;
    e->name.Set(k->name);
    // Keys from the dictionaries carry no values; any that do are copied,
    // so that key and element never share a value.
    for (int i = 0; i < k->values.Count(); ++i)
        e->values.Put(new StrBuf(*k->Value(i)));
    return e;
}

void StrArrVTree::Delete(void* element) const
{
    StrArrVTreeElem* e = static_cast<StrArrVTreeElem*>(element);
    for (int i = 0; i < e->values.Count(); ++i)
        delete e->Value(i);
    delete e;
}

void StrArrVTree::Describe(void* element, StrBuf& out) const
{
    out.Set(static_cast<StrArrVTreeElem*>(element)->name);
}

StrBufTree::StrBufTree() : tree(new StrArrVTree) {}

StrBufTree::~StrBufTree()
{
    delete tree;
}

StrDictIterator* StrBufTree::GetIterator()
{
    return SharedIterator<StrTreeIterator>(this);
}

StrArrVTreeElem* StrBufTree::Find(const StrPtr& name) const
{
    StrArrVTreeElem key;
    key.name.Set(name);
    return static_cast<StrArrVTreeElem*>(tree->Get(&key));
}

StrPtr* StrBufTree::DoGetVar(const StrPtr& name)
{
    StrArrVTreeElem* e = Find(name);
    // Value(0) exists for an element found here, since AddValue appends a value straight after
    // inserting one.
    return e ? e->Value(0) : nullptr;
}

StrArrVTreeElem* StrBufTree::AddValue(const StrPtr& name, const StrPtr& value)
{
    StrArrVTreeElem key;
    key.name.Set(name);
    // Searching first means Put runs just for a new name, so an element that already has values is
    // not replaced.
    auto* e = static_cast<StrArrVTreeElem*>(tree->Get(&key));
    if (!e) {
        Error ignored;
        e = static_cast<StrArrVTreeElem*>(tree->Put(&key, &ignored, VVarTree::InsertOrReplace));
        if (!e)
            return nullptr;
    }
    e->values.Put(new StrBuf(value));
    return e;
}

void StrBufTree::DoSetVar(const StrPtr& name, const StrPtr& value)
{
    AddValue(name, value);
}

void StrBufTree::DoRemoveVar(const StrPtr& name)
{
    StrArrVTreeElem key;
    key.name.Set(name);
    tree->Remove(&key);
}

// Walks from the first node on each call, so a loop over all indexes takes quadratic time; the
// iterator avoids that.
int StrBufTree::DoGetVarAt(int index, StrPtr& name, StrPtr& value)
{
    if (index < 0)
        return 0;
    VVarTreeNode* n = tree->FirstNode();
    for (; n && index > 0; --index)
        n = tree->NextNode(n);
    if (!n)
        return 0;
    name = ElemOf(n)->name;
    value = *ElemOf(n)->Value(0);
    return 1;
}

StrBufTreeIdx::StrBufTreeIdx() : order(new VarArray) {}

StrBufTreeIdx::~StrBufTreeIdx()
{
    // Records point into tree elements: they go first.
    FreeRecords();
    delete order;
}

void StrBufTreeIdx::FreeRecords()
{
    for (int i = 0; i < order->Count(); ++i)
        delete At(i);
    order->SetCount(0);
}

void StrBufTreeIdx::DoSetVar(const StrPtr& name, const StrPtr& value)
{
    StrArrVTreeElem* e = AddValue(name, value);
    if (e)
        order->Put(new Record{e, e->Value(e->values.Count() - 1)});
}

void StrBufTreeIdx::DoRemoveVar(const StrPtr& name)
{
    StrArrVTreeElem* e = Find(name);
    if (!e)
        return;
    // Only this element's records: names that differ in case are separate
    // elements of the tree and keep theirs.
    int kept = 0;
    // Kept records slide down over removed ones; kept never passes i, so a slot is read before it
    // is overwritten. Removing A from A B A C leaves B C and a count of 2.
    for (int i = 0; i < order->Count(); ++i) {
        Record* r = At(i);
        if (r->element == e)
            delete r;
        else
            order->Exchange(kept++, r);
    }
    order->SetCount(kept);
    StrBufTree::DoRemoveVar(name);
}

int StrBufTreeIdx::DoGetVarAt(int index, StrPtr& name, StrPtr& value)
{
    Record* r = At(index);
    if (!r)
        return 0;
    name = r->element->name;
    value = *r->value;
    return 1;
}

void StrBufTreeIdx::DoClear()
{
    FreeRecords();
    StrBufTree::DoClear();
}

int StrTreeIterator::Get(StrPtr& name, StrPtr& value)
{
    if (!node)
        return 0;
    name = ElemOf(node)->name;
    value = *ElemOf(node)->Value(valueIndex);
    return 1;
}

// With two values under a and one under b, the walk gives a's first, a's second, then b's. At the
// end node is null and further calls change nothing.
void StrTreeIterator::Next()
{
    if (node && ++valueIndex >= ElemOf(node)->values.Count()) {
        node = dict->Tree()->NextNode(node);
        valueIndex = 0;
    }
}

void StrTreeIterator::Reset()
{
    node = dict->Tree()->FirstNode();
    valueIndex = 0;
}
