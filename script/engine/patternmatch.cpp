#include "script/engine/patternmatch.h"

#include <cctype>
#include <cstddef>
#include <cstring>
#include <lua.hpp>

#include "script/engine/scriptlimits.h"

// Plain C style: pattern errors and a stop at a limit raise Lua errors
// from deep in the recursion, which unwinds with longjmp, so no frame here
// holds an object with a destructor.
//
// Errors surface where the matcher reaches the faulty part of a pattern,
// not when the pattern is read, and choice points recurse in the same
// places as Lua's own matcher: a pattern that is "too complex" there is too
// complex here.

namespace patternmatch {

namespace {

constexpr char kEscape = '%';
constexpr int kMaxCaptures = 32;
constexpr int kMaxDepth = 200;
// A capture's length while it is open, and the length of a position capture.
constexpr ptrdiff_t kOpen = -1;
constexpr ptrdiff_t kPosition = -2;

struct Capture {
    const char* start;
    ptrdiff_t length;
};

struct Matcher {
    lua_State* L;
    ScriptLimits* limits;
    const char* subject;
    const char* subjectEnd;
    const char* patternEnd;
    int depth;
    int level;  // captures in use
    int steps;
    Capture captures[kMaxCaptures];
};

void Prepare(Matcher& m, lua_State* L, const char* subject, size_t length, const char* pattern, size_t patternLength)
{
    m.L = L;
    m.limits = ScriptLimits::Of(L);
    m.subject = subject;
    m.subjectEnd = subject + length;
    m.patternEnd = pattern + patternLength;
    m.steps = 0;
}

// Before each attempt at a new place in the subject.
void Restart(Matcher& m)
{
    m.depth = 0;
    m.level = 0;
}

// Counts work; every kStepsPerCheck steps the script's limits are asked.
void Step(Matcher& m, int weight = 1)
{
    m.steps += weight;
    if (m.steps < kStepsPerCheck)
        return;
    m.steps = 0;
    if (m.limits && m.limits->Stop())
        luaL_error(m.L, "%s", ScriptLimits::kStopped);
}

// The steps that scanning `bytes` bytes counts as; at most one check's worth,
// so that a check comes at least once every such scan.
int WorkWeight(ptrdiff_t bytes)
{
    return 1 + static_cast<int>(bytes / 64 > kStepsPerCheck ? kStepsPerCheck : bytes / 64);
}

unsigned char Byte(const char* p)
{
    return static_cast<unsigned char>(*p);
}

// The pattern byte at p, or NUL past its end.
unsigned char PatternByte(const Matcher& m, const char* p)
{
    return p < m.patternEnd ? Byte(p) : 0;
}

// %a, %d, ... and their upper-case complements; any other byte after the
// escape stands for itself.
bool InClass(int c, int cls)
{
    bool in;
    switch (std::tolower(cls)) {
    case 'a': in = std::isalpha(c); break;
    case 'c': in = std::iscntrl(c); break;
    case 'd': in = std::isdigit(c); break;
    case 'g': in = std::isgraph(c); break;
    case 'l': in = std::islower(c); break;
    case 'p': in = std::ispunct(c); break;
    case 's': in = std::isspace(c); break;
    case 'u': in = std::isupper(c); break;
    case 'w': in = std::isalnum(c); break;
    case 'x': in = std::isxdigit(c); break;
    case 'z': in = c == 0; break;
    default: return cls == c;
    }
    return std::isupper(cls) ? !in : in;
}

// Where the single-character item at p ends (before any quantifier).
const char* ItemEnd(Matcher& m, const char* p)
{
    const char c = *p++;
    if (c == kEscape) {
        if (p == m.patternEnd)
            luaL_error(m.L, "malformed pattern (ends with '%%')");
        return p + 1;
    }
    if (c != '[')
        return p;
    const char* open = p - 1;
    if (PatternByte(m, p) == '^')
        ++p;
    // The first byte of a set is a member even when it is ']'.
    do {
        if (p == m.patternEnd)
            luaL_error(m.L, "malformed pattern (missing ']')");
        if (*p++ == kEscape && p < m.patternEnd)
            ++p;
    } while (PatternByte(m, p) != ']');
    Step(m, WorkWeight(p - open));
    return p + 1;
}

// Whether c is in the set from '[' at open to its ']' at close.
bool InSet(int c, const char* open, const char* close)
{
    bool member = true;
    const char* p = open;
    if (p[1] == '^') {
        member = false;
        ++p;
    }
    while (++p < close) {
        if (*p == kEscape) {
            ++p;
            if (InClass(c, Byte(p)))
                return member;
        } else if (p[1] == '-' && p + 2 < close) {
            p += 2;
            if (Byte(p - 2) <= c && c <= Byte(p))
                return member;
        } else if (Byte(p) == c) {
            return member;
        }
    }
    return !member;
}

// Whether the item from p to end takes the subject byte at s.
bool TakesOne(Matcher& m, const char* s, const char* p, const char* end)
{
    if (s >= m.subjectEnd)
        return false;
    const int c = Byte(s);
    switch (*p) {
    case '.':
        return true;
    case kEscape:
        return InClass(c, Byte(p + 1));
    case '[':
        Step(m, WorkWeight(end - p));
        return InSet(c, p, end - 1);
    default:
        return Byte(p) == c;
    }
}

const char* MatchAt(Matcher& m, const char* s, const char* p);

// item* and item+: as many as the item takes, then fewer until the rest
// of the pattern matches.
const char* Longest(Matcher& m, const char* s, const char* p, const char* end)
{
    ptrdiff_t count = 0;
    while (TakesOne(m, s + count, p, end)) {
        Step(m);
        ++count;
    }
    for (; count >= 0; --count) {
        const char* rest = MatchAt(m, s + count, end + 1);
        if (rest)
            return rest;
    }
    return nullptr;
}

// item-: as few as the rest of the pattern allows.
const char* Shortest(Matcher& m, const char* s, const char* p, const char* end)
{
    for (;;) {
        const char* rest = MatchAt(m, s, end + 1);
        if (rest)
            return rest;
        if (!TakesOne(m, s, p, end))
            return nullptr;
        ++s;
    }
}

const char* OpenCapture(Matcher& m, const char* s, const char* p, ptrdiff_t kind)
{
    if (m.level >= kMaxCaptures)
        luaL_error(m.L, "too many captures");
    m.captures[m.level] = {s, kind};
    ++m.level;
    const char* rest = MatchAt(m, s, p);
    if (!rest)
        --m.level;
    return rest;
}

const char* CloseCapture(Matcher& m, const char* s, const char* p)
{
    int open = m.level - 1;
    while (open >= 0 && m.captures[open].length != kOpen)
        --open;
    if (open < 0)
        luaL_error(m.L, "invalid pattern capture");
    m.captures[open].length = s - m.captures[open].start;
    const char* rest = MatchAt(m, s, p);
    if (!rest)
        m.captures[open].length = kOpen;
    return rest;
}

// %1 to %9: the text of a closed capture again.
const char* BackReference(Matcher& m, const char* s, int digit)
{
    const int index = digit - '1';
    if (index < 0 || index >= m.level || m.captures[index].length == kOpen)
        luaL_error(m.L, "invalid capture index %%%d", index + 1);
    const Capture& c = m.captures[index];
    // A position capture has no text and never matches.
    if (c.length < 0 || m.subjectEnd - s < c.length)
        return nullptr;
    Step(m, WorkWeight(c.length));
    return std::memcmp(c.start, s, static_cast<size_t>(c.length)) == 0 ? s + c.length : nullptr;
}

// %bxy at p (the byte after "%b"): from x at s to its balancing y.
const char* Balanced(Matcher& m, const char* s, const char* p)
{
    if (p >= m.patternEnd - 1)
        luaL_error(m.L, "malformed pattern (missing arguments to '%%b')");
    if (s >= m.subjectEnd || *s != *p)
        return nullptr;
    const char open = p[0];
    const char close = p[1];
    ptrdiff_t depth = 1;
    while (++s < m.subjectEnd) {
        Step(m);
        if (*s == close) {
            if (--depth == 0)
                return s + 1;
        } else if (*s == open) {
            ++depth;
        }
    }
    return nullptr;
}

// %f[set] at p (the '[' after "%f"): true at a place where the byte before
// is outside the set and the byte at s inside it (NUL beyond either end).
bool Frontier(Matcher& m, const char* s, const char* p, const char* end)
{
    const int before = s == m.subject ? 0 : Byte(s - 1);
    const int at = s < m.subjectEnd ? Byte(s) : 0;
    Step(m, 2 * WorkWeight(end - p));
    return !InSet(before, p, end - 1) && InSet(at, p, end - 1);
}

// The pattern from p against the subject from s: where the match ends, or
// null. Recursion marks the choice points.
const char* MatchItems(Matcher& m, const char* s, const char* p)
{
    for (;;) {
        Step(m);
        if (p == m.patternEnd)
            return s;
        switch (*p) {
        case '(':
            if (PatternByte(m, p + 1) == ')')
                return OpenCapture(m, s, p + 2, kPosition);
            return OpenCapture(m, s, p + 1, kOpen);
        case ')':
            return CloseCapture(m, s, p + 1);
        case '$':
            if (p + 1 == m.patternEnd)
                return s == m.subjectEnd ? s : nullptr;
            break;  // elsewhere a plain '$'
        case kEscape: {
            const unsigned char next = PatternByte(m, p + 1);
            if (next == 'b') {
                s = Balanced(m, s, p + 2);
                if (!s)
                    return nullptr;
                p += 4;
                continue;
            }
            if (next == 'f') {
                p += 2;
                if (PatternByte(m, p) != '[')
                    luaL_error(m.L, "missing '[' after '%%f' in pattern");
                const char* end = ItemEnd(m, p);
                if (!Frontier(m, s, p, end))
                    return nullptr;
                p = end;
                continue;
            }
            if (std::isdigit(next)) {
                s = BackReference(m, s, next);
                if (!s)
                    return nullptr;
                p += 2;
                continue;
            }
            break;
        }
        default:
            break;
        }

        // A single-character item and its quantifier.
        const char* end = ItemEnd(m, p);
        const unsigned char quantifier = PatternByte(m, end);
        if (!TakesOne(m, s, p, end)) {
            if (quantifier == '*' || quantifier == '?' || quantifier == '-') {
                p = end + 1;
                continue;
            }
            return nullptr;
        }
        switch (quantifier) {
        case '?': {
            const char* rest = MatchAt(m, s + 1, end + 1);
            if (rest)
                return rest;
            p = end + 1;
            continue;
        }
        case '+':
            return Longest(m, s + 1, p, end);
        case '*':
            return Longest(m, s, p, end);
        case '-':
            return Shortest(m, s, p, end);
        default:
            ++s;
            p = end;
            continue;
        }
    }
}

const char* MatchAt(Matcher& m, const char* s, const char* p)
{
    if (m.depth == kMaxDepth)
        luaL_error(m.L, "pattern too complex");
    ++m.depth;
    const char* end = MatchItems(m, s, p);
    --m.depth;
    return end;
}

// Capture i of a match from s to e; with no captures, capture 0 is the
// whole match.
void PushCapture(Matcher& m, int i, const char* s, const char* e)
{
    if (i >= m.level) {
        if (i != 0)
            luaL_error(m.L, "invalid capture index %%%d", i + 1);
        lua_pushlstring(m.L, s, static_cast<size_t>(e - s));
        return;
    }
    const Capture& c = m.captures[i];
    if (c.length == kOpen)
        luaL_error(m.L, "unfinished capture");
    if (c.length == kPosition)
        lua_pushinteger(m.L, static_cast<lua_Integer>(c.start - m.subject) + 1);
    else
        lua_pushlstring(m.L, c.start, static_cast<size_t>(c.length));
}

// Every capture, or the whole match (when s is not null) for a pattern
// without captures; returns how many were pushed.
int PushCaptures(Matcher& m, const char* s, const char* e)
{
    const int count = (m.level == 0 && s) ? 1 : m.level;
    luaL_checkstack(m.L, count, "too many captures");
    for (int i = 0; i < count; ++i)
        PushCapture(m, i, s, e);
    return count;
}

// A 1-based position, negative from the end, as Lua's string functions take it.
lua_Integer FromEnd(lua_Integer position, size_t length)
{
    if (position >= 0)
        return position;
    if (0u - static_cast<size_t>(position) > length)
        return 0;
    return static_cast<lua_Integer>(length) + position + 1;
}

bool HasSpecials(const char* p, size_t length)
{
    static const char specials[] = "^$*+?.([%-";
    for (size_t i = 0; i < length; ++i)
        if (p[i] && std::strchr(specials, p[i]))
            return true;
    return false;
}

// The first place of needle in haystack.
const char* FindPlain(Matcher& m, const char* haystack, size_t length, const char* needle, size_t needleLength)
{
    if (needleLength == 0)
        return haystack;
    if (needleLength > length)
        return nullptr;
    const int weight = WorkWeight(static_cast<ptrdiff_t>(needleLength));
    const char* last = haystack + (length - needleLength);
    for (const char* at = haystack; at <= last; ++at) {
        at = static_cast<const char*>(std::memchr(at, needle[0], static_cast<size_t>(last - at) + 1));
        if (!at)
            return nullptr;
        Step(m, weight);
        if (std::memcmp(at + 1, needle + 1, needleLength - 1) == 0)
            return at;
    }
    return nullptr;
}

int FindOrMatch(lua_State* L, bool find)
{
    size_t length = 0;
    size_t patternLength = 0;
    const char* subject = luaL_checklstring(L, 1, &length);
    const char* pattern = luaL_checklstring(L, 2, &patternLength);
    lua_Integer init = FromEnd(luaL_optinteger(L, 3, 1), length);
    if (init < 1) {
        init = 1;
    } else if (init > static_cast<lua_Integer>(length) + 1) {
        lua_pushnil(L);
        return 1;
    }
    Matcher m;
    Prepare(m, L, subject, length, pattern, patternLength);
    const char* from = subject + init - 1;

    if (find && (lua_toboolean(L, 4) || !HasSpecials(pattern, patternLength))) {
        const char* at = FindPlain(m, from, length - static_cast<size_t>(init) + 1, pattern, patternLength);
        if (at) {
            lua_pushinteger(L, static_cast<lua_Integer>(at - subject) + 1);
            lua_pushinteger(L, static_cast<lua_Integer>(at - subject + patternLength));
            return 2;
        }
        lua_pushnil(L);
        return 1;
    }

    const bool anchored = patternLength > 0 && *pattern == '^';
    if (anchored)
        ++pattern;
    do {
        Restart(m);
        const char* end = MatchAt(m, from, pattern);
        if (end) {
            if (!find)
                return PushCaptures(m, from, end);
            lua_pushinteger(L, static_cast<lua_Integer>(from - subject) + 1);
            lua_pushinteger(L, static_cast<lua_Integer>(end - subject));
            return PushCaptures(m, nullptr, nullptr) + 2;
        }
    } while (from++ < m.subjectEnd && !anchored);
    lua_pushnil(L);
    return 1;
}

int Find(lua_State* L)
{
    return FindOrMatch(L, true);
}

int MatchFunction(lua_State* L)
{
    return FindOrMatch(L, false);
}

// The iterator's state, kept as a full userdata beside the subject and the
// pattern (upvalues 1 and 2, which keep their bytes alive).
struct Iteration {
    const char* next;
    const char* lastEnd;  // an empty match right there is skipped
    const char* pattern;
    Matcher m;
};

int NextMatch(lua_State* L)
{
    auto* it = static_cast<Iteration*>(lua_touserdata(L, lua_upvalueindex(3)));
    it->m.L = L;
    it->m.limits = ScriptLimits::Of(L);
    for (const char* s = it->next; s <= it->m.subjectEnd; ++s) {
        Restart(it->m);
        const char* end = MatchAt(it->m, s, it->pattern);
        if (end && end != it->lastEnd) {
            it->next = it->lastEnd = end;
            return PushCaptures(it->m, s, end);
        }
    }
    return 0;
}

int Gmatch(lua_State* L)
{
    size_t length = 0;
    size_t patternLength = 0;
    const char* subject = luaL_checklstring(L, 1, &length);
    const char* pattern = luaL_checklstring(L, 2, &patternLength);
    lua_settop(L, 2);
    auto* it = static_cast<Iteration*>(lua_newuserdata(L, sizeof(Iteration)));
    Prepare(it->m, L, subject, length, pattern, patternLength);
    it->next = subject;
    it->lastEnd = nullptr;
    it->pattern = pattern;
    lua_pushcclosure(L, NextMatch, 3);
    return 1;
}

// A replacement string: %0 to %9 are captures, %% a percent sign.
void AddExpanded(Matcher& m, luaL_Buffer* out, const char* s, const char* e)
{
    lua_State* L = m.L;
    size_t length = 0;
    const char* text = lua_tolstring(L, 3, &length);
    for (size_t i = 0; i < length; ++i) {
        if (text[i] != kEscape) {
            luaL_addchar(out, text[i]);
            continue;
        }
        ++i;
        const unsigned char c = i < length ? static_cast<unsigned char>(text[i]) : 0;
        if (c == kEscape) {
            luaL_addchar(out, kEscape);
        } else if (!std::isdigit(c)) {
            luaL_error(L, "invalid use of '%c' in replacement string", kEscape);
        } else if (c == '0') {
            luaL_addlstring(out, s, static_cast<size_t>(e - s));
        } else {
            PushCapture(m, c - '1', s, e);
            luaL_tolstring(L, -1, nullptr);
            lua_remove(L, -2);
            luaL_addvalue(out);
        }
    }
}

// What replaces the match from s to e: from a string, a table or a
// function (argument 3); nil or false keeps the match.
void AddReplacement(Matcher& m, luaL_Buffer* out, const char* s, const char* e, int kind)
{
    lua_State* L = m.L;
    if (kind == LUA_TFUNCTION) {
        lua_pushvalue(L, 3);
        const int count = PushCaptures(m, s, e);
        lua_call(L, count, 1);
    } else if (kind == LUA_TTABLE) {
        PushCapture(m, 0, s, e);
        lua_gettable(L, 3);
    } else {
        AddExpanded(m, out, s, e);
        return;
    }
    if (!lua_toboolean(L, -1)) {
        lua_pop(L, 1);
        lua_pushlstring(L, s, static_cast<size_t>(e - s));
    } else if (!lua_isstring(L, -1)) {
        luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    }
    luaL_addvalue(out);
}

int Gsub(lua_State* L)
{
    size_t length = 0;
    size_t patternLength = 0;
    const char* subject = luaL_checklstring(L, 1, &length);
    const char* pattern = luaL_checklstring(L, 2, &patternLength);
    const int kind = lua_type(L, 3);
    const lua_Integer most = luaL_optinteger(L, 4, static_cast<lua_Integer>(length) + 1);
    luaL_argcheck(L, kind == LUA_TNUMBER || kind == LUA_TSTRING || kind == LUA_TFUNCTION || kind == LUA_TTABLE, 3,
                  "string/function/table expected");
    luaL_Buffer out;
    luaL_buffinit(L, &out);
    const bool anchored = patternLength > 0 && *pattern == '^';
    if (anchored) {
        ++pattern;
        --patternLength;
    }
    Matcher m;
    Prepare(m, L, subject, length, pattern, patternLength);
    const char* s = subject;
    const char* lastEnd = nullptr;
    lua_Integer count = 0;
    while (count < most) {
        Restart(m);
        const char* end = MatchAt(m, s, pattern);
        if (end && end != lastEnd) {
            ++count;
            AddReplacement(m, &out, s, end, kind);
            s = lastEnd = end;
        } else if (s < m.subjectEnd) {
            luaL_addchar(&out, *s++);
        } else {
            break;
        }
        if (anchored)
            break;
    }
    luaL_addlstring(&out, s, static_cast<size_t>(m.subjectEnd - s));
    luaL_pushresult(&out);
    lua_pushinteger(L, count);
    return 2;
}

}  // namespace

void Install(lua_State* L)
{
    static const luaL_Reg functions[] = {
        {"find", Find}, {"match", MatchFunction}, {"gmatch", Gmatch}, {"gsub", Gsub}, {nullptr, nullptr}};
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    lua_getfield(L, -1, LUA_STRLIBNAME);
    luaL_checktype(L, -1, LUA_TTABLE);
    luaL_setfuncs(L, functions, 0);
    lua_pop(L, 2);
}

}  // namespace patternmatch
