// VVarTree: an AVL tree of untyped elements. A subclass supplies comparison,
// copying, freeing and description of its elements.
#pragma once

class Error;
class StrBuf;
class VVarTree;

struct VVarTreeNode {
    void* element = nullptr;
    VVarTreeNode* parent = nullptr;
    VVarTreeNode* left = nullptr;
    VVarTreeNode* right = nullptr;
    int balance = 0;  // left height minus right height
    int height = 1;
    VVarTree* tree = nullptr;
};

class VVarTree {
public:
    // Put modes.
    enum { InsertOnly = 0, ReplaceOnly = 1, InsertOrReplace = 2 };

    VVarTree() = default;
    VVarTree(const VVarTree&) = delete;
    VVarTree& operator=(const VVarTree&) = delete;

    // Subclasses call Clear first: the base cannot reach their Delete.
    virtual ~VVarTree();
    virtual int Compare(const void* a, const void* b) const = 0;
    virtual void* Copy(const void* key) const = 0;
    virtual void Delete(void* element) const = 0;
    virtual void Dump(void* element) const;
    virtual void Describe(void* element, StrBuf& out) const = 0;
    virtual int CheckInsert(Error* e);
    virtual void* Replace(void* old, const void* key);

    // Inserts or replaces by mode; the stored element, or null.
    void* Put(const void* key, Error* e, int mode);
    void* Get(const void* key) const;
    // 1 when an element compared equal and was removed, else 0.
    int Remove(const void* key);
    void Clear();
    VVarTreeNode* FirstNode() const;
    VVarTreeNode* NextNode(VVarTreeNode* node) const;

    int Count() const { return count; }
    VVarTreeNode* Root() const { return root; }

private:
    VVarTreeNode* Find(const void* key) const;
    void Relink(VVarTreeNode* old, VVarTreeNode* replacement);
    VVarTreeNode* Rotate(VVarTreeNode* x, bool left);
    void Retrace(VVarTreeNode* n);

    VVarTreeNode* root = nullptr;
    int count = 0;
};
