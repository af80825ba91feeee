/*
 * Lets a script create a ClientApi and drive it through Lua methods. Register builds the type and
 * stores the binding list in the closure behind ClientApi.new, which hands it to ClientApiLua::New
 * for each object. Each method that works on an object first gets it from argument 1 through
 * Check, then converts the other arguments and calls the library. Run is where control comes back
 * into Lua, since the ClientUser passed to it may call script functions while the command runs.
 */
#include "script/bindings/luaclientapi.h"

#include <lua.hpp>

#include "script/engine/luabind.h"
#include "script/bindings/luaclientuser.h"
#include "script/bindings/luaerror.h"
#include "support/base/error.h"

// Lua owns the object before the first binding runs, so the returned pointer must not be deleted.
// It stays on the stack as the result of the constructor.
ClientApiLua* ClientApiLua::New(lua_State* L, const std::vector<tarnscript::ClientApiBinding>* bindings)
{
    auto* api = luabind::PushOwned<ClientApiLua>(L, LuaClientApiType::TypeName);
    if (bindings)
        for (const auto& bind : *bindings)
            bind(*api);
    return api;
}

namespace LuaClientApiType {

namespace {

constexpr const char* kNoMatch = "sol: no matching function call takes this number of arguments and the specified types";

// The facade of the state: its allocator's user data.
tarnscript* FacadeOf(lua_State* L)
{
    // This relies on the state having been created with the facade as the user data of its
    // allocator; another allocator would make the cast wrong.
    void* ud = nullptr;
    lua_getallocf(L, &ud);
    return static_cast<tarnscript*>(ud);
}

int New(lua_State* L)
{
    if (lua_gettop(L) != 0)
        return luaL_error(L, "%s", kNoMatch);
    // Upvalue 1 is the light userdata that Register stored; a null list passes through and means
    // no bindings.
    ClientApiLua::New(L, static_cast<const std::vector<tarnscript::ClientApiBinding>*>(
                             lua_touserdata(L, lua_upvalueindex(1))));
    return 1;
}

int Init(lua_State* L)
{
    ClientApi* api = Check(L, 1);
    // The script supplies the Error and can read the details from it afterwards; the returned
    // number only says whether it is set.
    Error* e = LuaErrorTypes::Check(L, 2);
    api->Init(e);
    lua_pushinteger(L, e->Test() ? 1 : 0);
    return 1;
}

int Final(lua_State* L)
{
    ClientApi* api = Check(L, 1);
    bool failed;
    {
        // Unlike Init, no Error reaches the script: its text is dropped with e, and only a
        // severity above E_INFO turns the result into 1.
        Error e;
        api->Final(&e);
        failed = e.GetSeverity() > E_INFO;
    }
    lua_pushinteger(L, failed ? 1 : 0);
    return 1;
}

int Run(lua_State* L)
{
    ClientApi* api = Check(L, 1);
    const char* command = luaL_checkstring(L, 2);
    // Any object registered with the base "ClientUser" will do, not just one concrete type.
    ClientUser* user = LuaClientUserType::Test(L, 3);
    if (!user)
        return luaL_argerror(L, 3, "ClientUser expected");
    api->Run(command, user);
    // A limit met inside a callback was caught there; the script that ran
    // the command stops too.
    tarnscript* script = FacadeOf(L);
    if (script && script->Cancelled())
        return luaL_error(L, "debugHook");
    return 0;
}

template <void (ClientApi::*Set)(const char*)>
int SetText(lua_State* L)
{
    ClientApi* api = Check(L, 1);
    (api->*Set)(luaL_checkstring(L, 2));
    return 0;
}

int SetVar(lua_State* L)
{
    ClientApi* api = Check(L, 1);
    const char* name = luaL_checkstring(L, 2);
    // A missing or nil value leaves the variable as it was; it neither clears nor removes it.
    if (lua_isnoneornil(L, 3))
        return 0;
    size_t n = 0;
    const char* value = luaL_checklstring(L, 3, &n);
    // The value keeps its full length, zero bytes included, while the name ends at its first zero
    // byte.
    api->DoSetVar(StrView(name), StrPtr(value, static_cast<int>(n)));
    return 0;
}

int SetProtocol(lua_State* L)
{
    ClientApi* api = Check(L, 1);
    const int args = lua_gettop(L);
    // The count includes the object itself. A missing value becomes the empty string, but an
    // explicit nil counts as a third argument and is refused by luaL_checkstring.
    if (args != 2 && args != 3)
        return luaL_error(L, "%s", kNoMatch);
    const char* name = luaL_checkstring(L, 2);
    const char* value = args == 3 ? luaL_checkstring(L, 3) : "";
    api->SetProtocol(name, value);
    return 0;
}

template <const StrPtr& (ClientApi::*Get)()>
int GetText(lua_State* L)
{
    const StrPtr& text = (Check(L, 1)->*Get)();
    lua_pushlstring(L, text.Text(), static_cast<size_t>(text.Length()));
    return 1;
}

int IsUnicode(lua_State* L)
{
    lua_pushinteger(L, Check(L, 1)->IsUnicode());
    return 1;
}

int SetTrans(lua_State* L)
{
    ClientApi* api = Check(L, 1);
    int sets[4];
    // Arguments 2 to 5 are all required; i = 0 reads argument 2, just after the object.
    for (int i = 0; i < 4; ++i)
        sets[i] = static_cast<int>(luaL_checkinteger(L, i + 2));
    api->SetTrans(sets[0], sets[1], sets[2], sets[3]);
    return 0;
}

int Null(lua_State* L)
{
    lua_pushliteral(L, "");
    return 1;
}

const luaL_Reg methods[] = {
    {"Init", luabind::Guarded<Init>},
    {"Final", luabind::Guarded<Final>},
    {"Run", luabind::Guarded<Run>},
    {"SetClient", luabind::Guarded<SetText<static_cast<void (ClientApi::*)(const char*)>(&ClientApi::SetClient)>>},
    {"SetHost", luabind::Guarded<SetText<&ClientApi::SetHost>>},
    {"SetUser", luabind::Guarded<SetText<static_cast<void (ClientApi::*)(const char*)>(&ClientApi::SetUser)>>},
    {"SetPort", luabind::Guarded<SetText<static_cast<void (ClientApi::*)(const char*)>(&ClientApi::SetPort)>>},
    {"SetVersion",
     luabind::Guarded<SetText<static_cast<void (ClientApi::*)(const char*)>(&ClientApi::SetVersion)>>},
    {"SetProg", luabind::Guarded<SetText<static_cast<void (ClientApi::*)(const char*)>(&ClientApi::SetProg)>>},
    {"SetVar", luabind::Guarded<SetVar>},
    {"SetProtocol", luabind::Guarded<SetProtocol>},
    {"SetPassword",
     luabind::Guarded<SetText<static_cast<void (ClientApi::*)(const char*)>(&ClientApi::SetPassword)>>},
    {"GetPort", luabind::Guarded<GetText<&ClientApi::GetPort>>},
    {"GetUser", luabind::Guarded<GetText<&ClientApi::GetUser>>},
    {"IsUnicode", IsUnicode},
    {"SetTrans", luabind::Guarded<SetTrans>},
    {"Null", Null},
    {nullptr, nullptr},
};

const luaL_Reg noConstructors[] = {{nullptr, nullptr}};
const luabind::Property noProperties[] = {{nullptr, nullptr, nullptr}};

}  // namespace

ClientApi* Check(lua_State* L, int i)
{
    return luabind::Check<ClientApiLua>(L, i, TypeName);
}

void Register(lua_State* L, int table, const std::vector<tarnscript::ClientApiBinding>* bindings)
{
    // Made absolute because the pushes below would shift a relative index.
    table = lua_absindex(L, table);
    luabind::DefineType(L, TypeName, methods, noConstructors, noProperties);
    lua_pushlightuserdata(L, const_cast<std::vector<tarnscript::ClientApiBinding>*>(bindings));
    lua_pushcclosure(L, New, 1);
    lua_setfield(L, -2, "new");
    lua_setfield(L, table, "ClientApi");
    // Gives lookups by the base name "ClientApi" a cast to that part of the object.
    luabind::AddBase(L, TypeName, "ClientApi", &luabind::baseCastOf<ClientApiLua, ClientApi>);
}

}  // namespace LuaClientApiType
