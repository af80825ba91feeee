/*
 * Checks the adapter through which spec code reads and writes a Lua table as form data. Each test
 * puts a table on the Lua stack, wraps it in an inner block so the adapter is gone before the
 * stack is used again, and reads the outcome back with a Lua snippet. Lines count from 0 in C++
 * and from 1 in Lua.
 */
#include "script/bindings/luaspec.h"

#include <gtest/gtest.h>

#include <lua.hpp>
#include <string>

#include "support/base/error.h"
#include "support/spec/spec.h"

namespace {

struct LuaState {
    lua_State* L = luaL_newstate();
    LuaState() { luaL_openlibs(L); }
    ~LuaState() { lua_close(L); }
};

}  // namespace

TEST(SpecDataTarnLua, GetAndSetLines)
{
    LuaState s;
    Error e;
    SpecDefinition def("Name;;List;type:wlist;;", "", &e);
    ASSERT_FALSE(e.Test());
    SpecField* name = def.Get(0);
    SpecField* list = def.Get(1);

    ASSERT_EQ(luaL_dostring(s.L, "return {Name='n', List={'a', 7, {}}}"), LUA_OK);
    {
        TarnLua::SpecDataTarnLua data(s.L, -1);
        const char* cmt = "x";
        StrPtr* v = data.GetLine(name, 0, &cmt);
        ASSERT_NE(v, nullptr);
        EXPECT_STREQ(v->Text(), "n");
        EXPECT_STREQ(cmt, "");
        EXPECT_STREQ(data.GetLine(list, 0, &cmt)->Text(), "a");
        // A number is read as its text, while the nested table after it gives null, just as an
        // index past the end does.
        EXPECT_STREQ(data.GetLine(list, 1, &cmt)->Text(), "7");
        EXPECT_EQ(data.GetLine(list, 2, &cmt), nullptr);  // not a string
        EXPECT_EQ(data.GetLine(list, 3, &cmt), nullptr);
        EXPECT_EQ(data.GetLine(name, 1, &cmt)->Text(), std::string("n"));

        StrView b("b");
        // Index 3 becomes List[4], right after the three existing entries.
        data.SetLine(list, 3, &b, &e);
        data.SetLine(name, 0, &b, &e);
    }
    lua_setglobal(s.L, "t");
    ASSERT_EQ(luaL_dostring(s.L, "return t.Name .. t.List[4]"), LUA_OK);
    EXPECT_STREQ(lua_tostring(s.L, -1), "bb");
    lua_settop(s.L, 0);
    // The table reference is dropped with the object.
    EXPECT_EQ(lua_gettop(s.L), 0);
}

TEST(SpecDataTarnLua, SetLineMakesOrReplacesListTable)
{
    LuaState s;
    Error e;
    SpecDefinition def("List;type:llist;;", "", &e);
    ASSERT_EQ(luaL_dostring(s.L, "return {}"), LUA_OK);
    lua_setglobal(s.L, "t");
    ASSERT_EQ(luaL_dostring(s.L, "t2 = {List='not a table'} return t"), LUA_OK);
    StrView x("x");
    {
        TarnLua::SpecDataTarnLua data(s.L, -1);
        data.SetLine(def.Get(0), 0, &x, &e);
    }
    // t is still on the stack, so t2 goes above it to be the value at -1.
    lua_getglobal(s.L, "t2");
    {
        TarnLua::SpecDataTarnLua data(s.L, -1);
        // The string under List gives way to a table, and index 1 fills List[2].
        data.SetLine(def.Get(0), 1, &x, &e);
    }
    lua_settop(s.L, 0);
    ASSERT_EQ(luaL_dostring(s.L, "return t.List[1] .. type(t2.List) .. tostring(t2.List[2])"), LUA_OK);
    EXPECT_STREQ(lua_tostring(s.L, -1), "xtablex");
}
