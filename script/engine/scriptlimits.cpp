/*
 * Keeps a bare pointer to the limits in the Lua registry. Lua does not own it, so the object must
 * outlive its use through the state.
 */
#include "script/engine/scriptlimits.h"

#include <lua.hpp>

namespace {

// Its address is the registry key.
const char kLimitsKey = 0;

}  // namespace

void ScriptLimits::Attach(lua_State* L, ScriptLimits* limits)
{
    lua_pushlightuserdata(L, limits);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kLimitsKey);
}

ScriptLimits* ScriptLimits::Of(lua_State* L)
{
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kLimitsKey);
    // An absent entry is nil, for which this gives null.
    auto* limits = static_cast<ScriptLimits*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return limits;
}
