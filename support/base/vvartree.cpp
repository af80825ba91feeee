/*
 * Stores copies of elements in a height-balanced search tree, with comparison, copying and freeing
 * left to virtual methods. Insertion and removal link or unlink a node first, then walk from the
 * lowest changed node towards the root, refreshing heights and rotating. Both rely on each node's
 * stored height being the one from before the change, because that is how the walk knows when to
 * stop. Parent links make that climb, in-order stepping and teardown possible without recursion or
 * a stack.
 */
#include "support/base/vvartree.h"

#include <algorithm>
#include <new>

#include "support/base/debug.h"
#include "support/base/error.h"
#include "support/base/msgs_db.h"
#include "support/base/strbuf.h"

namespace {

int HeightOf(const VVarTreeNode* n)
{
    return n ? n->height : 0;
}

void Update(VVarTreeNode* n)
{
    // Reads only the children's stored heights, so they must be current first. A missing child
    // counts as 0, which gives a leaf height 1.
    int l = HeightOf(n->left), r = HeightOf(n->right);
    n->height = 1 + std::max(l, r);
    n->balance = l - r;
}

}  // namespace

VVarTree::~VVarTree() = default;

void VVarTree::Dump(void* element) const
{
    StrBuf text;
    Describe(element, text);
    DebugOutput::Printf("%s\n", text.Text());
}

int VVarTree::CheckInsert(Error*)
{
    // The default accepts every insertion. An override returning 0 makes Put return null before it
    // searches, even in ReplaceOnly mode.
    return 1;
}

void* VVarTree::Replace(void* old, const void* key)
{
    // The old element is freed before key is read, so key must not point into it. The result must
    // compare equal to the old one, since Put leaves the node where it is.
    Delete(old);
    return Copy(key);
}

VVarTreeNode* VVarTree::Find(const void* key) const
{
    VVarTreeNode* n = root;
    while (n) {
        int c = Compare(key, n->element);
        if (!c)
            return n;
        n = c < 0 ? n->left : n->right;
    }
    return nullptr;
}

void* VVarTree::Put(const void* key, Error* e, int mode)
{
    if (!CheckInsert(e))
        return nullptr;

    VVarTreeNode* last = nullptr;
    // After the loop, c still holds the comparison with last, which decides the side the new node
    // hangs on.
    int c = 0;
    for (VVarTreeNode* n = root; n; n = c < 0 ? n->left : n->right) {
        last = n;
        c = Compare(key, n->element);
        if (!c) {
            if (mode == InsertOnly)
                return nullptr;
            // Passing the stored element itself as key would have the default Replace free it and
            // then copy from it.
            if (key != n->element)
                n->element = Replace(n->element, key);
            return n->element;
        }
    }
    if (mode == ReplaceOnly)
        return nullptr;

    VVarTreeNode* node = new (std::nothrow) VVarTreeNode;
    if (!node) {
        e->Set(MsgDb::TooBig);
        return nullptr;
    }
    try {
        // The node is not linked yet, so if Copy throws, deleting it leaves the tree and count as
        // they were.
        node->element = Copy(key);
    } catch (...) {
        delete node;
        throw;
    }
    node->tree = this;
    node->parent = last;
    ++count;
    if (!last)
        root = node;
    else if (c < 0)
        last->left = node;
    else
        last->right = node;
    Retrace(last);
    return node->element;
}

void* VVarTree::Get(const void* key) const
{
    VVarTreeNode* n = Find(key);
    return n ? n->element : nullptr;
}

void VVarTree::Relink(VVarTreeNode* old, VVarTreeNode* replacement)
{
    VVarTreeNode* p = old->parent;
    if (!p)
        root = replacement;
    else if (p->left == old)
        p->left = replacement;
    else
        p->right = replacement;
    if (replacement)
        replacement->parent = p;
}

// Lifts x's child on the side opposite to the turn into x's place.
VVarTreeNode* VVarTree::Rotate(VVarTreeNode* x, bool left)
{
    // Member pointers let one body serve both mirror-image rotations. The child on the up side
    // must exist.
    VVarTreeNode* VVarTreeNode::*up = left ? &VVarTreeNode::right : &VVarTreeNode::left;
    VVarTreeNode* VVarTreeNode::*down = left ? &VVarTreeNode::left : &VVarTreeNode::right;
    VVarTreeNode* y = x->*up;
    Relink(x, y);
    x->*up = y->*down;
    if (x->*up)
        (x->*up)->parent = x;
    y->*down = x;
    x->parent = y;
    // x is now below y, so its height has to be settled before y's is computed.
    Update(x);
    Update(y);
    return y;
}

// Walks up from n, fixing heights and rotating where a node is out of balance,
// until a subtree keeps its former height. After an insertion that is at most
// one single or double rotation; a removal may need one per level, which keeps
// the tree height-balanced however it was changed.
void VVarTree::Retrace(VVarTreeNode* n)
{
    while (n) {
        int before = n->height;
        Update(n);
        if (n->balance < -1) {
            // A right child leaning left would leave the tree unbalanced after a single rotation,
            // so it is first turned the other way. With balance -2 here and +1 in the child, two
            // rotations are made.
            if (n->right->balance > 0)
                Rotate(n->right, false);
            n = Rotate(n, true);
        } else if (n->balance > 1) {
            if (n->left->balance < 0)
                Rotate(n->left, true);
            n = Rotate(n, false);
        }
        // An unchanged height means no ancestor can see a difference, so the walk ends early.
        if (n->height == before)
            return;
        n = n->parent;
    }
}

int VVarTree::Remove(const void* key)
{
    VVarTreeNode* node = Find(key);
    if (!node)
        return 0;

    VVarTreeNode* from;
    if (!node->left || !node->right) {
        // With at most one child, that child (or null) moves up, and the parent is the lowest node
        // whose height may change.
        from = node->parent;
        Relink(node, node->left ? node->left : node->right);
    } else {
        // The in-order successor node itself is moved into place instead of its element being
        // copied, so pointers to the surviving nodes stay valid.
        VVarTreeNode* s = node->right;
        while (s->left)
            s = s->left;
        if (s == node->right) {
            // The successor keeps its own right subtree and gains a left one, so rebalancing
            // starts at the successor itself.
            from = s;
        } else {
            from = s->parent;
            from->left = s->right;
            if (s->right)
                s->right->parent = from;
            s->right = node->right;
            s->right->parent = s;
        }
        s->left = node->left;
        s->left->parent = s;
        Relink(node, s);
        // The successor takes over the removed node's place and its height.
        s->height = node->height;
        s->balance = node->balance;
    }

    // key is not read after Find, so it may be the stored element being freed here.
    Delete(node->element);
    delete node;
    --count;
    Retrace(from);
    return 1;
}

void VVarTree::Clear()
{
    // Frees bottom-up without recursion.
    VVarTreeNode* n = root;
    while (n) {
        if (n->left) {
            n = n->left;
        } else if (n->right) {
            n = n->right;
        } else {
            VVarTreeNode* p = n->parent;
            // Clearing the parent's link stops the loop from descending into the freed node and
            // eventually turns the parent into a leaf.
            if (p)
                (p->left == n ? p->left : p->right) = nullptr;
            Delete(n->element);
            delete n;
            n = p;
        }
    }
    root = nullptr;
    count = 0;
}

VVarTreeNode* VVarTree::FirstNode() const
{
    VVarTreeNode* n = root;
    while (n && n->left)
        n = n->left;
    return n;
}

VVarTreeNode* VVarTree::NextNode(VVarTreeNode* node) const
{
    if (!node)
        return nullptr;
    if (node->right) {
        node = node->right;
        while (node->left)
            node = node->left;
        return node;
    }
    // Without a right subtree, the next node is the first ancestor reached from its left side.
    // Climbing past the root gives null, which ends the iteration.
    while (node->parent && node->parent->right == node)
        node = node->parent;
    return node->parent;
}
