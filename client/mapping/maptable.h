// MapTable: an ordered table of path mappings (left pattern -> right
// pattern), later entries winning, translated in either direction through a
// per-direction ternary search tree over the entries' fixed prefixes.
#pragma once

#include <cstdint>
#include <vector>

#include "support/base/errorid.h"
#include "support/base/strbuf.h"

enum MapType {
    MapInclude = 0,
    MapExclude = 1,
    MapOverlay = 2,
    MapDollar = 3,
    MapAt = 4,
    MapAmpersand = 5,
};

enum MapElementKind {
    ME_END = 0,
    ME_LITERAL = 1,
    ME_SLASH = 2,
    ME_POSITIONAL = 3,
    ME_STAR = 4,
    ME_DOTS = 5,
};

struct PatternElement {
    char c = 0;
    signed char param = 0;
    int kind = ME_END;
    int caseMode = -1;

    bool IsWild() const { return kind >= ME_POSITIONAL; }
    // Whether the element's character equals a path byte under its case mode.
    bool Matches(unsigned char p) const;
    // Ordering of a path byte against the element's character.
    int Order(unsigned char p) const;
};

// Byte ranges that the wildcards of a pattern matched, by parameter index:
// 0-9 positional, 10-19 stars, 20-29 dots.
struct MapParams {
    enum { Max = 30 };
    struct Range {
        int start = 0;
        int end = 0;
    } vector[Max];
};

class MapPattern {
public:
    MapPattern() = default;
    MapPattern(const MapPattern&) = delete;
    MapPattern& operator=(const MapPattern&) = delete;

    void Set(const StrPtr& text, int caseMode = -1);
    void SetCaseMode(int mode);

    // Wildcard match of a path whose fixed prefix the caller has compared.
    bool Match(const char* path, MapParams* params) const;
    bool Match(const StrPtr& path, MapParams* params) const { return Match(path.Text(), params); }
    // Compares the fixed prefix from *pos onward with the path, advancing
    // *pos over equal bytes: < 0 path lower or shorter, > 0 path higher.
    int ComparePrefix(const char* path, int* pos) const;
    // Prefix compare from 0 and then Match.
    bool MatchWhole(const char* path, MapParams* params) const;
    // Appends the pattern with each wildcard replaced by text[start, end).
    void Expand(const char* text, const MapParams& params, StrBuf* out) const;
    // Orders two patterns by their fixed prefixes.
    int Compare(const MapPattern& other) const;
    // Whether every path this pattern matches is matched by X = this;
    // `steps`, when given, grows by the states settled (|X| * |Y| at most).
    bool Covers(const MapPattern& other, uint64_t* steps = nullptr) const;

    const PatternElement& Element(int i) const { return elements[i]; }
    int ElementCount() const { return static_cast<int>(elements.size()); }
    // True for a pattern whose wildcards exceed MapParams: it matches nothing.
    bool Unusable() const { return unusable; }

    StrBuf text;
    std::vector<PatternElement> elements;
    int tailStart = 0;
    int end = 0;
    int fixedLen = 0;
    int hasWildcard = 0;
    int wildcardCount = 0;
    int caseMode = -1;

private:
    bool unusable = false;
};

class MapEntry {
public:
    MapEntry* next = nullptr;
    MapType type = MapInclude;
    int slot = 0;
    MapPattern side[2];

    const StrBuf& Left() const { return side[0].text; }
    const StrBuf& Right() const { return side[1].text; }
};

class MapTable {
public:
    MapTable();
    ~MapTable();
    MapTable(const MapTable&) = delete;
    MapTable& operator=(const MapTable&) = delete;

    void Clear();
    void Insert(const StrPtr& left, const StrPtr& right, MapType type);
    void InsertNoDups(const StrPtr& left, const StrPtr& right, MapType type);
    void InsertReversed(const MapTable* other, bool forward, bool backward);
    void Renumber();
    void SetCaseMode(int mode);
    void Dump(const char* name, int inInsertionOrder = 0) const;

    // The deciding entry for a path in a direction (0 from the left side),
    // or null when nothing maps it or an exclude decides.
    MapEntry* Match(int direction, const StrPtr& path);
    MapEntry* Translate(int direction, const StrPtr& path, StrBuf* out);

    // Joins and disambiguation.
    static MapTable* Join(MapTable* first, int dir1, MapTable* second, int dir2, const ErrorId* reason);
    static MapTable* Restrict(MapTable* first, int dir1, MapTable* second, int dir2, const ErrorId* reason);
    static bool Overlaps(MapTable* table, int direction, const StrPtr& pattern);
    void Disambiguate(int depth);

    int Count() const { return count; }
    MapEntry* Head() const { return head; }

    int count = 0;
    MapEntry* head = nullptr;
    // One entry's place in a direction's search tree. What the descent
    // reads lies in one cache line: links are indexes into the node array
    // (-1 for none), the fixed prefix is copied (folded when its case mode
    // folds), and its first bytes past the parent's prefix are kept inline.
    struct alignas(64) Node {
        MapEntry* entry = nullptr;
        const unsigned char* key = nullptr;
        int left = -1, center = -1, right = -1;
        int slot = 0;
        int maxSlot = 0;
        int maxSlotNonAmpersand = -1;
        int fixedLen = 0;
        int sharedPrefix = 0;
        // The nodes two levels below, which lie together.
        int grandchildren = -1;
        unsigned char grandchildCount = 0;
        bool fold = false;
        bool ampersand = false;
        bool hasAmpersand = false;
        unsigned char inlineKey[8] = {};
    };
    struct Direction {
        // The tree breadth first from its root, one node per entry.
        std::vector<Node> nodes;
        // The nodes' fixed prefixes, one after another.
        std::vector<unsigned char> keys;
        // The process-wide case mode the tree was built under.
        int builtCaseMode = 0;
        bool built = false;
    } dirs[2];
    const ErrorId* emptyReason = nullptr;
    int joinError = 0;
    int hasMaps = 0;
    int caseMode = -1;
    int dupCheckDepth = 8;

private:
    void Invalidate();
    // The search tree of a direction (client/mapping/maptabletree.cpp).
    void Build(int direction);
    MapEntry* Lookup(int direction, const char* path);
    // Shared by Join and Restrict.
    template <class J>
    static MapTable* JoinWith(J& joiner, MapTable* first, int dir1, MapTable* second, int dir2,
                              const ErrorId* reason);
};
