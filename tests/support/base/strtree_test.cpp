/*
 * Checks a balanced binary tree, VVarTree, against std::set, and the dictionaries StrBufTree and
 * StrBufTreeIdx by the order of their entries. IntTree supplies the compare, copy and delete hooks
 * over plain ints, and its live counter ties allocations to nodes. CheckTree recomputes heights
 * and balances from the leaves up and compares count, live copies and in-order contents with the
 * model. The dictionary tests read entries back by iterator and by index, since the two views
 * differ for repeated names in StrBufTree.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/base/error.h"
#include "support/base/strbuf.h"
#include "support/base/strtree.h"

namespace {

// A tree of ints that counts live elements, so leaks and double frees show.
class IntTree : public VVarTree {
public:
    // Clears here rather than leaving it to the base, because once this destructor ends the
    // virtual Delete no longer reaches IntTree's version.
    ~IntTree() override { Clear(); }
    int Compare(const void* a, const void* b) const override
    {
        int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
        // Gives -1, 0 or 1 without subtracting, which could overflow for values of opposite sign.
        return (x > y) - (x < y);
    }
    void* Copy(const void* key) const override
    {
        ++live;
        return new int(*static_cast<const int*>(key));
    }
    void Delete(void* element) const override
    {
        --live;
        delete static_cast<int*>(element);
    }
    void Describe(void* element, StrBuf& out) const override
    {
        out.Clear();
        out << *static_cast<int*>(element);
    }

    // Passes the address of a parameter, which is enough because the tree keeps what Copy returns.
    void* Put(int v, int mode) { return VVarTree::Put(&v, &error, mode); }
    int Remove(int v) { return VVarTree::Remove(&v); }
    int RootValue() const { return *static_cast<int*>(Root()->element); }

    std::vector<int> InOrder() const
    {
        std::vector<int> out;
        for (VVarTreeNode* n = FirstNode(); n; n = NextNode(n))
            out.push_back(*static_cast<int*>(n->element));
        return out;
    }

    mutable int live = 0;
    Error error;
};

// Checks links, exact heights and balances, the AVL bound and the size;
// returns the subtree height.
int CheckNode(const VVarTree& t, const VVarTreeNode* n, const VVarTreeNode* parent, int& nodes)
{
    if (!n)
        return 0;
    ++nodes;
    EXPECT_EQ(n->parent, parent);
    EXPECT_EQ(n->tree, &t);
    // Heights come from the recursion, not the stored fields, so a stale height can't hide a wrong
    // balance. A leaf gets 0 from both sides, hence height 1 and balance 0.
    int l = CheckNode(t, n->left, n, nodes);
    int r = CheckNode(t, n->right, n, nodes);
    EXPECT_EQ(n->height, 1 + std::max(l, r));
    EXPECT_EQ(n->balance, l - r);
    EXPECT_LE(std::abs(l - r), 1);
    return 1 + std::max(l, r);
}

void CheckTree(const IntTree& t, const std::set<int>& model)
{
    int nodes = 0;
    CheckNode(t, t.Root(), nullptr, nodes);
    EXPECT_EQ(nodes, t.Count());
    EXPECT_EQ(t.Count(), static_cast<int>(model.size()));
    EXPECT_EQ(t.live, t.Count());
    EXPECT_EQ(t.InOrder(), std::vector<int>(model.begin(), model.end()));
}

TEST(VVarTree, PutModes)
{
    IntTree t;
    int* first = static_cast<int*>(t.Put(5, VVarTree::InsertOnly));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(t.Put(5, VVarTree::InsertOnly), nullptr);
    EXPECT_EQ(t.Get(first), first);
    EXPECT_EQ(t.Put(6, VVarTree::ReplaceOnly), nullptr);
    EXPECT_EQ(t.Count(), 1);
    int* replaced = static_cast<int*>(t.Put(5, VVarTree::ReplaceOnly));
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(*replaced, 5);
    // The first call inserts 6 and the second replaces it. Both return non-null, and the counts
    // below show that the replaced copy was deleted.
    EXPECT_NE(t.Put(6, VVarTree::InsertOrReplace), nullptr);
    EXPECT_NE(t.Put(6, VVarTree::InsertOrReplace), nullptr);
    EXPECT_EQ(t.Count(), 2);
    EXPECT_EQ(t.live, 2);
    // Putting the stored element itself replaces nothing.
    EXPECT_EQ(t.VVarTree::Put(replaced, &t.error, VVarTree::InsertOrReplace), replaced);
    int absent = 9;
    EXPECT_EQ(t.Get(&absent), nullptr);
    EXPECT_EQ(t.Remove(9), 0);
    EXPECT_EQ(t.error.GetSeverity(), E_EMPTY);
}

TEST(VVarTree, Rotations)
{
    // The four insertion orders lean right-right, left-left, left-right and right-left. The last
    // two need a double rotation; each must end with 2 above 1 and 3.
    struct {
        std::vector<int> order;
        int root;
    } cases[] = {{{1, 2, 3}, 2}, {{3, 2, 1}, 2}, {{3, 1, 2}, 2}, {{1, 3, 2}, 2}};
    for (auto& c : cases) {
        IntTree t;
        for (int v : c.order)
            t.Put(v, VVarTree::InsertOnly);
        EXPECT_EQ(t.RootValue(), c.root);
        EXPECT_EQ(t.Root()->height, 2);
        CheckTree(t, {1, 2, 3});
    }
}

TEST(VVarTree, RemovingTheRootPromotesItsSuccessor)
{
    IntTree t;
    for (int v : {2, 1, 3})
        t.Put(v, VVarTree::InsertOnly);
    EXPECT_EQ(t.Remove(2), 1);
    EXPECT_EQ(t.RootValue(), 3);
    CheckTree(t, {1, 3});

    // A successor deeper than the direct right child.
    IntTree u;
    // Builds 4 over 2 and 7, with 5 hanging left of 6, which is left of 7. The successor of 4 is
    // therefore 5, two steps left of the right child, and its old parent 6 must be linked and
    // measured again.
    for (int v : {4, 2, 7, 1, 3, 6, 8, 5})
        u.Put(v, VVarTree::InsertOnly);
    EXPECT_EQ(u.Remove(4), 1);
    EXPECT_EQ(u.RootValue(), 5);
    CheckTree(u, {1, 2, 3, 5, 6, 7, 8});
}

TEST(VVarTree, RandomRunsKeepTheInvariants)
{
    std::mt19937 rng(12345);
    for (int round = 0; round < 4; ++round) {
        IntTree t;
        std::set<int> model;
        // Even rounds spread values over 2000, odd ones over 64, where repeats and successful
        // removals are far more common.
        int range = round % 2 ? 64 : 2000;
        for (int step = 0; step < 6000; ++step) {
            int v = static_cast<int>(rng() % range);
            // Runs lean to insertion, then to removal, so the tree grows and shrinks.
            bool insert = (rng() % 100) < (step < 3000 ? 65 : 35);
            if (insert) {
                bool fresh = model.insert(v).second;
                EXPECT_EQ(t.Put(v, VVarTree::InsertOnly) != nullptr, fresh);
            } else {
                EXPECT_EQ(t.Remove(v), static_cast<int>(model.erase(v)));
            }
            if (step % 500 == 0)
                CheckTree(t, model);
        }
        CheckTree(t, model);
        // Sorted inserts are the worst case for an unbalanced tree.
        t.Clear();
        EXPECT_EQ(t.live, 0);
        EXPECT_EQ(t.Root(), nullptr);
        model.clear();
        for (int v = 0; v < 1023; ++v) {
            t.Put(v, VVarTree::InsertOnly);
            model.insert(v);
        }
        // 1023 is 2^10 - 1, the size of a full tree of ten levels, so ascending inserts must leave
        // no level partly filled.
        EXPECT_EQ(t.Root()->height, 10);
        for (int v = 0; v < 1023; v += 2) {
            t.Remove(v);
            model.erase(v);
        }
        CheckTree(t, model);
    }
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs Walk(StrDict& d)
{
    Pairs out;
    StrPtr name, value;
    for (StrDictIterator* it = d.GetIterator(); it->Get(name, value); it->Next())
        out.emplace_back(name.Text(), value.Text());
    return out;
}

Pairs ByIndex(StrDict& d)
{
    Pairs out;
    StrPtr name, value;
    for (int i = 0; d.DoGetVarAt(i, name, value); ++i)
        out.emplace_back(name.Text(), value.Text());
    return out;
}

TEST(StrBufTree, SortedWithRepeatedNames)
{
    StrBufTree d;
    d.SetVar("b", "2");
    d.SetVar("a", "1");
    d.SetVar("a", "3");
    EXPECT_STREQ(d.GetVar("a")->Text(), "1");
    EXPECT_EQ(Walk(d), (Pairs{{"a", "1"}, {"a", "3"}, {"b", "2"}}));
    // Index access sees one entry per name, with the first value set, while the iterator also
    // visits repeats. The count follows the index view.
    EXPECT_EQ(ByIndex(d), (Pairs{{"a", "1"}, {"b", "2"}}));
    EXPECT_EQ(d.DoGetVarCount(), 2);
    EXPECT_EQ(Walk(d), (Pairs{{"a", "1"}, {"a", "3"}, {"b", "2"}}));  // restarts

    d.RemoveVar("a");
    EXPECT_EQ(d.GetVar("a"), nullptr);
    EXPECT_EQ(Walk(d), (Pairs{{"b", "2"}}));
    d.DoClear();
    EXPECT_EQ(d.DoGetVarCount(), 0);
    EXPECT_EQ(Walk(d), Pairs{});
}

TEST(StrBufTree, NamesCompareAsUnsignedBytes)
{
    StrBufTree d;
    // The first byte of the two-byte name is 0xc3, 195 unsigned but -61 as a signed char, which
    // would sort it before B.
    for (const char* n : {"b", "\xc3\xa9", "B", "a", "_"})
        d.SetVar(n, "x");
    Pairs got = ByIndex(d);
    std::vector<std::string> names;
    for (auto& p : got)
        names.push_back(p.first);
    EXPECT_EQ(names, (std::vector<std::string>{"B", "_", "a", "b", "\xc3\xa9"}));
}

TEST(StrBufTreeIdx, KeepsOrderOfSetting)
{
    StrBufTreeIdx d;
    d.SetVar("a", "1");
    d.SetVar("b", "2");
    d.SetVar("a", "3");
    EXPECT_EQ(ByIndex(d), (Pairs{{"a", "1"}, {"b", "2"}, {"a", "3"}}));
    EXPECT_EQ(Walk(d), ByIndex(d));
    EXPECT_EQ(d.DoGetVarCount(), 3);
    EXPECT_STREQ(d.GetVar("a")->Text(), "1");
    // Both records of a go, from positions 0 and 2, and b moves down to index 0.
    d.RemoveVar("a");
    EXPECT_EQ(ByIndex(d), (Pairs{{"b", "2"}}));
    d.RemoveVar("zz");
    EXPECT_EQ(d.DoGetVarCount(), 1);
    d.DoClear();
    EXPECT_EQ(d.DoGetVarCount(), 0);
    d.SetVar("c", "4");
    EXPECT_EQ(ByIndex(d), (Pairs{{"c", "4"}}));
}

TEST(StrBufTreeIdx, RemovalKeepsRecordsOfNamesDifferingInCase)
{
    // CaseMode is shared beyond this test, so the old value is kept and put back once the loop has
    // finished.
    int saved = CaseMode;
    for (int mode : {0, 1, 2}) {
        CaseMode = mode;
        StrBufTreeIdx d;
        // The names differ only in case, so a removal that ignored case would also take name; the
        // result must be the same in the three modes.
        d.SetVar("Name", "upper");
        d.SetVar("name", "lower");
        d.SetVar("other", "o");
        d.RemoveVar("Name");
        EXPECT_EQ(d.GetVar("Name"), nullptr);
        ASSERT_NE(d.GetVar("name"), nullptr);
        EXPECT_EQ(ByIndex(d), (Pairs{{"name", "lower"}, {"other", "o"}})) << "mode " << mode;
    }
    CaseMode = saved;
}

}  // namespace
