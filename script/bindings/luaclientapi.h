// ClientApiLua: the library's command interface as the Lua type "ClientApi".
#pragma once

#include <vector>

#include "client/connection/clientapi.h"
#include "script/engine/tarnscript.h"

struct lua_State;

class ClientApiLua : public ClientApi {
public:
    ClientApiLua() = default;

    // Makes one for the script, applies binding list 0 in order, pushes it.
    static ClientApiLua* New(lua_State* L, const std::vector<tarnscript::ClientApiBinding>* bindings);
};

namespace LuaClientApiType {

inline constexpr const char* TypeName = "Orvel.Core.TARNAPI.ClientApi";

// Sets "ClientApi" in the table at stack index `table`. The bindings (list 0
// of the facade) must outlive the state.
void Register(lua_State* L, int table, const std::vector<tarnscript::ClientApiBinding>* bindings);

// The ClientApi of argument i, or a Lua argument error.
ClientApi* Check(lua_State* L, int i);

}  // namespace LuaClientApiType
