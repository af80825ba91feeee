/*
 * Drives the Map type from Lua chunks: lines go in through insert, and translate, to_a, lhs and
 * rhs show how they were split, flagged and quoted. ScriptMaps registers Map under the global Tarn
 * and defines joined, which turns a list into one string for comparison. Globals set by one Run
 * stay for the next within the same state, which the join test relies on. The remaining tests
 * cover composing, copying, reversing and clearing maps, and arguments that must raise.
 */
#include "script/bindings/luamap.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include "script/engine/tarnscript.h"
#include "support/base/error.h"
#include "script/luafixture.h"

namespace {

// A facade's Lua state with Map registered in the global table Tarn.
struct ScriptMaps : LuaFixture {
    ScriptMaps()
    {
        lua_newtable(L);
        TarnLua::LuaMapType::Register(L, -1);
        lua_setglobal(L, "Tarn");
        // Defined through Run as a global, so that later chunks in this state can call it.
        Run("function joined(t) return table.concat(t, '|') end");
    }
};

}  // namespace

TEST(LuaMap, NewMapIsEmpty)
{
    ScriptMaps t;
    EXPECT_EQ(t.Run("local m = Tarn.Map.new() return m:count() .. ',' .. tostring(m:isempty()) .. ',' .. #m:to_a()"),
              "0,true,0");
}

TEST(LuaMap, TranslatesBothWays)
{
    ScriptMaps t;
    // Translation goes from left to right unless the second argument is false. A path without a
    // match gives nil, which table.concat would refuse, hence the tostring.
    EXPECT_EQ(t.Run("local m = Tarn.Map.new() m:insert('//a/... //b/...') "
                    "return table.concat({m:translate('//a/x'), m:translate('//b/x', false), "
                    "tostring(m:translate('//z/x')), tostring(m:translate('//a/x', true)), tostring(m:isempty())}, ',')"),
              "//b/x,//a/x,nil,//b/x,false");
}

TEST(LuaMap, ExcludeWinsAndListsInOrder)
{
    ScriptMaps t;
    // //a/p/q matches both lines, and the later exclusion makes the result nil. The minus sign
    // belongs to the entry's left side: to_a and lhs show it, rhs does not.
    EXPECT_EQ(t.Run("local m = Tarn.Map.new() m:insert('//a/... //b/...') m:insert('-//a/p/... //b/p/...') "
                    "return tostring(m:translate('//a/p/q')) .. ';' .. joined(m:to_a()) .. ';' .. joined(m:lhs()) "
                    ".. ';' .. joined(m:rhs())"),
              "nil;//a/... //b/...|-//a/p/... //b/p/...;//a/...|-//a/p/...;//b/...|//b/p/...");
}

// A flag such as + or & is written inside the quotes. to_a quotes both sides as soon as one
// contains a blank, while lhs and rhs quote only a side that has one itself. A line with a single
// pattern uses it for both sides.
TEST(LuaMap, LineSplittingAndQuoting)
{
    struct Case {
        const char* line;
        const char* toA;
        const char* lhs;
        const char* rhs;
    } cases[] = {
        // The first blank ends the left side; later ones are dropped.
        {"//a b/... //c/...", "//a b/...//c/...", "//a", "b/...//c/..."},
        {"\"//a b/...\" //c/...", "\"//a b/...\" \"//c/...\"", "\"//a b/...\"", "//c/..."},
        {"\"+//a b/...\" \"//c d/...\"", "\"+//a b/...\" \"//c d/...\"", "\"+//a b/...\"", "\"//c d/...\""},
        {"+//a/... //b/...", "+//a/... //b/...", "+//a/...", "//b/..."},
        {"&//a/... //b/...", "&//a/... //b/...", "&//a/...", "//b/..."},
        {"//same/...", "//same/... //same/...", "//same/...", "//same/..."},
    };
    for (const Case& c : cases) {
        ScriptMaps t;
        // Handing the line over as a global spares escaping its quotes inside the Lua source.
        lua_pushstring(t.L, c.line);
        lua_setglobal(t.L, "line");
        EXPECT_EQ(t.Run("local m = Tarn.Map.new() m:insert(line) "
                        "return joined(m:to_a()) .. ';' .. joined(m:lhs()) .. ';' .. joined(m:rhs())"),
                  std::string(c.toA) + ";" + c.lhs + ";" + c.rhs)
            << c.line;
        // A written line reads back to the same entry.
        EXPECT_EQ(t.Run("local m = Tarn.Map.new() m:insert(line) local back = Tarn.Map.new() "
                        "back:insert(m:to_a()[1]) return joined(back:to_a()) == joined(m:to_a())"),
                  "true")
            << c.line;
    }
}

TEST(LuaMap, InsertLeftAndRightApart)
{
    ScriptMaps t;
    // Given as two arguments, the sides lose leading blanks and surrounding quotes before the flag
    // is read, so '  -//a/x/...' is still an exclusion. A flag on the right side moves to the left
    // in the output, as with +//h/... here. The hyphen within //e-f/... is no flag, because it
    // does not lead the pattern.
    EXPECT_EQ(t.Run("local m = Tarn.Map.new() m:insert('//a/...', '//b/...') m:insert('  -//a/x/...', '//b/x/...') "
                    "m:insert('\"//c d/...\"', ' //e-f/...') m:insert('//g/...', '+//h/...') m:insert('\"&//i j/...\"', '//k/...') "
                    "return joined(m:to_a())"),
              "//a/... //b/...|-//a/x/... //b/x/...|\"//c d/...\" \"//e-f/...\"|+//g/... //h/...|\"&//i j/...\" \"//k/...\"");
}

TEST(LuaMap, SinglePatternMapsToItself)
{
    ScriptMaps t;
    EXPECT_EQ(t.Run("local m = Tarn.Map.new() m:insert('//depot/...') return m:translate('//depot/f')"),
              "//depot/f");
}

// The right side of the first map meets the left side of the second: //a/x becomes //b/x and then
// //c/x.
TEST(LuaMap, JoinComposesAndKeepsOperands)
{
    ScriptMaps t;
    const char* setup = "m1 = Tarn.Map.new() m1:insert('//a/... //b/...') "
                        "m2 = Tarn.Map.new() m2:insert('//b/... //c/...') ";
    // The colon call passes m1 once more in front, and the result must still be the join of the
    // two arguments that follow.
    EXPECT_EQ(t.Run((std::string(setup) + "local j = Tarn.Map.join(m1, m2) local k = m1:join(m1, m2) "
                                           "return table.concat({j:translate('//a/x'), k:translate('//a/x'), "
                                           "joined(m1:to_a()), joined(m2:to_a())}, ',')")
                        .c_str()),
              "//c/x,//c/x,//a/... //b/...,//b/... //c/...");
    // m1 and m2 are globals left by the previous Run. includes accepts a path that matches either
    // side.
    EXPECT_EQ(t.Run("return tostring(m1:includes('//b/x')) .. tostring(m1:includes('//a/x')) .. "
                    "tostring(m1:includes('//z'))"),
              "truetruefalse");
}

TEST(LuaMap, CopyReverseAndClear)
{
    ScriptMaps t;
    // The copy is taken before reverse and clear, which change m in place, so c must keep both
    // lines and still translate //a/y to //b/y. Reversing swaps the sides but leaves the minus
    // sign in front of the new left one.
    EXPECT_EQ(t.Run("local m = Tarn.Map.new() m:insert('//a/... //b/...') m:insert('-//a/p/... //b/p/...') "
                    "local c = Tarn.Map.new(m) m:reverse() local r = joined(m:to_a()) m:clear() "
                    "return r .. ';' .. joined(c:to_a()) .. ';' .. m:count() .. ';' .. c:translate('//a/y')"),
              "//b/... //a/...|-//b/p/... //a/p/...;//a/... //b/...|-//a/p/... //b/p/...;0;//b/y");
}

TEST(LuaMap, WrongArgumentsRaise)
{
    ScriptMaps t;
    // In turn: a missing path, a table in place of a string, a number in place of a map for join
    // and for the copying new, and a plain table as the object.
    for (const char* code : {"Tarn.Map.new():translate()", "Tarn.Map.new():insert({})",
                             "Tarn.Map.join(Tarn.Map.new(), 5)", "Tarn.Map.new(7)", "Tarn.Map.count({})"}) {
        EXPECT_EQ(t.Run(code).rfind("error: ", 0), 0u) << code;
    }
}
