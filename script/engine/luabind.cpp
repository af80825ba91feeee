/*
 * Gives C++ objects a Lua face: a metatable per type routes reads, writes and collection of a
 * userdata through its Holder and the type's property list. DefineType must run first for a type,
 * since AddBase extends its metatable and TestBase reads the casts from there. Two registry
 * entries, made on first use, serve the rest: a weak table from object address to userdata, and a
 * token that lasts as long as the Lua state. A holder whose object is null counts as released.
 */
#include "script/engine/luabind.h"

#include <cstring>
#include <memory>

namespace luabind {

namespace {

int Collect(lua_State* L)
{
    auto* holder = static_cast<Holder*>(lua_touserdata(L, 1));
    if (holder && holder->owned && holder->object && holder->destroy)
        holder->destroy(holder->object);
    // Cleared for borrowed objects too, so another finalizer that still reaches this userdata
    // finds it released, not a stale pointer.
    if (holder)
        holder->object = nullptr;
    return 0;
}

const Property* FindProperty(lua_State* L, int upvalue, const char* key)
{
    // The list may be null, and a key that is neither string nor number arrives as null; either
    // ends the search at once.
    auto* property = static_cast<const Property*>(lua_touserdata(L, lua_upvalueindex(upvalue)));
    for (; property && key && property->name; ++property)
        if (std::strcmp(property->name, key) == 0)
            return property;
    return nullptr;
}

// __index(object, key): a property, else the method of that name.
int Index(lua_State* L)
{
    const Property* property = FindProperty(L, 2, lua_tostring(L, 2));
    // A property without a getter falls through to the class table, where an unknown name gives
    // nil.
    if (property && property->get)
        return property->get(L);
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    return 1;
}

int NewIndex(lua_State* L)
{
    const Property* property = FindProperty(L, 1, lua_tostring(L, 2));
    if (!property || !property->set)
        return luaL_error(L, "cannot set '%s' of a %s", luaL_tolstring(L, 2, nullptr), luaL_typename(L, 1));
    property->set(L);
    return 0;
}

}  // namespace

void DefineType(lua_State* L, const char* type, const luaL_Reg* methods, const luaL_Reg* constructors,
                const Property* properties)
{
    luaL_newmetatable(L, type);
    int meta = lua_gettop(L);
    lua_newtable(L);
    int classTable = meta + 1;
    for (const luaL_Reg* m = methods; m->name; ++m) {
        lua_pushcfunction(L, m->func);
        // "__tostring" goes to the metatable, where Lua looks for it; "close" goes to the class
        // table, where Index finds it.
        lua_setfield(L, m->name[0] == '_' && m->name[1] == '_' ? meta : classTable, m->name);
    }
    luaL_setfuncs(L, constructors, 0);

    // Set after the methods, so a __gc, __index or __newindex listed among them is replaced.
    lua_pushcfunction(L, Collect);
    lua_setfield(L, meta, "__gc");
    lua_pushvalue(L, classTable);
    lua_pushlightuserdata(L, const_cast<Property*>(properties));
    lua_pushcclosure(L, Index, 2);
    lua_setfield(L, meta, "__index");
    lua_pushlightuserdata(L, const_cast<Property*>(properties));
    lua_pushcclosure(L, NewIndex, 1);
    lua_setfield(L, meta, "__newindex");
    lua_remove(L, meta);
}

namespace {

// Only the addresses matter: each is a registry key that no string or integer key can collide
// with.
const char selvesKey = 0;
const char lifeKey = 0;

void PushSelves(lua_State* L)
{
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &selvesKey) == LUA_TTABLE)
        return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_newtable(L);
    lua_pushliteral(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &selvesKey);
}

using Life = std::shared_ptr<void>;

int EndLife(lua_State* L)
{
    static_cast<Life*>(lua_touserdata(L, 1))->~Life();
    return 0;
}

}  // namespace

void RememberSelf(lua_State* L, const void* object, int index)
{
    // PushSelves grows the stack: an index of -1 would then mean the weak table instead of the
    // userdata.
    index = lua_absindex(L, index);
    PushSelves(L);
    lua_pushvalue(L, index);
    lua_rawsetp(L, -2, object);
    lua_pop(L, 1);
}

bool PushSelf(lua_State* L, const void* object)
{
    PushSelves(L);
    if (lua_rawgetp(L, -1, object) == LUA_TNIL) {
        lua_pop(L, 2);
        return false;
    }
    lua_remove(L, -2);
    return true;
}

void ForgetSelf(lua_State* L, const void* object)
{
    PushSelves(L);
    if (lua_rawgetp(L, -1, object) == LUA_TUSERDATA) {
        // With owned false as well, a later Collect does not destroy the object a second time.
        auto* holder = static_cast<Holder*>(lua_touserdata(L, -1));
        holder->object = nullptr;
        holder->owned = false;
    }
    lua_pop(L, 1);
    lua_pushnil(L);
    lua_rawsetp(L, -2, object);
    lua_pop(L, 1);
}

std::weak_ptr<void> StateLife(lua_State* L)
{
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &lifeKey) != LUA_TUSERDATA) {
        lua_pop(L, 1);
        // The registry lets go of the token only when the state closes.
        auto* life = new (lua_newuserdata(L, sizeof(Life))) Life(std::make_shared<char>(0));
        lua_newtable(L);
        lua_pushcfunction(L, EndLife);
        lua_setfield(L, -2, "__gc");
        // __gc must already be in the metatable here, because Lua marks an object for finalization
        // when the metatable is set.
        lua_setmetatable(L, -2);
        lua_pushvalue(L, -1);
        lua_rawsetp(L, LUA_REGISTRYINDEX, &lifeKey);
        (void)life;
    }
    std::weak_ptr<void> life = *static_cast<Life*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return life;
}

lua_State* MainThread(lua_State* L)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
    lua_State* main = lua_tothread(L, -1);
    lua_pop(L, 1);
    return main;
}

void AddBase(lua_State* L, const char* type, const char* base, const BaseCast* cast)
{
    luaL_getmetatable(L, type);
    if (lua_getfield(L, -1, "__bases") != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, -3, "__bases");
    }
    lua_pushlightuserdata(L, const_cast<BaseCast*>(cast));
    lua_setfield(L, -2, base);
    lua_pop(L, 2);
}

void* TestBase(lua_State* L, int i, const char* base)
{
    auto* holder = static_cast<Holder*>(lua_touserdata(L, i));
    if (!holder || !lua_getmetatable(L, i))
        return nullptr;
    const BaseCast* cast = nullptr;
    if (lua_getfield(L, -1, "__bases") == LUA_TTABLE) {
        // Only the type's own list is searched, so an indirect base needs its own AddBase call.
        lua_getfield(L, -1, base);
        cast = static_cast<const BaseCast*>(lua_touserdata(L, -1));
        lua_pop(L, 1);
    }
    lua_pop(L, 2);
    // The holder is read only once a cast is found, so a userdata without __bases is never treated
    // as a Holder.
    return cast && holder->object ? cast->cast(holder->object) : nullptr;
}

}  // namespace luabind
