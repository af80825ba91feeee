/*
 * Lets Lua functions stand in for the callbacks of a ClientUser. A script assigns functions to
 * properties of the object, and each is kept as a registry reference in a slot. When the library
 * calls a virtual method, an empty slot falls through to ClientUser; otherwise the arguments go to
 * the function through Invoke, which runs it protected. Drop, Report and Answer are built on
 * Invoke and differ in what becomes of errors and results. New must remember the object before a
 * callback can pass it as self.
 */
#include "script/bindings/luaclientuser.h"

#include <functional>
#include <lua.hpp>
#include <stdexcept>

#include "script/engine/luabind.h"
#include "script/bindings/luaerror.h"
#include "script/bindings/luafilesys.h"
#include "support/base/error.h"
#include "support/files/filesys.h"
#include "support/base/strdict.h"

// One call of a slot's function: the arguments after self, and what is done
// with the results while they are still on the stack.
struct ClientUserLua::Call {
    Slot slot;
    const char* context;
    int nresults = 0;
    // Returns how many values it pushed, which Invoke adds to the argument count; left empty, it
    // adds no arguments.
    std::function<int(lua_State*)> push = {};
    // Runs inside the protected call and only if the function returned normally. Whatever it needs
    // to keep must be copied out, because Invoke clears the stack afterwards.
    std::function<void(lua_State*)> take = {};
};

namespace {

// A copy of err that Lua owns, its texts its own.
void PushErrorCopy(lua_State* L, const Error& err)
{
    Error* copy = luabind::PushOwned<Error>(L, LuaErrorTypes::ErrorType);
    *copy = err;
    copy->Snap();
}

// A fresh Error for the script to fill; *filled receives what it holds
// once the function has returned (see TakeError).
Error* PushFreshError(lua_State* L)
{
    return luabind::PushOwned<Error>(L, LuaErrorTypes::ErrorType);
}

void TakeError(Error* scriptError, Error& into)
{
    into = *scriptError;
    into.Snap();
}

std::string NotA(lua_State* L, int i, const char* wanted)
{
    return std::string("expected ") + wanted + ", got " + luaL_typename(L, i);
}

}  // namespace

// Keeps the main thread instead of the given state, which may be a coroutine that is collected
// while this object still lives.
ClientUserLua::ClientUserLua(lua_State* state, const char* language, int apiLevel)
    : L(luabind::MainThread(state)), data(LUA_NOREF), language(language), apiLevel(apiLevel)
{
    // LUA_NOREF marks a slot as empty, and IsSet tests for exactly that value. Zero would not do,
    // as it is not the empty mark.
    for (int& slot : slots)
        slot = LUA_NOREF;
}

// Lua owns the object, so its state is open whenever it is destroyed.
ClientUserLua::~ClientUserLua()
{
    // luaL_unref ignores LUA_NOREF, so empty slots need no test.
    for (int slot : slots)
        luaL_unref(L, LUA_REGISTRYINDEX, slot);
    luaL_unref(L, LUA_REGISTRYINDEX, data);
}

bool ClientUserLua::IsSet(Slot slot) const
{
    return slots[slot] != LUA_NOREF;
}

void ClientUserLua::PushSlot(Slot slot) { luabind::PushRef(L, slots[slot]); }

void ClientUserLua::SetSlot(Slot slot, int i) { luabind::SetRef(L, slots[slot], i); }

void ClientUserLua::PushData() { luabind::PushRef(L, data); }

void ClientUserLua::SetData(int i) { luabind::SetRef(L, data, i); }

// Pushing, calling and taking all happen inside ProtectedRun, so a Lua error in any of the three
// comes back as a status instead of unwinding through the library. Returns true only if all three
// went through; a failure is reported into e.
bool ClientUserLua::Invoke(Call& call, Error* e)
{
    const int top = lua_gettop(L);
    auto body = [&](lua_State* S) {
        lua_rawgeti(S, LUA_REGISTRYINDEX, slots[call.slot]);
        int n = 0;
        // At API level 1 the function gets no self. OutputError then calls f(text) with n = 1, and
        // at other levels f(self, text) with n = 2.
        if (apiLevel != 1) {
            // The nil holds the place of self, so the later arguments keep their positions.
            if (!luabind::PushSelf(S, this))
                lua_pushnil(S);
            n = 1;
        }
        if (call.push)
            n += call.push(S);
        lua_call(S, n, call.nresults);
        if (call.take)
            call.take(S);
    };
    const int status = luabind::ProtectedRun(L, body);
    // Comes before lua_settop, while anything the failed call left on the stack is still there.
    if (status != LUA_OK)
        CheckScriptCallResult(L, status, language.c_str(), call.context, e);
    lua_settop(L, top);
    return status == LUA_OK;
}

// --- Callbacks whose outcome is dropped ---

void ClientUserLua::Drop(Slot slot, const char* context, const std::function<int(lua_State*)>& push)
{
    // These callbacks have no Error to report into, so a script failure ends here and the command
    // goes on. A cancelled script is noticed later, when ClientApi's Run asks the facade.
    Call call{slot, context};
    call.push = push;
    Error dropped;
    Invoke(call, &dropped);
}

void ClientUserLua::HandleError(Error* err)
{
    // With no function set, the library's own behaviour applies; the other callbacks start with
    // the same test.
    if (!IsSet(SlotHandleError))
        return ClientUser::HandleError(err);
    Drop(SlotHandleError, "ClientUserLua::HandleError", [&](lua_State* S) {
        // The script gets a copy, so nothing it does to the object reaches err, and it may keep
        // the copy after this call.
        PushErrorCopy(S, *err);
        return 1;
    });
}

void ClientUserLua::Message(Error* err)
{
    if (!IsSet(SlotMessage))
        return ClientUser::Message(err);
    Drop(SlotMessage, "ClientUserLua::Message", [&](lua_State* S) {
        PushErrorCopy(S, *err);
        return 1;
    });
}

void ClientUserLua::OutputError(const char* text)
{
    if (!IsSet(SlotOutputError))
        return ClientUser::OutputError(text);
    Drop(SlotOutputError, "ClientUserLua::OutputError", [&](lua_State* S) {
        lua_pushstring(S, text);
        return 1;
    });
}

void ClientUserLua::OutputInfo(char level, const char* text)
{
    if (!IsSet(SlotOutputInfo))
        return ClientUser::OutputInfo(level, text);
    Drop(SlotOutputInfo, "ClientUserLua::OutputInfo", [&](lua_State* S) {
        // The level is a single char without a terminating zero, so it is pushed with length 1:
        // '0' arrives as the string "0".
        lua_pushlstring(S, &level, 1);
        lua_pushstring(S, text);
        return 2;
    });
}

// The data goes as a Lua string of its full length: file contents may hold
// zero bytes.
std::function<int(lua_State*)> ClientUserLua::Bytes(const char* bytes, int length)
{
    // Captures by value because the function outlives this call. The bytes themselves are not
    // copied until it runs, so they must stay valid until then; both callers pass it straight to
    // Drop.
    return [bytes, length](lua_State* S) {
        // A negative length gives an empty string, while the number pushed next still shows the
        // original value.
        lua_pushlstring(S, bytes, length > 0 ? static_cast<size_t>(length) : 0);
        lua_pushinteger(S, length);
        return 2;
    };
}

void ClientUserLua::OutputBinary(const char* bytes, int length)
{
    if (!IsSet(SlotOutputBinary))
        return ClientUser::OutputBinary(bytes, length);
    Drop(SlotOutputBinary, "ClientUserLua::OutputBinary", Bytes(bytes, length));
}

void ClientUserLua::OutputText(const char* bytes, int length)
{
    if (!IsSet(SlotOutputText))
        return ClientUser::OutputText(bytes, length);
    Drop(SlotOutputText, "ClientUserLua::OutputText", Bytes(bytes, length));
}

void ClientUserLua::OutputStat(StrDict* dict)
{
    if (!IsSet(SlotOutputStat))
        return ClientUser::OutputStat(dict);
    Drop(SlotOutputStat, "ClientUserLua::OutputStat", [&](lua_State* S) {
        lua_newtable(S);
        StrPtr name, value;
        // Stops at the first index for which the dictionary has no variable.
        for (int i = 0; dict->DoGetVarAt(i, name, value); ++i) {
            // These three names are left out of the table the script sees.
            if (name == "func" || name == "specFormatted" || name == "altArg")
                continue;
            lua_pushlstring(S, name.Text(), static_cast<size_t>(name.Length()));
            lua_pushlstring(S, value.Text(), static_cast<size_t>(value.Length()));
            // Key and value lie above the table, hence -3. If a name occurs twice, the later value
            // replaces the earlier one.
            lua_rawset(S, -3);
        }
        return 1;
    });
}

// --- Callbacks that report, and those that answer ---

bool ClientUserLua::Report(Slot slot, const char* context, const std::function<int(lua_State*)>& push, int nresults,
                           const std::function<void(lua_State*)>& take, Error* e)
{
    // Adds a fresh Error as the last argument, after those of push, and merges what the script put
    // there into e. The result is true only if the function ran and e holds no error, so an error
    // already in e on entry also gives false.
    Error* scriptError = nullptr;
    Error filled;
    Call call{slot, context, nresults};
    call.push = [&](lua_State* S) {
        const int n = push(S);
        scriptError = PushFreshError(S);
        return n + 1;
    };
    call.take = [&](lua_State* S) {
        TakeError(scriptError, filled);
        if (take)
            take(S);
    };
    const bool ran = Invoke(call, e);
    // If the function raised an error, take never ran and filled is still empty; e then holds only
    // what Invoke reported.
    if (filled.Test())
        e->Merge(filled);
    return ran && !e->Test();
}

void ClientUserLua::Answer(Slot slot, const char* context, const std::function<int(lua_State*)>& push, StrBuf& out,
                           Error* e)
{
    // Expects one string as the result and writes it to out only when everything succeeded;
    // otherwise out keeps its old text. A function that returns 42 yields "expected a string, got
    // number", and one that returns nothing is asked for one result and so yields nil.
    std::string answer, why;
    auto take = [&](lua_State* S) {
        // Tests the exact type, because lua_tolstring would also accept a number and convert it.
        if (lua_type(S, -1) != LUA_TSTRING) {
            why = NotA(S, -1, "a string");
            return;
        }
        size_t n = 0;
        const char* s = lua_tolstring(S, -1, &n);
        // Copied with its length now, since the Lua string may go once the stack is reset.
        answer.assign(s, n);
    };
    // An error raised or filled in by the script comes first; a wrong result type is then not
    // reported as well.
    if (!Report(slot, context, push, 1, take, e))
        return;
    if (!why.empty())
        ReportScriptException(std::runtime_error(why), language.c_str(), context, e);
    else
        out.Set(answer.data(), static_cast<int>(answer.size()));
}

void ClientUserLua::InputData(StrBuf* buffer, Error* e)
{
    if (!IsSet(SlotInputData))
        return ClientUser::InputData(buffer, e);
    // The function gets only self, where the API level passes it, and the Error to fill.
    Answer(SlotInputData, "ClientUserLua::InputData", [](lua_State*) { return 0; }, *buffer, e);
}

void ClientUserLua::Prompt(Error* msg, StrBuf& response, int noEcho, int, Error* e)
{
    // Drops the extra int, so both forms of Prompt end in the same slot or the same base method.
    Prompt(msg, response, noEcho, e);
}

void ClientUserLua::Prompt(Error* msg, StrBuf& response, int noEcho, Error* e)
{
    if (!IsSet(SlotPrompt))
        return ClientUser::Prompt(msg, response, noEcho, e);
    auto push = [&](lua_State* S) {
        PushErrorCopy(S, *msg);
        // The text already in response goes to the script too, and stays there if the call fails.
        lua_pushlstring(S, response.Text(), static_cast<size_t>(response.Length()));
        lua_pushinteger(S, noEcho);
        return 3;
    };
    Answer(SlotPrompt, "ClientUserLua::Prompt", push, response, e);
}

void ClientUserLua::ErrorPause(const char* text, Error* e)
{
    if (!IsSet(SlotErrorPause))
        return ClientUser::ErrorPause(text, e);
    auto push = [&](lua_State* S) {
        lua_pushstring(S, text);
        return 1;
    };
    // No results are asked for, so anything the function returns is discarded; only an error
    // counts.
    Report(SlotErrorPause, "ClientUserLua::ErrorPause", push, 0, nullptr, e);
}

void ClientUserLua::Edit(FileSys* file, Error* e)
{
    if (!IsSet(SlotEdit))
        return ClientUser::Edit(file, e);
    auto push = [&](lua_State* S) {
        // The script sees just the path; the file object stays with the caller.
        lua_pushlstring(S, file->Path()->Text(), static_cast<size_t>(file->Path()->Length()));
        return 1;
    };
    Report(SlotEdit, "ClientUserLua::Edit", push, 0, nullptr, e);
}

// The library deletes the file objects it asks for, so a script's FileSys
// object passes to it: Lua no longer owns it from here on.
FileSys* ClientUserLua::File(int type)
{
    if (!IsSet(SlotFile))
        return ClientUser::File(type);
    FileSysLua* taken = nullptr;
    std::string why;
    Call call{SlotFile, "ClientUserLua::File", 1};
    call.push = [&](lua_State* S) {
        lua_pushinteger(S, type);
        return 1;
    };
    call.take = [&](lua_State* S) {
        // Null means the value is not a FileSys object that Lua can give up. The reason is noted
        // here and reported after the call.
        taken = FileSysLua::TakeFromLua(S, -1);
        if (!taken)
            why = NotA(S, -1, "a FileSys object that the script owns");
    };
    // File has no Error parameter, so the caller learns of a failure only through the null result.
    Error local;
    if (!Invoke(call, &local) || !taken) {
        if (!why.empty())
            ReportScriptException(std::runtime_error(why), language.c_str(), call.context, &local);
        // Not null only if the call failed after the object had been taken; Lua no longer owns it
        // then, so it must be deleted here.
        delete taken;
        return nullptr;
    }
    return taken;
}

ClientUserLua* ClientUserLua::New(lua_State* L, const char* language, int apiLevel,
                                  const std::vector<tarnscript::ClientUserBinding>* bindings)
{
    auto* user = luabind::PushOwned<ClientUserLua>(L, LuaClientUserType::TypeName, L, language, apiLevel);
    // Index -1 is the object just pushed, so this must come before anything else is pushed. Invoke
    // later finds the object through it to pass as self.
    luabind::RememberSelf(L, user, -1);
    if (bindings)
        for (const auto& bind : *bindings)
            bind(*user);
    return user;
}

// --- The Lua type ---

namespace LuaClientUserType {

namespace {

// Accepts only ClientUserLua, because the slots and the data reference exist there and not in
// ClientUser; compare Test below.
ClientUserLua* Check(lua_State* L, int i)
{
    return luabind::Check<ClientUserLua>(L, i, TypeName);
}

template <ClientUserLua::Slot S>
constexpr lua_CFunction GetSlot = luabind::GetFunctionSlot<Check, S>;

template <ClientUserLua::Slot S>
constexpr lua_CFunction SetSlot = luabind::SetFunctionSlot<Check, S>;

int GetData(lua_State* L)
{
    Check(L, 1)->PushData();
    return 1;
}

int SetData(lua_State* L)
{
    ClientUserLua* user = Check(L, 1);
    // The new value is argument 3, its place in a __newindex call (object, key, value). Nil is
    // allowed, and anything else must be a table.
    if (!lua_isnil(L, 3))
        luaL_checktype(L, 3, LUA_TTABLE);
    user->SetData(3);
    return 0;
}

// ClientUser.new(); upvalues: the bindings, the language, the API level.
int New(lua_State* L)
{
    if (lua_gettop(L) != 0)
        return luaL_error(L, "sol: no matching function call takes this number of arguments and the specified types");
    const auto* bindings =
        static_cast<const std::vector<tarnscript::ClientUserBinding>*>(lua_touserdata(L, lua_upvalueindex(1)));
    // Upvalues 2 and 3 carry the language and the API level from Register, so a script cannot
    // choose them.
    const char* language = lua_tostring(L, lua_upvalueindex(2));
    const int apiLevel = static_cast<int>(lua_tointeger(L, lua_upvalueindex(3)));
    ClientUserLua::New(L, language, apiLevel, bindings);
    return 1;
}

using U = ClientUserLua;
// Callbacks are properties, not methods: after user.Message = f, the slot holds f and the next
// ClientUserLua::Message calls it.
const luabind::Property properties[] = {
    {"OutputError", GetSlot<U::SlotOutputError>, SetSlot<U::SlotOutputError>},
    {"HandleError", GetSlot<U::SlotHandleError>, SetSlot<U::SlotHandleError>},
    {"Message", GetSlot<U::SlotMessage>, SetSlot<U::SlotMessage>},
    {"InputData", GetSlot<U::SlotInputData>, SetSlot<U::SlotInputData>},
    {"OutputInfo", GetSlot<U::SlotOutputInfo>, SetSlot<U::SlotOutputInfo>},
    {"OutputText", GetSlot<U::SlotOutputText>, SetSlot<U::SlotOutputText>},
    {"OutputBinary", GetSlot<U::SlotOutputBinary>, SetSlot<U::SlotOutputBinary>},
    {"OutputStat", GetSlot<U::SlotOutputStat>, SetSlot<U::SlotOutputStat>},
    {"Prompt", GetSlot<U::SlotPrompt>, SetSlot<U::SlotPrompt>},
    {"File", GetSlot<U::SlotFile>, SetSlot<U::SlotFile>},
    {"Edit", GetSlot<U::SlotEdit>, SetSlot<U::SlotEdit>},
    {"ErrorPause", GetSlot<U::SlotErrorPause>, SetSlot<U::SlotErrorPause>},
    {"data", GetData, SetData},
    {nullptr, nullptr, nullptr},
};

const luaL_Reg noMethods[] = {{nullptr, nullptr}};

}  // namespace

void Register(lua_State* L, int table, const std::vector<tarnscript::ClientUserBinding>* bindings,
              const char* language, int apiLevel)
{
    table = lua_absindex(L, table);
    luabind::DefineType(L, TypeName, noMethods, noMethods, properties);
    // Only the address is stored, so the list must live as long as scripts can call
    // ClientUser.new.
    lua_pushlightuserdata(L, const_cast<std::vector<tarnscript::ClientUserBinding>*>(bindings));
    lua_pushstring(L, language);
    lua_pushinteger(L, apiLevel);
    lua_pushcclosure(L, New, 3);
    lua_setfield(L, -2, "new");
    lua_setfield(L, table, "ClientUser");
    // A base part may lie at another address than the whole object, so each base is registered
    // with its own cast.
    luabind::AddBase(L, TypeName, "ClientUser", &luabind::baseCastOf<ClientUserLua, ClientUser>);
    luabind::AddBase(L, TypeName, "KeepAlive", &luabind::baseCastOf<ClientUserLua, KeepAlive>);
}

ClientUser* Test(lua_State* L, int i)
{
    // TestBase looks the object up by its base name, so the pointer already refers to the
    // ClientUser part. Run turns a null result into an argument error.
    return static_cast<ClientUser*>(luabind::TestBase(L, i, "ClientUser"));
}

}  // namespace LuaClientUserType
