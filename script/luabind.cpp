/*
 * Builds the metatables through which Lua reaches C++ objects held in userdata. DefineType splits
 * the functions between the metatable and a class table, then installs closures that carry that
 * table and the property list. Reads try a property getter first and then the class table, while
 * writes need a setter or raise. Collection destroys only objects that Lua owns.
 */
#include "script/luabind.h"

#include <cstring>

namespace luabind {

namespace {

int Collect(lua_State* L)
{
    // PushOwned leaves object null until construction succeeds, so a constructor that throws
    // leaves nothing to destroy here.
    auto* holder = static_cast<Holder*>(lua_touserdata(L, 1));
    if (holder && holder->owned && holder->object && holder->destroy)
        holder->destroy(holder->object);
    if (holder)
        holder->object = nullptr;
    return 0;
}

const Property* FindProperty(lua_State* L, int upvalue, const char* key)
{
    auto* property = static_cast<const Property*>(lua_touserdata(L, lua_upvalueindex(upvalue)));
    // The list ends at a null name and may itself be null; a key with no string form matches
    // nothing.
    for (; property && key && property->name; ++property)
        if (std::strcmp(property->name, key) == 0)
            return property;
    return nullptr;
}

// __index(object, key): a property, else the method of that name.
int Index(lua_State* L)
{
    const Property* property = FindProperty(L, 2, lua_tostring(L, 2));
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
        lua_setfield(L, m->name[0] == '_' && m->name[1] == '_' ? meta : classTable, m->name);
    }
    luaL_setfuncs(L, constructors, 0);

    // Set after the methods, so it replaces a __gc given among them.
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

}  // namespace luabind
