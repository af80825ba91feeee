// The modules every script state holds: cjson (python3's json judges the
// texts both ways).
#include <gtest/gtest.h>

#include <cstdio>
#include <lua.hpp>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "script/engine/impl53.h"
#include "script/engine/tarnscript.h"
#include "support/base/error.h"
#include "support/base/strbuf.h"
#include "testlib/testlib.h"

namespace {

// Runs chunk in a fresh state and returns its string result.
std::string RunChunk(const std::string& chunk)
{
    Error e;
    tarnscript script(tarnscript::LUA_53, 20191, &e);
    lua_State* L = script.GetImpl()->GetState();
    if (luaL_loadstring(L, chunk.c_str()) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
        std::string message = lua_tostring(L, -1);
        lua_pop(L, 1);
        return "<error> " + message;
    }
    std::string out = lua_isstring(L, -1) ? lua_tostring(L, -1) : luaL_typename(L, -1);
    lua_pop(L, 1);
    return out;
}

// Sets an environment variable for a scope, or the current directory.
class EnvScope {
public:
    EnvScope(const char* name, const std::string& value) : name(name), had(std::getenv(name) != nullptr)
    {
        if (had)
            saved = std::getenv(name);
        testlib::SetEnv(name, value);
    }
    ~EnvScope() { had ? testlib::SetEnv(name, saved) : testlib::UnsetEnv(name); }

private:
    const char* name;
    bool had;
    std::string saved;
};

class CurrentDirScope {
public:
    explicit CurrentDirScope(const std::string& dir) : saved(std::filesystem::current_path())
    {
        std::filesystem::current_path(dir);
    }
    ~CurrentDirScope() { std::filesystem::current_path(saved); }

private:
    std::filesystem::path saved;
};

}  // namespace

// Both variants are globals and in package.loaded; texts that python3 writes
// decode to the same values, and what cjson writes python3 reads back equal.
TEST(LuaModules, CjsonRoundTripsAgainstPython)
{
    EXPECT_EQ(RunChunk(R"(return tostring(cjson == require("cjson") and _G["cjson.safe"] == require("cjson.safe")
                                         and cjson ~= _G["cjson.safe"]))"),
              "true");

    const std::string value = R"({"name": "caf\u00e9 \"q\"", "n": [1, 2.5, -3e+20], "nested": {"ok": true, "none": null}})";
    const testlib::ToolResult canonical = testlib::RunTool(
        "python3 -c 'import json,sys; print(json.dumps(json.load(sys.stdin), sort_keys=True))'", value);
    ASSERT_EQ(canonical.status, 0);

    // Lua decodes python's text and encodes it again; python compares.
    const std::string encoded = RunChunk("local v = cjson.decode([==[" + canonical.out +
                                         "]==]) assert(v.nested.none == cjson.null) return cjson.encode(v)");
    const testlib::ToolResult same = testlib::RunTool(
        "python3 -c 'import json,sys; a,b=sys.stdin.read().split(\"\\n\",1); print(json.loads(a)==json.loads(b))'",
        canonical.out.substr(0, canonical.out.size() - 1) + "\n" + encoded);
    EXPECT_EQ(same.out, "True\n") << encoded;

    EXPECT_NE(RunChunk("return cjson.decode('{bad')").find("<error>"), std::string::npos);
    EXPECT_EQ(RunChunk("local v, err = _G['cjson.safe'].decode('{bad') return tostring(v) .. ' ' .. type(err)"),
              "nil string");
}

// lsqlite3 and the sqlite3 tool on one database file: what a script writes
// the tool reads, and what the tool writes the script reads, every way.
TEST(LuaModules, Lsqlite3AgainstTheSqliteTool)
{
    testlib::TempDir dir;
    const std::string db = dir.HostPath("t.db");
    EXPECT_EQ(RunChunk("local db = assert(lsqlite3.open('" + db + R"(')) assert(require('lsqlite3') == lsqlite3)
assert(db:exec('create table t (id integer primary key, name text, score real, note text)') == lsqlite3.OK)
local st = assert(db:prepare('insert into t (name, score, note) values (?, ?, ?)'))
for _, row in ipairs({{"o'brien; drop table t", 1.5, nil}, {"plain", 2, "x"}}) do
  assert(st:bind_values(row[1], row[2], row[3]) == lsqlite3.OK)
  assert(st:step() == lsqlite3.DONE)
  st:reset()
end
assert(st:finalize() == lsqlite3.OK)
local named = db:prepare('insert into t (name, score) values (:name, :score)')
named:bind_names({name = "named", score = 3.25})
assert(named:step() == lsqlite3.DONE and db:last_insert_rowid() == 3 and db:changes() == 1)
named:finalize()
return tostring(db:close()))"),
              "0");
    const testlib::ToolResult rows = testlib::RunTool("sqlite3 -separator '|' '" + db + "' 'select * from t order by id'");
    EXPECT_EQ(rows.out, "1|o'brien; drop table t|1.5|\n2|plain|2.0|x\n3|named|3.25|\n");

    testlib::RunTool("sqlite3 '" + db + "' \"insert into t (name, score, note) values ('tool', -7, 'y')\"");
    EXPECT_EQ(RunChunk("local db = lsqlite3.open('" + db + R"(') local out = {}
for r in db:nrows('select name, score from t where id = 4') do out[#out + 1] = r.name .. '=' .. r.score end
for id, name in db:urows('select id, name from t where note is null order by id') do out[#out + 1] = id .. ':' .. name end
for r in db:rows('select count(*) from t') do out[#out + 1] = 'n=' .. r[1] end
db:exec('select name from t order by id', function(u, n, values, names) out[#out + 1] = u .. values[1] return 0 end, '+')
local st, code, msg = db:prepare('select nosuch from t')
out[#out + 1] = tostring(st) .. ' ' .. code .. ' ' .. msg
out[#out + 1] = db:exec('not sql') .. ' ' .. db:errmsg()
local ok, err = pcall(db.exec, db, 'select 1', function() error('stop here') end)
out[#out + 1] = tostring(ok) .. ' ' .. tostring(err):match('stop here')
db:close()
return table.concat(out, ','))"),
              "tool=-7.0,1:o'brien; drop table t,3:named,n=4,+o'brien; drop table t,+plain,+named,+tool,"
              "nil 1 no such column: nosuch,1 near \"not\": syntax error,false stop here");
}

// argparse comes from memory, after the searchers of files: with empty
// paths it still loads and parses a script's arguments; a file on the path
// takes precedence; unknown names end in Lua's own error.
TEST(LuaModules, ArgparseServedFromMemory)
{
    EXPECT_EQ(RunChunk(R"(package.path = '' package.cpath = ''
local argparse = require('argparse')
local parser = argparse('tool', 'A test tool.')
parser:argument('input', 'Input file.')
parser:option('-o --output', 'Output file.', 'a.out')
parser:flag('-v --verbose')
local args = parser:parse({'in.txt', '-v', '--output', 'x.bin'})
local ok, err = parser:pparse({})
local searchers = package.searchers
local loader, chunk = searchers[#searchers]('argparse')
return table.concat({args.input, args.output, tostring(args.verbose), tostring(ok), err, chunk,
                     type(loader)}, '|'))"),
              "in.txt|x.bin|true|false|missing argument 'input'|@Internal/argparse|function");

    testlib::TempDir dir;
    testlib::WriteHostFile(dir.HostPath("argparse.lua"), "return 'from the path'");
    EXPECT_EQ(RunChunk("package.path = '" + dir.Host() + "/?.lua' return require('argparse')"), "from the path");

    const std::string missing = RunChunk("package.path = '' package.cpath = '' return require('nosuch')");
    EXPECT_NE(missing.find("module 'nosuch' not found"), std::string::npos) << missing;
    EXPECT_EQ(missing.substr(missing.size() - 6), "nosuch") << missing;
    EXPECT_NE(RunChunk("return package.searchers[#package.searchers](1)").find("string expected"), std::string::npos);
}

// SQLite works outside Lua's allocator and count hook: a statement still
// stops at the script's time limit, and takes no more memory than the
// script may still use, with the limit's message. Unbounded, each time
// case runs for minutes and each memory case takes about 20 MB.
TEST(LuaModules, Lsqlite3StatementsStopAtTheScriptsLimits)
{
    const std::string rows = "with recursive c(x) as (select 1 union all select x + 1 from c limit %d) ";
    struct Case {
        const char* name;
        const char* call;
        int rowCount;
        bool memory;
        const char* message;
    } cases[] = {
        {"time, exec", "db:exec(sql)", 2000000000, false, "Script ran over time limit of 00:00:00."},
        {"time, rows", "for r in db:rows(sql) do end", 2000000000, false, "Script ran over time limit of 00:00:00."},
        {"time, step", "local st = db:prepare(sql) while st:step() == lsqlite3.ROW do end", 2000000000, false,
         "Script ran over time limit of 00:00:00."},
        {"memory, exec", "db:exec(big)", 40000, true, nullptr},
        {"memory, rows", "for r in db:rows(big) do end", 40000, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Error e;
        tarnscript script(tarnscript::LUA_53, 20191, &e);
        char sql[200];
        std::snprintf(sql, sizeof(sql), rows.c_str(), c.rowCount);
        std::string text = "function run()\n  local db = lsqlite3.open_memory()\n"
                           "  local sql = '" + std::string(sql) + "select count(*) from c'\n"
                           "  local big = '" + std::string(sql) + "select length(group_concat(hex(randomblob(250)))) from c'\n"
                           "  " + c.call + "\n  return 'finished'\nend";
        ASSERT_TRUE(script.GetImpl()->LoadString(text.c_str(), &e)) << text;
        uint32_t memoryLimit = script.MemoryInUse() + (4u << 20);
        if (c.memory)
            script.SetMemoryLimit(memoryLimit);
        else
            script.SetTimeLimit(300'000'000);
        EXPECT_TRUE(script.RunFunction("run", &e).Empty());
        StrBuf out;
        e.Fmt(out);
        if (c.memory)
            EXPECT_EQ(std::string(out.Text()), "Script ran over memory limit of " + std::to_string(memoryLimit) + " bytes.");
        else
            EXPECT_EQ(std::string(out.Text()), c.message);
    }
}

// A command's current directory is the workspace, whose files come from
// the depot: neither a Lua file nor a native module there is loaded, nor one
// that LUA_PATH or LUA_CPATH point at, nor a native one a script names. The
// served modules still come after the Lua file searcher.
TEST(LuaModules, NothingLoadsFromTheWorkspaceOrTheEnvironment)
{
    testlib::TempDir planted;
    testlib::WriteHostFile(planted.HostPath("cURL.lua"), "return 'planted'");
    testlib::WriteHostFile(planted.HostPath("probe.lua"), "return 'planted'");
    testlib::WriteHostFile(planted.HostPath("native.so"), "not a library");
    CurrentDirScope here(planted.Host());
    EnvScope path("LUA_PATH", planted.Host() + "/?.lua");
    EnvScope path53("LUA_PATH_5_3", planted.Host() + "/?.lua");
    EnvScope cpath("LUA_CPATH", planted.Host() + "/?.so");

    EXPECT_EQ(RunChunk("return type(require('cURL'))"), "table");  // the served module, not the planted text
    const std::string probe = RunChunk("return require('probe')");
    EXPECT_NE(probe.find("module 'probe' not found"), std::string::npos) << probe;
    EXPECT_EQ(RunChunk(R"(for entry in package.path:gmatch('[^;]+') do
  if not (entry:match('^/') or entry:match('^%a:\\')) then return entry end
end
return package.cpath .. '|' .. tostring(package.loadlib) .. '|' .. #package.searchers)"),
              "|nil|3");

    // A script that names a native module's file gets nothing loaded.
    const std::string native = RunChunk("package.cpath = '" + planted.Host() + "/?.so' return require('native')");
    EXPECT_NE(native.find("module 'native' not found"), std::string::npos) << native;
    EXPECT_EQ(native.find("native.so"), std::string::npos) << native;
}
