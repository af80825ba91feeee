/*
 * Runs script callbacks, turns their Lua results into C++ values and gives client scripts access
 * to the running command. The engine comes from the base class, while a separate implementation
 * object does the callback work; ExtensionClient swaps in one that also installs the
 * Orvel.Core.Client functions, the extension switches on ClientApi and the loginSSO hook. The
 * Client functions find their ExtensionClient through an upvalue and read the user, client and
 * command from its caller data, which the hook runner sets before a call. Callback results are
 * converted in a protected run, so a Lua error there ends as a failure in the Error.
 */
#include "script/extensions/extension.h"

#include <lua.hpp>

#include "client/connection/client.h"
#include "client/connection/clientapi.h"
#include "script/extensions/clientextensions.h"
#include "script/engine/impl53.h"
#include "script/engine/luabind.h"
#include "script/bindings/luaclientapi.h"
#include "support/base/error.h"
#include "client/connection/msgs_client.h"
#include "script/engine/msgs_script.h"

// --- Extension ---

Extension::Extension(int kind, int apiLevel, ExtensionCallerData* data, Error* e)
    : tarnscript(kind, apiLevel, e), callerData(data)
{
    // The base constructor has already chosen the engine by the same kind; this makes the matching
    // callback side. For another kind both stay null, and RunCallBack then gives an empty result.
    if (kind == LUA_53)
        implementation = std::make_unique<extImpl53>(this);
    else
        e->Set(MsgClient::ProgrammingError) << "Extension::Extension() bad case!";
}

Extension::~Extension() = default;

void Extension::LoadBindings(Error* e)
{
    if (implementation)
        implementation->LoadBindings(e);
}

ExtensionResult Extension::RunCallBack(const char* name, Error* e)
{
    return implementation ? implementation->RunCallBack(name, e) : ExtensionResult{};
}

namespace {

void InternalError(Error* e, const std::string& why)
{
    StrBuf text;
    text << "Extension::extImpl53::RunCallBack: " << why.c_str();
    e->Set(MsgScript::InternalError) << text;
}

std::string TextAt(lua_State* L, int i)
{
    size_t n = 0;
    // luaL_tolstring pushes a converted copy and leaves the original alone. lua_tolstring would
    // turn a number key into a string in place, which confuses lua_next. The text is copied with
    // its length, so embedded zeros survive, and before the pop, after which Lua may free it.
    const char* s = luaL_tolstring(L, i, &n);
    std::string text(s, n);
    lua_pop(L, 1);
    return text;
}

}  // namespace

ExtensionResult Extension::extImpl53::RunCallBack(const char* name, Error* e)
{
    ScriptValue value = extension->RunFunction(name, e);
    if (e->Test()) {
        if (ExtensionCallerData* data = extension->GetCallerData())
            data->afterFailure();
        return {};
    }
    if (value.Empty())
        return {};
    lua_State* L = extension->GetImpl()->GetState();
    ExtensionResult result;
    // Has to run protected: walking a table and making strings can raise Lua errors, for instance
    // from a __tostring method or when memory runs out.
    auto convert = [&](lua_State* S) {
        // The result is held as a registry reference, not on the stack, so it is pushed here to be
        // examined.
        value.Push(S);
        switch (lua_type(S, -1)) {
        case LUA_TTABLE: {
            std::map<std::string, std::string> map;
            // nil asks lua_next for the first entry. Each round pops the value and leaves the key,
            // from which the next step goes on. Keys with the same text share one entry: 1 and "1"
            // both become "1", and the one visited last wins.
            lua_pushnil(S);
            while (lua_next(S, -2)) {
                std::string key = TextAt(S, -2);
                map[key] = TextAt(S, -1);
                lua_pop(S, 1);
            }
            result = std::move(map);
            break;
        }
        case LUA_TBOOLEAN:
            result = lua_toboolean(S, -1) != 0;
            break;
        case LUA_TNUMBER:
            // Goes by how Lua stores the number, so 2 is converted, while 2.0 is a float and
            // leaves the result empty.
            if (lua_isinteger(S, -1))
                result = static_cast<int>(lua_tointeger(S, -1));
            break;
        case LUA_TSTRING: {
            size_t n = 0;
            const char* s = lua_tolstring(S, -1, &n);
            result = std::string(s, n);
            break;
        }
        // Nil, functions, userdata and threads leave the result empty, like a callback that
        // returned nothing.
        default:
            break;
        }
    };
    const int top = lua_gettop(L);
    if (luabind::ProtectedRun(L, convert) != LUA_OK) {
        InternalError(e, lua_tostring(L, -1) ? lua_tostring(L, -1) : "conversion failed");
        result = {};
    }
    // Drops what the protected run left, including an error message, which has been put into e by
    // now.
    lua_settop(L, top);
    return result;
}

// --- ExtensionClient ---

ExtensionClient::ExtensionClient(int kind, int apiLevel, ExtensionCallerDataC* data, Error* e)
    : Extension(kind, apiLevel, data, e)
{
    // Without a Lua state there is nowhere to install the functions, so the implementation from
    // the base constructor stays.
    if (kind != LUA_53 || !GetImpl() || !GetImpl()->GetState())
        return;
    auto client = std::make_unique<extImpl53client>(this);
    client->LoadClientBindings(e);
    // Takes the place of the plain implementation, which is destroyed here.
    implementation = std::move(client);
}

ExtensionClient::~ExtensionClient() = default;

void ExtensionClient::RemoveExtensionControls()
{
    // The cast and the state are not checked, so this needs an extension that was constructed
    // without error.
    auto* engine = static_cast<tarnscript::impl53*>(GetImpl());
    lua_State* L = engine->GetState();
    engine->PushApiTable();
    lua_getfield(L, -1, "ClientApi");
    lua_pushnil(L);
    // Assigning nil removes the field. This takes back what LoadClientBindings added, in this
    // extension's Lua state only.
    lua_setfield(L, -2, "EnableExtensions");
    lua_pushnil(L);
    lua_setfield(L, -2, "DisableExtensions");
    lua_pop(L, 2);
}

namespace {

ExtensionClient* ExtensionOf(lua_State* L)
{
    // Works only in functions registered with the extension as their first upvalue, as
    // LoadClientBindings does. The light userdata does not own the object, which must therefore
    // outlive every call from the script.
    return static_cast<ExtensionClient*>(lua_touserdata(L, lua_upvalueindex(1)));
}

// The running command's user; a Lua error outside a hook, where there is none.
ClientUser* CurrentUser(lua_State* L, const char* function)
{
    ClientUser* user = ExtensionOf(L)->ClientData()->user;
    // luaL_error does not return, so callers get a user that is not null.
    if (!user)
        luaL_error(L, "Orvel.Core.Client.%s: no command is running (only hooks reach the user)", function);
    return user;
}

void Tell(lua_State* L, const ErrorId& id, bool asError, const char* function)
{
    // Accepts real strings only; a number is refused although lua_tostring would convert it. This
    // check and CurrentUser come before the Error is built, because a Lua error may leave by
    // longjmp and skip its destructor.
    luaL_checktype(L, 1, LUA_TSTRING);
    ClientUser* user = CurrentUser(L, function);
    const char* text = lua_tostring(L, 1);
    Error message;
    message.Set(id) << ExtensionOf(L)->ClientData()->scriptPath.c_str() << text;
    if (asError)
        user->HandleError(&message);
    else
        user->Message(&message);
}

int ClientMsg(lua_State* L)
{
    Tell(L, MsgScript::ExtensionMessage, false, "ClientMsg");
    return 0;
}

int ClientError(lua_State* L)
{
    Tell(L, MsgScript::ExtensionErrorMessage, true, "ClientError");
    return 0;
}

int ClientPrompt(lua_State* L)
{
    const char* question = luaL_checkstring(L, 1);
    // A missing second argument counts as false, so noEcho is then 0.
    const int noEcho = lua_toboolean(L, 2);
    ClientUser* user = CurrentUser(L, "ClientPrompt");
    StrBuf answer;
    {
        Error message, failure;
        message.Set(MsgScript::ExtensionPrompt) << ExtensionOf(L)->ClientData()->scriptPath.c_str() << question;
        user->Prompt(&message, answer, noEcho, &failure);
        if (failure.Test())
            answer.Clear();  // an unanswered prompt reads as empty
    }
    lua_pushlstring(L, answer.Text(), static_cast<size_t>(answer.Length()));
    return 1;
}

void PushText(lua_State* L, const StrPtr& text)
{
    lua_pushlstring(L, text.Text(), static_cast<size_t>(text.Length()));
}

int GetVar(lua_State* L)
{
    const std::string name = luaL_checkstring(L, 1);
    ExtensionCallerDataC* data = ExtensionOf(L)->ClientData();
    Client* client = data->client;
    // The first two names come from the caller data and work without a client; the others then
    // give nil. An unknown name gives nil too, not an error, as does zerosync when the client has
    // no such variable.
    if (name == "sourcePath")
        lua_pushstring(L, data->scriptPath.c_str());
    else if (name == "func")
        lua_pushstring(L, data->command.c_str());
    else if (!client)
        lua_pushnil(L);
    else if (name == "client")
        PushText(L, client->GetClient());
    else if (name == "cwd")
        PushText(L, client->GetCwd());
    else if (name == "port")
        PushText(L, client->GetPort());
    else if (name == "user")
        PushText(L, client->GetUser());
    else if (name == "argc")
        lua_pushinteger(L, client->GetArgs());
    else if (name == "argv") {
        lua_createtable(L, client->GetArgs(), 0);
        for (int i = 0; i < client->GetArgs(); ++i) {
            PushText(L, *client->GetArgs(i));
            // Lua lists start at 1: with three arguments, 0 to 2 go to indexes 1 to 3.
            lua_rawseti(L, -2, i + 1);
        }
    } else if (name == "ticket")
        // Extensions are the administrator's code: they may act as the user.
        PushText(L, client->GetPassword());
    else if (const StrPtr* zerosync = name == "zerosync" ? client->GetVar("zerosync") : nullptr)
        PushText(L, *zerosync);
    else
        lua_pushnil(L);
    return 1;
}

int EnableExtensions(lua_State* L)
{
    lua_pushboolean(L, EnableExtensionsBinding(*LuaClientApiType::Check(L, 1)));
    return 1;
}

int DisableExtensions(lua_State* L)
{
    DisableExtensionsBinding(*LuaClientApiType::Check(L, 1));
    return 0;
}

// The script's "loginSSO"(count, words, variables, data) → true and the
// answer, or false.
int LoginSsoHook(ExtensionClient* extension, const StrPtr& data, StrBuf& result, int count,
                 const std::vector<std::string>& words, const std::map<std::string, std::string>& variables,
                 Error* e)
{
    auto* engine = static_cast<tarnscript::impl53*>(extension->GetImpl());
    bool passed = false;
    std::string answer, why;
    // Pushes the arguments in the order the script receives them and returns their number, which
    // must match what was pushed.
    auto push = [&](lua_State* L) {
        lua_pushinteger(L, count);
        lua_createtable(L, static_cast<int>(words.size()), 0);
        for (size_t i = 0; i < words.size(); ++i) {
            lua_pushlstring(L, words[i].data(), words[i].size());
            lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
        }
        lua_createtable(L, 0, static_cast<int>(variables.size()));
        for (const auto& [name, value] : variables) {
            lua_pushlstring(L, value.data(), value.size());
            // The value keeps its full length, but the name is passed as a C string and ends at
            // its first zero byte.
            lua_setfield(L, -2, name.c_str());
        }
        lua_pushlstring(L, data.Text(), static_cast<size_t>(data.Length()));
        return 4;
    };
    auto take = [&](lua_State* L) {
        // Two results are asked for, so the first is at -2 and the second at -1. Lua fills a
        // missing one with nil, which is why a script may return false alone.
        if (lua_type(L, -2) != LUA_TBOOLEAN) {
            // A wrong type is only noted here and put into e after the call has come back.
            why = std::string("loginSSO must return a boolean first, not ") + luaL_typename(L, -2);
            return;
        }
        passed = lua_toboolean(L, -2);
        if (!passed)
            return;
        if (lua_type(L, -1) != LUA_TSTRING) {
            why = std::string("loginSSO must return a string after true, not ") + luaL_typename(L, -1);
            return;
        }
        size_t n = 0;
        const char* s = lua_tolstring(L, -1, &n);
        answer.assign(s, n);
    };
    // A failed call, a wrong return type and a refusal all give 0. The wrong type also sets e,
    // while a refusal leaves it alone.
    if (!engine->CallFunction("loginSSO", "loginSSO", push, 2, take, e))
        return 0;
    if (!why.empty()) {
        StrBuf text;
        text << "loginSSO: " << why.c_str();
        e->Set(MsgScript::ScriptRuntimeError) << extension->EngineName() << text;
        return 0;
    }
    if (!passed)
        return 0;
    // Written on success only, so after a refusal the caller's buffer is as it was.
    result.Set(answer.data(), static_cast<int>(answer.size()));
    return 1;
}

}  // namespace

void ExtensionClient::extImpl53client::LoadClientBindings(Error*)
{
    auto* engine = static_cast<tarnscript::impl53*>(client->GetImpl());
    lua_State* L = engine->GetState();

    // Orvel and its Core table must exist by now: lua_getfield on nil raises a Lua error, and no
    // protected call surrounds this code.
    lua_getglobal(L, "Orvel");
    lua_getfield(L, -1, "Core");
    // This becomes the Client table. It lies above Orvel and Core until lua_setfield stores it in
    // Core, and the pop after that removes the other two.
    lua_newtable(L);
    static const struct {
        const char* name;
        int value;
    } actions[] = {{"FAIL", ClientScript::FAIL},           {"PASS", ClientScript::PASS},
                   {"REPLACE", ClientScript::REPLACE},     {"PRE_DEBUG", ClientScript::PRE_DEBUG},
                   {"ABORT", ClientScript::ABORT},         {"EARLY_RETURN", ClientScript::EARLY_RETURN}};
    lua_newtable(L);
    for (const auto& a : actions) {
        lua_pushinteger(L, a.value);
        lua_setfield(L, -2, a.name);
    }
    lua_setfield(L, -2, "Action");
    static const luaL_Reg functions[] = {{"ClientMsg", luabind::Guarded<ClientMsg>},
                                         {"ClientError", luabind::Guarded<ClientError>},
                                         {"ClientPrompt", luabind::Guarded<ClientPrompt>},
                                         {"GetVar", luabind::Guarded<GetVar>},
                                         {nullptr, nullptr}};
    // The single upvalue that luaL_setfuncs gives to all the functions and then pops; ExtensionOf
    // reads it back.
    lua_pushlightuserdata(L, client);
    luaL_setfuncs(L, functions, 1);
    lua_setfield(L, -2, "Client");
    lua_pop(L, 2);

    engine->PushApiTable();
    lua_getfield(L, -1, "ClientApi");
    // These two get their ClientApi as the first argument, so they need no upvalue.
    lua_pushcfunction(L, luabind::Guarded<EnableExtensions>);
    lua_setfield(L, -2, "EnableExtensions");
    lua_pushcfunction(L, luabind::Guarded<DisableExtensions>);
    lua_setfield(L, -2, "DisableExtensions");
    lua_pop(L, 2);

    // Copied to a local because naming the member in the lambda would capture this implementation
    // object instead of the extension. RunLoginSSO reaches the script through the stored function.
    ExtensionClient* owner = client;
    client->ClientData()->loginSSO = [owner](const StrPtr& data, StrBuf& result, int count,
                                             const std::vector<std::string>& words,
                                             const std::map<std::string, std::string>& variables, Error* e) {
        return LoginSsoHook(owner, data, result, count, words, variables, e);
    };
}

bool EnableExtensionsBinding(ClientApi& api)
{
    // The Error stays local: the script gets only a boolean drawn from its severity, not the
    // message.
    Error e;
    EnableClientExtensions(api, &e);
    return e.GetSeverity() >= E_WARN;
}

void DisableExtensionsBinding(ClientApi& api)
{
    api.DisableExtensions();
}
