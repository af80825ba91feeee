// DiffSearch: the diagonal steps of one middle-snake search of
// DiffAnalysis, over the hashes of the tokens it keeps. A step takes, on
// each diagonal, the further of its neighbours' reaches of the step before
// and follows the snake there; every diagonal of a step is independent of
// the others, so eight are taken at once where the processor can. The
// reaches of even and odd diagonals lie apart, so that a step's diagonals
// (which share a parity) and their neighbours lie next to each other.
#pragma once

#include <cstdint>
#include <vector>

class DiffSearch {
public:
    // Storage for a search of at most costLimit steps, kept by the caller
    // across searches.
    struct Vectors {
        void Size(int costLimit);
        void Release();
        std::vector<int> forward;
        std::vector<int> backward;
        int half = 0;    // entries of one parity
        int offset = 0;  // added to a diagonal before halving
    };

    DiffSearch(Vectors& v, const int32_t* ha, const int32_t* hb, int a0, int b0, int a1, int b1);

    // The reach on diagonal k, forward (an A position from a0 on) and
    // backward (down from a1).
    int& Forward(int k) { return forward[k & 1][(k + offset) >> 1]; }
    int& Backward(int k) { return backward[k & 1][(k + offset) >> 1]; }

    // Where diagonal k starts at a step from its neighbours' reaches.
    int ForwardStart(int k) { return Forward(k - 1) + 1 > Forward(k + 1) ? Forward(k - 1) + 1 : Forward(k + 1); }
    int BackwardStart(int k) { return Backward(k - 1) < Backward(k + 1) - 1 ? Backward(k - 1) : Backward(k + 1) - 1; }
    // The end of the snake from x on diagonal k.
    int ForwardSlide(int x, int k) const;
    int BackwardSlide(int x, int k) const;

    // One step over diagonals from..to (step 2), checking within lo..hi
    // (same parity) whether the reach gets to the other direction's, on
    // diagonal k - delta (forward) or k + delta (backward): the first
    // diagonal that does, its reach not recorded, or to + 2 when none.
    int ForwardStep(int from, int to, int lo, int hi);
    int BackwardStep(int from, int to, int lo, int hi);

    const int32_t* ha;
    const int32_t* hb;
    int a0, b0, a1, b1;
    int delta;

private:
    template <bool Back>
    int Step(int from, int to, int lo, int hi);
    template <bool Back, bool Meet>
    int Range(int from, int to);
#if defined(__x86_64__) || defined(_M_X64)
    template <bool Back, bool Meet>
    int RangeAvx2(int from, int to);
#endif

    int* forward[2];
    int* backward[2];
    int offset;
};
