// The Lua type "Map": a mapping table that scripts build, combine and apply,
// with a one-line text form for its entries.
#pragma once

#include <memory>

#include "client/mapping/mapwrapper.h"

struct lua_State;

namespace TarnLua {

class TarnMapMaker {
public:
    TarnMapMaker() : map(std::make_unique<MapWrapper>()) {}
    explicit TarnMapMaker(MapWrapper* adopted) : map(adopted) {}

    MapWrapper& Map() { return *map; }
    // Replaces the wrapper with a copy whose sides are swapped.
    void Reverse();
    // Appends every entry of `from` (public types only).
    void CopyFrom(MapWrapper& from);

    // One map line: [prefix]left right, quotes around a side with a blank.
    void Insert(const StrPtr& line);
    // Left and right given apart; a prefix may start either.
    void Insert(const StrPtr& left, const StrPtr& right);

    // Splits a map line at its first blank outside double quotes.
    static void SplitLine(const StrPtr& line, StrBuf& left, StrBuf& right);
    // The text of entry i: its left side (lhs) or the whole line (to_a).
    void LeftText(int i, StrBuf& out);
    void RightText(int i, StrBuf& out);
    void LineText(int i, StrBuf& out);

private:
    std::unique_ptr<MapWrapper> map;
};

namespace LuaMapType {

inline constexpr const char* MapType = "Tarn.Map";

// Sets "Map" in the table at stack index `table`.
void Register(lua_State* L, int table);

}  // namespace LuaMapType

}  // namespace TarnLua
