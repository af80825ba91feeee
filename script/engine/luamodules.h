// Lua modules served from texts the engine holds, by a package searcher
// that comes after Lua's own (so a file on package.path takes precedence).
#pragma once

struct lua_State;

namespace luamodules {

// package.searchers entry: loads a served module, else returns the name
// (which require lists among its reasons).
int EmbeddedModuleSearcher(lua_State* L);

// Appends EmbeddedModuleSearcher to package.searchers.
void AddSearcher(lua_State* L);

}  // namespace luamodules
