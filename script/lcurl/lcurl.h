// lcurl: libcurl for scripts, with the module interface scripts of the
// Lua-cURLv3 ecosystem use (easy and multi handles, mime and forms, error
// objects, the OPT_/INFO_/E_ constants). `lcurl.safe` is the same module
// whose handles return nil and the error object where `lcurl` raises.
#pragma once

struct lua_State;

extern "C" int luaopen_lcurl(lua_State* L);
extern "C" int luaopen_lcurl_safe(lua_State* L);
