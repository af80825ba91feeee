// The functions libcurl calls during a transfer, and the Lua callables
// behind them. Every call into Lua runs under lua_pcall: an error never
// unwinds through libcurl. The first error of a perform stays on the Lua
// stack, its transfer is aborted, and perform raises it once libcurl is done.
#include <algorithm>
#include <cstdio>
#include <new>

#include <openssl/ssl.h>

#include "net/sslsystemstores.h"
#include "script/lcurl/lcurlcore.h"

namespace lcurl {

namespace {

// libcurl holds the thread for the whole transfer, so the state's count
// hook (which enforces the script's limits) would not run: it runs at
// every callback and progress tick instead.
void RunLimitCheck(lua_State* L)
{
    lua_Hook hook = lua_gethook(L);
    if (!hook || !(lua_gethookmask(L) & LUA_MASKCOUNT))
        return;
    lua_Debug ar{};
    if (!lua_getstack(L, 0, &ar))
        return;
    ar.event = LUA_HOOKCOUNT;
    hook(L, &ar);
}

// Pushes the callable and its first argument; returns the argument count.
int PushCallable(lua_State* L, const Callback& cb)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, cb.function);
    if (cb.self == LUA_NOREF)
        return 0;
    lua_rawgeti(L, LUA_REGISTRYINDEX, cb.self);
    return 1;
}

// Calls the callable with nargs arguments above it and keeps two results.
// "nil, error" (the convention of io functions) raises the error.
void CallForTwo(lua_State* L, int nargs)
{
    lua_call(L, nargs, 2);
    if (lua_isnil(L, -2) && !lua_isnil(L, -1))
        lua_error(L);
}

struct DataCall {
    const Callback* cb;
    const char* data;
    size_t size;
    size_t taken = 0;
};

struct ReadCall {
    const Callback* cb;
    char* buffer;
    size_t room;
    PendingBytes* rest;
    size_t given = 0;
    bool abort = false;
};

struct ProgressCall {
    Easy* easy;
    curl_off_t values[4];
    bool abort = false;
};

// Body of a write or header callback: nothing, nil or a true value takes
// every byte, a number takes that many, false takes none (aborting).
int CallData(lua_State* L)
{
    auto* call = static_cast<DataCall*>(lua_touserdata(L, 1));
    RunLimitCheck(L);
    const int n = PushCallable(L, *call->cb);
    lua_pushlstring(L, call->data, call->size);
    CallForTwo(L, n + 1);
    if (lua_isnil(L, -2))
        call->taken = call->size;
    else if (lua_type(L, -2) == LUA_TNUMBER)
        call->taken = static_cast<size_t>(lua_tointeger(L, -2));  // a short count aborts
    else
        call->taken = lua_toboolean(L, -2) ? call->size : 0;
    return 0;
}

// Body of a read callback: a string is the next bytes (what does not fit
// waits for the next call), nil or "" ends the upload, false aborts.
int CallRead(lua_State* L)
{
    auto* call = static_cast<ReadCall*>(lua_touserdata(L, 1));
    RunLimitCheck(L);
    const int n = PushCallable(L, *call->cb);
    lua_pushinteger(L, static_cast<lua_Integer>(call->room));
    CallForTwo(L, n + 1);
    if (lua_isnil(L, -2))
        return 0;
    if (lua_isboolean(L, -2) && !lua_toboolean(L, -2)) {
        call->abort = true;
        return 0;
    }
    if (lua_type(L, -2) != LUA_TSTRING)
        return luaL_error(L, "read callback must return a string, nil or false (got %s)", luaL_typename(L, -2));
    size_t len = 0;
    const char* data = lua_tolstring(L, -2, &len);
    call->given = len < call->room ? len : call->room;
    std::copy(data, data + call->given, call->buffer);
    try {
        call->rest->Keep(data + call->given, len - call->given);
    } catch (const std::bad_alloc&) {
        return luaL_error(L, "not enough memory");
    }
    return 0;
}

// Body of the progress tick: the limit check always, the script's callback
// when it asked for one. false or a non-zero number aborts.
int CallProgress(lua_State* L)
{
    auto* call = static_cast<ProgressCall*>(lua_touserdata(L, 1));
    RunLimitCheck(L);
    const Callback& cb = call->easy->callbacks[kProgress];
    if (!call->easy->wantProgress || !cb.IsSet())
        return 0;
    const int n = PushCallable(L, cb);
    for (curl_off_t v : call->values)
        lua_pushinteger(L, static_cast<lua_Integer>(v));
    CallForTwo(L, n + 4);
    if (lua_type(L, -2) == LUA_TNUMBER)
        call->abort = lua_tointeger(L, -2) != 0;
    else
        call->abort = lua_isboolean(L, -2) && !lua_toboolean(L, -2);
    return 0;
}

// Runs body(call) under lua_pcall in the perform that is in progress.
// False when the callback failed (or no perform is running): the caller
// aborts the transfer.
bool Protected(Easy* e, lua_CFunction body, void* call)
{
    CallScope* scope = e->scope;
    if (!scope || e->callbackFailed)
        return false;
    lua_State* L = scope->L;
    if (!lua_checkstack(L, 4))
        return false;
    lua_pushcfunction(L, body);
    lua_pushlightuserdata(L, call);
    if (lua_pcall(L, 1, 0, 0) == LUA_OK)
        return true;
    e->callbackFailed = true;
    if (scope->failed)
        lua_pop(L, 1);  // the first error is the one perform raises
    else
        scope->failed = true;
    return false;
}

template <Slot S>
size_t DataFunction(char* data, size_t size, size_t count, void* easy)
{
    auto* e = static_cast<Easy*>(easy);
    DataCall call{&e->callbacks[S], data, size * count};
    if (!Protected(e, CallData, &call))
        return CURL_WRITEFUNC_ERROR;
    // There is no way to resume a paused transfer here: a count that reads
    // as libcurl's pause request aborts instead.
    return call.taken == CURL_WRITEFUNC_PAUSE ? CURL_WRITEFUNC_ERROR : call.taken;
}

int ProgressFunction(void* easy, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow)
{
    auto* e = static_cast<Easy*>(easy);
    if (!e->scope)
        return 0;
    ProgressCall call{e, {dltotal, dlnow, ultotal, ulnow}};
    if (!Protected(e, CallProgress, &call))
        return 1;
    return call.abort ? 1 : 0;
}

}  // namespace

size_t ReadCallback(char* buffer, size_t size, size_t count, void* source)
{
    auto* from = static_cast<ReadSource*>(source);
    Easy* e = from->stream ? (from->stream->form ? from->stream->form->postedBy : nullptr) : from->easy;
    if (!e)
        return CURL_READFUNC_ABORT;
    const Callback& cb = from->stream ? from->stream->reader : e->callbacks[kRead];
    PendingBytes& rest = from->stream ? from->stream->rest : e->readRest;
    const size_t room = size * count;
    if (!rest.Empty())
        return rest.Take(buffer, room);
    if (!cb.IsSet())
        return 0;
    ReadCall call{&cb, buffer, room, &rest};
    if (!Protected(e, CallRead, &call) || call.abort)
        return CURL_READFUNC_ABORT;
    return call.given;
}

void TakeCallback(lua_State* L, int index, const char* method, const char* fallback, Callback* out)
{
    Callback taken;
    if (lua_isfunction(L, index)) {
        lua_pushvalue(L, index);
        taken.function = luaL_ref(L, LUA_REGISTRYINDEX);
        if (!lua_isnoneornil(L, index + 1)) {
            lua_pushvalue(L, index + 1);
            taken.self = luaL_ref(L, LUA_REGISTRYINDEX);
        }
    } else if (lua_istable(L, index) || lua_isuserdata(L, index)) {
        lua_getfield(L, index, method);
        if (!lua_isfunction(L, -1) && fallback) {
            lua_pop(L, 1);
            lua_getfield(L, index, fallback);
        }
        if (!lua_isfunction(L, -1))
            luaL_argerror(L, index, lua_pushfstring(L, "object has no '%s' method", method));
        taken.function = luaL_ref(L, LUA_REGISTRYINDEX);
        lua_pushvalue(L, index);
        taken.self = luaL_ref(L, LUA_REGISTRYINDEX);
    } else {
        luaL_argerror(L, index, lua_pushfstring(L, "function or object expected, got %s", luaL_typename(L, index)));
    }
    ReleaseCallback(L, out);
    *out = taken;
}

void ReleaseCallback(lua_State* L, Callback* cb)
{
    luaL_unref(L, LUA_REGISTRYINDEX, cb->function);
    luaL_unref(L, LUA_REGISTRYINDEX, cb->self);
    *cb = Callback();
}

CURLcode UseCallback(Easy* e, Slot slot)
{
    const bool set = e->callbacks[slot].IsSet();
    switch (slot) {
    case kWrite:
        if (set) {
            curl_easy_setopt(e->curl, CURLOPT_WRITEDATA, e);
            return curl_easy_setopt(e->curl, CURLOPT_WRITEFUNCTION, DataFunction<kWrite>);
        }
        curl_easy_setopt(e->curl, CURLOPT_WRITEDATA, stdout);
        return curl_easy_setopt(e->curl, CURLOPT_WRITEFUNCTION, nullptr);
    case kHeader:
        curl_easy_setopt(e->curl, CURLOPT_HEADERDATA, set ? e : nullptr);
        return curl_easy_setopt(e->curl, CURLOPT_HEADERFUNCTION, set ? DataFunction<kHeader> : nullptr);
    case kRead:
        // A posted form's streams are read through the same function.
        if (set || e->form != LUA_NOREF) {
            curl_easy_setopt(e->curl, CURLOPT_READDATA, &e->source);
            return curl_easy_setopt(e->curl, CURLOPT_READFUNCTION, ReadCallback);
        }
        curl_easy_setopt(e->curl, CURLOPT_READDATA, stdin);
        return curl_easy_setopt(e->curl, CURLOPT_READFUNCTION, nullptr);
    case kProgress:
    case kSlotCount:
        break;
    }
    return CURLE_OK;
}

namespace {

// libcurl trusts the CA bundle its build names, and a Windows build names
// none: each TLS context it makes gets the roots of the system stores, as
// the client's own TLS transport does. A script's CAINFO adds to them.
CURLcode TrustSystemStores(CURL*, void* sslContext, void*)
{
    sslutil::AddSystemStores(SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext)));
    return CURLE_OK;
}

}  // namespace

void InstallInternalCallbacks(Easy* e)
{
    curl_easy_setopt(e->curl, CURLOPT_SSL_CTX_FUNCTION, TrustSystemStores);
    curl_easy_setopt(e->curl, CURLOPT_PRIVATE, e);
    curl_easy_setopt(e->curl, CURLOPT_XFERINFODATA, e);
    curl_easy_setopt(e->curl, CURLOPT_XFERINFOFUNCTION, ProgressFunction);
    curl_easy_setopt(e->curl, CURLOPT_NOPROGRESS, 0L);
}

void BeginScope(Easy* e, CallScope* scope)
{
    e->scope = scope;
    e->callbackFailed = false;
}

void EndScope(Easy* e)
{
    e->scope = nullptr;
}

void RaiseIfFailed(lua_State* L, const CallScope& scope)
{
    if (scope.failed)
        lua_error(L);
}

}  // namespace lcurl
