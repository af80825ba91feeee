// The engine's own string.find, match, gmatch and gsub against Lua 5.3's
// stock functions (a plain state without ours is the oracle), and the
// script's limits stopping a pattern that backtracks for minutes.
#include "script/engine/patternmatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <lua.hpp>
#include <string>
#include <vector>

#include "script/engine/impl53.h"
#include "script/engine/msgs_script.h"
#include "support/base/error.h"
#include "support/base/strbuf.h"
#include "testlib/errortext.h"

namespace {

using testlib::ErrorText;

// Every way of calling the four functions on one subject and pattern,
// each result (or error) rendered as text.
const char* const kProbe = R"lua(
local function show(...)
  local out = {}
  for i = 1, select('#', ...) do
    local v = select(i, ...)
    out[i] = type(v) .. ':' .. tostring(v)
  end
  return table.concat(out, ',')
end
local function call(f, ...) return show(pcall(f, ...)) end
local function iterate(s, p)
  local out = {}
  for a, b, c in string.gmatch(s, p) do
    out[#out + 1] = show(a, b, c)
    if #out > 40 then break end
  end
  return table.concat(out, ';')
end
function probe(s, p)
  return table.concat({
    call(string.find, s, p), call(string.find, s, p, 2), call(string.find, s, p, -3),
    call(string.find, s, p, 100), call(string.find, s, p, 1, true),
    call(string.match, s, p), call(string.match, s, p, 3), call(string.match, s, p, -1),
    call(iterate, s, p),
    call(string.gsub, s, p, '<%0>'), call(string.gsub, s, p, '[%1|%2]'), call(string.gsub, s, p, '%%'),
    call(string.gsub, s, p, '%'), call(string.gsub, s, p, '%x'), call(string.gsub, s, p, 7),
    call(string.gsub, s, p, {a = 'A', b = false, [1] = 'one'}),
    call(string.gsub, s, p, function(...) return '(' .. show(...) .. ')' end),
    call(string.gsub, s, p, function() return {} end),
    call(string.gsub, s, p, 'x', 2), call(string.gsub, s, p, 'x', 0),
  }, '\n')
end
)lua";

struct State {
    lua_State* L = luaL_newstate();
    explicit State(bool ours)
    {
        luaL_openlibs(L);
        if (ours)
            patternmatch::Install(L);
        EXPECT_EQ(luaL_dostring(L, kProbe), LUA_OK) << lua_tostring(L, -1);
    }
    ~State() { lua_close(L); }
    std::string Probe(const std::string& subject, const std::string& pattern)
    {
        lua_getglobal(L, "probe");
        lua_pushlstring(L, subject.data(), subject.size());
        lua_pushlstring(L, pattern.data(), pattern.size());
        if (lua_pcall(L, 2, 1, 0) != LUA_OK)
            ADD_FAILURE() << lua_tostring(L, -1);
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        std::string result(text ? text : "", length);
        lua_pop(L, 1);
        return result;
    }
};

}  // namespace

TEST(PatternMatch, SameResultsAsLuaOnEveryPattern)
{
    const std::vector<std::string> patterns = {
        // plain text and anchors
        "", "a", "b", "abc", "x", "^a", "^b", "a$", "c$", "^$", "$", "a$b", "^", "^^", "$$", "a^",
        // single items and quantifiers
        ".", "..", "a*", "a+", "a-", "a?", ".*", ".-", ".+", ".?", "a*b", "a-b", "a+b", "a?b", "b*$", "^a*",
        "a.-c", "a.*c", ".-$", "*", "+a", "-", "?",
        // classes and their complements
        "%a", "%A+", "%d+", "%D", "%l", "%u+", "%s", "%S+", "%w+", "%W", "%x+", "%p", "%c", "%g", "%z", "%Z",
        "%.", "%%", "%-", "%]", "%q",
        // sets
        "[abc]", "[^abc]+", "[a-c]+", "[c-a]", "[%a_][%w_]*", "[%]]", "[]]", "[^]]", "[a-]", "[-a]", "[%d-z]",
        "[a%-z]", "[^%s]+", "[.]", "[%%]", "[^^]", "[a-c-e]",
        // captures
        "(a)", "(a)(b)", "()", "()a()", "(a*)", "((a)(b))", "(%w+)=(%w+)", "(a)%1", "(.)%1", "()%1", "(a(b)%2)",
        "(a", "a)", ")", "(()", "(a)(", "%1", "%0", "(a)%2", "(a%1)",
        // balance and frontier
        "%bab", "%b()", "%b", "%ba", "%bxx", "%f[%w]%w+", "%f[%W]", "%f[a]", "%f[^a]", "%f", "%fa", "%f[",
        // malformed
        "%", "a%", "[", "[a", "[^", "[%", "[%]", "[]", "[^]",
        // embedded NUL and bytes above 127
        std::string("a\0b", 3), std::string("[\0]", 3), std::string("%\0", 2), "\xe9+", "[\x80-\xff]+",
    };
    const std::vector<std::string> subjects = {
        "",       "a",      "abc",         "aaa",   "ab ab", "x=1, y=22", "(a(b)c)d", "a]b^c$d%e-f",
        "hello world from Lua", std::string("a\0b\0", 4), "\xe9\xe9t\xc3\xa9", "aabbcc",
    };
    State stock(false);
    State ours(true);
    for (const std::string& p : patterns)
        for (const std::string& s : subjects)
            ASSERT_EQ(ours.Probe(s, p), stock.Probe(s, p)) << "subject '" << s << "' pattern '" << p << "'";
}

TEST(PatternMatch, SameLimitsOfDepthAndCapturesAsLua)
{
    State stock(false);
    State ours(true);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {std::string(300, 'a'), [] {
             std::string p;
             for (int i = 0; i < 199; ++i)
                 p += "a?";
             return p;
         }()},
        {std::string(300, 'a'), [] {
             std::string p;
             for (int i = 0; i < 201; ++i)
                 p += "a?";
             return p;
         }()},
        {std::string(40, 'a'), std::string(32, '(') + std::string(32, ')')},
        {std::string(40, 'a'), std::string(33, '(') + std::string(33, ')')},
        {std::string(40, 'a'), [] {
             std::string p;
             for (int i = 0; i < 33; ++i)
                 p += "(a)";
             return p;
         }()},
        {std::string(3000, 'a'), "a*"},
        {std::string(3000, 'a') + "b", std::string(200, 'a') + "b"},
    };
    for (const auto& [s, p] : cases)
        EXPECT_EQ(ours.Probe(s, p), stock.Probe(s, p)) << "pattern '" << p.substr(0, 40) << "'";
}

namespace {

}  // namespace

// Each function on a pattern that backtracks for seconds in Lua's own
// matcher: the script stops at its time limit with the limit's message,
// where Lua's matcher would return after the search and the call succeed.
TEST(PatternMatch, TimeLimitStopsABacktrackingPattern)
{
    const char* const calls[] = {
        "s:find(p)",
        "s:match(p)",
        "for m in s:gmatch(p) do end",
        "s:gsub(p, 'x')",
    };
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        Error e;
        tarnscript script(tarnscript::LUA_53, 20191, &e);
        std::string text = "function run()\n"
                           "  local s, p = ('a'):rep(28), ('a*'):rep(8) .. 'b'\n"
                           "  ";
        text += call;
        text += "\n  return 'finished'\nend";
        ASSERT_TRUE(script.GetImpl()->LoadString(text.c_str(), &e)) << ErrorText(e);
        script.SetTimeLimit(300'000'000);
        EXPECT_TRUE(script.RunFunction("run", &e).Empty());
        EXPECT_EQ(ErrorText(e), "Script ran over time limit of 00:00:00.");
        EXPECT_TRUE(script.Cancelled());
    }
}

// One step of the matcher may scan a whole character set or find its end:
// a set of megabytes counts by its length, so the time limit still stops
// the search soon after it passes.
TEST(PatternMatch, TimeLimitStopsALargeCharacterSet)
{
    Error e;
    tarnscript script(tarnscript::LUA_53, 20191, &e);
    ASSERT_TRUE(script.GetImpl()->LoadString("set, s = '[' .. ('a'):rep(8000000) .. ']', ('b'):rep(200000)\n"
                                             "function run()\n"
                                             "  s:find(set)\n"
                                             "  return 'finished'\n"
                                             "end",
                                             &e))
        << ErrorText(e);
    script.SetTimeLimit(1'000'000'000);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(script.RunFunction("run", &e).Empty());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(ErrorText(e), "Script ran over time limit of 00:00:01.");
    // Counted as one step a set, the search ran for seconds past the limit.
    EXPECT_LT(seconds, 3.0);
}
