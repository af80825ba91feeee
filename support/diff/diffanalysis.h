// DiffAnalysis: a longest common subsequence of two token sequences, as an
// ordered list of snakes (runs of equal tokens) from (0, 0) to the ends of
// both; the gaps between consecutive snakes are the differences. Myers'
// O(ND) middle-snake bisection over hashes, with a cost limit so that very
// different large inputs end in reasonable time, then confirmed byte by byte.
#pragma once

#include <cstdint>
#include <vector>

#include "support/diff/diffsearch.h"

class Sequence;

struct DiffSnake {
    DiffSnake* next;
    int startA;
    int endA;
    int startB;
    int endB;
};

class DiffAnalysis {
public:
    // quick non-zero always takes the smaller limit (diff.slimit1).
    DiffAnalysis(Sequence* a, Sequence* b, int quick);
    ~DiffAnalysis();
    DiffAnalysis(const DiffAnalysis&) = delete;
    DiffAnalysis& operator=(const DiffAnalysis&) = delete;

    DiffSnake* GetHead() const { return head; }
    int CostLimit() const { return costLimit; }

    // The cost limit for an average sequence length and a limit.
    static int CostLimitFor(int average, int limit);

private:
    struct Box {
        int x, y, u, v;
    };

    void Split(int a0, int b0, int a1, int b1);
    Box FindMiddleSnake(int a0, int b0, int a1, int b1);
    int ExtendForward(int x, int y, int a1, int b1) const;
    int ExtendBackward(int x, int y, int a0, int b0) const;
    static void Keep(const Sequence* from, const Sequence* other, std::vector<int32_t>& kept,
                     std::vector<int>& index);
    // Adds the snake of kept tokens from (x, y) to x = u as snakes of the
    // whole sequences.
    void AddKept(int x, int y, int u);
    void Add(int x, int y, int u, int v);
    void Slide();


    int costLimit;
    Sequence* seqA;
    Sequence* seqB;
    DiffSnake* head = nullptr;
    DiffSnake* tail = nullptr;
    DiffSearch::Vectors vectors;
    // The hashes of the tokens the search runs on, and the tokens' indexes
    // in the sequences: only hashes are compared there, and packed they
    // take a quarter of the cache the tokens would.
    std::vector<int32_t> keptA;
    std::vector<int32_t> keptB;
    std::vector<int> indexA;
    std::vector<int> indexB;
    // The hashes, read directly in the search loops.
    const int32_t* tokA = nullptr;
    const int32_t* tokB = nullptr;
};
