/*
 * Runs scripts in a Lua 5.3 state under a time and a memory limit. The limits are checked in the
 * allocator, in the count hook and in the wait for a child process. A breach puts its message in
 * realError, keeps a lasting copy in limitError and tightens the hook, so a script that catches
 * the Lua error is stopped again. LoadChunk, CallFunction and RunFunction begin with StartCall
 * and, on failure, prefer realError to the text Lua gives.
 */
#include "script/engine/impl53.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <lua.hpp>
#include <thread>

#include "script/engine/luabind.h"
#include "script/engine/luamodules.h"
#include "script/engine/patternmatch.h"
#include "script/engine/scriptfile.h"
#include "script/engine/textchunks.h"
#include "support/env/childprocess.h"
#include "support/env/commandline.h"
#include "support/base/debug.h"
#include "support/env/enviro.h"
#include "script/engine/msgs_script.h"

namespace {

// The constructor passes the tarnscript to lua_newstate as the allocator's user data. That is
// shared by all coroutines of the state, so this works from any lua_State.
tarnscript* FacadeOf(lua_State* L)
{
    void* ud = nullptr;
    lua_getallocf(L, &ud);
    return static_cast<tarnscript*>(ud);
}

// The debug callback just leaves a text for TakeHookError, and the Lua error is raised here at the
// end. Raising skips destructors, so it has to wait until the C++ frames below have returned.
void LuaHook(lua_State* L, lua_Debug* ar)
{
    tarnscript* script = FacadeOf(L);
    const char* raise = nullptr;
    if (script) {
        script->debugCb(L, ar);
        if (script->EngineKindOf() == tarnscript::LUA_53 && script->GetImpl())
            raise = static_cast<tarnscript::impl53*>(script->GetImpl())->TakeHookError();
    }
    if (raise)
        luaL_error(L, "%s", raise);
}

// A negative result means the error message is on top of the stack, where lua_error expects it.
int LuaOsExecute(lua_State* L)
{
    int results = FacadeOf(L)->os_execute(L);
    return results < 0 ? lua_error(L) : results;
}

int LuaOsSetlocale(lua_State* L)
{
    return luaL_error(L, "The os_setlocale() function is unavailable.");
}

int LuaIoPopen(lua_State* L)
{
    return luaL_error(L, "The io_popen() function is unavailable.");
}

int LuaOsExit(lua_State* L)
{
    {
        // The block ends the marker's life before luaL_error leaves the function without running
        // destructors. The marker lets LoadChunk tell a script's wish to exit from a real failure.
        Error marker;
        marker.Set(MsgScript::ScriptOsExit);
        FacadeOf(L)->SetRealError(&marker);
    }
    return luaL_error(L, "The os_exit() function is unavailable.");
}

// Adds a traceback to the message of a failed protected call.
int Traceback(lua_State* L)
{
    // An error value may be a table or another object; luaL_tolstring then makes text of it,
    // through __tostring if there is one. A nil error gives a traceback without a message.
    const char* message = lua_tostring(L, 1);
    if (!message && !lua_isnoneornil(L, 1))
        message = luaL_tolstring(L, 1, nullptr);
    // Level 1 leaves this handler itself out of the traceback.
    luaL_traceback(L, L, message, 1);
    return 1;
}

// Runs the function at the top of the stack with its arguments (nargs
// above it) and one result, under the traceback handler.
int ProtectedCall(lua_State* L, int nargs = 0)
{
    // The handler must lie below the function it guards. With one argument and a stack height of
    // 2, the function is at 1; inserting the handler moves it to 2, and removing the handler
    // afterwards leaves the result or the error message at 1.
    int function = lua_gettop(L) - nargs;
    lua_pushcfunction(L, Traceback);
    lua_insert(L, function);
    int status = lua_pcall(L, nargs, 1, function);
    lua_remove(L, function);
    return status;
}

// Inside a protected call, as globals may have metamethods that raise and
// any allocation may meet the memory limit: calls the named global and
// leaves a registry reference to its first result.
int CallGlobal(lua_State* L)
{
    // The name travels as a light userdata, since pushing it as a string outside the protected
    // call could itself fail for want of memory.
    lua_getglobal(L, static_cast<const char*>(lua_touserdata(L, 1)));
    lua_call(L, 0, 1);
    lua_pushinteger(L, luaL_ref(L, LUA_REGISTRYINDEX));
    return 1;
}

// Looking up a global can run an __index metamethod, so this too is run under lua_pcall.
int IsGlobalFunction(lua_State* L)
{
    lua_getglobal(L, static_cast<const char*>(lua_touserdata(L, 1)));
    lua_pushboolean(L, lua_isfunction(L, -1));
    return 1;
}

// The pointer is good while the value remains on the stack, so callers copy the text before they
// reset the stack.
const char* StatusText(lua_State* L)
{
    const char* text = lua_tostring(L, -1);
    return text ? text : "(error object is not a string)";
}

}  // namespace

tarnscript::impl53::impl53(tarnscript* owner, Error* e) : impl(owner)
{
    if (e->Test())
        e->Set(MsgScript::ScriptErrorAlreadySet);
    // Creating the state already calls the allocator, which tests the time limit, so the timer has
    // to run first.
    script->StartTimer();

    state = lua_newstate(allocator, script);
    if (!state) {
        e->Set(MsgScript::ScriptRuntimeError) << "Lua" << "Couldn't create interpreter - Out of memory?";
        return;
    }
    lua_sethook(state, LuaHook, LUA_MASKCOUNT, hookCount);
    ScriptLimits::Attach(state, this);

    static const luaL_Reg libraries[] = {
        {"_G", luaopen_base},     {LUA_LOADLIBNAME, luaopen_package}, {LUA_COLIBNAME, luaopen_coroutine},
        {LUA_STRLIBNAME, luaopen_string}, {LUA_OSLIBNAME, luaopen_os}, {LUA_MATHLIBNAME, luaopen_math},
        {LUA_TABLIBNAME, luaopen_table},  {LUA_IOLIBNAME, luaopen_io},
    };
    // Has to come before the libraries are opened, because luaopen_package builds its search paths
    // at that moment.
    luamodules::IgnorePathVariables(state);
    for (const luaL_Reg& lib : libraries) {
        // luaL_requiref also leaves the module on the stack, hence the pop. The debug library is
        // not in the list: its sethook would let a script remove the count hook.
        luaL_requiref(state, lib.name, lib.func, 1);
        lua_pop(state, 1);
    }

    // The process belongs to the host: scripts may neither end it nor
    // change its locale, and commands run under the time limit.
    lua_getglobal(state, LUA_OSLIBNAME);
    static const luaL_Reg osReplacements[] = {
        {"execute", LuaOsExecute}, {"setlocale", LuaOsSetlocale}, {"exit", LuaOsExit}, {nullptr, nullptr}};
    luaL_setfuncs(state, osReplacements, 0);
    lua_pop(state, 1);
    // Its child would be waited for outside every limit check.
    lua_getglobal(state, LUA_IOLIBNAME);
    lua_pushcfunction(state, LuaIoPopen);
    lua_setfield(state, -2, "popen");
    lua_pop(state, 1);
    textchunks::Install(state);
    // Lua's own matcher never reaches a limit check.
    patternmatch::Install(state);

    BindModules();
}

tarnscript::impl53::~impl53()
{
    // Closing runs finalizers and frees blocks through the allocator, so the owning script must
    // still exist here.
    if (state)
        lua_close(state);
}

void tarnscript::impl53::PushApiTable()
{
    // The stack goes from Orvel, Core, TARNAPI to TARNAPI, Core and then TARNAPI alone, a net gain
    // of one value. Orvel and its Core must be in place already, as indexing nil raises an error.
    lua_getglobal(state, "Orvel");
    lua_getfield(state, -1, "Core");
    lua_getfield(state, -1, "TARNAPI");
    lua_replace(state, -3);
    lua_pop(state, 1);
}

// Pushing arguments, the call and reading the results all happen inside one protected run, so an
// error in any of them is reported the same way. An empty push means no arguments, and an empty
// take drops the results. A false return without an error in e means there is no state.
bool tarnscript::impl53::CallFunction(const char* name, const char* context, const std::function<int(lua_State*)>& push,
                                      int nresults, const std::function<void(lua_State*)>& take, Error* e)
{
    if (!StartCall(e))
        return false;
    const int top = lua_gettop(state);
    auto body = [&](lua_State* L) {
        lua_getglobal(L, name);
        const int n = push ? push(L) : 0;
        lua_call(L, n, nresults);
        if (take)
            take(L);
    };
    const int status = luabind::ProtectedRun(state, body);
    if (status != LUA_OK) {
        if (realError.Test())
            TakeRealError(e);
        else
            CheckScriptCallResult(state, status, EngineName(), context, e);
    }
    // Comes after the error has been read, since the message lies on the part of the stack dropped
    // here.
    lua_settop(state, top);
    script->AccumulateTime();
    return status == LUA_OK;
}

void tarnscript::impl53::EnableDebugTrace(int on, const char* scriptName, const char* directory, Error* e)
{
    if (on != 1 || !state)
        return;
    // Setting a hook replaces the former one, so the count mask is repeated to keep the limit
    // checks going while tracing.
    lua_sethook(state, LuaHook, LUA_MASKCALL | LUA_MASKRET | LUA_MASKLINE | LUA_MASKCOUNT, hookCount);
    debug.Enable(scriptName, directory, e);
}

// Lua answers a refused allocation with a full collection and one more identical request. Noting
// the request lets the allocator recognise that repeat and refuse it as well, after which Lua
// raises its memory error.
void* tarnscript::impl53::Refuse(void* block, size_t newSize)
{
    retryBlock = block;
    retrySize = newSize;
    retryPending = true;
    return nullptr;
}

void* tarnscript::impl53::allocator(void* ud, void* block, size_t oldSize, size_t newSize)
{
    auto* script = static_cast<tarnscript*>(ud);
    auto* self = static_cast<impl53*>(script->GetImpl());
    // A null block's "old size" is Lua's object kind, not memory in use.
    uint32_t held = block ? static_cast<uint32_t>(oldSize) : 0;

    // Frees and shrinks are handled before any limit check, so a stopped script can still give
    // memory back. They also leave a noted refusal alone while Lua collects between its two
    // requests.
    if (newSize == 0) {
        script->AddMemory(-held);
        std::free(block);
        return nullptr;
    }
    // Lua's contract: shrinking a block never fails.
    if (newSize <= held) {
        void* result = std::realloc(block, newSize);
        script->AddMemory(static_cast<uint32_t>(newSize) - held);
        return result;
    }
    // The note is good for one growing request: a match is refused again, and any other goes on to
    // the checks below.
    if (self && self->retryPending) {
        self->retryPending = false;
        if (block == self->retryBlock && newSize == self->retrySize)
            return nullptr;
    }

    // A script that caught the limit's error must not go on growing.
    if (self && self->limitError.Test()) {
        self->RepeatStop();
        return self->Refuse(block, newSize);
    }

    // The count hook fires on Lua instructions alone. A library function that runs long while
    // allocating is caught here instead.
    if (!script->Cancelled() && script->TimeLimitReached()) {
        if (DebugLevel(DT_SCRIPT) > 3)
            DebugOutput::Printf("SCRIPT tarnscript::impl53::allocator scriptCancel block\n");
        script->Cancel();
        // Without an impl there is nowhere to keep a message, so the request is simply refused.
        if (!self)
            return nullptr;
        self->SetTimeLimitMessage();
        self->CancelAtLimit();
        return self->Refuse(block, newSize);
    }

    uint32_t delta = static_cast<uint32_t>(newSize) - held;
    // Reaching the limit counts as exceeding it: with a limit of 1000 and 900 in use, growth by 99
    // is granted and by 100 refused. A limit of 0 means none. Growth is also let through while
    // realError holds an error, which keeps that error from being replaced by a memory message.
    bool overLimit = script->MemoryLimit() != 0 && script->MemoryInUse() + delta >= script->MemoryLimit();
    if (!script->Cancelled() && overLimit && !(self && self->realError.Test())) {
        script->Cancel();
        if (DebugLevel(DT_SCRIPT) > 3)
            DebugOutput::Printf("SCRIPT tarnscript::impl53::allocator checkMem block\n");
        if (!self)
            return nullptr;
        self->SetMemoryLimitMessage();
        self->CancelAtLimit();
        return self->Refuse(block, newSize);
    }

    void* result = std::realloc(block, newSize);
    if (result)
        script->AddMemory(delta);
    // A failed realloc leaves the old block valid and its size counted, so nothing is added.
    return result;
}

void tarnscript::impl53::SetTimeLimitMessage()
{
    StrBuf limit;
    FormatDuration(limit, script->TimeLimit());
    // The message takes three arguments: kind, amount and unit. The last is empty here and "bytes"
    // for memory.
    realError.Set(MsgScript::ScriptLimit) << "time" << limit << "";
}

void tarnscript::impl53::SetMemoryLimitMessage()
{
    StrBuf limit;
    limit << static_cast<int64_t>(script->MemoryLimit());
    realError.Set(MsgScript::ScriptLimit) << "memory" << limit << "bytes";
}

// Expects the limit's message in realError. The copy in limitError outlasts TakeRealError and
// LoadChunk, which clear realError, so a later call on this state is stopped with the same
// message.
void tarnscript::impl53::CancelAtLimit()
{
    script->Cancel();
    limitError = realError;
    limitError.Snap();
    // The hook now stops the script at every instruction, so a pcall that
    // caught the limit's error gains nothing; coroutines made before keep
    // their own count until their next check.
    if (state)
        lua_sethook(state, LuaHook, lua_gethookmask(state) | LUA_MASKCOUNT, 1);
}

// Puts the limit's message back after an earlier call has taken it; an error still waiting to be
// reported is left alone.
void tarnscript::impl53::RepeatStop()
{
    if (!limitError.Test() || realError.Test())
        return;
    realError = limitError;
    realError.Snap();
}

// For C++ work during which the hook cannot fire. True means the caller must give up; the message
// is then in realError, but raising a Lua error is left to the caller. Time is tested before
// memory.
bool tarnscript::impl53::Stop()
{
    if (limitError.Test()) {
        RepeatStop();
        return true;
    }
    if (script->TimeLimitReached())
        SetTimeLimitMessage();
    else if (script->MemoryLimitReached())
        SetMemoryLimitMessage();
    else
        return false;
    CancelAtLimit();
    return true;
}

uint64_t tarnscript::impl53::MemoryLeft()
{
    if (script->MemoryLimit() == 0)
        return kNoMemoryLimit;
    // Use beyond the limit gives 0; the plain difference would turn into a huge unsigned number.
    return script->MemoryInUse() >= script->MemoryLimit() ? 0 : script->MemoryLimit() - script->MemoryInUse();
}

// Records a memory stop without measuring, for a caller that has already found its request too big
// although use is still below the limit.
void tarnscript::impl53::MemoryExhausted()
{
    if (limitError.Test()) {
        RepeatStop();
        return;
    }
    SetMemoryLimitMessage();
    CancelAtLimit();
}

void tarnscript::impl53::debugHook(lua_State* L, lua_Debug* ar)
{
    // With tracing on, call, return and line events go to the tracer, and a true result lets the
    // script go on. A false one makes the tracer's error the real error and stops the script
    // below. Count events take the limit checks in both modes.
    if (debug.Enabled() && ar->event != LUA_HOOKCOUNT) {
        Error traceError;
        if (debug.TraceCB(L, ar, &traceError))
            return;
        SetRealError(&traceError);
    } else {
        if (ar->event != LUA_HOOKCOUNT)
            return;
        // A script stopped by a limit may catch the error with pcall; it is
        // stopped again at every check, with the limit's message.
        if (script->Cancelled()) {
            RepeatStop();
            // Hooks belong to a single coroutine, so the tightening done on the main state does
            // not reach this one; it gets its count of 1 at its first check after the stop.
            if (L != state)
                lua_sethook(L, LuaHook, lua_gethookmask(L) | LUA_MASKCOUNT, 1);
            hookError = "debugHook";
            return;
        }
        if (!script->TimeLimitReached())
            return;
        SetTimeLimitMessage();
        if (DebugLevel(DT_SCRIPT) > 3)
            DebugOutput::Printf("SCRIPT tarnscript::impl53::debugHook scriptCancelMsg block\n");
        CancelAtLimit();
    }
    // CancelAtLimit has done this for the time limit; for a tracer error this is the place where
    // the script is cancelled.
    script->Cancel();
    hookError = "debugHook";
}

const char* tarnscript::impl53::TakeHookError()
{
    const char* error = hookError;
    // Cleared on reading, so one stop raises one Lua error and the next hook event starts afresh.
    hookError = nullptr;
    return error;
}

void tarnscript::impl53::SetRealError(Error* e)
{
    // A waiting exit marker is kept, and the new error dropped, as soon as one option binding
    // answers false for the exit option. With no bindings, or all answering true, the new error
    // takes its place.
    const ErrorId* first = realError.Test() ? realError.GetId(0) : nullptr;
    if (first && first->UniqueCode() == MsgScript::ScriptOsExit.UniqueCode()) {
        for (const auto& option : script->OptionBindings())
            if (!option(SCR_BINDING_LUA_OPTS_OS_EXIT))
                return;
    }
    realError.Clear();
    realError = *e;
    realError.Snap();
}

void tarnscript::impl53::TakeRealError(Error* e)
{
    *e = realError;
    // Gives e its own copy of the texts before the source is cleared.
    e->Snap();
    realError.Clear();
}

// Refuses to run on top of an earlier error. It also returns false without touching e when the
// state was never created, so a caller cannot count on an error being set.
bool tarnscript::impl53::StartCall(Error* e)
{
    if (e->Test()) {
        e->Set(MsgScript::ScriptErrorAlreadySet);
        return false;
    }
    if (!state)
        return false;
    script->StartTimer();
    return true;
}

bool tarnscript::impl53::LoadFile(const char* file, Error* e)
{
    return LoadChunk(file, false, e);
}

bool tarnscript::impl53::LoadString(const char* text, Error* e)
{
    return LoadChunk(text, true, e);
}

// Compiles and runs a chunk, gathering any failure as text first, then decides what the caller is
// told.
bool tarnscript::impl53::LoadChunk(const char* source, bool isText, Error* e)
{
    if (!StartCall(e))
        return false;

    StrBuf failure;
    if (isText) {
        // The text serves as its own chunk name, and strlen means it ends at its first zero byte.
        if (luaL_loadbufferx(state, source, std::strlen(source), source, textchunks::kMode) != LUA_OK)
            failure << "error loading script: " << StatusText(state);
    } else {
        StrBuf text, why;
        if (!ReadScriptFile(source, text, why)) {
            failure << "error loading script file '" << source << "': " << why;
        } else {
            StrBuf chunkName;
            // The leading @ tells Lua that the chunk name is a file name, so its messages show it
            // as file and line.
            chunkName << "@" << source;
            if (luaL_loadbufferx(state, text.Text(), text.Length(), chunkName.Text(), textchunks::kMode) != LUA_OK)
                failure << "error loading script file '" << source << "': " << StatusText(state);
        }
    }
    if (!failure.Length() && ProtectedCall(state) != LUA_OK)
        failure << "error running script: " << StatusText(state);
    // Drops the chunk, result or error message, and everything else in the current frame, so
    // callers must not keep values on this stack across the call. The failure text has been copied
    // by now.
    lua_settop(state, 0);

    if (failure.Length()) {
        if (realError.Test()) {
            const ErrorId* first = realError.GetId(0);
            // After an exit marker e stays unset: the result is false with no error, which is how
            // a script that called os.exit ends.
            if (first && first->UniqueCode() != MsgScript::ScriptOsExit.UniqueCode()) {
                *e = realError;
                e->Snap();
            }
            realError.Clear();
        } else {
            e->Set(MsgScript::ScriptRuntimeError) << EngineName() << failure;
        }
        script->AccumulateTime();
        return false;
    }
    script->AccumulateTime();
    return true;
}

ScriptValue tarnscript::impl53::RunFunction(const char* name, Error* e)
{
    if (DebugLevel(DT_SCRIPT) > 2)
        DebugOutput::Printf("Executing script function '%s'.\n", name);
    if (!StartCall(e))
        return {};

    try {
        lua_pushcfunction(state, CallGlobal);
        lua_pushlightuserdata(state, const_cast<char*>(name));
        if (ProtectedCall(state, 1) == LUA_OK) {
            // CallGlobal has stored the function's result in the registry, and the number returned
            // is its reference, which the ScriptValue carries on.
            int ref = static_cast<int>(lua_tointeger(state, -1));
            lua_pop(state, 1);
            return ScriptValue(state, ref);
        }
        StrBuf failure;
        failure << "error calling function '" << name << "': " << StatusText(state);
        lua_settop(state, 0);
        if (realError.Test())
            TakeRealError(e);
        else
            e->Set(MsgScript::ScriptRuntimeError) << EngineName() << failure;
    } catch (const std::exception& ex) {
        lua_settop(state, 0);
        if (realError.Test())
            TakeRealError(e);
        StrBuf failure;
        failure << "error calling function '" << name << "': " << ex.what();
        e->Set(MsgScript::ScriptRuntimeError) << EngineName() << failure;
    }
    return {};
}

bool tarnscript::impl53::HasFunction(const char* name)
{
    if (!state)
        return false;
    // Either way one value is on the stack, the answer or an error, so a single pop fits both. A
    // lookup that fails counts as no such function.
    lua_pushcfunction(state, IsGlobalFunction);
    lua_pushlightuserdata(state, const_cast<char*>(name));
    bool function = lua_pcall(state, 1, 1, 0) == LUA_OK && lua_toboolean(state, -1);
    lua_pop(state, 1);
    return function;
}

int tarnscript::impl53::os_execute(lua_State* L)
{
    // Raising Lua errors (and any allocation, which a limit may refuse)
    // skips destructors: the command runs in a frame of its own, and only
    // plain values remain when the results are pushed.
    const char* argument = lua_isnoneornil(L, 1) ? nullptr : luaL_checkstring(L, 1);
    // Without a command, os.execute asks whether a shell is available; the answer given is false.
    if (!argument) {
        lua_pushboolean(L, 0);
        return 1;
    }
    char failure[1024] = "";
    switch (RunCommand(argument, failure, sizeof(failure))) {
    // The script sees this short text, while the limit's own message waits in realError for the
    // host.
    case CommandOutcome::Stopped:
        lua_pushstring(L, "tarn/os_execute");
        return -1;
    case CommandOutcome::NotStarted:
        lua_pushfstring(L, "tarn/os_execute: %s", failure);
        return -1;
    case CommandOutcome::Ran:
        break;
    }
    lua_pushboolean(L, 1);
    lua_pushstring(L, "exit");
    lua_pushinteger(L, 0);
    return 3;
}

tarnscript::impl53::CommandOutcome tarnscript::impl53::RunCommand(const char* argument, char* failure, size_t size)
{
    StrBuf command;
    command.Set(argument);
    command.TrimSpaces();

    Enviro enviro;
    const char* comSpec = enviro.Get("ComSpec");
    ProcessArgs args;
    args.SetCommand(comSpec ? comSpec : "cmd");
    // The command text goes to the interpreter as it is, unquoted.
    StrBuf line;
    args.ToText(line);
    line << " /C " << command;

    Error startError;
    ChildProcess child;
    int fds[2] = {-1, -1};
    child.StartWithPipes(line, ChildProcess::kHideWindow | ChildProcess::kNoOutputPipe, fds, &startError);
    // Nothing is ever written to the child: its input ends at once, so a
    // command that reads it does not wait for the time limit.
    if (fds[1] > 0)
        _close(fds[1]);
    // Marks the pipe as closed so that the loop at the end does not close it a second time.
    fds[1] = -1;
    bool stopped = false;
    while (!child.HasExited(100)) {
        // No Lua instruction runs during the wait, so the hook is silent and the limits have to be
        // polled here.
        if (Stop()) {
            if (DebugLevel(DT_SCRIPT) > 3)
                DebugOutput::Printf("SCRIPT tarn/os_execute scriptCancelMsg block\n");
            child.Terminate();
            stopped = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (int fd : fds)
        if (fd > 0)
            _close(fd);

    // Tested before the start error, so a limit stop is reported as such.
    if (stopped)
        return CommandOutcome::Stopped;
    if (startError.GetSeverity() >= E_WARN) {
        StrBuf text;
        startError.Fmt(text, EF_NEWLINE);
        // Cuts a long message to fit the caller's buffer, with the closing zero included.
        std::snprintf(failure, size, "%s", text.Text());
        return CommandOutcome::NotStarted;
    }
    return CommandOutcome::Ran;
}
