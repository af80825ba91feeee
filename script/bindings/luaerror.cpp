/*
 * Gives Lua scripts the severity constants and two userdata types, one for message ids and one for
 * errors. A method fetches its C++ object with Check or CheckId, which raise on a wrong argument,
 * then calls the matching member and pushes the answer. Ids live in Lua as LuaErrorId and become a
 * library ErrorId through AsId just for the length of a call. Errors are either owned by Lua, when
 * made by new or clone, or borrowed from the library through PushBorrowed.
 */
#include "script/bindings/luaerror.h"

#include <lua.hpp>

#include "script/engine/luabind.h"
#include "support/base/error.h"
#include "support/base/strbufdict.h"

namespace LuaErrorTypes {

namespace {

using luabind::Guarded;

LuaErrorId* CheckId(lua_State* L, int i)
{
    return luabind::Check<LuaErrorId>(L, i, ErrorIdType);
}

// A null format becomes an empty text, because a std::string must not be assigned from a null
// pointer.
void PushId(lua_State* L, uint32_t code, const char* fmt)
{
    LuaErrorId* id = luabind::PushOwned<LuaErrorId>(L, ErrorIdType);
    id->code = code;
    id->fmt = fmt ? fmt : "";
}

// The result is built on the pointer to id's own text, so use it while id is alive and its fmt
// unchanged.
ErrorId AsId(const LuaErrorId& id)
{
    return ErrorId{id.code, id.fmt.c_str()};
}

// ErrorId

int IdGetCode(lua_State* L)
{
    lua_pushinteger(L, CheckId(L, 1)->code);
    return 1;
}

int IdSetCode(lua_State* L)
{
    // A property setter finds the new value at index 3, after the object and the key. The cast
    // keeps the low 32 bits: -1 is stored as 4294967295 and reads back as that.
    lua_Integer code = luaL_checkinteger(L, 3);
    CheckId(L, 1)->code = static_cast<uint32_t>(code);
    return 0;
}

int IdGetFmt(lua_State* L)
{
    LuaErrorId* id = CheckId(L, 1);
    lua_pushlstring(L, id->fmt.data(), id->fmt.size());
    return 1;
}

// The member is a template argument, so each instance is a plain lua_CFunction that fits a
// luaL_Reg row.
template <int (ErrorId::*Part)() const>
int IdPart(lua_State* L)
{
    LuaErrorId* id = CheckId(L, 1);
    lua_pushinteger(L, (AsId(*id).*Part)());
    return 1;
}

int IdNew(lua_State* L)
{
    luabind::PushOwned<LuaErrorId>(L, ErrorIdType);
    return 1;
}

const luabind::Property idProperties[] = {
    {"code", IdGetCode, IdSetCode},
    {"fmt", IdGetFmt, nullptr},
    {nullptr, nullptr, nullptr},
};

const luaL_Reg idMethods[] = {
    {"SubCode", IdPart<&ErrorId::SubCode>},
    {"SubSystem", IdPart<&ErrorId::SubSystem>},
    {"Generic", IdPart<&ErrorId::Generic>},
    {"ArgCount", IdPart<&ErrorId::ArgCount>},
    {"Severity", IdPart<&ErrorId::Severity>},
    {"UniqueCode", IdPart<&ErrorId::UniqueCode>},
    {nullptr, nullptr},
};

const luaL_Reg idConstructors[] = {{"new", IdNew}, {nullptr, nullptr}};

// Error

// Error::Set keeps a format by reference, and Snap copies only texts that
// are not the catalog's; a Lua string is neither. The message travels in a
// carrier whose texts are its own, and Merge copies them into e.
void SetOwnText(Error* e, uint32_t code, const char* text)
{
    // dict is declared before carrier and therefore destroyed after it, so the unpacked texts are
    // still there when Snap copies them. e is not cleared here; what it already holds is left to
    // Merge.
    StrBufDict dict;
    dict.SetVar("code0", StrDecimal(code));
    dict.SetVar("fmt0", text);
    Error carrier;
    carrier.UnpackDict(&dict);
    carrier.Snap();
    e->Merge(carrier);
}

int ErrClone(lua_State* L)
{
    Error* e = Check(L, 1);
    Error* copy = luabind::PushOwned<Error>(L, ErrorType);
    *copy = *e;
    // After the assignment the copy may still refer to texts held elsewhere; Snap gives it its
    // own, so the clone does not depend on how long the source lives.
    copy->Snap();
    return 1;
}

int ErrFmt(lua_State* L)
{
    Error* e = Check(L, 1);
    StrBuf text;
    e->Fmt(text, EF_NEWLINE);
    lua_pushlstring(L, text.Text(), text.Length());
    return 1;
}

template <bool (Error::*Query)() const>
int ErrQuery(lua_State* L)
{
    lua_pushboolean(L, (Check(L, 1)->*Query)());
    return 1;
}

// The auto parameter takes getters whatever their exact return type, as long as the result
// converts to a Lua integer.
template <auto Get>
int ErrInteger(lua_State* L)
{
    lua_pushinteger(L, (Check(L, 1)->*Get)());
    return 1;
}

int ErrClear(lua_State* L)
{
    Check(L, 1)->Clear();
    return 0;
}

int ErrFmtSeverity(lua_State* L)
{
    // The severity is the index, so the names must follow the order of the E_ constants and
    // E_FATAL must not exceed 4. The last two share one name, and a value out of range reads as
    // "error" too.
    static const char* const names[] = {"empty", "info", "warning", "error", "error"};
    int severity = Check(L, 1)->GetSeverity();
    lua_pushstring(L, severity >= 0 && severity <= E_FATAL ? names[severity] : "error");
    return 1;
}

int ErrSet(lua_State* L)
{
    Error* e = Check(L, 1);
    lua_Integer severity = luaL_checkinteger(L, 2);
    const char* text = luaL_checkstring(L, 3);
    // The severity goes into the top four bits and the rest of the code stays zero: 3 gives
    // 0x30000000. The unsigned cast makes higher bits drop out, so 19 gives the same code.
    SetOwnText(e, static_cast<uint32_t>(severity) << 28, text);
    return 0;
}

int ErrGetId(lua_State* L)
{
    Error* e = Check(L, 1);
    lua_Integer index = luaL_checkinteger(L, 2);
    // Indices start at 0. The range is tested on the wide Lua integer before the cast, since
    // 4294967296 cut to an int would pass as 0. An index out of range answers nil.
    const ErrorId* id = index >= 0 && index < e->GetErrorCount() ? e->GetId(static_cast<int>(index)) : nullptr;
    if (!id)
        lua_pushnil(L);
    else
        PushId(L, id->code, id->fmt);
    return 1;
}

template <bool (Error::*Check)(const ErrorId&) const>
int ErrCheck(lua_State* L)
{
    // The template parameter hides the function of the same name, hence the qualified call.
    Error* e = LuaErrorTypes::Check(L, 1);
    LuaErrorId* id = CheckId(L, 2);
    lua_pushboolean(L, (e->*Check)(AsId(*id)));
    return 1;
}

int ErrSnap(lua_State* L)
{
    Check(L, 1)->Snap();
    return 0;
}

int ErrDump(lua_State* L)
{
    Error* e = Check(L, 1);
    const char* label = luaL_optstring(L, 2, "");
    e->Dump(label);
    return 0;
}

int ErrNew(lua_State* L)
{
    luabind::PushOwned<Error>(L, ErrorType);
    return 1;
}

// Fmt and __tostring share one function, so tostring(err) and err:Fmt() give the same text.
const luaL_Reg errMethods[] = {
    {"clone", Guarded<ErrClone>},
    {"Test", ErrQuery<&Error::Test>},
    {"Fmt", Guarded<ErrFmt>},
    {"__tostring", Guarded<ErrFmt>},
    {"Clear", ErrClear},
    {"IsInfo", ErrQuery<&Error::IsInfo>},
    {"IsWarning", ErrQuery<&Error::IsWarning>},
    {"IsError", ErrQuery<&Error::IsError>},
    {"IsFatal", ErrQuery<&Error::IsFatal>},
    {"GetSeverity", ErrInteger<&Error::GetSeverity>},
    {"FmtSeverity", ErrFmtSeverity},
    {"GetGeneric", ErrInteger<&Error::GetGeneric>},
    {"Set", Guarded<ErrSet>},
    {"GetErrorCount", ErrInteger<&Error::GetErrorCount>},
    {"GetId", Guarded<ErrGetId>},
    {"CheckId", ErrCheck<&Error::CheckId>},
    {"CheckIds", ErrCheck<&Error::CheckIds>},
    {"Snap", Guarded<ErrSnap>},
    {"Dump", Guarded<ErrDump>},
    {nullptr, nullptr},
};

const luaL_Reg errConstructors[] = {{"new", Guarded<ErrNew>}, {nullptr, nullptr}};

const luabind::Property noProperties[] = {{nullptr, nullptr, nullptr}};

}  // namespace

Error* Check(lua_State* L, int i)
{
    return luabind::Check<Error>(L, i, ErrorType);
}

void PushBorrowed(lua_State* L, Error* e)
{
    luabind::PushBorrowed(L, ErrorType, e);
}

void Register(lua_State* L, int table)
{
    // The pushes below would shift a relative index: -1 would name the new severity table instead
    // of the caller's. An absolute index keeps its meaning.
    table = lua_absindex(L, table);
    static const struct {
        const char* name;
        int value;
    } severities[] = {{"E_EMPTY", E_EMPTY}, {"E_INFO", E_INFO}, {"E_WARN", E_WARN}, {"E_FAILED", E_FAILED},
                      {"E_FATAL", E_FATAL}};
    lua_newtable(L);
    for (const auto& s : severities) {
        lua_pushinteger(L, s.value);
        lua_setfield(L, -2, s.name);
    }
    lua_setfield(L, table, "ErrorSeverity");

    luabind::DefineType(L, ErrorIdType, idMethods, idConstructors, idProperties);
    lua_setfield(L, table, "ErrorId");
    luabind::DefineType(L, ErrorType, errMethods, errConstructors, noProperties);
    lua_setfield(L, table, "Error");
}

}  // namespace LuaErrorTypes
