// The small binding layer between the library's classes and Lua: userdata
// that own or borrow a C++ object, type metatables with methods and
// properties, and C functions that keep C++ exceptions out of Lua.
//
// Lua raises errors with longjmp, which skips C++ destructors: a bound
// function checks its arguments before it makes any C++ object.
#pragma once

#include <cstdio>
#include <exception>
#include <lua.hpp>
#include <new>
#include <utility>

namespace luabind {

struct Holder {
    void* object;
    bool owned;
    void (*destroy)(void*);
};

template <class T>
struct Owned {
    Holder holder;
    alignas(T) unsigned char storage[sizeof(T)];
};

// A new object owned by Lua, kept inside its userdata.
template <class T, class... Args>
T* PushOwned(lua_State* L, const char* type, Args&&... args)
{
    auto* block = static_cast<Owned<T>*>(lua_newuserdata(L, sizeof(Owned<T>)));
    block->holder = {nullptr, false, nullptr};
    luaL_setmetatable(L, type);
    T* object = new (block->storage) T(std::forward<Args>(args)...);
    block->holder = {object, true, [](void* p) { static_cast<T*>(p)->~T(); }};
    return object;
}

// An object the library keeps ownership of.
template <class T>
void PushBorrowed(lua_State* L, const char* type, T* object)
{
    auto* holder = static_cast<Holder*>(lua_newuserdata(L, sizeof(Holder)));
    *holder = {object, false, nullptr};
    luaL_setmetatable(L, type);
}

// The object of argument i, which must be of the type; raises otherwise.
template <class T>
T* Check(lua_State* L, int i, const char* type)
{
    auto* holder = static_cast<Holder*>(luaL_checkudata(L, i, type));
    if (!holder->object)
        luaL_argerror(L, i, "object already released");
    return static_cast<T*>(holder->object);
}

// A property of a type: pushes the value (get) or takes it from stack index
// 3 (set); returns false for a name it does not know.
struct Property {
    const char* name;
    int (*get)(lua_State* L);
    int (*set)(lua_State* L);
};

// Makes the metatable of a type (methods, properties, __gc and the
// metamethods among the methods) and leaves its class table on the stack:
// the methods plus the constructors, e.g. T.new().
void DefineType(lua_State* L, const char* type, const luaL_Reg* methods, const luaL_Reg* constructors,
                const Property* properties);

// Runs F; a C++ exception becomes a Lua error once F's frame is gone.
template <lua_CFunction F>
int Guarded(lua_State* L)
{
    char message[512];
    try {
        return F(L);
    } catch (const std::exception& ex) {
        std::snprintf(message, sizeof(message), "%s", ex.what());
    } catch (...) {
        std::snprintf(message, sizeof(message), "unknown exception");
    }
    return luaL_error(L, "%s", message);
}

}  // namespace luabind
