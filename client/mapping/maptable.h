// MapTable: an ordered table of path mappings (left pattern -> right
// pattern), later entries winning, translated in either direction through a
// per-direction sorted index of the entries' fixed prefixes.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <new>
#include <vector>

#include "support/base/errorid.h"
#include "support/base/strbuf.h"

// The case mode of a table or pattern: CASE_EXACT, CASE_FOLDED, or this,
// which follows the process-wide CaseMode.
constexpr int MAP_CASE_PROCESS = -1;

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
    int caseMode = MAP_CASE_PROCESS;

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

// One side of an entry. A pattern is its text and, just before it, the
// elements after its fixed prefix (two bytes each: kind, then character or
// parameter); the prefix's elements are the text's own bytes. A table's
// patterns keep that in the table's arena; a pattern set on its own owns it.
class MapPattern {
public:
    MapPattern() = default;
    ~MapPattern();
    MapPattern(const MapPattern&) = delete;
    MapPattern& operator=(const MapPattern&) = delete;

    void Set(const StrPtr& text, int caseMode = MAP_CASE_PROCESS);
    // Bytes that Place needs for a text.
    static size_t StorageFor(const StrPtr& text);
    // Set, in storage of StorageFor(text) bytes that the caller keeps.
    void Place(char* storage, const StrPtr& text, int caseMode);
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

    PatternElement Element(int i) const
    {
        assert(i >= 0 && i <= End());
        PatternElement el;
        el.caseMode = caseMode;
        if (i < fixedLen) {
            el.c = chars[i];
            el.kind = el.c == '/' ? ME_SLASH : ME_LITERAL;
        } else if (i < End() && (flags & DotsOnly)) {
            el.kind = ME_DOTS;
            el.param = 20;
        } else if (i < End()) {
            const unsigned char* code = Tail() + 2 * static_cast<size_t>(i - fixedLen);
            el.kind = code[0];
            if (el.IsWild())
                el.param = static_cast<signed char>(code[1]);
            else
                el.c = static_cast<char>(code[1]);
        }
        return el;
    }
    int ElementCount() const { return End() + 1; }
    // The end element's index.
    int End() const { return fixedLen + TailCount(); }
    // The first element of the literal run that ends the pattern.
    int TailStart() const;
    bool HasWildcard() const { return TailCount() > 0; }
    int WildcardCount() const;
    // True for a pattern whose wildcards exceed MapParams: it matches nothing.
    bool Unusable() const { return flags & Unusable_; }

    const char* Chars() const { return chars; }
    StrPtr Text() const { return StrView(chars); }

private:
    // DotsOnly: the pattern ends in its one "..." right after the prefix,
    // as most view lines do, and keeps no codes.
    enum : unsigned char { Unusable_ = 1, Owned = 2, DotsOnly = 4 };
    // Counts from this value on are kept before the text instead.
    static constexpr uint16_t LongTail = 0xFFFF;

    int TailCount() const
    {
        if (tailCount < LongTail)
            return tailCount;
        uint32_t n;
        std::memcpy(&n, chars - 4, 4);
        return static_cast<int>(n);
    }
    const unsigned char* Tail() const
    {
        const int n = (flags & DotsOnly) ? 0 : TailCount();
        return reinterpret_cast<const unsigned char*>(chars) - 2 * static_cast<size_t>(n) - (n >= LongTail ? 4 : 0);
    }
    void Release();

    const char* chars = "";

public:
    // Leading literal and slash elements: the fixed prefix's length in bytes.
    int fixedLen = 0;
    signed char caseMode = MAP_CASE_PROCESS;

private:
    unsigned char flags = 0;
    uint16_t tailCount = 0;
};

// Storage that starts on a cache line: a span of the index that fits in n
// lines then takes n, not n + 1.
template <class T>
struct LineAllocator {
    using value_type = T;
    static constexpr std::align_val_t Line{64};
    LineAllocator() = default;
    template <class U>
    LineAllocator(const LineAllocator<U>&)
    {
    }
    T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), Line)); }
    void deallocate(T* p, size_t) { ::operator delete(p, Line); }
    bool operator==(const LineAllocator&) const { return true; }
};

class MapEntry {
public:
    MapEntry* next = nullptr;
    MapType type = MapInclude;
    int slot = 0;
    MapPattern side[2];

    StrPtr Left() const { return side[0].Text(); }
    StrPtr Right() const { return side[1].Text(); }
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

    // Heads per span of the index's upper levels, and slots per span of the
    // slots, whose eight (96 bytes) lie in two lines where sixteen took
    // three: a lookup in a table larger than the caches brings in fewer.
    static constexpr int TopSpan = 16;
    static constexpr int LeafSpan = 8;
    MapEntry* Head() const { return head; }

    int count = 0;
    MapEntry* head = nullptr;
    // An entry's place in a direction's index: the first eight bytes of its
    // fixed prefix past the bytes all prefixes share (folded when the index
    // folds, zero past the prefix's end), and the entry's number in its low
    // EntryNumberBits, the rest marking a prefix equal to the one before it
    // and how short a prefix of another entry that begins it may be.
    static constexpr unsigned EntryNumberBits = 28;
#pragma pack(push, 1)
    struct IndexSlot {
        uint64_t head;
        uint32_t entry;
    };
#pragma pack(pop)
    template <class T>
    using LineVector = std::vector<T, LineAllocator<T>>;
    struct Direction {
        // Sorted by prefix, equal prefixes by rising slot.
        LineVector<IndexSlot> slots;
        // The head of every LeafSpan-th slot, then of every TopSpan-th of
        // those, up to a level of at most TopSpan: a search narrows to one
        // span at each, counting it in a line or two, and reaches the slots
        // after a few steps that stay in cache.
        std::vector<LineVector<uint64_t>> levels;
        // How many leading bytes every prefix shares.
        int shared = 0;
        // Whether the index folds case, and whether some patterns do not.
        bool fold = false;
        bool mixed = false;
        // Whether an ampersand entry takes part, so matches are collected.
        bool collect = false;
        // The process-wide case mode the index was built under.
        int builtCaseMode = CASE_EXACT;
        bool built = false;
    } dirs[2];
    const ErrorId* emptyReason = nullptr;
    int joinError = 0;
    int hasMaps = 0;
    int caseMode = MAP_CASE_PROCESS;
    int dupCheckDepth = 8;

private:
    // An entry lies in a chunk with its patterns' storage after it, so that
    // reading one brings the others; chunks never move. Its number tells
    // where: the chunk, and the offset in eight-byte steps.
    static constexpr unsigned OffsetBits = 13;
    static constexpr size_t ChunkBytes = size_t(8) << OffsetBits;
    static constexpr size_t MaxChunks = size_t(1) << (EntryNumberBits - OffsetBits);
    MapEntry* EntryAt(uint32_t number) const
    {
        assert((number >> OffsetBits) < chunks.size());
        return reinterpret_cast<MapEntry*>(chunks[number >> OffsetBits] + 8 * (number & ((1u << OffsetBits) - 1)));
    }
    // Sets each slot's entry to the number of an entry, from the head.
    void NumberEntries(LineVector<IndexSlot>& slots) const;
    // n bytes at an eight-byte boundary of the current chunk.
    char* Bytes(size_t n);
    void Invalidate();
    // The index of a direction (client/mapping/mapindex.cpp).
    void Build(int direction);
    void BuildLevels(int direction);
    void MarkNested(int direction);
    MapEntry* Lookup(int direction, const char* path);
    // Shared by Join and Restrict.
    template <class J>
    static MapTable* JoinWith(J& joiner, MapTable* first, int dir1, MapTable* second, int dir2,
                              const ErrorId* reason);

    // Where a lookup's trial matches put what they capture, which it
    // never reads: set up once rather than on every lookup.
    MapParams matchScratch;
    std::vector<char*> chunks;
    // Storage of patterns too long for a chunk.
    std::vector<char*> alone;
    size_t chunkLeft = 0;
    char* chunkAt = nullptr;
};
