#include "support/diff/diffanalysis.h"

#include <cstdint>
#include <vector>

#include "support/diff/diffsearch.h"
#include "support/diff/diffsequence.h"
#include "support/base/tunables.h"

namespace {

// The hashes of one sequence, for membership tests: open addressing in a
// power-of-two table at most half full, so that a test reads about one
// slot, and no allocation per hash to make and free.
class HashSet {
public:
    explicit HashSet(const Sequence* s)
    {
        int bits = 4;
        while ((size_t(1) << bits) < 2 * static_cast<size_t>(s->Length()))
            ++bits;
        shift = 32 - bits;
        mask = (size_t(1) << bits) - 1;
        slots.assign(mask + 1, Free);
        const DiffToken* tokens = s->Tokens();
        for (int i = 0; i < s->Length(); ++i)
            Insert(tokens[i].hash);
    }

    bool Has(int32_t hash) const
    {
        if (hash == Free)
            return freeHeld;
        for (size_t i = Slot(hash);; i = (i + 1) & mask) {
            if (slots[i] == hash)
                return true;
            if (slots[i] == Free)
                return false;
        }
    }

private:
    // Marks a free slot; a hash of this value is noted on its own.
    static constexpr int32_t Free = INT32_MIN;

    // Line hashes need not spread over the low bits: the slot is the top
    // bits of a multiplicative mix.
    size_t Slot(int32_t hash) const { return (static_cast<uint32_t>(hash) * 0x9E3779B1u) >> shift; }

    void Insert(int32_t hash)
    {
        if (hash == Free) {
            freeHeld = true;
            return;
        }
        size_t i = Slot(hash);
        while (slots[i] != Free && slots[i] != hash)
            i = (i + 1) & mask;
        slots[i] = hash;
    }

    std::vector<int32_t> slots;
    size_t mask = 0;
    int shift = 0;
    bool freeHeld = false;
};

}  // namespace

int DiffAnalysis::CostLimitFor(int average, int limit)
{
    int cost = limit / (average ? average : 1);
    if (cost > average)
        cost = average;
    return cost < 42 ? 42 : cost;
}

DiffAnalysis::DiffAnalysis(Sequence* a, Sequence* b, int quick) : seqA(a), seqB(b)
{
    const int lenA = a->Length();
    const int lenB = b->Length();
    const int average = static_cast<int>((static_cast<int64_t>(lenA) + lenB) / 2);
    int limit = Tunables::Get(TUN_DIFF_SLIMIT1);
    if (!quick && average < Tunables::Get(TUN_DIFF_STHRESH))
        limit = Tunables::Get(TUN_DIFF_SLIMIT2);
    costLimit = CostLimitFor(average, limit);

    vectors.Size(costLimit);
    Keep(a, b, keptA, indexA);
    Keep(b, a, keptB, indexB);
    tokA = keptA.data();
    tokB = keptB.data();
    if (!keptA.empty() && !keptB.empty())
        Split(0, 0, static_cast<int>(keptA.size()), static_cast<int>(keptB.size()));
    keptA = {};
    keptB = {};
    indexA = {};
    indexB = {};
    vectors.Release();

    if (!head || head->startA || head->startB) {
        head = new DiffSnake{head, 0, 0, 0, 0};
        if (!tail)
            tail = head;
    }
    if (tail->endA < lenA || tail->endB < lenB)
        Add(lenA, lenB, lenA, lenB);
    Slide();
}

DiffAnalysis::~DiffAnalysis()
{
    while (head) {
        DiffSnake* next = head->next;
        delete head;
        head = next;
    }
}

// A token whose hash the other side lacks is in no snake: the search runs
// without such tokens, and a snake found over the rest splits again where
// they were taken out.
void DiffAnalysis::Keep(const Sequence* from, const Sequence* other, std::vector<int32_t>& kept,
                        std::vector<int>& index)
{
    const HashSet theirs(other);
    const DiffToken* ours = from->Tokens();
    kept.reserve(static_cast<size_t>(from->Length()));
    index.reserve(static_cast<size_t>(from->Length()));
    for (int i = 0; i < from->Length(); ++i) {
        if (theirs.Has(ours[i].hash)) {
            kept.push_back(ours[i].hash);
            index.push_back(i);
        }
    }
}

void DiffAnalysis::AddKept(int x, int y, int u)
{
    while (x < u) {
        const int sx = x;
        const int sy = y;
        for (++x, ++y; x < u && indexA[x] == indexA[x - 1] + 1 && indexB[y] == indexB[y - 1] + 1; ++x, ++y) {
        }
        Add(indexA[sx], indexB[sy], indexA[x - 1] + 1, indexB[y - 1] + 1);
    }
}

void DiffAnalysis::Add(int x, int y, int u, int v)
{
    auto* s = new DiffSnake{nullptr, x, u, y, v};
    if (tail)
        tail->next = s;
    else
        head = s;
    tail = s;
}

int DiffAnalysis::ExtendForward(int x, int y, int a1, int b1) const
{
    while (x < a1 && y < b1 && tokA[x] == tokB[y]) {
        ++x;
        ++y;
    }
    return x;
}

int DiffAnalysis::ExtendBackward(int x, int y, int a0, int b0) const
{
    while (x > a0 && y > b0 && tokA[x - 1] == tokB[y - 1]) {
        --x;
        --y;
    }
    return x;
}

void DiffAnalysis::Split(int a0, int b0, int a1, int b1)
{
    while (a0 < a1 && b0 < b1) {
        Box m = FindMiddleSnake(a0, b0, a1, b1);
        if (a0 < m.x && b0 < m.y)
            Split(a0, b0, m.x, m.y);
        // Confirm the snake byte by byte: a pair that only shares its hash
        // becomes a one-token change on each side.
        int i = m.x;
        int j = m.y;
        while (i < m.u) {
            const int si = i;
            const int sj = j;
            while (i < m.u && seqA->Equal(indexA[i], seqB, indexB[j])) {
                ++i;
                ++j;
            }
            if (i > si)
                AddKept(si, sj, i);
            if (i < m.u) {
                ++i;
                ++j;
            }
        }
        a0 = m.u;
        b0 = m.v;
    }
}

DiffAnalysis::Box DiffAnalysis::FindMiddleSnake(int a0, int b0, int a1, int b1)
{
    int x = ExtendForward(a0, b0, a1, b1);
    if (x > a0)
        return {a0, b0, x, b0 + (x - a0)};
    x = ExtendBackward(a1, b1, a0, b0);
    if (x < a1)
        return {x, b1 - (a1 - x), a1, b1};

    const int M = a1 - a0;
    const int N = b1 - b0;
    DiffSearch s(vectors, tokA, tokB, a0, b0, a1, b1);
    const int delta = s.delta;
    const bool odd = delta & 1;
    s.Forward(0) = a0;
    s.Backward(0) = a1;
    for (int D = 1; D <= costLimit; ++D) {
        const int kmin = N < D ? D - 2 * N : -D;
        const int kmax = M < D ? 2 * M - D : D;
        // The diagonals the backward search reached at step D - 1.
        const int bmin = M < D - 1 ? (D - 1) - 2 * M : -(D - 1);
        const int bmax = N < D - 1 ? 2 * N - (D - 1) : D - 1;
        // Guards just outside the diagonals of step D - 1 make the end
        // diagonals take their one neighbour through the same comparison
        // as the rest; nothing reads those entries again before they are
        // written. A single diagonal takes its rule from the first guard.
        s.Forward(kmin - 1) = INT32_MIN;
        if (kmin < kmax)
            s.Forward(kmax + 1) = INT32_MIN;
        // The forward reach on k meets the backward one on k - delta.
        const int met = odd ? s.ForwardStep(kmin, kmax, bmin + delta, bmax + delta) : s.ForwardStep(kmin, kmax, 1, 0);
        if (met <= kmax) {
            const int x0 = s.ForwardStart(met);
            const int y0 = x0 - a0 - met + b0;
            const int xe = s.ForwardSlide(x0, met);
            return {x0, y0, xe, y0 + (xe - x0)};
        }
        s.Backward(-kmin + 1) = INT32_MAX;
        if (kmin < kmax)
            s.Backward(-kmax - 1) = INT32_MAX;
        // The backward reach on k meets the forward one on k + delta.
        const int back =
            odd ? s.BackwardStep(-kmax, -kmin, 1, 0) : s.BackwardStep(-kmax, -kmin, kmin - delta, kmax - delta);
        if (back <= -kmin) {
            const int x0 = s.BackwardStart(back);
            const int y0 = x0 - a1 - back + b1;
            const int xe = s.BackwardSlide(x0, back);
            return {xe, y0 - (x0 - xe), x0, y0};
        }
    }
    // Too costly: cut the box in the middle, keeping any run through it.
    const int xm = a0 + M / 2;
    const int ym = b0 + N / 2;
    const int xs = ExtendBackward(xm, ym, a0, b0);
    const int xe = ExtendForward(xm, ym, a1, b1);
    return {xs, ym - (xm - xs), xe, ym + (xe - xm)};
}

void DiffAnalysis::Slide()
{
    const int lenA = seqA->Length();
    const int lenB = seqB->Length();
    for (DiffSnake* s = head; s && s->next; s = s->next) {
        DiffSnake* t = s->next;
        while (s->endA < lenA && s->endB < lenB && seqA->Equal(s->endA, seqB, s->endB)) {
            ++s->endA;
            ++s->endB;
            if (t->startA < s->endA || t->startB < s->endB) {
                ++t->startA;
                ++t->startB;
                if (t->startA >= t->endA && t->next) {
                    s->next = t->next;
                    delete t;
                    t = s->next;
                }
            }
        }
        // A last snake swallowed whole would leave a gap with no tokens.
        if (t == tail && t->startA == t->endA && s->endA == lenA && s->endB == lenB) {
            s->next = nullptr;
            delete t;
            tail = s;
        }
    }
}
