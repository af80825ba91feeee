// The engine's modules and the library's types, registered in each new state:
// the one place that knows every binding, above the engine that runs them.
#include <lua.hpp>

#include "script/bindings/luaclientapi.h"
#include "script/bindings/luaclientuser.h"
#include "script/bindings/luaerror.h"
#include "script/bindings/luafilesys.h"
#include "script/bindings/luamap.h"
#include "script/bindings/luatarn.h"
#include "script/engine/impl53.h"
#include "script/engine/luamodules.h"
#include "script/lcurl/lcurl.h"
#include "script/sqlite/luasqlite.h"

extern "C" {
int luaopen_cjson(lua_State* L);
int luaopen_cjson_safe(lua_State* L);
}

void tarnscript::impl53::BindModules()
{
    // C modules of the dependencies: opened once, entered in package.loaded
    // and made globals under the module names.
    static const luaL_Reg modules[] = {
        {"cjson", luaopen_cjson}, {"cjson.safe", luaopen_cjson_safe}, {"lsqlite3", luaopen_lsqlite3},
        {"lcurl", luaopen_lcurl},  {"lcurl.safe", luaopen_lcurl_safe}};
    for (const luaL_Reg& m : modules) {
        luaL_requiref(state, m.name, m.func, 1);
        lua_pop(state, 1);
    }
    luamodules::ConfineSearchPaths(state);
    luamodules::AddSearcher(state);

    // Orvel.Core.TARNAPI: the library's own types.
    lua_newtable(state);
    lua_newtable(state);
    lua_newtable(state);
    const int api = lua_gettop(state);
    LuaErrorTypes::Register(state, api);
    LuaClientUserType::Register(state, api, &script->ClientUserBindings(), EngineName(), script->ApiLevel());
    RegisterFileSysLua(state, api, EngineName(), script->ApiLevel());
    LuaClientApiType::Register(state, api, &script->ClientApiBindings());
    lua_setfield(state, -2, "TARNAPI");
    lua_setfield(state, -2, "Core");
    lua_setglobal(state, "Orvel");

    if (script->ApiLevel() == 1) {
        static const struct {
            const char* alias;
            const char* name;
        } aliases[] = {{"Error", "Error"},
                       {"ErrorSeverity", "ErrorSeverity"},
                       {"ClientApiLua", "ClientApi"},
                       {"ClientUserLua", "ClientUser"},
                       {"FileSysLua", "FileSys"}};
        lua_newtable(state);
        PushApiTable();
        for (const auto& a : aliases) {
            lua_getfield(state, -1, a.name);
            lua_setfield(state, -3, a.alias);
        }
        lua_pop(state, 1);
        lua_setglobal(state, "Tarnwick");
    }

    // Tarn: the scripting types.
    lua_newtable(state);
    TarnLua::LuaTarnType::Register(state, -1, &script->ClientApiBindings());
    TarnLua::LuaMapType::Register(state, -1);
    TarnLua::LuaMessageType::Register(state, -1);
    lua_setglobal(state, "Tarn");
}
