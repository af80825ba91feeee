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

// Before the package library opens: its paths are not taken from LUA_PATH
// or LUA_CPATH.
void IgnorePathVariables(lua_State* L);

// After it opened: package.path keeps only absolute entries, and no native
// module is loaded from a file (no C searchers, no loadlib, empty cpath).
// A command's current directory is the workspace, whose files come from
// the depot.
void ConfineSearchPaths(lua_State* L);

}  // namespace luamodules
