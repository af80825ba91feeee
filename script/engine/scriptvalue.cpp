/*
 * Keeps one Lua registry slot per ScriptValue: a move hands the slot over, and the last holder
 * gives it back through Release. A null state marks the empty value, and Push, Type and Release
 * test it before they touch Lua.
 */
#include "script/engine/scriptvalue.h"

#include <lua.hpp>
#include <utility>

ScriptValue::~ScriptValue()
{
    Release();
}

ScriptValue::ScriptValue(ScriptValue&& other) noexcept
    : state(std::exchange(other.state, nullptr)), ref(std::exchange(other.ref, 0))
{
}

ScriptValue& ScriptValue::operator=(ScriptValue&& other) noexcept
{
    if (this != &other) {
        // Frees the slot held so far; overwriting ref first would leave it in the registry for
        // good.
        Release();
        state = std::exchange(other.state, nullptr);
        ref = std::exchange(other.ref, 0);
    }
    return *this;
}

void ScriptValue::Release()
{
    if (state)
        luaL_unref(state, LUA_REGISTRYINDEX, ref);
    state = nullptr;
}

int ScriptValue::Push(lua_State* L) const
{
    if (!state)
        return 0;
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    return 1;
}

int ScriptValue::Type() const
{
    if (!state)
        return LUA_TNONE;
    // Pushed only to be inspected; the pop restores the stack height.
    lua_rawgeti(state, LUA_REGISTRYINDEX, ref);
    int type = lua_type(state, -1);
    lua_pop(state, 1);
    return type;
}
