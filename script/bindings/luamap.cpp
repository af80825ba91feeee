/*
 * Lets scripts build, query and print path mappings held in a MapWrapper. Text comes in as a whole
 * line, split by SplitLine, or as two sides, each read by ReadSide; quotes are removed and a
 * leading prefix becomes the entry's type. LeftText, RightText and LineText go the other way and
 * put prefix and quotes back. The Lua functions at the end check their arguments and pass them on
 * to TarnMapMaker or its map.
 */
#include "script/bindings/luamap.h"

#include <cstring>
#include <lua.hpp>

#include "script/engine/luabind.h"

namespace TarnLua {

namespace {

// Indexed by mapping type, so the order must match the MapWrapper constants: 1 gives '-', 2 gives
// '+', 3 gives '&'. The zero byte in front is a filler, as AppendPrefix adds nothing for type 0.
const char prefixes[] = "\0-+&";

// Callers test for a result above 0, so the three constants must stay positive and -1 means "not a
// prefix".
int PrefixType(char c)
{
    switch (c) {
    case '-': return MapWrapper::Exclude;
    case '+': return MapWrapper::Overlay;
    case '&': return MapWrapper::Ampersand;
    default: return -1;
    }
}

// Looks for a space; a tab does not count and so does not cause quoting.
bool HasBlank(const StrPtr& s) { return std::memchr(s.Text(), ' ', s.Length()) != nullptr; }

void AppendPrefix(StrBuf& out, int type)
{
    if (type > 0 && type <= 3)
        out.AppendChar(prefixes[type]);
}

// One side given alone: leading blanks and a prefix are dropped until text
// starts; quotes are dropped anywhere. The prefix seen updates *type.
void ReadSide(const StrPtr& in, StrBuf& out, int* type)
{
    bool quoted = false;
    bool started = false;
    for (int i = 0; i < in.Length(); ++i) {
        char c = in.Text()[i];
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        // For "-//a b/..." in quotes, the quote sets quoted, '-' sets the type, and //a b/... is
        // copied with its blank. A blank that comes first inside quotes is text and is kept.
        if (!started) {
            if (!quoted && (c == ' ' || c == '\t'))
                continue;
            // The prefix of a quoted side stands inside its quotes.
            if (PrefixType(c) > 0) {
                *type = PrefixType(c);
                // Marks the start even though nothing was copied, so a second prefix character is
                // plain text: --a gives the type Exclude and the text -a.
                started = true;
                continue;
            }
        }
        out.AppendChar(c);
        started = true;
    }
    out.Terminate();
}

}  // namespace

// The first blank outside quotes moves on to the right side, and further ones between the sides
// are dropped. The line "//a b/..." "//c/..." thus gives //a b/... and //c/... without quotes.
void TarnMapMaker::SplitLine(const StrPtr& line, StrBuf& left, StrBuf& right)
{
    left.Clear();
    right.Clear();
    StrBuf* side = &left;
    bool quoted = false;
    for (int i = 0; i < line.Length(); ++i) {
        char c = line.Text()[i];
        if (c == '"')
            quoted = !quoted;
        else if (c != ' ' || quoted)
            side->AppendChar(c);
        else if (side == &left)
            side = &right;
    }
    left.Terminate();
    right.Terminate();
}

void TarnMapMaker::Insert(const StrPtr& line)
{
    StrBuf left, right;
    SplitLine(line, left, right);
    if (!right.Length())
        right.Set(left);
    // The length is tested before the first character is read. For -//a/... //b/... the type
    // becomes Exclude and the left side //a/...; a prefix is looked for on the left side alone.
    int type = left.Length() ? PrefixType(left.Text()[0]) : -1;
    if (type > 0) {
        // The shortened text goes through a second buffer, because left would otherwise be set
        // from its own memory.
        StrBuf rest;
        rest.Set(left.Text() + 1, left.Length() - 1);
        left.Set(rest);
    } else {
        type = MapWrapper::Include;
    }
    map->Insert(left, right, type);
}

void TarnMapMaker::Insert(const StrPtr& left, const StrPtr& right)
{
    StrBuf l, r;
    // Both calls write to the same type, and a side without a prefix leaves it alone. If both have
    // one, the right side's wins, as it is read last.
    int type = MapWrapper::Include;
    ReadSide(left, l, &type);
    ReadSide(right, r, &type);
    map->Insert(l, r, type);
}

// Appends in order and keeps the entries already present. from must not be this object's own map:
// Count is read again on each turn and would grow with each insert.
void TarnMapMaker::CopyFrom(MapWrapper& from)
{
    for (int i = 0; i < from.Count(); ++i)
        map->Insert(*from.GetLeft(i), *from.GetRight(i), from.GetType(i));
}

// Builds a second map with the sides swapped and the order and types kept. It replaces the old one
// at the end, so a failure halfway leaves the old map in place.
void TarnMapMaker::Reverse()
{
    auto reversed = std::make_unique<MapWrapper>();
    for (int i = 0; i < map->Count(); ++i)
        reversed->Insert(*map->GetRight(i), *map->GetLeft(i), map->GetType(i));
    map = std::move(reversed);
}

// The prefix goes inside the quotes, as in "-//a b/...", which is the form ReadSide understands.
void TarnMapMaker::LeftText(int i, StrBuf& out)
{
    const StrPtr& left = *map->GetLeft(i);
    bool quote = HasBlank(left);
    out.Clear();
    if (quote)
        out.AppendChar('"');
    AppendPrefix(out, map->GetType(i));
    out.Append(left);
    if (quote)
        out.AppendChar('"');
    out.Terminate();
}

// No prefix is added here; in printed form the type belongs to the left side.
void TarnMapMaker::RightText(int i, StrBuf& out)
{
    const StrPtr& right = *map->GetRight(i);
    bool quote = HasBlank(right);
    out.Clear();
    if (quote)
        out.AppendChar('"');
    out.Append(right);
    if (quote)
        out.AppendChar('"');
    out.Terminate();
}

void TarnMapMaker::LineText(int i, StrBuf& out)
{
    const StrPtr& left = *map->GetLeft(i);
    const StrPtr& right = *map->GetRight(i);
    // One side with a blank is enough to quote both, because the middle piece closes the first
    // pair of quotes and opens the second. Without blanks the line reads -//a/... //c/...;
    // SplitLine takes both forms apart again.
    bool quote = HasBlank(left) || HasBlank(right);
    out.Clear();
    if (quote)
        out.AppendChar('"');
    AppendPrefix(out, map->GetType(i));
    out.Append(left);
    out.Append(quote ? "\" \"" : " ");
    out.Append(right);
    if (quote)
        out.AppendChar('"');
    out.Terminate();
}

namespace LuaMapType {

namespace {

using luabind::Guarded;

TarnMapMaker* CheckMap(lua_State* L, int i) { return luabind::Check<TarnMapMaker>(L, i, MapType); }

// The bytes belong to the Lua string, so use the view while the argument is still on the stack.
// The length comes from Lua, so a zero byte does not end the text.
StrView CheckText(lua_State* L, int i)
{
    size_t n = 0;
    const char* s = luaL_checklstring(L, i, &n);
    return StrView(s, static_cast<int>(n));
}

int MapJoin(lua_State* L)
{
    // With three or more values the first is the receiver of a colon call and is skipped, so the
    // maps are at 2 and 3. With two, as in a:join(b), they are at 1 and 2.
    int first = lua_gettop(L) >= 3 ? 2 : 1;
    TarnMapMaker* m1 = CheckMap(L, first);
    TarnMapMaker* m2 = CheckMap(L, first + 1);
    // Joining reads both sides: the callers' maps stay as they were.
    TarnMapMaker copy1, copy2;
    copy1.CopyFrom(m1->Map());
    copy2.CopyFrom(m2->Map());
    luabind::PushOwned<TarnMapMaker>(L, MapType, copy1.Map().Join(0, &copy2.Map(), 0));
    return 1;
}

int MapInsert(lua_State* L)
{
    TarnMapMaker* m = CheckMap(L, 1);
    // The count includes the map itself, so 3 means that two sides were given and 2 a whole line.
    if (lua_gettop(L) >= 3) {
        StrView left = CheckText(L, 2);
        StrView right = CheckText(L, 3);
        m->Insert(left, right);
    } else {
        m->Insert(CheckText(L, 2));
    }
    return 0;
}

int MapClear(lua_State* L)
{
    CheckMap(L, 1)->Map().Clear();
    return 0;
}

int MapCount(lua_State* L)
{
    lua_pushinteger(L, CheckMap(L, 1)->Map().Count());
    return 1;
}

int MapIsEmpty(lua_State* L)
{
    lua_pushboolean(L, CheckMap(L, 1)->Map().Count() == 0);
    return 1;
}

int MapTranslate(lua_State* L)
{
    TarnMapMaker* m = CheckMap(L, 1);
    StrView path = CheckText(L, 2);
    // Without a direction, or with nil, the translation goes forward. The type check comes first
    // because lua_toboolean accepts any value and would take 0 as true.
    bool forward = lua_isnoneornil(L, 3) ? true : (luaL_checktype(L, 3, LUA_TBOOLEAN), lua_toboolean(L, 3));
    StrBuf out;
    if (m->Map().Translate(path, &out, forward ? 0 : 1))
        lua_pushlstring(L, out.Text(), out.Length());
    else
        lua_pushnil(L);
    return 1;
}

int MapReverse(lua_State* L)
{
    CheckMap(L, 1)->Reverse();
    return 0;
}

int MapIncludes(lua_State* L)
{
    TarnMapMaker* m = CheckMap(L, 1);
    StrView path = CheckText(L, 2);
    StrBuf out;
    // True when the path translates in at least one direction; the second is tried if the first
    // finds nothing. The translated text itself is not used.
    lua_pushboolean(L, m->Map().Translate(path, &out, 0) || m->Map().Translate(path, &out, 1));
    return 1;
}

template <void (TarnMapMaker::*Text)(int, StrBuf&)>
int MapTexts(lua_State* L)
{
    TarnMapMaker* m = CheckMap(L, 1);
    int n = m->Map().Count();
    lua_createtable(L, n, 0);
    // One buffer serves all entries, since each text method clears it first.
    StrBuf text;
    for (int i = 0; i < n; ++i) {
        (m->*Text)(i, text);
        lua_pushlstring(L, text.Text(), text.Length());
        // Entry 0 of the map goes to index 1, where Lua arrays start.
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

int MapNew(lua_State* L)
{
    // The argument is examined before the push: when none was given, the new map itself would land
    // at index 1.
    TarnMapMaker* from = lua_isnoneornil(L, 1) ? nullptr : CheckMap(L, 1);
    TarnMapMaker* m = luabind::PushOwned<TarnMapMaker>(L, MapType);
    if (from)
        m->CopyFrom(from->Map());
    return 1;
}

const luaL_Reg methods[] = {
    {"join", Guarded<MapJoin>},
    {"insert", Guarded<MapInsert>},
    {"clear", MapClear},
    {"count", MapCount},
    {"isempty", MapIsEmpty},
    {"translate", Guarded<MapTranslate>},
    {"reverse", Guarded<MapReverse>},
    {"includes", Guarded<MapIncludes>},
    {"lhs", Guarded<MapTexts<&TarnMapMaker::LeftText>>},
    {"rhs", Guarded<MapTexts<&TarnMapMaker::RightText>>},
    {"to_a", Guarded<MapTexts<&TarnMapMaker::LineText>>},
    {nullptr, nullptr},
};

const luaL_Reg constructors[] = {{"new", Guarded<MapNew>}, {nullptr, nullptr}};

const luabind::Property noProperties[] = {{nullptr, nullptr, nullptr}};

}  // namespace

void Register(lua_State* L, int table)
{
    // Made absolute before DefineType pushes the type's table, which -1 would then name.
    table = lua_absindex(L, table);
    luabind::DefineType(L, MapType, methods, constructors, noProperties);
    lua_setfield(L, table, "Map");
}

}  // namespace LuaMapType

}  // namespace TarnLua
