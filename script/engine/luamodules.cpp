/*
 * Keeps Lua's require to embedded modules and absolute file paths. The three setup functions work
 * on one state in a fixed order: IgnorePathVariables before the package library opens, then
 * ConfineSearchPaths, then AddSearcher. ConfineSearchPaths expects exactly Lua's four searchers
 * and leaves two, so AddSearcher puts its own in slot 3. From then on require calls
 * EmbeddedModuleSearcher, which looks the name up in a constant table and compiles the matching
 * text.
 */
#include "script/engine/luamodules.h"

#include <cassert>
#include <cstddef>
#include <cstring>
#include <lua.hpp>

#include "script/engine/textchunks.h"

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
    // A pointer, because the size is defined in another translation unit: its address is a
    // constant here, its value is not.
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
    const char* text = reinterpret_cast<const char*>(module.text);
    // The name string stays on the stack while the text compiles, which keeps chunkName valid for
    // the load and for the error message.
    if (luaL_loadbufferx(L, text, *module.size, chunkName, textchunks::kMode) != LUA_OK)
        return luaL_error(L, "module loading error '%s' from file '%s':\n\t%s", module.name, chunkName,
                          lua_tostring(L, -1));
    // The chunk was pushed above its name; this swaps them into the order require expects, loader
    // first.
    lua_insert(L, -2);
    return 2;
}

}  // namespace

int EmbeddedModuleSearcher(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TSTRING);
    const char* name = lua_tostring(L, 1);
    // The match is exact and case-sensitive, so "curl" does not find "cURL".
    for (const Served& module : served)
        if (std::strcmp(name, module.name) == 0)
            return LoadEmbeddedModule(L, module);
    lua_pushvalue(L, 1);
    return 1;
}

void IgnorePathVariables(lua_State* L)
{
    // The package library looks for this registry flag as it opens and, if it is true, uses its
    // built-in default paths. Setting it later has no effect.
    lua_pushboolean(L, 1);
    lua_setfield(L, LUA_REGISTRYINDEX, "LUA_NOENV");
}

namespace {

bool IsAbsoluteTemplate(const char* entry, std::size_t length)
{
    // An empty entry has length 0, and its first byte is already the next separator or the
    // terminator, so the length is tested first.
    if (length && (entry[0] == '/' || entry[0] == '\\'))
        return true;
    // "C:/lua/?.lua" passes, but "C:?.lua" does not, since it depends on the drive's current
    // directory.
    return length > 2 && entry[1] == ':' && (entry[2] == '/' || entry[2] == '\\');
}

}  // namespace

void ConfineSearchPaths(lua_State* L)
{
    lua_getglobal(L, "package");
    const int package = lua_gettop(L);

    lua_getfield(L, package, "path");
    luaL_Buffer kept;
    luaL_buffinit(L, &kept);
    bool any = false;
    // Walks the entries between semicolons: "/opt/?.lua;./?.lua;/srv/?.lua" becomes
    // "/opt/?.lua;/srv/?.lua". A path that is nil, or has no absolute entry, ends up as an empty
    // string.
    for (const char* p = lua_tostring(L, -1); p && *p;) {
        const char* end = std::strchr(p, ';');
        const std::size_t length = end ? static_cast<std::size_t>(end - p) : std::strlen(p);
        if (IsAbsoluteTemplate(p, length)) {
            if (any)
                luaL_addchar(&kept, ';');
            luaL_addlstring(&kept, p, length);
            any = true;
        }
        // Steps over the separator too; after the last entry there is none, and p stops on the
        // terminator.
        p += length + (end ? 1 : 0);
    }
    luaL_pushresult(&kept);
    lua_setfield(L, package, "path");
    lua_pop(L, 1);

    lua_pushliteral(L, "");
    lua_setfield(L, package, "cpath");
    lua_pushnil(L);
    lua_setfield(L, package, "loadlib");

    // Lua's searchers: preload, Lua files, C files, C all-in-one files.
    lua_getfield(L, package, "searchers");
    // The slots are cleared by number, so the list must still be as Lua built it. Clearing 4
    // before 3 leaves no hole, and require stops at the first nil slot.
    assert(lua_rawlen(L, -1) == 4);
    lua_pushnil(L);
    lua_rawseti(L, -2, 4);
    lua_pushnil(L);
    lua_rawseti(L, -2, 3);
    lua_pop(L, 2);
}

void AddSearcher(lua_State* L)
{
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "searchers");
    lua_pushcfunction(L, EmbeddedModuleSearcher);
    // The function is on top here, so -2 is the searchers table both for the length and for the
    // store.
    lua_rawseti(L, -2, static_cast<lua_Integer>(lua_rawlen(L, -2)) + 1);
    lua_pop(L, 2);
}

}  // namespace luamodules
