/*
 * Carries out file operations by calling functions that a script stored in the object's slots,
 * which are registry references. An operation with an Error runs in fixed steps: Begin pushes a
 * script-side Error, the function and perhaps self, the operation pushes its arguments, Finish
 * makes the protected call and reports, and the operation then reads results and restores the
 * stack. Stat and StatModeTime have no Error to fill, so they make the call themselves and answer
 * 0 on failure. Because the library may keep an object longer than its Lua state, the operations
 * test that the state is alive before touching it.
 */
#include "script/bindings/luafilesys.h"

#include <cstring>
#include <lua.hpp>

#include "script/engine/luabind.h"
#include "script/bindings/luaerror.h"
#include "script/engine/tarnscript.h"
#include "support/base/error.h"
#include "script/engine/msgs_script.h"

// The main thread is kept instead of the calling one, because a coroutine can be collected while
// this object lives on. life is a weak reference, so it expires with the state and does not
// prolong it.
FileSysLua::FileSysLua(lua_State* L, const char* language, int apiLevel)
    : L(luabind::MainThread(L)), life(luabind::StateLife(L)), data(LUA_NOREF), language(language), apiLevel(apiLevel)
{
    // LUA_NOREF marks an empty slot. luaL_unref ignores it, so the destructor can release the
    // slots without testing them.
    for (int& slot : slots)
        slot = LUA_NOREF;
}

FileSysLua::~FileSysLua()
{
    // The library may delete an object it took over after the script's
    // state closed; the state's references went with it then.
    if (!StateAlive())
        return;
    // The record made by RememberSelf is dropped first, since this pointer is about to become
    // invalid.
    luabind::ForgetSelf(L, this);
    for (int slot : slots)
        luaL_unref(L, LUA_REGISTRYINDEX, slot);
    luaL_unref(L, LUA_REGISTRYINDEX, data);
}

FileSysLua* FileSysLua::TakeFromLua(lua_State* L, int i)
{
    return luabind::TakeOwned<FileSysLua>(L, i, LuaFileSysType::TypeName);
}

void FileSysLua::PushSlot(Slot slot) { luabind::PushRef(L, slots[slot]); }

void FileSysLua::SetSlot(Slot slot, int i) { luabind::SetRef(L, slots[slot], i); }

void FileSysLua::PushData() { luabind::PushRef(L, data); }

void FileSysLua::SetData(int i) { luabind::SetRef(L, data, i); }

// Hands the script the same userdata as before while Lua still has it. Otherwise a borrowed one is
// made, whose collection does not delete the object, and it is remembered so that later calls find
// it again.
void FileSysLua::PushSelf()
{
    if (luabind::PushSelf(L, this))
        return;
    // Lua let go of its value after the library took the object over.
    luabind::PushBorrowed(L, LuaFileSysType::TypeName, this);
    luabind::RememberSelf(L, this, -1);
}

// Null means "do not call" for two reasons: with the state gone e is set, while an empty slot
// leaves e untouched and the operation does nothing. In both cases nothing has been pushed, so
// callers return without restoring the stack. Otherwise, with 4 values on the stack, base is 5,
// the function sits at 6 and self, if passed, at 7.
Error* FileSysLua::Begin(Slot slot, bool withSelf, int* base, Error* e)
{
    if (!StateAlive()) {
        e->Set(MsgScript::InternalError) << "FileSysLua: the script that made this file object has ended";
        return nullptr;
    }
    // This test must follow the one for a live state, because the slot numbers mean nothing once
    // the registry is gone.
    if (slots[slot] == LUA_NOREF)
        return nullptr;
    *base = lua_gettop(L) + 1;
    Error* scriptError = luabind::PushOwned<Error>(L, LuaErrorTypes::ErrorType);
    PushSlot(slot);
    if (withSelf)
        PushSelf();
    return scriptError;
}

bool FileSysLua::Finish(int base, int nresults, Error* scriptError, const char* context, Error* e)
{
    // The script's error stays below the function, so it outlives the call.
    lua_pushvalue(L, base);
    // The count leaves out the error at base and the function above it. With base 5, the function
    // at 6, self at 7, one argument at 8 and the error copy at 9, it is 9 - 5 - 1 = 3 arguments.
    // On failure a single message replaces the function and its arguments, not nresults values.
    int status = lua_pcall(L, lua_gettop(L) - base - 1, nresults, 0);
    // What the script put into its Error is merged even when the call raised, and before the
    // raised message is reported.
    if (scriptError->Test())
        e->Merge(*scriptError);
    return CheckScriptCallResult(L, status, language.c_str(), context, e);
}

// args pushes at most what arg points to; a null args means that the function gets no argument
// besides self and the error. arg may point to a local of the caller, as it is read before this
// returns.
void FileSysLua::Simple(Slot slot, const char* context, Error* e, void (*args)(lua_State*, const void*),
                        const void* arg)
{
    int base = 0;
    Error* scriptError = Begin(slot, WithSelf(), &base, e);
    if (!scriptError)
        return;
    if (args)
        args(L, arg);
    Finish(base, 0, scriptError, context, e);
    // Removes the error, the results or the message in one step, whatever the outcome. scriptError
    // must not be used afterwards, since Lua may now collect it.
    lua_settop(L, base - 1);
}

namespace {

// value must point to an int64_t, which is why callers with an enum first copy it into one.
void PushInteger(lua_State* L, const void* value) { lua_pushinteger(L, *static_cast<const int64_t*>(value)); }

}  // namespace

void FileSysLua::Open(FileOpenMode mode, Error* e)
{
    int64_t value = mode;
    Simple(SlotOpen, "FileSysLua::Open", e, PushInteger, &value);
}

void FileSysLua::Write(const char* buf, int len, Error* e)
{
    int base = 0;
    Error* scriptError = Begin(SlotWrite, WithSelf(), &base, e);
    if (!scriptError)
        return;
    // The explicit length keeps zero bytes in the data. A negative len would turn into a huge
    // size_t, so it becomes an empty string, while the count pushed next is still the len as
    // given.
    lua_pushlstring(L, buf, len > 0 ? len : 0);
    lua_pushinteger(L, len);
    Finish(base, 0, scriptError, "FileSysLua::Write", e);
    lua_settop(L, base - 1);
}

int FileSysLua::Read(char* buf, int len, Error* e)
{
    static const char* const context = "FileSysLua::Read";
    int base = 0;
    Error* scriptError = Begin(SlotRead, WithSelf(), &base, e);
    if (!scriptError)
        return 0;
    lua_pushinteger(L, len);
    int count = 0;
    // Finish answers true on failure, so the results are read in the negated branch. The string is
    // then at -2 and the count at -1.
    if (!Finish(base, 2, scriptError, context, e)) {
        size_t size = 0;
        int isInteger = 0;
        // The type is tested first because lua_tolstring would also accept a number and convert it
        // in place.
        const char* bytes = lua_type(L, -2) == LUA_TSTRING ? lua_tolstring(L, -2, &size) : nullptr;
        lua_Integer n = lua_tointegerx(L, -1, &isInteger);
        if (!bytes || !isInteger) {
            // Results of the wrong type are reported like a raised error: the message goes on top
            // of the stack, where a failed call would have left it, and the status is LUA_ERRRUN.
            lua_pushliteral(L, "Read must return a string and an integer count");
            CheckScriptCallResult(L, LUA_ERRRUN, language.c_str(), context, e);
        } else if (n >= 0 && n <= len && static_cast<size_t>(n) <= size) {
            // A count beyond the returned string would read past it: nothing is delivered.
            std::memcpy(buf, bytes, static_cast<size_t>(n));
            // The cast loses nothing, as n is at most len here. With len 4 and the string
            // "abcdef", a count of 4 delivers "abcd".
            count = static_cast<int>(n);
        }
    }
    lua_settop(L, base - 1);
    return count;
}

int FileSysLua::ReadLine(StrBuf* line, Error* e)
{
    static const char* const context = "FileSysLua::ReadLine";
    int base = 0;
    Error* scriptError = Begin(SlotReadLine, WithSelf(), &base, e);
    if (!scriptError)
        return 0;
    int status = 0;
    // The order is the reverse of Read's: the status comes first, at -2, and the text second, at
    // -1. line is written once both have the right type; after a failure it keeps its old content
    // and the status is 0.
    if (!Finish(base, 2, scriptError, context, e)) {
        int isInteger = 0;
        lua_Integer n = lua_tointegerx(L, -2, &isInteger);
        const char* text = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
        if (!isInteger || !text) {
            lua_pushliteral(L, "ReadLine must return an integer status and a string");
            CheckScriptCallResult(L, LUA_ERRRUN, language.c_str(), context, e);
        } else {
            line->Set(text);
            status = static_cast<int>(n);
        }
    }
    lua_settop(L, base - 1);
    return status;
}

void FileSysLua::Close(Error* e) { Simple(SlotClose, "FileSysLua::close", e, nullptr, nullptr); }

// There is no Error to report into, so a raised message is dropped and the answer is 0, the same
// as for an empty slot. A result that is not convertible to an integer also reads as 0.
FileStatBits FileSysLua::Stat()
{
    if (!StateAlive() || slots[SlotStat] == LUA_NOREF)
        return 0;
    // Here base is the old top itself, not the index above it as in Begin, so settop takes it
    // unchanged.
    int base = lua_gettop(L);
    PushSlot(SlotStat);
    PushSelf();
    FileStatBits bits = 0;
    if (lua_pcall(L, 1, 1, 0) == LUA_OK)
        bits = static_cast<FileStatBits>(lua_tointeger(L, -1));
    lua_settop(L, base);
    return bits;
}

// Failures are dropped as in Stat. The result must be a Lua number, so the string "12" gives 0;
// 12.0 gives 12 and 12.5 gives 0.
int64_t FileSysLua::StatModeTime()
{
    if (!StateAlive() || slots[SlotStatModeTime] == LUA_NOREF)
        return 0;
    int base = lua_gettop(L);
    PushSlot(SlotStatModeTime);
    PushSelf();
    int64_t seconds = 0;
    if (lua_pcall(L, 1, 1, 0) == LUA_OK && lua_type(L, -1) == LUA_TNUMBER) {
        // lua_tointegerx takes floats only when their value is integral.
        int isInteger = 0;
        lua_Integer n = lua_tointegerx(L, -1, &isInteger);
        if (isInteger)
            seconds = n;
    }
    lua_settop(L, base);
    return seconds;
}

void FileSysLua::Truncate(int64_t size, Error* e)
{
    Simple(SlotTruncateSize, "FileSysLua::Truncate1", e, PushInteger, &size);
}

void FileSysLua::Truncate(Error* e) { Simple(SlotTruncate, "FileSysLua::Truncate", e, nullptr, nullptr); }

void FileSysLua::Unlink(Error* e) { Simple(SlotUnlink, "FileSysLua::Unlink", e, nullptr, nullptr); }

// The script gets one target argument in each case: a FileSys value, a path string, or nil for a
// null target.
void FileSysLua::Rename(FileSys* target, Error* e)
{
    int base = 0;
    Error* scriptError = Begin(SlotRename, WithSelf(), &base, e);
    if (!scriptError)
        return;
    // Only script file objects have a Lua face; any other target goes as its path.
    if (auto* scripted = dynamic_cast<FileSysLua*>(target))
        scripted->PushSelf();
    else if (target)
        lua_pushlstring(L, target->Path()->Text(), target->Path()->Length());
    else
        lua_pushnil(L);
    Finish(base, 0, scriptError, "FileSysLua::Rename", e);
    lua_settop(L, base - 1);
}

void FileSysLua::Chmod(FilePermKind kind, Error* e)
{
    int64_t value = kind;
    Simple(SlotChmod, "FileSysLua::Chmod", e, PushInteger, &value);
}

void FileSysLua::ChmodTime(Error* e) { Simple(SlotChmodTime, "FileSysLua::ChmodTime", e, nullptr, nullptr); }

// The Lua type

namespace {

// Also serves as a template argument below, where it finds the object for the generated slot
// accessors.
FileSysLua* CheckFile(lua_State* L, int i) { return luabind::Check<FileSysLua>(L, i, LuaFileSysType::TypeName); }

template <FileSysLua::Slot S>
constexpr lua_CFunction GetSlot = luabind::GetFunctionSlot<CheckFile, S>;

template <FileSysLua::Slot S>
constexpr lua_CFunction SetSlot = luabind::SetFunctionSlot<CheckFile, S>;

// One name for both truncates: a function stored there serves the sized
// call and the size-less one.
int SetTruncate(lua_State* L)
{
    FileSysLua* f = CheckFile(L, 1);
    // Nil is let through and empties both slots. Another non-function raises here, before either
    // slot has changed, so the two stay in step.
    if (!lua_isnil(L, 3))
        luaL_checktype(L, 3, LUA_TFUNCTION);
    f->SetSlot(FileSysLua::SlotTruncateSize, 3);
    f->SetSlot(FileSysLua::SlotTruncate, 3);
    return 0;
}

int GetData(lua_State* L)
{
    CheckFile(L, 1)->PushData();
    return 1;
}

int SetData(lua_State* L)
{
    CheckFile(L, 1)->SetData(3);
    return 0;
}

int PathOf(lua_State* L)
{
    StrBuf* path = CheckFile(L, 1)->Path();
    lua_pushlstring(L, path->Text(), path->Length());
    return 1;
}

// FileSys.new(number, data); upvalues: the language and the API level.
int New(lua_State* L)
{
    // The number must be an integer or the call raises; its value has no effect on the object.
    luaL_checkinteger(L, 1);
    bool hasData = lua_gettop(L) == 2;
    const char* language = lua_tostring(L, lua_upvalueindex(1));
    int apiLevel = static_cast<int>(lua_tointeger(L, lua_upvalueindex(2)));
    // On the heap: the library may take the object over (a ClientUser's File).
    auto* f = new FileSysLua(L, language, apiLevel);
    // PushAdopted makes Lua the owner of the heap object. Its userdata is then on top, where
    // RememberSelf takes it from, so callbacks later receive this same value as self.
    luabind::PushAdopted(L, LuaFileSysType::TypeName, f);
    luabind::RememberSelf(L, f, -1);
    if (hasData)
        f->SetData(2);
    return 1;
}

// Scripts assign their functions under these names. Reading Truncate consults the sized slot,
// which is enough because SetTruncate fills both slots together.
const luabind::Property properties[] = {
    {"Open", GetSlot<FileSysLua::SlotOpen>, SetSlot<FileSysLua::SlotOpen>},
    {"Write", GetSlot<FileSysLua::SlotWrite>, SetSlot<FileSysLua::SlotWrite>},
    {"Read", GetSlot<FileSysLua::SlotRead>, SetSlot<FileSysLua::SlotRead>},
    {"ReadLine", GetSlot<FileSysLua::SlotReadLine>, SetSlot<FileSysLua::SlotReadLine>},
    {"Close", GetSlot<FileSysLua::SlotClose>, SetSlot<FileSysLua::SlotClose>},
    {"Stat", GetSlot<FileSysLua::SlotStat>, SetSlot<FileSysLua::SlotStat>},
    {"StatModeTime", GetSlot<FileSysLua::SlotStatModeTime>, SetSlot<FileSysLua::SlotStatModeTime>},
    {"Truncate", GetSlot<FileSysLua::SlotTruncateSize>, SetTruncate},
    {"Unlink", GetSlot<FileSysLua::SlotUnlink>, SetSlot<FileSysLua::SlotUnlink>},
    {"Rename", GetSlot<FileSysLua::SlotRename>, SetSlot<FileSysLua::SlotRename>},
    {"Chmod", GetSlot<FileSysLua::SlotChmod>, SetSlot<FileSysLua::SlotChmod>},
    {"ChmodTime", GetSlot<FileSysLua::SlotChmodTime>, SetSlot<FileSysLua::SlotChmodTime>},
    {"data", GetData, SetData},
    {nullptr, nullptr, nullptr},
};

const luaL_Reg methods[] = {{"Path", PathOf}, {nullptr, nullptr}};
const luaL_Reg noConstructors[] = {{nullptr, nullptr}};

}  // namespace

void RegisterFileSysLua(lua_State* L, int table, const char* language, int apiLevel)
{
    table = lua_absindex(L, table);
    luabind::StateLife(L);  // made now, so that making an object never allocates for it
    static const struct {
        const char* name;
        int value;
    } modes[] = {{"FOM_READ", FOM_READ}, {"FOM_WRITE", FOM_WRITE}, {"FOM_RW", FOM_RW}, {"FOM_UWRITE", FOM_UWRITE}};
    lua_newtable(L);
    for (const auto& m : modes) {
        lua_pushinteger(L, m.value);
        lua_setfield(L, -2, m.name);
    }
    lua_setfield(L, table, "FileOpenMode");

    // The constructor list is empty because new needs upvalues, which a luaL_Reg row cannot carry.
    // The closure is added by hand to the type's table that DefineType left on the stack; language
    // and level must be pushed in the order New reads them.
    luabind::DefineType(L, LuaFileSysType::TypeName, methods, noConstructors, properties);
    lua_pushstring(L, language);
    lua_pushinteger(L, apiLevel);
    lua_pushcclosure(L, New, 2);
    lua_setfield(L, -2, "new");
    lua_setfield(L, table, "FileSys");
}
