#include "fuzz/scriptrun.h"

#include <chrono>
#include <ctime>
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
    const std::clock_t cpuStart = std::clock();
    const auto start = std::chrono::steady_clock::now();
    const bool ran = script.GetImpl()->LoadString(text.c_str(), &e);
    const auto took = std::chrono::steady_clock::now() - start;
    // Processor time never exceeds the time that passed, and a loaded
    // machine does not inflate it: more than a second of it past the limit
    // means the run did go on. A run that waited instead of working is
    // judged by the time that passed, with room for the machine's load.
    const double cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    if (cpuSeconds > kTimeLimit / 1e9 + 1.0)
        __builtin_trap();
    if (took > std::chrono::nanoseconds(kTimeLimit) + std::chrono::seconds(10))
        __builtin_trap();
    return ran;
}

}  // namespace fuzz
