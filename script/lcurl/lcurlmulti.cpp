// Multi handles: lcurl.multi([options]) with add_handle, remove_handle,
// perform, info_read, wait, timeout, setopt and close. An attached easy
// handle is held by the multi until it is removed or the multi closes.
#include <algorithm>

#include "script/lcurl/lcurlcore.h"

namespace lcurl {

namespace {

Multi* ToMulti(lua_State* L, int index)
{
    return static_cast<Multi*>(luaL_checkudata(L, index, kMultiType));
}

Multi* CheckMulti(lua_State* L, int index)
{
    Multi* m = ToMulti(L, index);
    if (!m->multi)
        luaL_argerror(L, index, "multi handle is closed");
    return m;
}

// True between BeginScope and EndScope of an attached handle. perform and close ask it so that a
// Lua callback cannot re-enter the multi that is running it.
bool Busy(const Multi* m)
{
    return std::any_of(m->easies.begin(), m->easies.end(), [](const Easy* e) { return e->scope != nullptr; });
}

const MultiOption& CheckMultiOption(lua_State* L, int index)
{
    const MultiOption* opt = FindEntry(L, index, MultiOptions(), "OPT_MULTI_");
    if (!opt)
        luaL_argerror(L, index, "unknown multi option");
    return *opt;
}

// Returns 0 when set, else the results of the failure.
int SetMultiOption(lua_State* L, Multi* m, const MultiOption& opt, int index)
{
    const CURLMcode rc = curl_multi_setopt(m->multi, opt.id, LongValue(L, index));
    return rc == CURLM_OK ? 0 : Fail(L, m->raise, Category::Multi, rc);
}

int SetMultiOptions(lua_State* L, Multi* m, int table)
{
    // The key and value pushed below would shift a relative index.
    table = lua_absindex(L, table);
    lua_pushnil(L);
    while (lua_next(L, table)) {
        // lua_next leaves the key at -2 and the value on top. Options are set one by one, so those
        // before a failing one stay set.
        const int failed = SetMultiOption(L, m, CheckMultiOption(L, -2), lua_gettop(L));
        if (failed)
            return failed;
        lua_pop(L, 1);
    }
    return 0;
}

int MultiSetopt(lua_State* L)
{
    Multi* m = CheckMulti(L, 1);
    return SelfUnlessFailed(
        L, lua_istable(L, 2) ? SetMultiOptions(L, m, 2) : SetMultiOption(L, m, CheckMultiOption(L, 2), 3));
}

int MultiSetoptNamed(lua_State* L)
{
    Multi* m = CheckMulti(L, 1);
    // The option is bound to the closure, so the value is argument 2, not 3 as in setopt(option,
    // value).
    const auto* opt = static_cast<const MultiOption*>(lua_touserdata(L, lua_upvalueindex(1)));
    return SelfUnlessFailed(L, SetMultiOption(L, m, *opt, 2));
}

int MultiAddHandle(lua_State* L)
{
    Multi* m = CheckMulti(L, 1);
    Easy* e = CheckEasy(L, 2);
    // Also catches a handle attached to another multi.
    if (e->multi)
        return Fail(L, m->raise, Category::Multi, CURLM_ADDED_ALREADY);
    lua_pushvalue(L, 2);
    // Taken before libcurl adds the handle: luaL_ref can raise for lack of memory, and nothing is
    // attached yet at this point. A refusal by libcurl gives the reference back.
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    const CURLMcode rc = curl_multi_add_handle(m->multi, e->curl);
    if (rc != CURLM_OK) {
        luaL_unref(L, LUA_REGISTRYINDEX, ref);
        return Fail(L, m->raise, Category::Multi, rc);
    }
    m->easies.push_back(e);
    e->multi = m;
    e->multiRef = ref;
    StartTransfer(L, e);
    lua_settop(L, 1);
    return 1;
}

int MultiRemoveHandle(lua_State* L)
{
    Multi* m = CheckMulti(L, 1);
    Easy* e = CheckEasy(L, 2);
    // Also true for a handle in no multi, so DetachFromMulti gets a non-null e->multi.
    if (e->multi != m)
        return Fail(L, m->raise, Category::Multi, CURLM_BAD_EASY_HANDLE);
    if (e->scope)
        return luaL_error(L, "cannot remove a handle inside its own transfer");
    DetachFromMulti(L, e);
    lua_settop(L, 1);
    return 1;
}

int MultiPerform(lua_State* L)
{
    Multi* m = CheckMulti(L, 1);
    if (Busy(m))
        return luaL_error(L, "cannot perform a multi handle inside its own transfers");
    lua_settop(L, 1);
    // The attached handles point at this scope, which lives in this frame, for as long as libcurl
    // runs.
    CallScope scope(L);
    for (Easy* e : m->easies)
        BeginScope(e, &scope);
    int running = 0;
    const CURLMcode rc = curl_multi_perform(m->multi, &running);
    // Must come before RaiseIfFailed and Fail: a Lua error leaves by longjmp and would leave the
    // handles pointing at a dead scope.
    for (Easy* e : m->easies)
        EndScope(e);
    RaiseIfFailed(L, scope);
    if (rc != CURLM_OK)
        return Fail(L, m->raise, Category::Multi, rc);
    lua_pushinteger(L, running);
    return 1;
}

// 0 when no message waits; else the easy handle and true or its error.
// With a true second argument the handle is removed from the multi.
int MultiInfoRead(lua_State* L)
{
    Multi* m = CheckMulti(L, 1);
    const bool remove = lua_toboolean(L, 2);
    for (;;) {
        int queued = 0;
        CURLMsg* msg = curl_multi_info_read(m->multi, &queued);
        if (!msg) {
            lua_pushinteger(L, 0);
            return 1;
        }
        if (msg->msg != CURLMSG_DONE)
            continue;
        char* priv = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &priv);
        auto* e = reinterpret_cast<Easy*>(priv);
        // Copied now because libcurl's message does not outlive the removal of its handle.
        const CURLcode result = msg->data.result;
        // Pushed before DetachFromMulti releases the registry reference, which may be the last one
        // to the handle.
        lua_rawgeti(L, LUA_REGISTRYINDEX, e->multiRef);
        if (result == CURLE_OK)
            lua_pushboolean(L, 1);
        else
            PushError(L, Category::Easy, result);
        if (remove)
            DetachFromMulti(L, e);
        return 2;
    }
}

int MultiWait(lua_State* L)
{
    Multi* m = CheckMulti(L, 1);
    long timeout = -1;
    if (lua_isnoneornil(L, 2))
        curl_multi_timeout(m->multi, &timeout);
    else
        timeout = static_cast<long>(luaL_checkinteger(L, 2));
    // A negative argument ends here too: wait(-5), like wait() with no timer, waits at most 1000
    // ms, while wait(0) returns at once.
    if (timeout < 0)
        timeout = 1000;  // libcurl has no timer pending: wait a while, not forever
    int fds = 0;
    const CURLMcode rc = curl_multi_wait(m->multi, nullptr, 0, static_cast<int>(timeout), &fds);
    if (rc != CURLM_OK)
        return Fail(L, m->raise, Category::Multi, rc);
    lua_pushinteger(L, fds);
    return 1;
}

// Unlike wait, hands libcurl's -1 for no timer on to the script.
int MultiTimeout(lua_State* L)
{
    Multi* m = CheckMulti(L, 1);
    long timeout = -1;
    const CURLMcode rc = curl_multi_timeout(m->multi, &timeout);
    if (rc != CURLM_OK)
        return Fail(L, m->raise, Category::Multi, rc);
    lua_pushinteger(L, timeout);
    return 1;
}

void CloseMulti(lua_State* L, Multi* m)
{
    if (!m->multi)
        return;
    // Each detach erases its entry from m->easies, so the loop takes the last one until none is
    // left instead of iterating. It also clears the handle's multi pointer, so none outlives the
    // multi.
    while (!m->easies.empty())
        DetachFromMulti(L, m->easies.back());
    curl_multi_cleanup(m->multi);
    m->multi = nullptr;
}

int MultiClose(lua_State* L)
{
    // ToMulti lets close be called twice: the second call finds no handles and a null multi, and
    // does nothing.
    Multi* m = ToMulti(L, 1);
    if (Busy(m))
        return luaL_error(L, "cannot close a multi handle inside its transfers");
    CloseMulti(L, m);
    return 0;
}

const luaL_Reg multiMethods[] = {
    {"add_handle", MultiAddHandle}, {"remove_handle", MultiRemoveHandle},
    {"perform", MultiPerform},      {"info_read", MultiInfoRead},
    {"wait", MultiWait},            {"timeout", MultiTimeout},
    {"setopt", MultiSetopt},        {"close", MultiClose},
    {"__gc", CollectUserdata<Multi, ToMulti, CloseMulti>},
    {"__tostring", HandleToString<kMultiType>},
    {nullptr, nullptr},
};

}  // namespace

// The handle must be attached, as e->multi is used unchecked. The reference is released last
// because it may be all that keeps e alive.
void DetachFromMulti(lua_State* L, Easy* e)
{
    Multi* m = e->multi;
    curl_multi_remove_handle(m->multi, e->curl);
    m->easies.erase(std::remove(m->easies.begin(), m->easies.end(), e), m->easies.end());
    e->multi = nullptr;
    ReleaseValue(L, &e->multiRef);
}

int NewMulti(lua_State* L)
{
    const bool raise = RaiseMode(L);
    // Made before curl_multi_init so that a Lua memory error cannot leak the multi. If an option
    // fails later, the collector closes it.
    Multi* m = NewUserdata<Multi>(L, kMultiType);
    m->raise = raise;
    m->multi = curl_multi_init();
    if (!m->multi)
        return Fail(L, raise, Category::Multi, CURLM_OUT_OF_MEMORY);
    if (lua_istable(L, 1)) {
        const int failed = SetMultiOptions(L, m, 1);
        if (failed)
            return failed;
    }
    return 1;
}

void RegisterMulti(lua_State* L)
{
    // Adds the setopt_ methods, whose closures carry their option as upvalue 1 for
    // MultiSetoptNamed.
    if (NewType(L, kMultiType, multiMethods))
        AddNamedMethods(L, lua_gettop(L), "setopt_", MultiOptions(), MultiSetoptNamed);
    lua_pop(L, 1);
}

}  // namespace lcurl
