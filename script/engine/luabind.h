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
#include <memory>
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

// A new userdata of the type that holds no object yet: its __gc finds
// nothing to release until the caller fills it in.
inline Holder* NewHolder(lua_State* L, const char* type)
{
    auto* holder = static_cast<Holder*>(lua_newuserdata(L, sizeof(Holder)));
    *holder = {nullptr, false, nullptr};
    luaL_setmetatable(L, type);
    return holder;
}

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

// An object made on the heap, owned by Lua until something takes it over
// (TakeOwned).
template <class T>
void PushAdopted(lua_State* L, const char* type, T* object)
{
    *NewHolder(L, type) = {object, true, [](void* p) { delete static_cast<T*>(p); }};
}

// The object of argument i when it is of the type and Lua owns it; Lua no
// longer does afterwards (the value still reaches it until the new owner
// releases it, see ForgetSelf). Null otherwise.
template <class T>
T* TakeOwned(lua_State* L, int i, const char* type)
{
    auto* holder = static_cast<Holder*>(luaL_testudata(L, i, type));
    if (!holder || !holder->object || !holder->owned)
        return nullptr;
    holder->owned = false;
    return static_cast<T*>(holder->object);
}

// The userdata that stands for an object, kept in a weak table so that the
// object can pass itself to script functions without keeping itself alive.
void RememberSelf(lua_State* L, const void* object, int index);
// Pushes the object's userdata; false (nothing pushed) when it has none.
bool PushSelf(lua_State* L, const void* object);
// The object is going away: its userdata no longer reaches it.
void ForgetSelf(lua_State* L, const void* object);

// Tells whether a Lua state still stands: objects that the library may hold
// after their state closed keep a weak pointer to it and touch the state
// only while it has not expired.
std::weak_ptr<void> StateLife(lua_State* L);

// A registry reference that may be empty (LUA_NOREF): pushes its value or
// nil; replaces it with the value at stack index i (nil empties it).
inline void PushRef(lua_State* L, int ref)
{
    if (ref == LUA_NOREF)
        lua_pushnil(L);
    else
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
}

inline void SetRef(lua_State* L, int& ref, int i)
{
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
    ref = LUA_NOREF;
    if (!lua_isnil(L, i)) {
        lua_pushvalue(L, i);
        ref = luaL_ref(L, LUA_REGISTRYINDEX);
    }
}

// The main thread of L's state (where references are kept).
lua_State* MainThread(lua_State* L);

// An object the library keeps ownership of.
template <class T>
void PushBorrowed(lua_State* L, const char* type, T* object)
{
    *NewHolder(L, type) = {object, false, nullptr};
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

// The get and set of a property that holds a script function: slot S of the
// object that Self(L, 1) gives, which pushes it (PushSlot) and keeps the
// value at a stack index (SetSlot). Set takes a function or nil.
template <auto Self, auto S>
int GetFunctionSlot(lua_State* L)
{
    Self(L, 1)->PushSlot(S);
    return 1;
}

template <auto Self, auto S>
int SetFunctionSlot(lua_State* L)
{
    auto* object = Self(L, 1);
    if (!lua_isnil(L, 3))
        luaL_checktype(L, 3, LUA_TFUNCTION);
    object->SetSlot(S, 3);
    return 0;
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

// Base classes: a type's metatable lists the bases its objects may be taken
// as, each with the cast from the object to that base.
struct BaseCast {
    void* (*cast)(void* object);
};

template <class Derived, class Base>
inline const BaseCast baseCastOf = {[](void* p) -> void* { return static_cast<Base*>(static_cast<Derived*>(p)); }};

// Run with the type's metatable made (DefineType) and nothing on the stack
// above what the caller keeps.
void AddBase(lua_State* L, const char* type, const char* base, const BaseCast* cast);
// The object of argument i as the base, or null when it is of no type with
// that base or already released.
void* TestBase(lua_State* L, int i, const char* base);

// Runs body(L) inside a protected call, so that a Lua error raised while
// pushing arguments or running a script function (a limit, a memory error)
// never unwinds the caller's C++ frames. Returns the lua_pcall status; on
// failure the message is left on top of the stack.
template <class F>
int ProtectedRun(lua_State* L, F& body)
{
    lua_pushcfunction(L, [](lua_State* S) -> int {
        F* f = static_cast<F*>(lua_touserdata(S, 1));
        lua_pop(S, 1);
        char message[512];
        try {
            (*f)(S);
            return 0;
        } catch (const std::exception& ex) {
            std::snprintf(message, sizeof(message), "%s", ex.what());
        }
        return luaL_error(S, "%s", message);
    });
    lua_pushlightuserdata(L, &body);
    return lua_pcall(L, 1, 0, 0);
}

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
