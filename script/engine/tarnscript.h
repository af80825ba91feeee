// The scripting facade: one script engine (Lua 5.3 is the only kind) with
// the memory and time limits, the cancelled flag and the binding lists that
// every engine shares.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/win32/win32.h"  // keeps the SDK's LoadString macro off the method
#include "script/engine/scriptvalue.h"

class ClientApi;
class ClientUserLua;
class Error;
struct lua_State;
struct lua_Debug;

enum SCR_BINDING_LUA_OPTS : int {
    SCR_BINDING_LUA_OPTS_OS_EXIT = 0,
};

class tarnscript {
public:
    enum EngineKind : int32_t { LUA_53 = 1 };

    using ClientApiBinding = std::function<void(ClientApi&)>;
    using ClientUserBinding = std::function<void(ClientUserLua&)>;
    using OptionBinding = std::function<bool(SCR_BINDING_LUA_OPTS)>;

    class impl;
    class impl53;

    tarnscript(int kind, int apiLevel, Error* e);
    virtual ~tarnscript();
    tarnscript(const tarnscript&) = delete;
    tarnscript& operator=(const tarnscript&) = delete;

    // The binding lists; the holder must carry exactly the list's type.
    enum BindingList : int {
        BIND_CLIENT_API = 0,   // ClientApiBinding
        BIND_CLIENT_USER = 1,  // ClientUserBinding
        BIND_OPTIONS = 2,      // OptionBinding
    };
    void ConfigBinding(int list, const std::any& callable, Error* e);

    bool LoadFile(const char* file, Error* e);
    ScriptValue RunFunction(const char* name, Error* e);
    bool HasFunction(const char* name);
    const char* EngineName();

    void SetRealError(Error* e);
    void debugCb(lua_State* L, lua_Debug* ar);
    int os_execute(lua_State* L);

    void StartTimer();
    void AccumulateTime();
    bool MemoryLimitReached() const;
    bool TimeLimitReached();

    impl* GetImpl() { return engine.get(); }
    int ApiLevel() const { return apiLevel; }
    int EngineKindOf() const { return engineKind; }

    // Limits are off while 0; no operation of the library sets them.
    void SetMemoryLimit(uint32_t bytes) { memoryLimit = bytes; }
    void SetTimeLimit(int64_t nanoseconds) { timeLimit = nanoseconds; }
    uint32_t MemoryInUse() const { return memoryInUse; }
    uint32_t MemoryLimit() const { return memoryLimit; }
    int64_t TimeLimit() const { return timeLimit; }
    int64_t ElapsedTime() const { return elapsed; }
    bool Cancelled() const { return cancelled; }
    void Cancel() { cancelled = 1; }
    // The allocator's running count (32-bit arithmetic).
    void AddMemory(uint32_t delta) { memoryInUse += delta; }

    const std::vector<ClientApiBinding>& ClientApiBindings() const { return apiBindings; }
    const std::vector<ClientUserBinding>& ClientUserBindings() const { return userBindings; }
    const std::vector<OptionBinding>& OptionBindings() const { return optionBindings; }

    // The high-resolution clock, in nanoseconds.
    static int64_t Now();

private:
    std::unique_ptr<impl> engine;
    int32_t apiLevel;
    uint32_t memoryInUse = 0;
    uint32_t memoryLimit = 0;
    int64_t elapsed = 0;
    int64_t timeLimit = 0;
    int64_t timerStart = 0;
    uint8_t cancelled = 0;
    int32_t engineKind;
    std::vector<ClientApiBinding> apiBindings;
    std::vector<ClientUserBinding> userBindings;
    std::vector<OptionBinding> optionBindings;
};

// The engine interface; the base answers as "no scripting engine".
class tarnscript::impl {
public:
    explicit impl(tarnscript* owner) : script(owner) {}
    virtual ~impl();
    virtual bool SupportsLevel(int) { return false; }
    virtual void EnableDebugTrace(int, const char*, const char*, Error*) {}
    virtual bool LoadFile(const char*, Error*) { return false; }
    virtual bool LoadString(const char*, Error*) { return false; }
    virtual ScriptValue RunFunction(const char*, Error*) { return {}; }
    virtual bool HasFunction(const char*) { return false; }
    virtual const char* EngineName() { return "no scripting engine"; }
    virtual const char* EngineVersion() { return "no scripting engine version"; }
    virtual int os_execute(lua_State*) { return 0; }
    virtual int Unused() { return 0; }
    virtual void debugHook(lua_State*, lua_Debug*) {}
    virtual void SetRealError(Error*) {}
    virtual lua_State* GetState() { return nullptr; }

protected:
    tarnscript* script;
};

// Helpers of the Lua bindings: a failure inside a bound call becomes
// "%lang% runtime error:  context: text.".
void ReportScriptException(const std::exception& ex, const char* lang, const char* context, Error* e);
// status is a lua_pcall result; on failure the message at the top of L is
// reported. Returns true when the call failed or e holds a failure.
bool CheckScriptCallResult(lua_State* L, int status, const char* lang, const char* context, Error* e);

// HH:MM:SS, each at least two digits.
void FormatDuration(class StrBuf& out, int64_t nanoseconds);
