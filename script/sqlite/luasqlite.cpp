#include "script/sqlite/luasqlite.h"

#include <lua.hpp>
#include <sqlite3.h>

#include "script/engine/scriptlimits.h"

// Plain C style throughout: Lua errors here unwind with longjmp, so no
// object with a destructor lives in these frames, and no Lua error is
// raised while SQLite's own frames are on the stack.

namespace {

constexpr const char* kDb = "sqlite3 db";
constexpr const char* kStmt = "sqlite3 stmt";

struct Db {
    sqlite3* db;
};

struct Stmt {
    sqlite3_stmt* stmt;
    int dbRef;  // keeps the database's userdata alive
};

Db* CheckDb(lua_State* L, int i)
{
    auto* d = static_cast<Db*>(luaL_checkudata(L, i, kDb));
    if (!d->db)
        luaL_argerror(L, i, "attempt to use closed sqlite database");
    return d;
}

Stmt* CheckStmt(lua_State* L, int i)
{
    auto* s = static_cast<Stmt*>(luaL_checkudata(L, i, kStmt));
    if (!s->stmt)
        luaL_argerror(L, i, "attempt to use closed sqlite statement");
    return s;
}

// -- the script's limits

// SQLite runs its statements without Lua's allocator or count hook: its
// progress handler asks the time limit, and its heap limit is set to what
// the script may still use while a statement runs.
constexpr int kOpsPerCheck = 1000;

// Stops a running statement once the script has to stop.
int ProgressCheck(void* limits)
{
    return static_cast<ScriptLimits*>(limits)->Stop() ? 1 : 0;
}

// Around one call into SQLite that may run long or allocate much.
struct Budget {
    ScriptLimits* limits;
    sqlite3_int64 previousLimit;
    bool bounded;
};

// SQLite's memory when the module was opened in this state; what it takes
// beyond that counts against the script. Key: its address.
const char kBaseKey = 0;

sqlite3_int64 MemoryBase(lua_State* L)
{
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kBaseKey);
    const sqlite3_int64 base = lua_tointeger(L, -1);
    lua_pop(L, 1);
    return base;
}

void Enter(lua_State* L, Budget* b)
{
    b->limits = ScriptLimits::Of(L);
    b->bounded = false;
    b->previousLimit = 0;
    if (!b->limits)
        return;
    if (b->limits->Stop())
        luaL_error(L, "%s", ScriptLimits::kStopped);
    const uint64_t left = b->limits->MemoryLeft();
    if (left == ScriptLimits::kNoMemoryLimit)
        return;
    // The heap limit is the process's: it is narrowed only while this
    // script's statement runs, and a limit already set is kept when lower.
    const sqlite3_int64 ceiling = MemoryBase(L) + static_cast<sqlite3_int64>(left);
    b->previousLimit = sqlite3_hard_heap_limit64(-1);
    if (b->previousLimit == 0 || ceiling < b->previousLimit) {
        sqlite3_hard_heap_limit64(ceiling < 1 ? 1 : ceiling);
        b->bounded = true;
    }
}

// After the call: rc is its result. A statement stopped at a limit, or
// refused memory under the script's ceiling, stops the script.
void Leave(lua_State* L, Budget* b, int rc)
{
    if (!b->limits)
        return;
    if (b->bounded)
        sqlite3_hard_heap_limit64(b->previousLimit);
    if ((rc & 0xff) == SQLITE_NOMEM && b->bounded)
        b->limits->MemoryExhausted();
    if ((rc & 0xff) == SQLITE_NOMEM || (rc & 0xff) == SQLITE_INTERRUPT) {
        if (b->limits->Stop())
            luaL_error(L, "%s", ScriptLimits::kStopped);
    }
}

// -- values

void PushColumn(lua_State* L, sqlite3_stmt* stmt, int i)
{
    switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
        lua_pushinteger(L, sqlite3_column_int64(stmt, i));
        break;
    case SQLITE_FLOAT:
        lua_pushnumber(L, sqlite3_column_double(stmt, i));
        break;
    case SQLITE_TEXT:
        lua_pushlstring(L, reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                        static_cast<size_t>(sqlite3_column_bytes(stmt, i)));
        break;
    case SQLITE_BLOB:
        lua_pushlstring(L, static_cast<const char*>(sqlite3_column_blob(stmt, i)),
                        static_cast<size_t>(sqlite3_column_bytes(stmt, i)));
        break;
    default:
        lua_pushnil(L);
        break;
    }
}

// Binds the Lua value at index v to parameter n; returns the result code.
int BindValue(lua_State* L, sqlite3_stmt* stmt, int n, int v)
{
    switch (lua_type(L, v)) {
    case LUA_TNONE:
    case LUA_TNIL:
        return sqlite3_bind_null(stmt, n);
    case LUA_TBOOLEAN:
        return sqlite3_bind_int(stmt, n, lua_toboolean(L, v));
    case LUA_TNUMBER:
        if (lua_isinteger(L, v))
            return sqlite3_bind_int64(stmt, n, lua_tointeger(L, v));
        return sqlite3_bind_double(stmt, n, lua_tonumber(L, v));
    case LUA_TSTRING: {
        size_t len = 0;
        const char* text = lua_tolstring(L, v, &len);
        return sqlite3_bind_text64(stmt, n, text, len, SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    default:
        return luaL_argerror(L, v, lua_pushfstring(L, "incompatible type %s", luaL_typename(L, v)));
    }
}

// -- row shapes: array (rows), names (nrows), unpacked (urows)

enum Shape { kArray, kNamed, kUnpacked };

int PushRow(lua_State* L, sqlite3_stmt* stmt, Shape shape)
{
    const int n = sqlite3_column_count(stmt);
    if (shape == kUnpacked) {
        luaL_checkstack(L, n, "too many columns");
        for (int i = 0; i < n; ++i)
            PushColumn(L, stmt, i);
        return n;
    }
    lua_createtable(L, shape == kArray ? n : 0, shape == kNamed ? n : 0);
    for (int i = 0; i < n; ++i) {
        PushColumn(L, stmt, i);
        if (shape == kArray)
            lua_rawseti(L, -2, i + 1);
        else
            lua_setfield(L, -2, sqlite3_column_name(stmt, i));
    }
    return 1;
}

// Iterator over a statement (upvalue 1: the Stmt userdata; upvalue 2: the
// shape; upvalue 3: whether the iterator owns the statement).
int RowIterator(lua_State* L)
{
    auto* s = static_cast<Stmt*>(lua_touserdata(L, lua_upvalueindex(1)));
    const auto shape = static_cast<Shape>(lua_tointeger(L, lua_upvalueindex(2)));
    const bool owned = lua_toboolean(L, lua_upvalueindex(3));
    if (!s->stmt)
        return 0;
    Budget budget;
    Enter(L, &budget);
    const int rc = sqlite3_step(s->stmt);
    Leave(L, &budget, rc);
    if (rc == SQLITE_ROW)
        return PushRow(L, s->stmt, shape);
    if (owned) {
        sqlite3_finalize(s->stmt);
        s->stmt = nullptr;
    } else {
        sqlite3_reset(s->stmt);
    }
    if (rc == SQLITE_DONE)
        return 0;
    return luaL_error(L, "sqlite3 step failed: %d", rc);
}

void PushIterator(lua_State* L, int stmtIndex, Shape shape, bool owned)
{
    lua_pushvalue(L, stmtIndex);
    lua_pushinteger(L, shape);
    lua_pushboolean(L, owned);
    lua_pushcclosure(L, RowIterator, 3);
}

// -- statements

// Prepares sql on the database at index 1; pushes the statement or nil,
// the error code and the message.
int Prepare(lua_State* L)
{
    Db* d = CheckDb(L, 1);
    size_t len = 0;
    const char* sql = luaL_checklstring(L, 2, &len);
    auto* s = static_cast<Stmt*>(lua_newuserdata(L, sizeof(Stmt)));
    s->stmt = nullptr;
    s->dbRef = LUA_NOREF;
    luaL_setmetatable(L, kStmt);
    Budget budget;
    Enter(L, &budget);
    const int rc = sqlite3_prepare_v2(d->db, sql, static_cast<int>(len), &s->stmt, nullptr);
    Leave(L, &budget, rc);
    if (rc != SQLITE_OK || !s->stmt) {
        lua_pushnil(L);
        lua_pushinteger(L, rc);
        lua_pushstring(L, sqlite3_errmsg(d->db));
        return 3;
    }
    lua_pushvalue(L, 1);
    s->dbRef = luaL_ref(L, LUA_REGISTRYINDEX);
    return 1;
}

int StmtFinalize(lua_State* L)
{
    auto* s = static_cast<Stmt*>(luaL_checkudata(L, 1, kStmt));
    int rc = SQLITE_OK;
    if (s->stmt) {
        rc = sqlite3_finalize(s->stmt);
        s->stmt = nullptr;
    }
    luaL_unref(L, LUA_REGISTRYINDEX, s->dbRef);
    s->dbRef = LUA_NOREF;
    lua_pushinteger(L, rc);
    return 1;
}

int StmtStep(lua_State* L)
{
    sqlite3_stmt* stmt = CheckStmt(L, 1)->stmt;
    Budget budget;
    Enter(L, &budget);
    const int rc = sqlite3_step(stmt);
    Leave(L, &budget, rc);
    lua_pushinteger(L, rc);
    return 1;
}

int StmtReset(lua_State* L)
{
    lua_pushinteger(L, sqlite3_reset(CheckStmt(L, 1)->stmt));
    return 1;
}

int StmtBind(lua_State* L)
{
    sqlite3_stmt* stmt = CheckStmt(L, 1)->stmt;
    const auto n = static_cast<int>(luaL_checkinteger(L, 2));
    if (n < 1 || n > sqlite3_bind_parameter_count(stmt))
        return luaL_argerror(L, 2, "index out of range");
    lua_pushinteger(L, BindValue(L, stmt, n, 3));
    return 1;
}

int StmtBindValues(lua_State* L)
{
    sqlite3_stmt* stmt = CheckStmt(L, 1)->stmt;
    const int count = lua_gettop(L) - 1;
    if (count != sqlite3_bind_parameter_count(stmt))
        return luaL_error(L, "incorrect number of parameters to bind (%d given, %d to bind)", count,
                          sqlite3_bind_parameter_count(stmt));
    for (int n = 1; n <= count; ++n) {
        const int rc = BindValue(L, stmt, n, n + 1);
        if (rc != SQLITE_OK) {
            lua_pushinteger(L, rc);
            return 1;
        }
    }
    lua_pushinteger(L, SQLITE_OK);
    return 1;
}

// Named parameters (:name, $name, @name) from a table's fields; positional
// ones (?) from its array part.
int StmtBindNames(lua_State* L)
{
    sqlite3_stmt* stmt = CheckStmt(L, 1)->stmt;
    luaL_checktype(L, 2, LUA_TTABLE);
    const int count = sqlite3_bind_parameter_count(stmt);
    for (int n = 1; n <= count; ++n) {
        const char* name = sqlite3_bind_parameter_name(stmt, n);
        if (name && (name[0] == ':' || name[0] == '$' || name[0] == '@'))
            lua_getfield(L, 2, name + 1);
        else
            lua_rawgeti(L, 2, n);
        const int rc = BindValue(L, stmt, n, lua_gettop(L));
        lua_pop(L, 1);
        if (rc != SQLITE_OK) {
            lua_pushinteger(L, rc);
            return 1;
        }
    }
    lua_pushinteger(L, SQLITE_OK);
    return 1;
}

int StmtBindCount(lua_State* L)
{
    lua_pushinteger(L, sqlite3_bind_parameter_count(CheckStmt(L, 1)->stmt));
    return 1;
}

int StmtColumns(lua_State* L)
{
    lua_pushinteger(L, sqlite3_column_count(CheckStmt(L, 1)->stmt));
    return 1;
}

int StmtGetValue(lua_State* L)
{
    sqlite3_stmt* stmt = CheckStmt(L, 1)->stmt;
    const auto i = static_cast<int>(luaL_checkinteger(L, 2));
    if (i < 0 || i >= sqlite3_column_count(stmt))
        return luaL_argerror(L, 2, "index out of range");
    PushColumn(L, stmt, i);
    return 1;
}

int StmtGetValues(lua_State* L)
{
    return PushRow(L, CheckStmt(L, 1)->stmt, kArray);
}

int StmtGetNamedValues(lua_State* L)
{
    return PushRow(L, CheckStmt(L, 1)->stmt, kNamed);
}

int StmtGetUValues(lua_State* L)
{
    return PushRow(L, CheckStmt(L, 1)->stmt, kUnpacked);
}

int StmtGetNames(lua_State* L)
{
    sqlite3_stmt* stmt = CheckStmt(L, 1)->stmt;
    const int n = sqlite3_column_count(stmt);
    lua_createtable(L, n, 0);
    for (int i = 0; i < n; ++i) {
        lua_pushstring(L, sqlite3_column_name(stmt, i));
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

template <Shape S>
int StmtRows(lua_State* L)
{
    CheckStmt(L, 1);
    PushIterator(L, 1, S, false);
    return 1;
}

int StmtIsOpen(lua_State* L)
{
    lua_pushboolean(L, static_cast<Stmt*>(luaL_checkudata(L, 1, kStmt))->stmt != nullptr);
    return 1;
}

// -- databases

// The userdata comes first: once SQLite has made a connection, no
// allocation that a limit may refuse stands between it and its collector.
Db* NewDb(lua_State* L)
{
    auto* d = static_cast<Db*>(lua_newuserdata(L, sizeof(Db)));
    d->db = nullptr;
    luaL_setmetatable(L, kDb);
    return d;
}

// The result of opening d (at the top of the stack): d itself, or nil, the
// error code and the message.
int Opened(lua_State* L, Db* d, int rc)
{
    if (rc != SQLITE_OK) {
        lua_pushnil(L);
        lua_pushinteger(L, rc);
        lua_pushstring(L, d->db ? sqlite3_errmsg(d->db) : sqlite3_errstr(rc));
        sqlite3_close(d->db);
        d->db = nullptr;
        return 3;
    }
    if (ScriptLimits* limits = ScriptLimits::Of(L))
        sqlite3_progress_handler(d->db, kOpsPerCheck, ProgressCheck, limits);
    return 1;
}

int Open(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    const auto flags = static_cast<int>(luaL_optinteger(L, 2, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
    Db* d = NewDb(L);
    return Opened(L, d, sqlite3_open_v2(name, &d->db, flags, nullptr));
}

int OpenMemory(lua_State* L)
{
    Db* d = NewDb(L);
    return Opened(L, d, sqlite3_open(":memory:", &d->db));
}

int DbClose(lua_State* L)
{
    auto* d = static_cast<Db*>(luaL_checkudata(L, 1, kDb));
    int rc = SQLITE_OK;
    if (d->db) {
        // Statements still open keep the connection until they finalise.
        rc = sqlite3_close_v2(d->db);
        d->db = nullptr;
    }
    lua_pushinteger(L, rc);
    return 1;
}

int DbIsOpen(lua_State* L)
{
    lua_pushboolean(L, static_cast<Db*>(luaL_checkudata(L, 1, kDb))->db != nullptr);
    return 1;
}

int DbErrmsg(lua_State* L)
{
    lua_pushstring(L, sqlite3_errmsg(CheckDb(L, 1)->db));
    return 1;
}

int DbErrcode(lua_State* L)
{
    lua_pushinteger(L, sqlite3_errcode(CheckDb(L, 1)->db));
    return 1;
}

int DbLastInsertRowid(lua_State* L)
{
    lua_pushinteger(L, sqlite3_last_insert_rowid(CheckDb(L, 1)->db));
    return 1;
}

int DbChanges(lua_State* L)
{
    lua_pushinteger(L, sqlite3_changes(CheckDb(L, 1)->db));
    return 1;
}

int DbTotalChanges(lua_State* L)
{
    lua_pushinteger(L, sqlite3_total_changes(CheckDb(L, 1)->db));
    return 1;
}

// exec's callback state: the Lua state and whether the callback failed.
struct ExecCall {
    lua_State* L;
    int failed;
};

struct ExecRow {
    int columns;
    char** values;
    char** names;
};

// Under the protected call: callback(udata, columns, values, names).
int CallExecRow(lua_State* L)
{
    const auto* row = static_cast<const ExecRow*>(lua_touserdata(L, 3));
    lua_settop(L, 2);
    lua_pushinteger(L, row->columns);
    lua_createtable(L, row->columns, 0);
    lua_createtable(L, row->columns, 0);
    for (int i = 0; i < row->columns; ++i) {
        if (row->values[i])
            lua_pushstring(L, row->values[i]);
        else
            lua_pushnil(L);
        lua_rawseti(L, -3, i + 1);
        lua_pushstring(L, row->names[i]);
        lua_rawseti(L, -2, i + 1);
    }
    lua_call(L, 4, 1);
    return 1;
}

// A non-zero number result or an error stops exec; the error's message is
// left on the stack for DbExec to raise once SQLite has returned.
int ExecCallback(void* data, int columns, char** values, char** names)
{
    auto* call = static_cast<ExecCall*>(data);
    lua_State* L = call->L;
    ExecRow row = {columns, values, names};
    if (!lua_checkstack(L, 4)) {
        call->failed = 2;
        return 1;
    }
    lua_pushcfunction(L, CallExecRow);
    lua_pushvalue(L, 3);
    lua_pushvalue(L, 4);
    lua_pushlightuserdata(L, &row);
    if (lua_pcall(L, 3, 1, 0) != LUA_OK) {
        call->failed = 1;
        return 1;
    }
    const int stop = lua_isinteger(L, -1) ? static_cast<int>(lua_tointeger(L, -1)) : 0;
    lua_pop(L, 1);
    return stop;
}

int DbExec(lua_State* L)
{
    sqlite3* db = CheckDb(L, 1)->db;
    const char* sql = luaL_checkstring(L, 2);
    int rc;
    Budget budget;
    if (lua_isnoneornil(L, 3)) {
        Enter(L, &budget);
        rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        Leave(L, &budget, rc);
    } else {
        luaL_checktype(L, 3, LUA_TFUNCTION);
        lua_settop(L, 4);
        ExecCall call = {L, 0};
        Enter(L, &budget);
        rc = sqlite3_exec(db, sql, ExecCallback, &call, nullptr);
        Leave(L, &budget, rc);
        if (call.failed == 2)
            return luaL_error(L, "stack overflow in exec callback");
        if (call.failed)
            return lua_error(L);
    }
    lua_pushinteger(L, rc);
    return 1;
}

// db:rows(sql) and friends: the iterator owns a statement of its own.
template <Shape S>
int DbRows(lua_State* L)
{
    CheckDb(L, 1);
    lua_settop(L, 2);
    if (Prepare(L) != 1)
        return luaL_error(L, "%s", lua_tostring(L, -1));
    PushIterator(L, lua_gettop(L), S, true);
    return 1;
}

int Version(lua_State* L)
{
    lua_pushstring(L, sqlite3_libversion());
    return 1;
}

int Complete(lua_State* L)
{
    lua_pushboolean(L, sqlite3_complete(luaL_checkstring(L, 1)));
    return 1;
}

int DbToString(lua_State* L)
{
    auto* d = static_cast<Db*>(luaL_checkudata(L, 1, kDb));
    lua_pushfstring(L, "sqlite database (%p)%s", static_cast<void*>(d), d->db ? "" : " (closed)");
    return 1;
}

int StmtToString(lua_State* L)
{
    auto* s = static_cast<Stmt*>(luaL_checkudata(L, 1, kStmt));
    lua_pushfstring(L, "sqlite virtual machine (%p)%s", static_cast<void*>(s), s->stmt ? "" : " (closed)");
    return 1;
}

const luaL_Reg dbMethods[] = {
    {"close", DbClose},
    {"isopen", DbIsOpen},
    {"exec", DbExec},
    {"execute", DbExec},
    {"prepare", Prepare},
    {"rows", DbRows<kArray>},
    {"nrows", DbRows<kNamed>},
    {"urows", DbRows<kUnpacked>},
    {"errmsg", DbErrmsg},
    {"error_message", DbErrmsg},
    {"errcode", DbErrcode},
    {"error_code", DbErrcode},
    {"last_insert_rowid", DbLastInsertRowid},
    {"changes", DbChanges},
    {"total_changes", DbTotalChanges},
    {"__gc", DbClose},
    {"__tostring", DbToString},
    {nullptr, nullptr},
};

const luaL_Reg stmtMethods[] = {
    {"step", StmtStep},
    {"reset", StmtReset},
    {"finalize", StmtFinalize},
    {"isopen", StmtIsOpen},
    {"bind", StmtBind},
    {"bind_values", StmtBindValues},
    {"bind_names", StmtBindNames},
    {"bind_parameter_count", StmtBindCount},
    {"columns", StmtColumns},
    {"get_value", StmtGetValue},
    {"get_values", StmtGetValues},
    {"get_named_values", StmtGetNamedValues},
    {"get_uvalues", StmtGetUValues},
    {"get_names", StmtGetNames},
    {"rows", StmtRows<kArray>},
    {"nrows", StmtRows<kNamed>},
    {"urows", StmtRows<kUnpacked>},
    {"__gc", StmtFinalize},
    {"__tostring", StmtToString},
    {nullptr, nullptr},
};

const luaL_Reg functions[] = {
    {"open", Open},
    {"open_memory", OpenMemory},
    {"version", Version},
    {"complete", Complete},
    {nullptr, nullptr},
};

void NewType(lua_State* L, const char* name, const luaL_Reg* methods)
{
    luaL_newmetatable(L, name);
    luaL_setfuncs(L, methods, 0);
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
}

}  // namespace

extern "C" int luaopen_lsqlite3(lua_State* L)
{
    lua_pushinteger(L, sqlite3_memory_used());
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kBaseKey);
    NewType(L, kDb, dbMethods);
    NewType(L, kStmt, stmtMethods);
    luaL_newlib(L, functions);
    static const struct {
        const char* name;
        int value;
    } constants[] = {
        {"OK", SQLITE_OK},           {"ERROR", SQLITE_ERROR},       {"INTERNAL", SQLITE_INTERNAL},
        {"PERM", SQLITE_PERM},       {"ABORT", SQLITE_ABORT},       {"BUSY", SQLITE_BUSY},
        {"LOCKED", SQLITE_LOCKED},   {"NOMEM", SQLITE_NOMEM},       {"READONLY", SQLITE_READONLY},
        {"INTERRUPT", SQLITE_INTERRUPT}, {"IOERR", SQLITE_IOERR},   {"CORRUPT", SQLITE_CORRUPT},
        {"NOTFOUND", SQLITE_NOTFOUND}, {"FULL", SQLITE_FULL},       {"CANTOPEN", SQLITE_CANTOPEN},
        {"PROTOCOL", SQLITE_PROTOCOL}, {"EMPTY", SQLITE_EMPTY},     {"SCHEMA", SQLITE_SCHEMA},
        {"TOOBIG", SQLITE_TOOBIG},   {"CONSTRAINT", SQLITE_CONSTRAINT}, {"MISMATCH", SQLITE_MISMATCH},
        {"MISUSE", SQLITE_MISUSE},   {"NOLFS", SQLITE_NOLFS},       {"FORMAT", SQLITE_FORMAT},
        {"RANGE", SQLITE_RANGE},     {"NOTADB", SQLITE_NOTADB},     {"ROW", SQLITE_ROW},
        {"DONE", SQLITE_DONE},       {"OPEN_READONLY", SQLITE_OPEN_READONLY},
        {"OPEN_READWRITE", SQLITE_OPEN_READWRITE}, {"OPEN_CREATE", SQLITE_OPEN_CREATE},
        {"INTEGER", SQLITE_INTEGER}, {"FLOAT", SQLITE_FLOAT},       {"TEXT", SQLITE_TEXT},
        {"BLOB", SQLITE_BLOB},       {"NULL", SQLITE_NULL},
    };
    for (const auto& c : constants) {
        lua_pushinteger(L, c.value);
        lua_setfield(L, -2, c.name);
    }
    return 1;
}
