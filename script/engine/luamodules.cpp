#include "script/engine/luamodules.h"

#include <cstddef>
#include <cstring>
#include <lua.hpp>

// Generated at build time from Debian's argparse and script/lua/.
extern const unsigned char tarnArgparseText[];
extern const std::size_t tarnArgparseText_size;
extern const unsigned char tarnCurlText[];
extern const std::size_t tarnCurlText_size;
extern const unsigned char tarnCurlSafeText[];
extern const std::size_t tarnCurlSafeText_size;
extern const unsigned char tarnCurlUtilsText[];
extern const std::size_t tarnCurlUtilsText_size;
extern const unsigned char tarnCurlImplText[];
extern const std::size_t tarnCurlImplText_size;

namespace luamodules {

namespace {

struct Served {
    const char* name;
    const unsigned char* text;
    const std::size_t* size;
};

const Served served[] = {
    {"cURL", tarnCurlText, &tarnCurlText_size},
    {"cURL.safe", tarnCurlSafeText, &tarnCurlSafeText_size},
    {"cURL.utils", tarnCurlUtilsText, &tarnCurlUtilsText_size},
    {"cURL.impl.cURL", tarnCurlImplText, &tarnCurlImplText_size},
    {"argparse", tarnArgparseText, &tarnArgparseText_size},
};

// Loads text as a chunk named "@Internal/<name>"; returns the chunk and
// its name, which require hands the loader as its second argument.
int LoadEmbeddedModule(lua_State* L, const Served& module)
{
    lua_pushfstring(L, "@Internal/%s", module.name);
    const char* chunkName = lua_tostring(L, -1);
    if (luaL_loadbufferx(L, reinterpret_cast<const char*>(module.text), *module.size, chunkName, nullptr) != LUA_OK)
        return luaL_error(L, "module loading error '%s' from file '%s':\n\t%s", module.name, chunkName,
                          lua_tostring(L, -1));
    lua_insert(L, -2);
    return 2;
}

}  // namespace

int EmbeddedModuleSearcher(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TSTRING);
    const char* name = lua_tostring(L, 1);
    for (const Served& module : served)
        if (std::strcmp(name, module.name) == 0)
            return LoadEmbeddedModule(L, module);
    lua_pushvalue(L, 1);
    return 1;
}

void AddSearcher(lua_State* L)
{
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "searchers");
    lua_pushcfunction(L, EmbeddedModuleSearcher);
    lua_rawseti(L, -2, static_cast<lua_Integer>(lua_rawlen(L, -2)) + 1);
    lua_pop(L, 2);
}

}  // namespace luamodules
