#include "script/engine/textchunks.h"

#include <cassert>
#include <lua.hpp>

namespace textchunks {

namespace {

// Calls the library function in upvalue 1 with the script's arguments,
// the mode argument at modeIndex replaced by text only. Arguments after it
// stay absent when the script gave none: load and loadfile tell an absent
// environment from nil.
int WithTextMode(lua_State* L, int modeIndex)
{
    const int given = lua_gettop(L);
    const int count = given > modeIndex ? given : modeIndex;
    lua_settop(L, count);
    lua_pushstring(L, kMode);
    lua_replace(L, modeIndex);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, count, LUA_MULTRET);
    return lua_gettop(L);
}

int Load(lua_State* L)
{
    return WithTextMode(L, 3);
}

int LoadFile(lua_State* L)
{
    return WithTextMode(L, 2);
}

int DoFile(lua_State* L)
{
    const char* name = luaL_optstring(L, 1, nullptr);
    lua_settop(L, 1);
    if (luaL_loadfilex(L, name, kMode) != LUA_OK)
        return lua_error(L);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - 1;
}

// require's Lua file searcher, as Lua's own but loading text only.
int LuaFileSearcher(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    lua_getfield(L, lua_upvalueindex(1), "searchpath");
    lua_pushvalue(L, 1);
    lua_getfield(L, lua_upvalueindex(1), "path");
    if (!lua_isstring(L, -1))
        return luaL_error(L, "'package.path' must be a string");
    lua_call(L, 2, 2);
    if (lua_isnil(L, -2))
        return 1;  // the places it looked, which require lists
    lua_pop(L, 1);
    const char* file = lua_tostring(L, -1);
    if (luaL_loadfilex(L, file, kMode) != LUA_OK)
        return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", name, file, lua_tostring(L, -1));
    lua_insert(L, -2);  // the chunk, then the file name for it
    return 2;
}

// Replaces global library function `name` with `wrapper`, which reaches the
// original as its upvalue.
void Wrap(lua_State* L, const char* name, lua_CFunction wrapper)
{
    lua_getglobal(L, name);
    assert(lua_iscfunction(L, -1) && "the base library is open");
    lua_pushcclosure(L, wrapper, 1);
    lua_setglobal(L, name);
}

}  // namespace

void Install(lua_State* L)
{
    Wrap(L, "load", Load);
    Wrap(L, "loadfile", LoadFile);
    lua_pushcfunction(L, DoFile);
    lua_setglobal(L, "dofile");

    lua_getglobal(L, LUA_STRLIBNAME);
    lua_pushnil(L);
    lua_setfield(L, -2, "dump");
    lua_pop(L, 1);

    // Lua's searchers: preload, then Lua files.
    lua_getglobal(L, LUA_LOADLIBNAME);
    lua_getfield(L, -1, "searchers");
    assert(lua_rawlen(L, -1) >= 2 && "the package library is open");
    lua_pushvalue(L, -2);
    lua_pushcclosure(L, LuaFileSearcher, 1);
    lua_rawseti(L, -2, 2);
    lua_pop(L, 2);
}

}  // namespace textchunks
