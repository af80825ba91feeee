// The script's limits as seen by C code that runs outside Lua's allocator
// and count hook (pattern matching, SQLite, libcurl): such code asks while
// it works. Found through the Lua state; a state that no engine made has
// none, and its C code runs unbounded.
#pragma once

#include <cstdint>

struct lua_State;

class ScriptLimits {
public:
    static constexpr uint64_t kNoMemoryLimit = UINT64_MAX;
    // The Lua error a stopped C function raises; the caller sees the
    // limit's message instead.
    static constexpr const char* kStopped = "script limit reached";

    // True when the script must stop now: a limit is reached, or was
    // reached before. The limit's message is then the engine's real error.
    virtual bool Stop() = 0;
    // Bytes the script may still take (kNoMemoryLimit without a limit).
    virtual uint64_t MemoryLeft() = 0;
    // Code that allocates outside Lua ran out of what MemoryLeft allowed:
    // the script is stopped with the memory limit's message.
    virtual void MemoryExhausted() = 0;

    static void Attach(lua_State* L, ScriptLimits* limits);
    static ScriptLimits* Of(lua_State* L);

protected:
    ~ScriptLimits() = default;
};
