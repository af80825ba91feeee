// The Lua state of an engine facade for the binding tests: chunks run in it
// and their results come back as text, so a case compares one string.
#pragma once

#include <lua.hpp>

#include <memory>
#include <string>

#include "script/engine/tarnscript.h"
#include "support/base/error.h"
#include "testlib/errortext.h"

using testlib::ErrorText;

// A fresh facade; a case registers the bindings it tests in the constructor
// of a fixture derived from this one.
struct LuaFixture {
    Error e;
    tarnscript script;
    lua_State* L;

    explicit LuaFixture(int apiLevel = 0) : script(tarnscript::LUA_53, apiLevel, &e), L(script.GetImpl()->GetState()) {}

    // Runs a chunk and gives its result as text, or "error: message"; the stack is left empty.
    std::string Run(const char* code)
    {
        std::string out;
        if (luaL_dostring(L, code) != LUA_OK)
            out = std::string("error: ") + lua_tostring(L, -1);
        else
            out = luaL_tolstring(L, -1, nullptr);
        lua_settop(L, 0);
        return out;
    }
};

// A facade whose script defines main(); Main runs it and gives its result as
// text, or "<empty>: " and the error when it gave nothing.
struct MainScript {
    Error e;
    std::unique_ptr<tarnscript> script;

    explicit MainScript(int apiLevel = 20191) : script(std::make_unique<tarnscript>(tarnscript::LUA_53, apiLevel, &e)) {}
    lua_State* L() { return script->GetImpl()->GetState(); }
    bool Load(const std::string& text) { return script->GetImpl()->LoadString(text.c_str(), &e); }
    std::string Main()
    {
        ScriptValue v = script->RunFunction("main", &e);
        if (v.Empty())
            return "<empty>: " + ErrorText(e);
        v.Push(L());
        std::string text = luaL_tolstring(L(), -1, nullptr);
        lua_pop(L(), 2);
        return text;
    }
};
