// The result of a script function: empty, or a registry reference that
// keeps one Lua value alive in its state. It must not outlive the engine.
#pragma once

struct lua_State;

class ScriptValue {
public:
    ScriptValue() = default;
    // Adopts a registry reference made by luaL_ref.
    ScriptValue(lua_State* L, int ref) : state(L), ref(ref) {}
    ~ScriptValue();
    ScriptValue(ScriptValue&& other) noexcept;
    ScriptValue& operator=(ScriptValue&& other) noexcept;
    ScriptValue(const ScriptValue&) = delete;
    ScriptValue& operator=(const ScriptValue&) = delete;

    bool Empty() const { return state == nullptr; }
    // Pushes the value onto L's stack (nothing when empty); returns the count pushed.
    int Push(lua_State* L) const;
    // The Lua type (LUA_TNONE when empty).
    int Type() const;

private:
    void Release();

    lua_State* state = nullptr;
    int ref = 0;
};
