// The Lua-side cURL modules the engine serves from memory, and what they do
// over lcurl against a python3 http.server on loopback, with python's own
// urllib and multipart parser as the oracles.
#include <gtest/gtest.h>

#include <lua.hpp>
#include <regex>
#include <string>

#include "script/impl53.h"
#include "script/tarnscript.h"
#include "support/error.h"
#include "support/strbuf.h"
#include "testlib/testlib.h"

namespace {

// Message handler that keeps the traceback with the error.
int Traceback(lua_State* L)
{
    luaL_traceback(L, L, luaL_tolstring(L, 1, nullptr), 1);
    return 1;
}

// Runs chunk in a fresh state; its string result, or "<error> " and the
// error with its traceback.
std::string RunChunk(const std::string& chunk)
{
    Error e;
    tarnscript script(tarnscript::LUA_53, 20191, &e);
    lua_State* L = script.GetImpl()->GetState();
    lua_pushcfunction(L, Traceback);
    std::string out;
    if (luaL_loadstring(L, chunk.c_str()) != LUA_OK || lua_pcall(L, 0, 1, 1) != LUA_OK)
        out = std::string("<error> ") + lua_tostring(L, -1);
    else
        out = lua_isstring(L, -1) ? lua_tostring(L, -1) : luaL_typename(L, -1);
    lua_settop(L, 0);
    return out;
}

}  // namespace

// With no file to find, the four modules come from memory under the
// "@Internal/" chunk names; a file on package.path wins over the text.
TEST(LuaCurl, ModulesServedFromMemoryAfterTheFiles)
{
    EXPECT_EQ(RunChunk(R"(package.path = '' package.cpath = ''
local searchers, out = package.searchers, {}
for _, name in ipairs({'cURL', 'cURL.safe', 'cURL.utils', 'cURL.impl.cURL'}) do
  local loader, chunk = searchers[#searchers](name)
  out[#out + 1] = type(loader) .. ' ' .. chunk
end
return table.concat(out, '|'))"),
              "function @Internal/cURL|function @Internal/cURL.safe|function @Internal/cURL.utils|"
              "function @Internal/cURL.impl.cURL");

    testlib::TempDir dir;
    testlib::WriteHostFile(dir.HostPath("cURL.lua"), "return 'cURL from the path'");
    EXPECT_EQ(RunChunk("package.path = '" + dir.Host() + "/?.lua' return require('cURL')"), "cURL from the path");
}

// The queue keeps order at both ends; classes lend methods down the line;
// argument checks name the function and the argument.
TEST(LuaCurl, UtilsQueueClassesAndChecks)
{
    EXPECT_EQ(RunChunk(R"(package.path = ''
local utils = require('cURL.utils')
local q, out = utils.deque.new(), {}
q:push_back(2):push_back(3):push_front(1):push_front(0)
out[#out + 1] = q:size() .. ' ' .. q:peek_front() .. ' ' .. q:peek_back()
out[#out + 1] = q:pop_back() .. q:pop_front() .. q:pop_front()
for i, v in q:iter() do out[#out + 1] = i .. '=' .. v end
out[#out + 1] = tostring(q:pop_back()) .. tostring(q:pop_front()) .. tostring(q:empty()) .. q:size()
q:push_front('x') out[#out + 1] = q:pop_back()

local Base = utils.class()
function Base:name() return 'base' end
function Base:hello() return 'hello from ' .. self:name() end
local Derived = utils.class(Base)
function Derived:name() return 'derived' end
out[#out + 1] = setmetatable({}, Derived):hello()

out[#out + 1] = tostring(utils.is_callable(print)) .. tostring(utils.is_callable(setmetatable({}, {__call = print})))
  .. tostring(utils.is_callable({})) .. tostring(utils.is_string('s')) .. tostring(utils.is_nil(false))
local function f(x) utils.check_arg(type(x) == 'number', 1, 'f', 'number expected') return x end
local ok, err = pcall(f, 'no')
out[#out + 1] = err
return table.concat(out, ','))"),
              "4 0 3,301,1=2,2niltrue0,x,hello from derived,truetruefalsetruefalse,"
              "bad argument #1 to 'f' (number expected)");
}

// Calls into the served modules leave no trace lines: only the script's own
// lines are traced, and no line names an "Internal/" source.
TEST(LuaCurl, ServedModulesAreNotTraced)
{
    testlib::TempDir dir('S');
    testlib::WriteHostFile(dir.HostPath("t.lua"),
                           "local utils = require('cURL.utils')\n"
                           "function main()\n"
                           "  local q = utils.deque.new():push_back('a')\n"
                           "  local v = q:pop_front()\n"
                           "  return v\n"
                           "end\n");
    {
        Error e;
        tarnscript script(tarnscript::LUA_53, 0, &e);
        ASSERT_TRUE(script.LoadFile(dir.Win("t.lua").c_str(), &e));
        script.GetImpl()->EnableDebugTrace(1, "t", dir.Win().c_str(), &e);
        EXPECT_FALSE(script.RunFunction("main", &e).Empty());
        StrBuf text;
        e.Fmt(text);
        EXPECT_FALSE(e.Test()) << text.Text();
    }
    const std::string trace = testlib::ReadHostFile(dir.HostPath(".tarn-debug-tracing.txt"));
    EXPECT_EQ(trace.find("Internal"), std::string::npos) << trace;
    const std::regex numbered("\\s+(\\d+) >>> .*");
    std::string body;
    for (auto it = std::sregex_iterator(trace.begin(), trace.end(), numbered);
         it != std::sregex_iterator(); ++it)
        body += (*it)[1].str() + " ";
    EXPECT_EQ(body, "2 3 4 5 6 ") << trace;
}
