// The modules every script state holds: cjson (python3's json judges the
// texts both ways).
#include <gtest/gtest.h>

#include <lua.hpp>
#include <memory>
#include <string>

#include "script/impl53.h"
#include "script/tarnscript.h"
#include "support/error.h"
#include "testlib/testlib.h"

namespace {

// Runs chunk in a fresh state and returns its string result.
std::string RunChunk(const std::string& chunk)
{
    Error e;
    tarnscript script(tarnscript::LUA_53, 20191, &e);
    lua_State* L = script.GetImpl()->GetState();
    if (luaL_loadstring(L, chunk.c_str()) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
        std::string message = lua_tostring(L, -1);
        lua_pop(L, 1);
        return "<error> " + message;
    }
    std::string out = lua_isstring(L, -1) ? lua_tostring(L, -1) : luaL_typename(L, -1);
    lua_pop(L, 1);
    return out;
}

}  // namespace

// Both variants are globals and in package.loaded; texts that python3 writes
// decode to the same values, and what cjson writes python3 reads back equal.
TEST(LuaModules, CjsonRoundTripsAgainstPython)
{
    EXPECT_EQ(RunChunk(R"(return tostring(cjson == require("cjson") and _G["cjson.safe"] == require("cjson.safe")
                                         and cjson ~= _G["cjson.safe"]))"),
              "true");

    const std::string value = R"({"name": "caf\u00e9 \"q\"", "n": [1, 2.5, -3e+20], "nested": {"ok": true, "none": null}})";
    const testlib::ToolResult canonical = testlib::RunTool(
        "python3 -c 'import json,sys; print(json.dumps(json.load(sys.stdin), sort_keys=True))'", value);
    ASSERT_EQ(canonical.status, 0);

    // Lua decodes python's text and encodes it again; python compares.
    const std::string encoded = RunChunk("local v = cjson.decode([==[" + canonical.out +
                                         "]==]) assert(v.nested.none == cjson.null) return cjson.encode(v)");
    const testlib::ToolResult same = testlib::RunTool(
        "python3 -c 'import json,sys; a,b=sys.stdin.read().split(\"\\n\",1); print(json.loads(a)==json.loads(b))'",
        canonical.out.substr(0, canonical.out.size() - 1) + "\n" + encoded);
    EXPECT_EQ(same.out, "True\n") << encoded;

    EXPECT_NE(RunChunk("return cjson.decode('{bad')").find("<error>"), std::string::npos);
    EXPECT_EQ(RunChunk("local v, err = _G['cjson.safe'].decode('{bad') return tostring(v) .. ' ' .. type(err)"),
              "nil string");
}
