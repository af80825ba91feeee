// The Lua Tarn object: a script connects to the stateful test server, runs
// commands and reads tagged results, forms, input and messages; the
// callback object's conversions one by one.
#include <gtest/gtest.h>

#include <lua.hpp>
#include <memory>
#include <string>

#include "script/impl53.h"
#include "script/luatarn.h"
#include "script/tarnscript.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/filesys.h"
#include "testlib/testlib.h"
#include "testlib/testserver.h"

namespace {

std::string Text(const Error& e)
{
    StrBuf out;
    e.Fmt(out);
    return out.Text();
}

// A facade whose script defines main(); Main returns its result as text.
struct Script {
    Error e;
    std::unique_ptr<tarnscript> script;

    explicit Script(int apiLevel = 20191) : script(std::make_unique<tarnscript>(tarnscript::LUA_53, apiLevel, &e)) {}
    lua_State* L() { return script->GetImpl()->GetState(); }
    std::string Run(const std::string& text)
    {
        if (!script->GetImpl()->LoadString((kCheck + text).c_str(), &e))
            return "<load>: " + Text(e);
        ScriptValue v = script->RunFunction("main", &e);
        if (v.Empty())
            return "<empty>: " + Text(e);
        v.Push(L());
        std::string out = luaL_tolstring(L(), -1, nullptr);
        lua_pop(L(), 2);
        return out;
    }

    // check(name, got, want) collects mismatches; main returns done().
    static inline const std::string kCheck = R"lua(
local failures = {}
function check(name, got, want)
  if got ~= want then failures[#failures + 1] = name .. ": got " .. tostring(got) .. ", want " .. tostring(want) end
end
function done() return #failures == 0 and "ok" or table.concat(failures, "\n") end
)lua";
};

}  // namespace

// A fresh object's settings, and the quiet and raised failures of each
// exception level before anything is connected.
TEST(LuaTarn, DefaultsAndExceptionLevelsWhileDisconnected)
{
    testlib::TempDir dir;
    Script s;
    EXPECT_EQ(s.Run(R"lua(
function main()
  local t = Tarn.Tarn.new()
  check("api_level", t.api_level, 100)
  check("exception_level", t.exception_level, 2)
  check("flags", tostring(t.tagged) .. tostring(t.streams) .. tostring(t.graph) .. tostring(t.track),
        "truetruetruefalse")
  check("prog", t.prog, "unnamed tarnlua script")
  check("version", t.version, "")
  check("colon new", getmetatable(Tarn.Tarn:new()), getmetatable(t))
  check("new with a number", pcall(Tarn.Tarn.new, 1), false)

  check("protocol none", pcall(t.protocol, t), false)
  check("protocol x", pcall(t.protocol, t, "x"), true)

  check("unknown charset", select(2, pcall(function() t.charset = "klingon" end)):match("Unknown or unsupported charset: klingon$") ~= nil, true)
  t.charset = "none"

  t.exception_level = 0
  check("run level 0", t:run("info"), false)
  check("errors level 0", #t.errors, 0)
  check("disconnect level 0", t:disconnect(), true)
  t.exception_level = 1
  local ok, err = pcall(t.run, t, "info")
  check("run level 1", err:match("Tarn#run %- not connected%.$") ~= nil, true)
  check("disconnect level 1", t:disconnect(), true)
  t.exception_level = 2
  ok, err = pcall(t.disconnect, t)
  check("disconnect level 2", err:match("Tarn#disconnect %- not connected$") ~= nil, true)
  t.exception_level = 0
  ok, err = pcall(function() return t.server_level end)
  check("server_level", err:match("Tarn.server_level %- Not connected to a Tarnwick Server%.$") ~= nil, true)
  check("number argument", select(2, pcall(t.run, t, "fstat", 5)):match("string expected, got number") ~= nil, true)
  check("no spec", t:parse_spec("nosuch", "x"), false)
  t.exception_level = 1
  check("no spec raises", select(2, pcall(t.parse_spec, t, "nosuch", "x")):match("Tarn#parse_spec %- No spec definition for nosuch objects%.$") ~= nil, true)
  return done()
end
)lua"),
              "ok");
}
