/*
 * Forwards script loading and calls to the engine made at construction, and keeps the time and
 * memory figures and the binding lists beside it. LoadFile and RunFunction refuse to start while
 * the caller's Error already holds a failure, and they switch the thread's character set for the
 * length of the call. An unknown kind leaves the engine null, so the forwarding methods test it
 * first. StartTimer must come before AccumulateTime or TimeLimitReached, which both add to the
 * same elapsed total.
 */
#include "script/engine/tarnscript.h"

#include <chrono>
#include <cstdio>
#include <lua.hpp>

#include "script/engine/impl53.h"
#include "support/charset/charsetapi.h"
#include "support/base/debug.h"
#include "support/base/error.h"
#include "script/engine/msgs_script.h"

tarnscript::tarnscript(int kind, int apiLevel, Error* e) : apiLevel(apiLevel), engineKind(kind)
{
    if (kind == LUA_53)
        engine = std::make_unique<impl53>(this, e);
    else
        e->Set(MsgScript::InternalError) << "tarnscript::tarnscript() bad case!";
}

tarnscript::~tarnscript() = default;

tarnscript::impl::~impl() = default;

namespace {

template <class T>
void AppendBinding(std::vector<T>& list, const std::any& callable, Error* e)
{
    try {
        // any_cast wants exactly the stored type: a bare lambda throws here even though it would
        // convert to T. The list is then unchanged and the failure goes to e.
        list.push_back(std::any_cast<T>(callable));
    } catch (const std::bad_any_cast& ex) {
        StrBuf text;
        text << "tarnscript::ConfigBinding() error! " << ex.what();
        e->Set(MsgScript::InternalError) << text;
    }
}

}  // namespace

void tarnscript::ConfigBinding(int list, const std::any& callable, Error* e)
{
    switch (list) {
    case BIND_CLIENT_API:
        AppendBinding(apiBindings, callable, e);
        break;
    case BIND_CLIENT_USER:
        AppendBinding(userBindings, callable, e);
        break;
    case BIND_OPTIONS:
        AppendBinding(optionBindings, callable, e);
        break;
    default:
        e->Set(MsgScript::InternalError) << "tarnscript::ConfigBinding() bad case!";
    }
}

namespace {

// File names in scripts are in the thread's own character set while the
// engine runs.
struct ThreadCharSet {
    ThreadCharSet() { ProcessCharSet::SetThreadLocal(true); }
    ~ThreadCharSet() { ProcessCharSet::SetThreadLocal(false); }
};

}  // namespace

bool tarnscript::LoadFile(const char* file, Error* e)
{
    if (e->Test()) {
        e->Set(MsgScript::ScriptErrorAlreadySet);
        return false;
    }
    if (!engine)
        return false;
    ThreadCharSet cs;
    return engine->LoadFile(file, e);
}

ScriptValue tarnscript::RunFunction(const char* name, Error* e)
{
    if (e->Test()) {
        e->Set(MsgScript::ScriptErrorAlreadySet);
        return {};
    }
    if (!engine)
        return {};
    ThreadCharSet cs;
    return engine->RunFunction(name, e);
}

bool tarnscript::HasFunction(const char* name)
{
    return engine && engine->HasFunction(name);
}

const char* tarnscript::EngineName()
{
    // Without an engine a temporary base object answers. The pointer outlives it because the base
    // returns a string literal.
    return engine ? engine->EngineName() : impl(this).EngineName();
}

void tarnscript::SetRealError(Error* e)
{
    if (engineKind == LUA_53 && engine)
        engine->SetRealError(e);
    else
        DebugOutput::Printf("tarnscript::SetRealError() bad case!\n");
}

void tarnscript::debugCb(lua_State* L, lua_Debug* ar)
{
    if (engineKind == LUA_53 && engine)
        engine->debugHook(L, ar);
    else
        DebugOutput::Printf("tarnscript::debugCb() bad case!\n");
}

int tarnscript::os_execute(lua_State* L)
{
    if (engineKind == LUA_53 && engine)
        return engine->os_execute(L);
    DebugOutput::Printf("tarnscript::os_execute() bad case!\n");
    return 1;
}

int64_t tarnscript::Now()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

void tarnscript::StartTimer()
{
    timerStart = Now();
}

void tarnscript::AccumulateTime()
{
    int64_t now = Now();
    elapsed += now - timerStart;
    // Moving the start forward keeps time from being counted twice: started at 100, calls at 130
    // and 150 add 30 and then 20.
    timerStart = now;
}

bool tarnscript::MemoryLimitReached() const
{
    return memoryLimit != 0 && memoryInUse >= memoryLimit;
}

bool tarnscript::TimeLimitReached()
{
    // Brings the total up to date first, so time since the last call counts too, even when no
    // limit is set.
    AccumulateTime();
    return timeLimit != 0 && elapsed >= timeLimit;
}

void ReportScriptException(const std::exception& ex, const char* lang, const char* context, Error* e)
{
    StrBuf text;
    text << context << ": " << ex.what();
    e->Set(MsgScript::ScriptRuntimeError) << lang << text;
}

bool CheckScriptCallResult(lua_State* L, int status, const char* lang, const char* context, Error* e)
{
    // A call that succeeded in Lua leaves no message to read, but a bound function may have put a
    // failure into e meanwhile.
    if (status == LUA_OK)
        return e->Test();
    // Null when a script raised a table, nil or another value with no string form. The error
    // object stays on the stack for the caller to remove.
    const char* message = lua_tostring(L, -1);
    StrBuf text;
    text << context << ": " << (message ? message : "(error object is not a string)");
    e->Set(MsgScript::ScriptRuntimeError) << lang << text;
    return true;
}

void FormatDuration(StrBuf& out, int64_t ns)
{
    // Hours do not wrap at 24, and fractions of a second are cut off. For 3725 seconds this gives
    // 1 hour, 62 % 60 = 2 minutes and 3725 - 62 * 60 = 5 seconds, so 01:02:05.
    int64_t hours = ns / 3'600'000'000'000;
    int64_t minutes = (ns / 60'000'000'000) % 60;
    int64_t seconds = ns / 1'000'000'000 - (ns / 60'000'000'000) * 60;
    char text[80];
    std::snprintf(text, sizeof(text), "%02lld:%02lld:%02lld", static_cast<long long>(hours),
                  static_cast<long long>(minutes), static_cast<long long>(seconds));
    out.Set(text);
}
