// The search tree of a MapTable direction: built on the first lookup after
// a change, then descended by every lookup.
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <utility>

#include "client/mapping/maptable.h"

static_assert(sizeof(MapTable::Node) == 64, "a tree node fills one cache line");

namespace {

using Node = MapTable::Node;

unsigned char FoldIf(bool fold, unsigned char c) { return fold ? StrPtr::Fold(c) : c; }

bool Folds(const MapPattern& p) { return p.caseMode == 1 || (p.caseMode == -1 && CaseMode != 0); }

// An entry with its fixed prefix (folded when its case mode folds) while
// its tree is built.
struct Keyed {
    MapEntry* entry;
    const unsigned char* key;
    // The key's first eight bytes past the prefix all keys share, as one
    // number to sort by.
    uint64_t head;
    int fixedLen;
    int slot;
    bool fold;
    bool ampersand;
};

// How many leading bytes of p's fixed prefix equal q's, compared as p's
// elements compare characters.
int Common(const Keyed& p, const Keyed& q, int d)
{
    const int n = std::min(p.fixedLen, q.fixedLen);
    int i = 0;
    if (p.fold || !q.fold) {
        // q's key is its text, or folded where folding it again changes nothing.
        while (i < n && p.key[i] == FoldIf(p.fold, q.key[i]))
            ++i;
        return i;
    }
    const unsigned char* text = q.entry->side[d].text.UText();
    while (i < n && p.key[i] == text[i])
        ++i;
    return i;
}

// Whether p's fixed prefix begins q's pattern.
bool PrefixOf(const Keyed& p, const Keyed& q, int d) { return p.fixedLen <= q.fixedLen && Common(p, q, d) == p.fixedLen; }

// Builds the tree of one direction over the entries sorted by fixed
// prefix, laid out breadth first: a node's children lie together and so do
// its grandchildren, which a descent asks for two levels ahead.
class TreeBuilder {
public:
    TreeBuilder(MapEntry* head, int count, int d, MapTable::Direction& dir) : head(head), count(count), d(d), dir(dir) {}

    void Build()
    {
        Sort();
        bool folds = false, exact = false;
        for (const Keyed& k : sorted)
            (k.fold ? folds : exact) = true;
        if (!(folds && exact))
            LinkPrefixes();
        Lay();
        Summarise();
    }

private:
    // A range of the sorted array and what it hangs below.
    struct Task {
        int lo, hi;
        int parent;       // sorted index, -1 for the root
        int chainShared;  // for the rest of a chain: what its first shares, else -1
    };
    // The node a range becomes and the ranges below it.
    struct Split {
        int node;
        Task below[3];  // left, center, right; lo >= hi when empty
    };
    // A range waiting in a depth-first walk, with its node's place.
    struct Pending {
        Task task;
        int depth;
        int at;
    };

    void Sort();
    void Gather();
    void LinkPrefixes();
    int FirstPrefixIn(int lo, int mid) const;
    int RunEnd(int node, int hi) const;
    Split Divide(const Task& t) const;
    std::vector<int> LevelStarts() const;
    void Lay();
    // Writes the node of a sorted entry at its place.
    void Emit(int at, int index, int shared);
    void Summarise();

    MapEntry* head;
    int count;
    int d;
    MapTable::Direction& dir;
    std::vector<Keyed> sorted;
    // Per sorted index: the nearest earlier entry whose prefix begins this
    // one's (-1 for none), and the end of the run of entries that begin
    // with this one's prefix. Empty when the entries do not all fold
    // alike, and the tree is then built by scanning.
    std::vector<int> prefixOf, runEnd;
};

void TreeBuilder::Gather()
{
    // The entries lie wherever the heap put them and the walk is one
    // dependent load per entry; their texts are read after it, each asked
    // for while earlier ones are copied.
    sorted.reserve(count);
    std::size_t total = 0;
    for (MapEntry* e = head; e; e = e->next) {
        const MapPattern& p = e->side[d];
        sorted.push_back({e, nullptr, 0, p.fixedLen, e->slot, Folds(p), e->type == MapAmpersand});
        total += p.fixedLen;
    }
    // Every fixed prefix is the first fixedLen bytes of the pattern's text.
    std::vector<unsigned char>& keys = dir.keys;
    keys.resize(total);
    constexpr int ahead = 8;
    auto pattern = [this](int i) -> const MapPattern& { return sorted[i].entry->side[d]; };
    for (int i = 0; i < std::min(count, ahead); ++i)
        __builtin_prefetch(&pattern(i));
    std::size_t at = 0;
    for (int i = 0; i < count; ++i) {
        if (i + 2 * ahead < count)
            __builtin_prefetch(&pattern(i + 2 * ahead));
        if (i + ahead < count)
            __builtin_prefetch(pattern(i + ahead).text.Text());
        Keyed& k = sorted[i];
        const unsigned char* text = pattern(i).text.UText();
        for (int j = 0; j < k.fixedLen; ++j)
            keys[at + j] = FoldIf(k.fold, text[j]);
        k.key = keys.data() + at;
        at += k.fixedLen;
    }
}

void TreeBuilder::Sort()
{
    Gather();
    // Keys compare by their heads; only keys equal there look further.
    // Equal keys keep the list's order, highest slot first.
    int shared = count ? sorted[0].fixedLen : 0;
    for (const Keyed& k : sorted) {
        int j = 0;
        while (j < shared && j < k.fixedLen && sorted[0].key[j] == k.key[j])
            ++j;
        shared = j;
    }
    for (Keyed& k : sorted)
        for (int j = shared; j < shared + 8; ++j)
            k.head = k.head << 8 | (j < k.fixedLen ? k.key[j] : 0);
    std::sort(sorted.begin(), sorted.end(), [shared](const Keyed& a, const Keyed& b) {
        if (a.head != b.head)
            return a.head < b.head;
        // Keys hold no NUL byte: with equal heads, a key that ends within
        // them equals the other.
        int n = std::min(a.fixedLen, b.fixedLen) - shared - 8;
        if (n > 0)
            if (int c = std::memcmp(a.key + shared + 8, b.key + shared + 8, n))
                return c < 0;
        return a.fixedLen != b.fixedLen ? a.fixedLen < b.fixedLen : a.slot > b.slot;
    });
}

void TreeBuilder::LinkPrefixes()
{
    // With one folding for all, a prefix orders before what it begins and
    // everything between begins with it too: one pass with a stack of the
    // entries whose prefixes begin the current one finds both links.
    prefixOf.assign(count, -1);
    runEnd.assign(count, count);
    std::vector<int> open;
    for (int j = 0; j < count; ++j) {
        while (!open.empty() && !PrefixOf(sorted[open.back()], sorted[j], d)) {
            runEnd[open.back()] = j;
            open.pop_back();
        }
        prefixOf[j] = open.empty() ? -1 : open.back();
        open.push_back(j);
    }
}

int TreeBuilder::FirstPrefixIn(int lo, int mid) const
{
    if (prefixOf.empty()) {
        for (int i = lo; i <= mid; ++i)
            if (PrefixOf(sorted[i], sorted[mid], d))
                return i;
        return mid;
    }
    int node = mid;
    for (int i = prefixOf[mid]; i >= lo; i = prefixOf[i])
        node = i;
    return node;
}

int TreeBuilder::RunEnd(int node, int hi) const
{
    if (!runEnd.empty())
        return std::min(runEnd[node], hi);
    int c = node + 1;
    while (c < hi && PrefixOf(sorted[node], sorted[c], d))
        ++c;
    return c;
}

TreeBuilder::Split TreeBuilder::Divide(const Task& t) const
{
    // A range with more than one entry whose first prefix does not begin
    // them all is split at the first prefix in its lower half that begins
    // the middle entry: lower entries go left, those that begin with the
    // node's prefix to the center, the rest right. Otherwise the entries
    // whose prefix is as long as the first's are chained through the
    // center, the last of them taking the longer ones below it.
    const bool chained = t.chainShared >= 0;
    const bool beginsAll =
        chained || (runEnd.empty() ? PrefixOf(sorted[t.lo], sorted[t.hi - 1], d) : runEnd[t.lo] >= t.hi);
    if (t.hi - t.lo > 1 && !beginsAll) {
        int node = FirstPrefixIn(t.lo, t.lo + (t.hi - t.lo) / 2);
        int c = RunEnd(node, t.hi);
        return {node, {{t.lo, node, node, -1}, {node + 1, c, node, -1}, {c, t.hi, node, -1}}};
    }
    // The chain's own shared length is set by the caller that knows it.
    bool more = t.lo + 1 < t.hi && sorted[t.lo + 1].fixedLen == sorted[t.lo].fixedLen;
    return {t.lo, {{0, 0, t.lo, -1}, {t.lo + 1, t.hi, t.lo, more ? 0 : -1}, {0, 0, t.lo, -1}}};
}

std::vector<int> TreeBuilder::LevelStarts() const
{
    // The shape alone, depth first: how many nodes each level holds.
    std::vector<int> starts;
    std::vector<std::pair<Task, int>> stack;
    if (count)
        stack.push_back({{0, count, -1, -1}, 0});
    while (!stack.empty()) {
        auto [t, depth] = stack.back();
        stack.pop_back();
        if (static_cast<int>(starts.size()) <= depth + 1)
            starts.resize(depth + 2);
        ++starts[depth + 1];
        for (const Task& below : Divide(t).below)
            if (below.lo < below.hi)
                stack.push_back({below, depth + 1});
    }
    for (std::size_t i = 1; i < starts.size(); ++i)
        starts[i] += starts[i - 1];
    return starts;
}

void TreeBuilder::Lay()
{
    // The tree is laid breadth first, but walked depth first, which reads
    // the sorted entries and their keys nearly in order. A level's nodes
    // come in the same order both ways, and when a node is reached every
    // node before it on its level has been, so the places of its children,
    // together on the next level, are known as it is written.
    const std::vector<int> starts = LevelStarts();
    std::vector<int> next = starts;
    auto& nodes = dir.nodes;
    nodes.assign(count, Node{});
    std::vector<Pending> stack;
    if (count)
        stack.push_back({{0, count, -1, -1}, 0, next[0]++});
    while (!stack.empty()) {
        const Pending p = stack.back();
        stack.pop_back();
        Split split = Divide(p.task);
        const int shared = p.task.chainShared >= 0 ? p.task.chainShared
                           : p.task.parent < 0      ? 0
                                                    : Common(sorted[split.node], sorted[p.task.parent], d);
        Emit(p.at, split.node, shared);
        Task& chain = split.below[1];
        if (chain.chainShared >= 0)
            chain.chainShared = shared;
        int Node::*links[3] = {&Node::left, &Node::center, &Node::right};
        Pending children[3];
        int n = 0;
        for (int i = 0; i < 3; ++i) {
            if (split.below[i].lo >= split.below[i].hi)
                continue;
            const int at = next[p.depth + 1]++;
            nodes[p.at].*links[i] = at;
            children[n++] = {split.below[i], p.depth + 1, at};
        }
        // The left range is walked first.
        while (n)
            stack.push_back(children[--n]);
    }
    // Every place on every level went to a node.
    assert(next.empty() || std::equal(next.begin(), next.end() - 1, starts.begin() + 1));
}

void TreeBuilder::Emit(int at, int index, int shared)
{
    const Keyed& k = sorted[index];
    Node& n = dir.nodes[at];
    n.entry = k.entry;
    n.key = k.key;
    n.slot = k.slot;
    n.fixedLen = k.fixedLen;
    n.fold = k.fold;
    n.ampersand = k.ampersand;
    n.sharedPrefix = shared;
    for (int i = shared; i < k.fixedLen && i - shared < static_cast<int>(sizeof n.inlineKey); ++i)
        n.inlineKey[i - shared] = k.key[i];
}

void TreeBuilder::Summarise()
{
    // Children come after their parent, so from the end every child is done.
    auto& nodes = dir.nodes;
    for (int i = static_cast<int>(nodes.size()) - 1; i >= 0; --i) {
        Node& n = nodes[i];
        n.maxSlot = n.slot;
        n.maxSlotNonAmpersand = n.ampersand ? -1 : n.slot;
        n.hasAmpersand = false;
        int low = -1, high = -1;
        for (int child : {n.left, n.center, n.right}) {
            if (child < 0)
                continue;
            const Node& c = nodes[child];
            n.maxSlot = std::max(n.maxSlot, c.maxSlot);
            n.maxSlotNonAmpersand = std::max(n.maxSlotNonAmpersand, c.maxSlotNonAmpersand);
            n.hasAmpersand |= c.hasAmpersand || c.ampersand;
            for (int grandchild : {c.left, c.center, c.right}) {
                if (grandchild < 0)
                    continue;
                low = low < 0 ? grandchild : std::min(low, grandchild);
                high = std::max(high, grandchild);
            }
        }
        n.grandchildren = low;
        n.grandchildCount = static_cast<unsigned char>(low < 0 ? 0 : high - low + 1);
    }
}

// The key's byte at i, from the node's own line where it is there.
unsigned char KeyAt(const Node& n, int i)
{
    unsigned k = static_cast<unsigned>(i - n.sharedPrefix);
    return k < sizeof n.inlineKey ? n.inlineKey[k] : n.key[i];
}

// MapPattern::ComparePrefix on the node's copy of the prefix.
int ComparePrefix(const Node& n, const char* path, int* pos)
{
    int i = *pos;
    for (; i < n.fixedLen; ++i) {
        unsigned char p = static_cast<unsigned char>(path[i]);
        int diff = p ? FoldIf(n.fold, p) - KeyAt(n, i) : -1;
        if (diff) {
            *pos = i;
            return diff;
        }
    }
    *pos = i;
    return 0;
}

// The deciding entry among those collected when ampersand entries take part.
MapEntry* Decide(std::vector<MapEntry*>& found)
{
    std::sort(found.begin(), found.end(), [](MapEntry* a, MapEntry* b) { return a->slot > b->slot; });
    MapEntry* firstAmp = nullptr;
    for (MapEntry* e : found) {
        if (e->type == MapAmpersand) {
            if (!firstAmp)
                firstAmp = e;
            continue;
        }
        if (e->type != MapExclude)
            return e;
        break;
    }
    return firstAmp;
}

}  // namespace

void MapTable::Build(int d)
{
    TreeBuilder(head, count, d, dirs[d]).Build();
    dirs[d].builtCaseMode = CaseMode;
    dirs[d].built = true;
}

MapEntry* MapTable::Lookup(int d, const char* path)
{
    Direction& dir = dirs[d];
    // A tree follows the case mode it was built under.
    if (!dir.built || dir.builtCaseMode != CaseMode)
        Build(d);
    const auto& nodes = dir.nodes;
    if (nodes.empty())
        return nullptr;
    const bool collect = nodes[0].hasAmpersand || nodes[0].ampersand;
    std::vector<MapEntry*> found;
    MapParams params;
    MapEntry* best = nullptr;
    int bestSlot = -1;
    int bestNonAmp = -1;
    int known = 0;
    for (int at = 0; at >= 0;) {
        const Node& n = nodes[at];
        // Two levels down the lines are on their way while this node compares.
        for (int i = 0; i < n.grandchildCount; ++i)
            __builtin_prefetch(&nodes[n.grandchildren + i]);
        if (n.maxSlot < bestSlot && !n.hasAmpersand && !n.ampersand && n.maxSlotNonAmpersand < bestNonAmp)
            break;
        known = std::min(known, n.sharedPrefix);
        if (known < n.fixedLen) {
            if (int c = ComparePrefix(n, path, &known)) {
                at = c < 0 ? n.left : n.right;
                continue;
            }
        }
        const bool better = n.slot > bestSlot;
        if ((better || collect) && n.entry->side[d].Match(path, &params)) {
            if (better) {
                best = n.entry;
                bestSlot = n.slot;
            }
            if (!n.ampersand)
                bestNonAmp = std::max(bestNonAmp, n.slot);
            if (collect)
                found.push_back(n.entry);
        }
        at = n.center;
    }
    if (collect)
        best = Decide(found);
    return best && best->type != MapExclude ? best : nullptr;
}
