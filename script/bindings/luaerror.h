// The Lua types of the library's error value: the ErrorSeverity constants,
// ErrorId and Error.
#pragma once

#include <string>

#include "support/base/errorid.h"

struct lua_State;
class Error;

// A message id as Lua holds it: its own copy of the format text.
struct LuaErrorId {
    uint32_t code = 0;
    std::string fmt;
};

namespace LuaErrorTypes {

inline constexpr const char* ErrorIdType = "Orvel.Core.TARNAPI.ErrorId";
inline constexpr const char* ErrorType = "Orvel.Core.TARNAPI.Error";

// Sets ErrorSeverity, ErrorId and Error, in this order, in the table at
// stack index `table`.
void Register(lua_State* L, int table);

// An Error the library keeps owning (callbacks that fill the caller's Error).
void PushBorrowed(lua_State* L, Error* e);
// The Error of argument i; raises a Lua argument error for anything else.
Error* Check(lua_State* L, int i);

}  // namespace LuaErrorTypes
