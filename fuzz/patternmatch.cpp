// The engine's string.find, match, gmatch and gsub against Lua 5.3's stock
// functions on one subject, pattern and replacement: the same results and
// errors, or a trap. Lua's matcher has no bound, so an input on which ours
// passes a step budget is not handed to it.
#include <lua.hpp>
#include <string>

#include "fuzz/fuzzutil.h"
#include "script/engine/patternmatch.h"
#include "script/engine/scriptlimits.h"

namespace {

const char* const kProbe = R"lua(
local function show(...)
  local out = {}
  for i = 1, select('#', ...) do local v = select(i, ...) out[i] = type(v) .. ':' .. tostring(v) end
  return table.concat(out, ',')
end
local function call(f, ...) return show(pcall(f, ...)) end
local function iterate(s, p)
  local out = {}
  for a, b in string.gmatch(s, p) do out[#out + 1] = show(a, b) if #out > 20 then break end end
  return table.concat(out, ';')
end
function probe(s, p, r)
  return table.concat({
    call(string.find, s, p), call(string.find, s, p, 2), call(string.find, s, p, -2),
    call(string.match, s, p), call(iterate, s, p),
    call(string.gsub, s, p, r), call(string.gsub, s, p, r, 1),
    call(string.gsub, s, p, {a = r, [1] = false}),
    call(string.gsub, s, p, function(...) return show(...) end),
  }, '\n')
end
)lua";

// Stops ours after a budget of steps, and remembers that it did.
class StepBudget : public ScriptLimits {
public:
    bool Stop() override
    {
        if (++checks > kChecks)
            exhausted = true;
        return exhausted;
    }
    uint64_t MemoryLeft() override { return kNoMemoryLimit; }
    void MemoryExhausted() override {}
    void Reset()
    {
        checks = 0;
        exhausted = false;
    }
    bool exhausted = false;

private:
    static constexpr int kChecks = 64;
    int checks = 0;
};

lua_State* NewState(ScriptLimits* limits)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (limits) {
        patternmatch::Install(L);
        ScriptLimits::Attach(L, limits);
    }
    if (luaL_dostring(L, kProbe) != LUA_OK)
        __builtin_trap();
    return L;
}

std::string Probe(lua_State* L, const std::string& s, const std::string& p, const std::string& r)
{
    lua_getglobal(L, "probe");
    lua_pushlstring(L, s.data(), s.size());
    lua_pushlstring(L, p.data(), p.size());
    lua_pushlstring(L, r.data(), r.size());
    if (lua_pcall(L, 3, 1, 0) != LUA_OK)
        __builtin_trap();
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    std::string result(text, length);
    lua_pop(L, 1);
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static StepBudget budget;
    static lua_State* ours = NewState(&budget);
    static lua_State* stock = NewState(nullptr);
    auto parts = fuzz::Split(data, size, 3);
    parts.resize(3);
    if (parts[0].size() > 64 || parts[1].size() > 32)
        return 0;
    budget.Reset();
    const std::string mine = Probe(ours, parts[0], parts[1], parts[2]);
    lua_gc(ours, LUA_GCCOLLECT, 0);
    if (budget.exhausted)
        return 0;
    if (mine != Probe(stock, parts[0], parts[1], parts[2]))
        __builtin_trap();
    lua_gc(stock, LUA_GCCOLLECT, 0);
    return 0;
}
