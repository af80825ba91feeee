/*
 * Keeps form fields in a Lua table held by a registry reference, so the table stays alive as long
 * as the object does. GetLine and SetLine each fetch it afresh, use raw access so that no
 * metamethod runs, and restore the stack top before they return.
 */
#include "script/bindings/luaspec.h"

#include <lua.hpp>

#include "support/spec/spec.h"

namespace TarnLua {

namespace {

// Pushes table[tag] without metamethods.
int PushField(lua_State* L, int table, const StrBuf& tag)
{
    lua_pushlstring(L, tag.Text(), tag.Length());
    return lua_rawget(L, table);
}

}  // namespace

SpecDataTarnLua::SpecDataTarnLua(lua_State* L, int tableIndex) : L(L)
{
    lua_pushvalue(L, tableIndex);
    table = luaL_ref(L, LUA_REGISTRYINDEX);
}

SpecDataTarnLua::~SpecDataTarnLua()
{
    luaL_unref(L, LUA_REGISTRYINDEX, table);
}

// The result points at last, so the next GetLine that finds text overwrites it. Null means the
// field is absent or is neither string nor number.
StrPtr* SpecDataTarnLua::GetLine(SpecField* field, int index, const char** comment)
{
    *comment = "";
    int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, table);
    int t = lua_gettop(L);
    int type = PushField(L, t, field->tag);
    if (field->IsList()) {
        if (type != LUA_TTABLE) {
            lua_settop(L, top);
            return nullptr;
        }
        lua_rawgeti(L, -1, index + 1);
    }
    StrPtr* result = nullptr;
    if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) {
        size_t n = 0;
        // Converts only the copy on the stack; a number in the table stays a number.
        const char* s = lua_tolstring(L, -1, &n);
        last.Set(s, static_cast<int>(n));
        result = &last;
    }
    lua_settop(L, top);
    return result;
}

void SpecDataTarnLua::SetLine(SpecField* field, int index, const StrPtr* value, Error*)
{
    int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, table);
    int t = lua_gettop(L);
    if (field->IsList()) {
        // Anything but an array under a list tag is replaced: storing into
        // a string would fault.
        if (PushField(L, t, field->tag) != LUA_TTABLE) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushlstring(L, field->tag.Text(), field->tag.Length());
            // One reference goes into the table, the other stays on top for the store below.
            lua_pushvalue(L, -2);
            lua_rawset(L, t);
        }
        lua_pushlstring(L, value->Text(), value->Length());
        lua_rawseti(L, -2, index + 1);
    } else {
        lua_pushlstring(L, field->tag.Text(), field->tag.Length());
        lua_pushlstring(L, value->Text(), value->Length());
        lua_rawset(L, t);
    }
    lua_settop(L, top);
}

}  // namespace TarnLua
