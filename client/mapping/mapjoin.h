// Joining mapping patterns and tables: every alignment in which one path is
// matched by two patterns, and the table operations built on it.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "client/mapping/maptable.h"
#include "support/base/strbuf.h"

class Joiner : public StrBuf {
public:
    virtual ~Joiner() = default;
    // Called once for every alignment found.
    virtual void Insert() = 0;
    // Whose captures Insert reads: FromA (params), FromB (params2) or both.
    enum { FromA = 1, FromB = 2 };
    virtual int Reads() const { return FromA | FromB; }

    // Calls Insert for every alignment of a and b; stops early on badJoin.
    void Join(const MapPattern& a, const MapPattern& b);

    int badJoin = 0;
    // Stops at the first alignment, however many wildcards it takes, for a
    // caller that asks only whether there is one: the walk to it is
    // bounded, where the alignments of two wild patterns can be countless.
    bool firstOnly = false;
    MapParams params;
    MapParams params2;

    // A walk position: the element of each pattern and the mode.
    struct State {
        int ia, ib, mode;
    };

private:
    // A saved point also keeps every capture as it was: a later branch may
    // have stretched a capture that this one had already closed.
    struct Point {
        int ia, ib;
        MapParams::Range* capture;
        int mode, n;
        MapParams a, b;
    };
    // What the walk from a state can come to: whether it meets an alignment,
    // and how many points it stacks at most on its way.
    struct Outlook {
        bool live;
        int depth;
    };

    const Outlook& Survey(const MapPattern& a, const MapPattern& b, State s);

    std::vector<Point> points;  // the store, kept between joins
    std::unordered_map<uint64_t, Outlook> outlooks;  // per join, once it surveys
    std::vector<State> pending;
};

// Cuts the first table's entry down to the alignment (a restriction).
class MapJoiner : public Joiner {
public:
    explicit MapJoiner(MapTable* result) : table(result) {}
    void Insert() override;
    int Reads() const override { return FromA; }

    MapTable* table;
    MapEntry* map = nullptr;
    MapEntry* map2 = nullptr;
    StrBuf newLeft;
    StrBuf newRight;
};

// Composes: the first entry's other side to the second entry's other side.
class MapJoiner2 : public MapJoiner {
public:
    MapJoiner2(MapTable* result, int dir1, int dir2) : MapJoiner(result), dir1(dir1), dir2(dir2) {}
    void Insert() override;
    int Reads() const override { return FromA | FromB; }

    int dir1;
    int dir2;
};

// Records, as an exclude, the part of the current entry a higher one covers.
class MapDisambiguate : public MapJoiner {
public:
    explicit MapDisambiguate(MapTable* result) : MapJoiner(result) {}
    void Insert() override;
    int Reads() const override { return FromB; }
};

// The type of an entry joined from types r (first table) and c (second).
MapType JoinType(MapType r, MapType c);
