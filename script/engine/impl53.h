// The Lua 5.3 engine: one Lua state per facade, with the limits enforced
// from the allocator and from an instruction-count hook.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "script/engine/scriptlimits.h"
#include "script/engine/tarnscript.h"
#include "support/base/datetime.h"
#include "support/base/error.h"
#include "support/base/strbuf.h"

class FileSys;

class tarnscript::impl53 : public tarnscript::impl, public ScriptLimits {
public:
    // Line tracing into ".tarn-debug-tracing.txt"; off until EnableDebugTrace.
    class Debug {
    public:
        Debug();
        ~Debug();
        void Enable(const char* scriptName, const char* directory, Error* e);
        bool TraceCB(lua_State* L, lua_Debug* ar, Error* e);
        bool Enabled() const { return enabled == 1; }

    private:
        struct FnvHash {
            size_t operator()(const std::string& s) const;
        };
        void AppendPrefix();
        bool WriteLine(Error* e);
        const std::vector<std::string>* SourceLines(const std::string& file, bool isFile, Error* e);

        int enabled = 0;
        StrBuf line;
        StrBuf thread;
        const char* scriptName = "";
        PreciseTime stamp;
        std::unique_ptr<FileSys> file;
        int depth = 0;
        std::string lastFile;
        std::unordered_map<std::string, std::vector<std::string>, FnvHash> sources;
    };

    static constexpr int HookCount = 32768;

    impl53(tarnscript* owner, Error* e);
    ~impl53() override;

    bool SupportsLevel(int level) override { return level < 2; }
    void EnableDebugTrace(int on, const char* scriptName, const char* directory, Error* e) override;
    bool LoadFile(const char* file, Error* e) override;
    bool LoadString(const char* text, Error* e) override;
    ScriptValue RunFunction(const char* name, Error* e) override;
    bool HasFunction(const char* name) override;
    const char* EngineName() override { return "Lua"; }
    const char* EngineVersion() override { return "5.3.6"; }
    // Returns the number of results, or -1 with an error message pushed.
    int os_execute(lua_State* L) override;
    void debugHook(lua_State* L, lua_Debug* ar) override;
    void SetRealError(Error* e) override;
    lua_State* GetState() override { return state; }
    // Calls the global function `name` under protection: push pushes its
    // arguments and returns their count, take reads its nresults results
    // from the top of the stack. A Lua error becomes "%lang% runtime error:
    // context: message." in e, or the real error when a limit or os.exit
    // stopped the call. False on failure.
    bool CallFunction(const char* name, const char* context, const std::function<int(lua_State*)>& push, int nresults,
                    const std::function<void(lua_State*)>& take, Error* e);
    // Where the script modules and the library's types are registered.
    virtual void BindModules();
    // Pushes Orvel.Core.TARNAPI.
    void PushApiTable();

    static void* allocator(void* ud, void* block, size_t oldSize, size_t newSize);
    // Refuses one request and the retry Lua makes of it.
    void* Refuse(void* block, size_t newSize);

    // The Lua error the hook asked for, taken by the hook entry once no C++
    // frame remains between it and Lua.
    const char* TakeHookError();

    bool Stop() override;
    uint64_t MemoryLeft() override;
    void MemoryExhausted() override;

private:
    enum class CommandOutcome { Ran, NotStarted, Stopped };
    // os.execute's command under the time limit; failure gets the start
    // error's text.
    CommandOutcome RunCommand(const char* command, char* failure, size_t size);
    // Refuses to run over a failed Error or without a state; starts the timer.
    bool StartCall(Error* e);
    bool LoadChunk(const char* source, bool isText, Error* e);
    void SetTimeLimitMessage();
    void SetMemoryLimitMessage();
    // The script has met a limit: from now on every check stops it.
    void CancelAtLimit();
    // A check after the cancel: the real error is the limit's message again.
    void RepeatStop();
    void TakeRealError(Error* e);

    Debug debug;
    int hookCount = HookCount;
    Error realError;
    // The message of the limit that cancelled the script.
    Error limitError;
    lua_State* state = nullptr;
    const char* hookError = nullptr;
    // Lua retries a refused allocation once after an emergency collection;
    // that retry must be refused too, or the script would never see the error.
    void* retryBlock = nullptr;
    size_t retrySize = 0;
    bool retryPending = false;
};
