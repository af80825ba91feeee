// What the script fuzz targets share: an engine under limits whose state
// can neither touch files outside a temporary folder nor reach the network,
// and the check that a run ended within a second of its limit.
#pragma once

#include <cstdint>
#include <string>

#include "script/engine/tarnscript.h"
#include "support/base/error.h"

struct lua_State;

namespace fuzz {

class LimitedScript {
public:
    static constexpr int64_t kTimeLimit = 200'000'000;
    static constexpr uint32_t kMemoryHeadroom = 8u << 20;

    // withCurl keeps the lcurl module (its targets give it loopback URLs).
    explicit LimitedScript(bool withCurl = false);
    lua_State* L();
    // Sets a global string before the limits are set.
    void SetGlobal(const char* name, const std::string& value);
    // Sets both limits, runs text as a chunk and traps when the run worked
    // on for more than a second past the time limit. False when the chunk
    // failed.
    bool Run(const std::string& text);
    Error e;

private:
    tarnscript script{tarnscript::LUA_53, 20191, &e};
};

}  // namespace fuzz
