/*
 * Implements the connection object that scripts use: settings are kept on the object or passed to
 * its ClientApi, Connect opens the connection, and Run executes commands whose output is collected
 * by the callback object. Lua enters through the methods and properties tables that Register
 * installs. Each run clears the earlier results, then turns collected errors and warnings into
 * raised errors by exceptionLevel: 0 raises for neither, 1 for errors, 2 for warnings as well. The
 * Connected flag gates runs, and the running count makes a fatal error wait for the command to
 * return before the api is finalised.
 */
#include "script/bindings/luatarn.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <lua.hpp>
#include <stdexcept>

#include "client/mapping/ignore.h"
#include "script/engine/luabind.h"
#include "support/charset/charsetapi.h"
#include "support/base/debug.h"
#include "support/base/error.h"
#include "support/env/hostenv.h"

namespace TarnLua {

// The callback object is given specs.get(), so specs has to stay declared before user in the
// class. Destruction runs the other way: api goes before user, and user before specs.
TarnLua::TarnLua()
    : specs(std::make_unique<SpecManager>()),
      user(std::make_unique<ClientUserTarnLua>(this, specs.get())),
      api(std::make_unique<ClientApi>()),
      enviro(std::make_unique<Enviro>())
{
    api->SetProtocol("specstring");
    StrBuf cwd;
    HostEnv host;
    host.GetCwd(&cwd, enviro.get());
    if (cwd.Length())
        enviro->LoadConfig(cwd);
    StrBuf path;
    host.GetTicketFile(&path);
    ticketFile = path.Text();
    if (const char* own = enviro->Get("TARNTICKETS"))
        ticketFile = own;
    path.Clear();
    host.GetTrustFile(&path);
    trustFile = path.Text();
    if (const char* own = enviro->Get("TARNTRUST"))
        trustFile = own;
    if (api->GetCharset().Length()) {
        // A copy, because SetCharset passes the name back into the api that GetCharset read it
        // from. A failure is ignored here.
        const std::string charset = api->GetCharset().Text();
        SetCharset(charset.c_str());
    }
}

TarnLua::~TarnLua()
{
    // Disconnect and FatalClientError clear this flag, so a connection they have ended is not
    // finalised a second time.
    if (Has(Connected)) {
        Error ignored;
        api->Final(&ignored);
    }
}

void TarnLua::SetDebug(int level)
{
    debug = level;
    user->SetDebug(level);
    specs->debug = level;
    // The RPC trace hides the values of secret variables (passwords,
    // tickets) whatever the level.
    DebugOutput::Set(level > 8 ? "rpc=5" : "rpc=0");
    // Level 9 or 10 gives the rpc trace alone, 11 and up adds ssl. The zero settings turn a trace
    // off again when the level is lowered.
    DebugOutput::Set(level > 10 ? "ssl=3" : "ssl=0");
}

bool TarnLua::SetCharset(const char* name)
{
    if (debug > 0)
        std::fprintf(stderr, "[Tarn] Setting charset: %s\n", name ? name : "(nil)");
    if (!name || std::string(name) == "none") {
        api->SetTrans(CharSetApi::NONE);
        return true;
    }
    const int set = CharSetApi::Lookup(name);
    if (set < 0)
        return false;
    const int utf8 = CharSetApi::Lookup("utf8");
    api->SetTrans(utf8, set, utf8, utf8);
    api->SetCharset(name);
    return true;
}

void TarnLua::FatalClientError(Error*)
{
    // The flags go at once, so the next Run sees no connection even while finalising still waits.
    ClearConnection();
    // Finalising under the dispatch loop would pull the connection from
    // beneath the command: a running command is finalised once it returns.
    if (running)
        user->MarkFinalPending();
    else {
        Error ignored;
        api->Final(&ignored);
    }
}

}  // namespace TarnLua

namespace TarnLua::LuaTarnType {

namespace {

using luabind::Guarded;

constexpr const char* kNoMatch = "sol: no matching function call takes this number of arguments and the specified types";

// A raised error of the object: the text is never taken as a format.
[[noreturn]] void Raise(const std::string& text)
{
    throw std::runtime_error(text);
}

std::string Text(const Error& e)
{
    StrBuf out;
    e.Fmt(out);
    return out.Text();
}

TarnLua& Self(lua_State* L)
{
    return *luabind::Check<TarnLua>(L, 1, TypeName);
}

void Trace(TarnLua& t, const char* text)
{
    if (t.debug > 0)
        std::fprintf(stderr, "[Tarn] %s\n", text);
}

// Reads the facade from the allocator's user data, so a state must have been created with the
// tarnscript, or null, in that place; Run copes with null.
tarnscript* FacadeOf(lua_State* L)
{
    void* ud = nullptr;
    lua_getallocf(L, &ud);
    return static_cast<tarnscript*>(ud);
}

void PushText(lua_State* L, const StrPtr& text)
{
    lua_pushlstring(L, text.Text(), static_cast<size_t>(text.Length()));
}

void PushText(lua_State* L, const std::string& text)
{
    lua_pushlstring(L, text.data(), text.size());
}

// -- construction

int New(lua_State* L)
{
    // Allows no argument, as in Tarn.new(), or one table or userdata, as when Tarn:new() passes
    // the type itself. That argument is not read any further.
    const int args = lua_gettop(L);
    if (args > 1 || (args == 1 && !lua_istable(L, 1) && !lua_isuserdata(L, 1)))
        return luaL_error(L, "%s", kNoMatch);
    TarnLua* t = luabind::PushOwned<TarnLua>(L, TypeName);
    const auto* bindings =
        static_cast<const std::vector<tarnscript::ClientApiBinding>*>(lua_touserdata(L, lua_upvalueindex(1)));
    if (bindings)
        for (const auto& bind : *bindings)
            bind(t->Api());
    return 1;
}

// -- properties

template <TarnLua::Flag F>
int GetFlag(lua_State* L)
{
    lua_pushboolean(L, Self(L).Has(F));
    return 1;
}

// Setters find the object at index 1 and the new value at index 3. By Lua's rules only nil and
// false count as off, so assigning 0 turns the flag on.
template <TarnLua::Flag F>
int SetFlag(lua_State* L)
{
    Self(L).Put(F, lua_toboolean(L, 3));
    return 0;
}

template <int TarnLua::*Field>
int GetInt(lua_State* L)
{
    lua_pushinteger(L, Self(L).*Field);
    return 1;
}

template <int TarnLua::*Field>
int SetInt(lua_State* L)
{
    const auto value = static_cast<int>(luaL_checkinteger(L, 3));
    Self(L).*Field = value;
    return 0;
}

template <std::string TarnLua::*Field>
int GetString(lua_State* L)
{
    PushText(L, Self(L).*Field);
    return 1;
}

template <std::string TarnLua::*Field>
int SetString(lua_State* L)
{
    const char* value = luaL_checkstring(L, 3);
    Self(L).*Field = value;
    return 0;
}

template <const StrPtr& (ClientApi::*Get)()>
int GetApiText(lua_State* L)
{
    PushText(L, (Self(L).Api().*Get)());
    return 1;
}

template <void (ClientApi::*Set)(const char*)>
int SetApiText(lua_State* L)
{
    const char* value = luaL_checkstring(L, 3);
    (Self(L).Api().*Set)(value);
    return 0;
}

// The level is used twice: apiLevel decides which variables RunCommand sets, and the "api"
// protocol setting passes the same number to the library.
int SetApiLevel(lua_State* L)
{
    TarnLua& t = Self(L);
    t.apiLevel = static_cast<int>(luaL_checkinteger(L, 3));
    t.Api().SetProtocol("api", std::to_string(t.apiLevel).c_str());
    return 0;
}

// Refused once connected, even when the value would not change: quietly at exception level 0, with
// an error otherwise. The flag makes Connect ask for tracking, and User().SetTrack makes
// OutputText pick the tracking lines out of the output.
int SetTrack(lua_State* L)
{
    TarnLua& t = Self(L);
    const bool on = lua_toboolean(L, 3);
    if (t.Has(TarnLua::Connected)) {
        if (t.exceptionLevel == 0)
            return 0;
        Raise("Tarn.track - Can't change performance tracking once you've connected.");
    }
    t.Put(TarnLua::Track, on);
    t.User().SetTrack(on);
    return 0;
}

int SetCharset(lua_State* L)
{
    TarnLua& t = Self(L);
    const char* name = lua_isnil(L, 3) ? nullptr : luaL_checkstring(L, 3);
    if (!t.SetCharset(name))
        Raise(std::string("Unknown or unsupported charset: ") + name);
    return 0;
}

int GetEnviroFile(lua_State* L)
{
    const StrPtr* path = Self(L).Env().EnviroFilePath();
    if (path)
        PushText(L, *path);
    else
        lua_pushnil(L);
    return 1;
}

int SetEnviroFile(lua_State* L)
{
    const char* path = luaL_checkstring(L, 3);
    Self(L).Env().SetEnviroFile(path);
    return 0;
}

int GetConfig(lua_State* L)
{
    PushText(L, Self(L).Api().GetConfig());
    return 1;
}

int GetCwd(lua_State* L)
{
    PushText(L, Self(L).Api().GetCwd());
    return 1;
}

template <std::string TarnLua::*Field, void (ClientApi::*Set)(const char*)>
int SetFileSetting(lua_State* L)
{
    const char* path = luaL_checkstring(L, 3);
    TarnLua& t = Self(L);
    (t.Api().*Set)(path);
    t.*Field = path;
    return 0;
}

int SetInput(lua_State* L)
{
    TarnLua& t = Self(L);
    Trace(t, "Received input for next command");
    t.User().SetInput(L, 3);
    return 0;
}

int GetErrors(lua_State* L)
{
    Self(L).User().Results().ErrorsTable(L);
    return 1;
}

int GetWarnings(lua_State* L)
{
    Self(L).User().Results().WarningsTable(L);
    return 1;
}

int GetMessages(lua_State* L)
{
    Self(L).User().Results().MessagesTable(L);
    return 1;
}

int SetDebug(lua_State* L)
{
    const auto level = static_cast<int>(luaL_checkinteger(L, 3));
    Self(L).SetDebug(level);
    return 0;
}

// -- connecting and running

int Connect(lua_State* L)
{
    TarnLua& t = Self(L);
    Trace(t, "Connecting to Tarnwick");
    if (t.Has(TarnLua::Connected)) {
        if (t.exceptionLevel > 1)
            Raise("Tarn#connect - Tarnwick client already connected!");
        lua_pushboolean(L, 1);
        return 1;
    }
    // Set before Init, and so settled for the whole connection; SetTrack refuses later changes.
    if (t.Has(TarnLua::Track))
        t.Api().SetProtocol("track");
    t.ClearConnection();
    Error e;
    t.Api().Init(&e);
    // Anything above info counts as failure, so a warning from Init also leaves the object
    // unconnected. The message is recorded before the raise, so a script that catches the error
    // can still read it.
    if (e.GetSeverity() > E_INFO) {
        t.User().Results().AddMessage(e, L);
        if (t.exceptionLevel != 0)
            Raise("Tarn#connect - " + Text(e));
        lua_pushboolean(L, 0);
        return 1;
    }
    t.Put(TarnLua::Connected, true);
    lua_pushboolean(L, 1);
    return 1;
}

// Drops the connection state and the stored spec definitions in either case. Without a connection
// it raises only above exception level 1, and after that cleanup. A fatal error has already
// cleared Connected, so a disconnect that follows one takes this second path and raises at the
// default level 2.
void Disconnect(TarnLua& t)
{
    Trace(t, "Disconnect");
    if (t.Has(TarnLua::Connected)) {
        Error ignored;
        t.Api().Final(&ignored);
        t.ClearConnection();
        t.Specs().Reset();
        return;
    }
    t.Specs().Reset();
    t.ClearConnection();
    if (t.exceptionLevel > 1)
        Raise("Tarn#disconnect - not connected");
}

int DisconnectFn(lua_State* L)
{
    Disconnect(Self(L));
    lua_pushboolean(L, 1);
    return 1;
}

// More than a query: when the library reports the connection broken, this disconnects, so the
// flags and spec definitions are gone afterwards. Connected is still set at that point, so
// Disconnect does not raise.
int IsConnected(lua_State* L)
{
    TarnLua& t = Self(L);
    bool connected = t.Has(TarnLua::Connected);
    if (connected && t.Api().IsConnectionBroken()) {
        Disconnect(t);
        connected = false;
    }
    lua_pushboolean(L, connected);
    return 1;
}

int ResetFn(lua_State* L)
{
    Self(L).User().Reset();
    return 0;
}

void SetNumberVar(ClientApi& api, const char* name, int value)
{
    if (value)
        api.DoSetVar(StrView(name), StrView(std::to_string(value).c_str()));
}

// The server's properties, read once per connection after its first command.
void ReadServerInfo(TarnLua& t)
{
    if (t.Has(TarnLua::ServerInfoRead))
        return;
    ClientApi& api = t.Api();
    if (const char* level = api.GetProtocol("server2"))
        t.serverLevel = std::atoi(level);
    if (const char* unicode = api.GetProtocol("unicode"))
        t.Put(TarnLua::ServerUnicode, std::atoi(unicode) != 0);
    t.Put(TarnLua::ServerNoCase, api.GetProtocol("nocase") != nullptr);
    t.Put(TarnLua::ServerInfoRead, true);
}

void RunCommand(TarnLua& t, lua_State* L, const std::vector<std::string>& argv)
{
    ClientApi& api = t.Api();
    api.SetProg(t.prog.c_str());
    if (!t.version.empty())
        api.SetVersion(t.version.c_str());
    if (t.Has(TarnLua::Tagged))
        api.DoSetVar(StrView("tag"), StrView(""));
    // Streams need level 70 or higher and graph 82 or higher; the default of 100 passes both.
    if (t.Has(TarnLua::Streams) && t.apiLevel > 69)
        api.DoSetVar(StrView("enableStreams"), StrView(""));
    if (t.Has(TarnLua::Graph) && t.apiLevel > 81)
        api.DoSetVar(StrView("enableGraph"), StrView(""));
    SetNumberVar(api, "maxResults", t.maxResults);
    SetNumberVar(api, "maxScanRows", t.maxScanRows);
    SetNumberVar(api, "maxLockTime", t.maxLockTime);

    std::vector<const char*> args;
    for (size_t i = 1; i < argv.size(); ++i)
        args.push_back(argv[i].c_str());
    api.SetArgv(static_cast<int>(args.size()), args.data());
    // Callbacks store their values through this state. It is withdrawn after the command, since L
    // may be a coroutine that does not outlive the call.
    t.User().SetState(L);
    api.Run(argv[0].c_str(), &t.User());
    t.User().SetState(nullptr);
    // A fatal error during the command left its Final to be done here, now that Run has returned.
    // ReadServerInfo is skipped then, as it would set ServerInfoRead for a connection that is
    // gone.
    if (t.User().TakeFinalPending()) {
        Error ignored;
        api.Final(&ignored);
    } else {
        ReadServerInfo(t);
    }
}

// Runs argv[0] with the rest as arguments; false when nothing ran quietly.
bool Run(TarnLua& t, lua_State* L, const std::vector<std::string>& argv)
{
    std::string description = "\"tarn";
    for (const std::string& a : argv)
        description += " " + a;
    description += "\"";
    if (t.debug > 0)
        std::fprintf(stderr, "[Tarn] Executing %s\n", description.c_str());
    // A call made while a command is running is turned away before Reset, so the outer command
    // keeps its results.
    if (t.running)
        return false;
    t.User().Reset();
    if (!t.Has(TarnLua::Connected)) {
        if (t.exceptionLevel != 0)
            Raise("Tarn#run - not connected.");
        return false;
    }
    t.User().SetCommand(argv[0].c_str());
    ++t.running;
    RunCommand(t, L, argv);
    --t.running;

    tarnscript* script = FacadeOf(L);
    if (script && script->Cancelled())
        Raise("debugHook");
    const ResultCollector& r = t.User().Results();
    // Raising does not clear the results, so errors, warnings and messages can still be read after
    // the script catches the error.
    if (r.ErrorCount() && t.exceptionLevel != 0)
        Raise("Tarn#run - Errors during command execution: " + description);
    if (r.WarningCount() && t.exceptionLevel > 1)
        Raise("Tarn#run - Warnings during command execution: " + description);
    return true;
}

int RunFn(lua_State* L)
{
    const int args = lua_gettop(L);
    Self(L);
    // The upper bound of at least 2 makes the loop look at index 2 even when no command was given,
    // which reports "string expected, got no value". Numbers are refused too, as lua_type does not
    // convert. All checks come before argv is built, because luaL_argerror does not return and may
    // leave by longjmp, skipping destructors.
    for (int i = 2; i <= std::max(args, 2); ++i)
        if (lua_type(L, i) != LUA_TSTRING)
            return luaL_argerror(L, i, lua_pushfstring(L, "string expected, got %s", luaL_typename(L, i)));
    TarnLua& t = Self(L);
    std::vector<std::string> argv;
    for (int i = 2; i <= args; ++i) {
        size_t n = 0;
        const char* s = lua_tolstring(L, i, &n);
        argv.emplace_back(s, n);
    }
    if (!Run(t, L, argv)) {
        lua_pushboolean(L, 0);
        return 1;
    }
    t.User().Results().OutputTable(L);
    return 1;
}

template <int Which>
int ServerProperty(lua_State* L)
{
    static const char* const names[] = {"server_level", "server_unicode", "server_case_sensitive"};
    TarnLua& t = Self(L);
    if (!t.Has(TarnLua::Connected))
        Raise(std::string("Tarn.") + names[Which] + " - Not connected to a Tarnwick Server.");
    // Before the first command the server's properties are not known yet, so "info" is run to get
    // them. That is a full Run: it replaces the results of earlier calls and can raise as any
    // command can.
    if (!t.Has(TarnLua::ServerInfoRead))
        Run(t, L, {"info"});
    if (Which == 0)
        lua_pushinteger(L, t.serverLevel);
    else if (Which == 1)
        lua_pushboolean(L, t.Has(TarnLua::ServerUnicode));
    else
        lua_pushboolean(L, !t.Has(TarnLua::ServerNoCase));
    return 1;
}

// The counts include the object, so 2 is a bare name and 3 a name with a value; a bare name is
// passed on with an empty value.
int Protocol(lua_State* L)
{
    const int args = lua_gettop(L);
    if (args != 2 && args != 3)
        return luaL_error(L, "%s", kNoMatch);
    const char* name = luaL_checkstring(L, 2);
    const char* value = args == 3 ? luaL_checkstring(L, 3) : "";
    Self(L).Api().SetProtocol(name, value);
    return 0;
}

int Env(lua_State* L)
{
    const char* name = luaL_checkstring(L, 2);
    const char* value = Self(L).Env().Get(name);
    if (value)
        lua_pushstring(L, value);
    else
        lua_pushnil(L);
    return 1;
}

int IsIgnored(lua_State* L)
{
    const char* path = luaL_checkstring(L, 2);
    ClientApi& api = Self(L).Api();
    Ignore* ignore = api.GetIgnore();
    lua_pushboolean(L, ignore && ignore->IsIgnored(StrView(path), api.GetIgnoreFile(), nullptr));
    return 1;
}

// parse_spec and format_spec: no definition and failures are quiet at
// exception level 0.
bool SpecFails(TarnLua& t, const char* what, const char* type, const Error* e)
{
    // Returns only at exception level 0, and then false, so callers can push the result straight
    // as their answer. At other levels it raises; a null e stands for a missing definition.
    if (t.exceptionLevel == 0)
        return false;
    if (!e)
        Raise(std::string("Tarn#") + what + " - No spec definition for " + type + " objects.");
    Raise(std::string("Tarn#") + what + " - " + Text(*e));
}

int ParseSpec(lua_State* L)
{
    const char* type = luaL_checkstring(L, 2);
    const char* form = luaL_checkstring(L, 3);
    TarnLua& t = Self(L);
    if (!t.Specs().HasSpecDef(type)) {
        lua_pushboolean(L, SpecFails(t, "parse_spec", type, nullptr));
        return 1;
    }
    Error e;
    t.Specs().ParseSpec(type, form, &e, L);
    if (e.GetSeverity() <= E_INFO)
        return 1;
    // ParseSpec is relied on to leave exactly one value on the stack, on failure too: success
    // returns it, failure drops it and answers false. A warning counts as failure here.
    lua_pop(L, 1);
    lua_pushboolean(L, SpecFails(t, "parse_spec", type, &e));
    return 1;
}

int FormatSpec(lua_State* L)
{
    const char* type = luaL_checkstring(L, 2);
    luaL_checktype(L, 3, LUA_TTABLE);
    TarnLua& t = Self(L);
    if (!t.Specs().HasSpecDef(type)) {
        lua_pushboolean(L, SpecFails(t, "format_spec", type, nullptr));
        return 1;
    }
    Error e;
    StrBuf form;
    t.Specs().FormatSpec(type, L, 3, &form, &e);
    if (e.GetSeverity() <= E_INFO) {
        PushText(L, form);
        return 1;
    }
    lua_pushboolean(L, SpecFails(t, "format_spec", type, &e));
    return 1;
}

const luaL_Reg methods[] = {
    {"protocol", Guarded<Protocol>},
    {"env", Guarded<Env>},
    {"is_ignored", Guarded<IsIgnored>},
    {"connect", Guarded<Connect>},
    {"is_connected", Guarded<IsConnected>},
    {"disconnect", Guarded<DisconnectFn>},
    {"reset", Guarded<ResetFn>},
    {"run", Guarded<RunFn>},
    {"parse_spec", Guarded<ParseSpec>},
    {"format_spec", Guarded<FormatSpec>},
    {nullptr, nullptr},
};

const luaL_Reg noConstructors[] = {{nullptr, nullptr}};

using T = TarnLua;
// Each row is name, getter, setter. A null setter makes a property read-only, a null getter, as
// for input, write-only. The casts choose the const char* overload where ClientApi has several
// setters of one name.
const luabind::Property properties[] = {
    {"api_level", Guarded<GetInt<&T::apiLevel>>, Guarded<SetApiLevel>},
    {"streams", Guarded<GetFlag<T::Streams>>, Guarded<SetFlag<T::Streams>>},
    {"tagged", Guarded<GetFlag<T::Tagged>>, Guarded<SetFlag<T::Tagged>>},
    {"track", Guarded<GetFlag<T::Track>>, Guarded<SetTrack>},
    {"graph", Guarded<GetFlag<T::Graph>>, Guarded<SetFlag<T::Graph>>},
    {"exception_level", Guarded<GetInt<&T::exceptionLevel>>, Guarded<SetInt<&T::exceptionLevel>>},
    {"charset", Guarded<GetApiText<&ClientApi::GetCharset>>, Guarded<SetCharset>},
    {"client", Guarded<GetApiText<&ClientApi::GetClient>>,
     Guarded<SetApiText<static_cast<void (ClientApi::*)(const char*)>(&ClientApi::SetClient)>>},
    {"enviro_file", Guarded<GetEnviroFile>, Guarded<SetEnviroFile>},
    {"host", Guarded<GetApiText<&ClientApi::GetHost>>, Guarded<SetApiText<&ClientApi::SetHost>>},
    {"ignore_file", Guarded<GetApiText<&ClientApi::GetIgnoreFile>>, Guarded<SetApiText<&ClientApi::SetIgnoreFile>>},
    {"language", Guarded<GetApiText<&ClientApi::GetLanguage>>, Guarded<SetApiText<&ClientApi::SetLanguage>>},
    {"tarnconfig_file", Guarded<GetConfig>, nullptr},
    {"password", Guarded<GetApiText<&ClientApi::GetPassword>>,
     Guarded<SetApiText<static_cast<void (ClientApi::*)(const char*)>(&ClientApi::SetPassword)>>},
    {"port", Guarded<GetApiText<&ClientApi::GetPort>>,
     Guarded<SetApiText<static_cast<void (ClientApi::*)(const char*)>(&ClientApi::SetPort)>>},
    {"prog", Guarded<GetString<&T::prog>>, Guarded<SetString<&T::prog>>},
    {"ticket_file", Guarded<GetString<&T::ticketFile>>,
     Guarded<SetFileSetting<&T::ticketFile, &ClientApi::SetTicketFile>>},
    {"trust_file", Guarded<GetString<&T::trustFile>>,
     Guarded<SetFileSetting<&T::trustFile, &ClientApi::SetTrustFile>>},
    {"user", Guarded<GetApiText<&ClientApi::GetUser>>,
     Guarded<SetApiText<static_cast<void (ClientApi::*)(const char*)>(&ClientApi::SetUser)>>},
    {"version", Guarded<GetString<&T::version>>, Guarded<SetString<&T::version>>},
    {"cwd", Guarded<GetCwd>, nullptr},
    {"maxresults", Guarded<GetInt<&T::maxResults>>, Guarded<SetInt<&T::maxResults>>},
    {"maxscanrows", Guarded<GetInt<&T::maxScanRows>>, Guarded<SetInt<&T::maxScanRows>>},
    {"maxlocktime", Guarded<GetInt<&T::maxLockTime>>, Guarded<SetInt<&T::maxLockTime>>},
    {"input", nullptr, Guarded<SetInput>},
    {"errors", Guarded<GetErrors>, nullptr},
    {"messages", Guarded<GetMessages>, nullptr},
    {"warnings", Guarded<GetWarnings>, nullptr},
    {"track_output", Guarded<GetFlag<T::Track>>, nullptr},
    {"server_unicode", Guarded<ServerProperty<1>>, nullptr},
    {"server_level", Guarded<ServerProperty<0>>, nullptr},
    {"server_case_sensitive", Guarded<ServerProperty<2>>, nullptr},
    {"debug", Guarded<GetInt<&T::debug>>, Guarded<SetDebug>},
    {nullptr, nullptr, nullptr},
};

}  // namespace

void Register(lua_State* L, int table, const std::vector<tarnscript::ClientApiBinding>* bindings)
{
    // Made absolute first, because the pushes below would shift what a relative index refers to.
    // The constructor is added by hand, not through noConstructors, since New needs the bindings
    // pointer as its upvalue.
    table = lua_absindex(L, table);
    luabind::DefineType(L, TypeName, methods, noConstructors, properties);
    lua_pushlightuserdata(L, const_cast<std::vector<tarnscript::ClientApiBinding>*>(bindings));
    lua_pushcclosure(L, Guarded<New>, 1);
    lua_setfield(L, -2, "new");
    lua_setfield(L, table, "Tarn");
}

}  // namespace TarnLua::LuaTarnType
