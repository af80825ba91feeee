#include "fuzz/scriptrun.h"

#include <chrono>
#include <lua.hpp>

#include "script/engine/impl53.h"

namespace fuzz {

namespace {

// No file outside the fuzzer's own, no process, no network, no binary
// chunk (Lua trusts bytecode).
const char* const kConfine = R"lua(
io, dofile, loadfile, require, package = nil, nil, nil, nil, nil
os.execute, os.remove, os.rename, os.tmpname, os.exit = nil, nil, nil, nil, nil
Orvel, Tarn, Tarnwick = nil, nil, nil
lsqlite3.open = nil
local textLoad = load
load = function(chunk, name, mode, env) return textLoad(chunk, name, 't', env) end
)lua";

}  // namespace

LimitedScript::LimitedScript(bool withCurl)
{
    if (luaL_dostring(L(), kConfine) != LUA_OK)
        __builtin_trap();
    if (!withCurl && luaL_dostring(L(), "lcurl = nil _G['lcurl.safe'] = nil") != LUA_OK)
        __builtin_trap();
}

lua_State* LimitedScript::L()
{
    return script.GetImpl()->GetState();
}

void LimitedScript::SetGlobal(const char* name, const std::string& value)
{
    lua_pushlstring(L(), value.data(), value.size());
    lua_setglobal(L(), name);
}

bool LimitedScript::Run(const std::string& text)
{
    script.SetTimeLimit(kTimeLimit);
    script.SetMemoryLimit(script.MemoryInUse() + kMemoryHeadroom);
    const auto start = std::chrono::steady_clock::now();
    const bool ran = script.GetImpl()->LoadString(text.c_str(), &e);
    const auto took = std::chrono::steady_clock::now() - start;
    if (took > std::chrono::nanoseconds(kTimeLimit) + std::chrono::seconds(1))
        __builtin_trap();
    return ran;
}

}  // namespace fuzz
