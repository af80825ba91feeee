// lsqlite3: SQLite 3 for scripts, with the module interface scripts of that
// ecosystem expect (open, exec, prepare, step, rows/nrows/urows, bind,
// errmsg, close and the result codes).
#pragma once

struct lua_State;

extern "C" int luaopen_lsqlite3(lua_State* L);
