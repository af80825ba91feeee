// The Lua Tarn object: a script connects to the stateful test server, runs
// commands and reads tagged results, forms, input and messages; the
// callback object's conversions one by one.
#include <gtest/gtest.h>

#include <lua.hpp>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client/depottestutil.h"
#include "script/engine/impl53.h"
#include "script/bindings/luatarn.h"
#include "script/engine/tarnscript.h"
#include "support/base/debug.h"
#include "support/base/error.h"
#include "script/luafixture.h"
#include "support/files/filesys.h"
#include "testlib/testlib.h"
#include "testlib/testserver.h"
#include "testlib/tracecapture.h"

namespace {

// The shared facade, with the check helpers loaded ahead of each script.
struct Script : MainScript {
    using MainScript::MainScript;

    std::string Run(const std::string& text) { return Load(kCheck + text) ? Main() : "<load>: " + ErrorText(e); }

    // check(name, got, want) collects mismatches; main returns done().
    static inline const std::string kCheck = R"lua(
local failures = {}
function check(name, got, want)
  if got ~= want then failures[#failures + 1] = name .. ": got " .. tostring(got) .. ", want " .. tostring(want) end
end
function done() return #failures == 0 and "ok" or table.concat(failures, "\n") end
-- The fatal client error was reported and the object let go of its connection.
function check_fatal(t)
  check("fatal", table.concat(t.errors, "|"):match("Fatal client error; disconnecting!") ~= nil, true)
  check("disconnected", t:is_connected(), false)
  check("run after", t:run("info"), false)
end
)lua";
};

}  // namespace

// A fresh object's settings, and the quiet and raised failures of each
// exception level before anything is connected.
TEST(LuaTarn, DefaultsAndExceptionLevelsWhileDisconnected)
{
    testlib::TempDir dir;
    Script s;
    EXPECT_EQ(s.Run(R"lua(
function main()
  local t = Tarn.Tarn.new()
  check("api_level", t.api_level, 100)
  check("exception_level", t.exception_level, 2)
  check("flags", tostring(t.tagged) .. tostring(t.streams) .. tostring(t.graph) .. tostring(t.track),
        "truetruetruefalse")
  check("prog", t.prog, "unnamed tarnlua script")
  check("version", t.version, "")
  check("colon new", getmetatable(Tarn.Tarn:new()), getmetatable(t))
  check("new with a number", pcall(Tarn.Tarn.new, 1), false)

  check("protocol none", pcall(t.protocol, t), false)
  check("protocol x", pcall(t.protocol, t, "x"), true)

  check("unknown charset", select(2, pcall(function() t.charset = "klingon" end)):match("Unknown or unsupported charset: klingon$") ~= nil, true)
  t.charset = "none"

  t.exception_level = 0
  check("run level 0", t:run("info"), false)
  check("errors level 0", #t.errors, 0)
  check("disconnect level 0", t:disconnect(), true)
  t.exception_level = 1
  local ok, err = pcall(t.run, t, "info")
  check("run level 1", err:match("Tarn#run %- not connected%.$") ~= nil, true)
  check("disconnect level 1", t:disconnect(), true)
  t.exception_level = 2
  ok, err = pcall(t.disconnect, t)
  check("disconnect level 2", err:match("Tarn#disconnect %- not connected$") ~= nil, true)
  t.exception_level = 0
  ok, err = pcall(function() return t.server_level end)
  check("server_level", err:match("Tarn.server_level %- Not connected to a Tarnwick Server%.$") ~= nil, true)
  check("number argument", select(2, pcall(t.run, t, "fstat", 5)):match("string expected, got number") ~= nil, true)
  check("no spec", t:parse_spec("nosuch", "x"), false)
  t.exception_level = 1
  check("no spec raises", select(2, pcall(t.parse_spec, t, "nosuch", "x")):match("Tarn#parse_spec %- No spec definition for nosuch objects%.$") ~= nil, true)
  return done()
end
)lua"),
              "ok");
}

// Connect, tagged records, a form from the server turned into a table and
// back, warnings and messages, and
// the server's properties read by the first command.
TEST(LuaTarn, ScriptRunsCommandsAgainstTheDepot)
{
    testlib::TestServer server({.args = {"--depot"}});
    Script s;
    EXPECT_EQ(s.Run(R"lua(
function main()
  local t = Tarn.Tarn.new()
  t.prog = "luatest"
  check("connect", t:connect(), true)
  check("connected", t:is_connected(), true)
  check("again at level 1", (function() t.exception_level = 1 return t:connect() end)(), true)
  check("track while connected", select(2, pcall(function() t.track = true end)):match("Can't change performance tracking") ~= nil, true)
  t.exception_level = 0
  t.track = true
  check("track unchanged at level 0", t.track, false)
  t.exception_level = 2

  local info = t:run("info")
  check("info records", #info, 1)
  check("userName", info[1].userName, "alice")

  local form = t:run("change", "-o")[1]
  check("change table", form.Change, "new")
  check("description", form.Description, "<enter description here>\n")
  local text = t:format_spec("change", form)
  check("format_spec", text:match("Client:\tws1") ~= nil, true)
  local back = t:parse_spec("change", text)
  check("parse_spec", back.Client, "ws1")
  check("parse_spec user", back.User, "alice")

  -- a warning: a table at level 1, raised at level 2
  t.exception_level = 1
  out = t:run("opened")
  check("warning table", #out, 0)
  check("warnings", t.warnings[1], "File(s) not opened on this client.")
  local m = t.messages[1]
  check("message to_s", m:to_s(), "File(s) not opened on this client.")
  check("message inspect", m:inspect():match("^%[Gen:%d+/Sev:2%]: File%(s%) not opened on this client%.$") ~= nil, true)
  check("message serverity", m:serverity(), 2)
  t.exception_level = 2
  check("warning raises", select(2, pcall(t.run, t, "opened")):match("Tarn#run %- Warnings during command execution: \"tarn opened\"$") ~= nil, true)

  -- an error raises at level 1, and its text and message stay readable
  t.exception_level = 1
  check("error raises", select(2, pcall(t.run, t, "edit", "//depot/nosuch.txt")) ~= nil, true)
  check("error kept", #t.errors + #t.warnings > 0, true)

  check("server_unicode", t.server_unicode, info[1].unicode == "enabled")
  check("server_case_sensitive", t.server_case_sensitive, true)
  check("disconnect", t:disconnect(), true)
  check("disconnected", t:is_connected(), false)
  return done()
end
)lua"),
              "ok");
}

namespace {

const char* const kInputScript = R"json({"connections": [[
  {"expect": "user-submit", "args": ["-i"], "vars": {"tag": "", "enableStreams": "", "enableGraph": ""}},
  {"send": "client-InputData", "vars": {"confirm": "ts-form", "specdef":
    "Change;code:201;rq;ro;;Client;code:202;ro;;Description;code:205;type:text;rq;;Files;code:207;type:llist;;"}},
  {"expect": "ts-form", "vars": {"data": {"pattern": "(?s).*Client:\tws1\n\nDescription:\n\tfrom lua\n\nFiles:\n\t//depot/a.txt\n.*"}}},
  {"release": {}},
  {"expect": "user-ask", "vars": {"maxResults": "7"}},
  {"send": "client-InputData", "vars": {"confirm": "ts-1"}},
  {"expect": "ts-1", "vars": {"data": "first"}},
  {"send": "client-InputData", "vars": {"confirm": "ts-2"}},
  {"expect": "ts-2", "vars": {"data": "second"}},
  {"release": {}},
  {"expect": "user-ask"},
  {"send": "client-InputData", "vars": {"confirm": "ts-3"}},
  {"expect": "ts-3", "vars": {"data": ""}},
  {"release": {}}
]]})json";

}  // namespace

// Input: a table becomes the form the server's definition describes; lines
// of a text are answered in turn and the rest dropped when the command
// ends; an empty queue fails the request, which the library takes as the
// fatal client error: met inside a command, it disconnects once the command
// has returned.
TEST(LuaTarn, InputFormsLinesAndAFatalErrorInsideACommand)
{
    testlib::TestServer server({.scriptJson = kInputScript});
    Script s;
    EXPECT_EQ(s.Run(R"lua(
function main()
  local t = Tarn.Tarn.new()
  t.exception_level = 0
  t.charset = "none"
  check("connect", t:connect(), true)
  if not t:is_connected() then return table.concat(t.errors, "|") end
  t.input = {Change = "new", Client = "ws1", Description = "from lua", Files = {"//depot/a.txt"}}
  t:run("submit", "-i")
  check("form errors", #t.errors, 0)

  t.maxresults = 7
  t.input = "first\nsecond\nthird\n"
  t:run("ask")
  check("line errors", #t.errors, 0)
  t.maxresults = 0
  t:run("ask")
  -- the library takes a failed input request as fatal
  local text = table.concat(t.errors, "|")
  check("no input", text:match("No user%-input supplied%.") ~= nil, true)
  check_fatal(t)
  return done()
end
)lua"),
              "ok");
    EXPECT_TRUE(server.Verify());
}

namespace {

using testlib::TraceCapture;

}  // namespace

// Debug levels above 8 trace the RPC; secret values stay hidden there.
TEST(LuaTarn, DebugLevelTracesTheRpcWithSecretsHidden)
{
    const std::string command = R"(
        {"expect": "user-info"},
        {"send": "client-OutputInfo", "vars": {"data": "ok", "ticket": "TICKET-123", "token": "answer-1"}},
        {"release": {}})";
    testlib::TestServer server({.scriptJson = R"({"connections": [[)" + command + "," + command + "]]}"});
    TraceCapture quiet, loud;
    Script s;
    lua_pushlightuserdata(s.L(), &quiet);
    lua_pushcclosure(s.L(), [](lua_State* L) -> int {
        DebugOutput::SetThreadSink(static_cast<TraceCapture*>(lua_touserdata(L, lua_upvalueindex(1))));
        return 0;
    }, 1);
    lua_setglobal(s.L(), "to_quiet");
    lua_pushlightuserdata(s.L(), &loud);
    lua_pushcclosure(s.L(), [](lua_State* L) -> int {
        DebugOutput::SetThreadSink(static_cast<TraceCapture*>(lua_touserdata(L, lua_upvalueindex(1))));
        return 0;
    }, 1);
    lua_setglobal(s.L(), "to_loud");
    EXPECT_EQ(s.Run(R"lua(
function main()
  local t = Tarn.Tarn.new()
  t.charset = "none"
  t:connect()
  to_quiet()
  t.debug = 8
  t:run("info")
  to_loud()
  t.debug = 9
  t:run("info")
  t.debug = 0
  check("errors", #t.errors, 0)
  t:disconnect()
  return done()
end
)lua"),
              "ok");
    DebugOutput::SetThreadSink(nullptr);
    EXPECT_EQ(quiet.lines.find("ticket"), std::string::npos) << quiet.lines;
    EXPECT_NE(loud.lines.find("ticket"), std::string::npos) << loud.lines;  // traced, by name only
    for (const char* secret : {"TICKET-123", "answer-1"})
        EXPECT_EQ(loud.lines.find(secret), std::string::npos) << secret;
    EXPECT_TRUE(server.Verify());
}

// Performance-tracking text: lines that begin with "--- " are kept apart
// from the output; anything that breaks the shape is output whole.
TEST(LuaTarn, TrackingOutputSplitsTrackLines)
{
    testlib::TempDir dir;
    struct Case {
        const char* text;
        std::vector<std::string> track;
        int outputs;
    } cases[] = {
        {"--- ab\n--- cd\n", {"ab", "cd"}, 0},
        {"--- ab\nx\n", {}, 1},  // a second line under five characters
        {"--- ab", {}, 0},       // no line feed: nothing kept
        {"--- ", {}, 1},         // too short to be tracking output
        {"plain\n", {}, 1},
    };
    lua_State* L = luaL_newstate();
    for (const Case& c : cases) {
        TarnLua::TarnLua t;
        t.User().SetTrack(true);
        t.User().SetState(L);
        t.User().OutputText(c.text, static_cast<int>(std::strlen(c.text)));
        EXPECT_EQ(t.User().Results().TrackLines(), c.track) << c.text;
        t.User().Results().OutputTable(L);
        EXPECT_EQ(lua_rawlen(L, -1), static_cast<size_t>(c.outputs)) << c.text;
        if (c.outputs) {
            lua_rawgeti(L, -1, 1);
            EXPECT_STREQ(lua_tostring(L, -1), c.text);
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        t.User().Results().Clear();
    }
    lua_close(L);
}

// Diff: text files give GNU diff's lines as output values; binary files
// only whether they differ. Message shows an error's codes and text.
TEST(LuaTarn, DiffOutputAndMessages)
{
    testlib::TempDir dir;
    const std::string a = dir.HostPath("a.txt"), b = dir.HostPath("b.txt");
    testlib::WriteHostFile(a, "one\ntwo\nthree\n");
    testlib::WriteHostFile(b, "one\n2\nthree\nfour\n");
    const testlib::ToolResult gnu = testlib::RunTool("diff '" + a + "' '" + b + "'");

    lua_State* L = luaL_newstate();
    TarnLua::TarnLua t;
    t.User().SetState(L);
    auto lines = [&](int type1, int type2, const std::string& p1, const std::string& p2) {
        auto f1 = FileSys::CreatePtr(static_cast<FileSysType>(type1));
        auto f2 = FileSys::CreatePtr(static_cast<FileSysType>(type2));
        f1->Set(StrView(p1.c_str()));
        f2->Set(StrView(p2.c_str()));
        Error e;
        t.User().Reset();
        t.User().Diff(f1.get(), f2.get(), 0, "", &e);
        std::string out;
        t.User().Results().OutputTable(L);
        for (lua_Integer i = 1; i <= static_cast<lua_Integer>(lua_rawlen(L, -1)); ++i) {
            lua_rawgeti(L, -1, i);
            out += std::string(lua_tostring(L, -1)) + "\n";
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        return out;
    };
    EXPECT_EQ(lines(FST_TEXT, FST_UTF8, a, b), gnu.out);
    EXPECT_EQ(lines(FST_BINARY, FST_BINARY, a, b), "(... files differ ...)\n");
    EXPECT_EQ(lines(FST_BINARY, FST_TEXT, a, a), "");

    Error e;
    e.Set(ErrorId{ErrorId::MakeCode(E_FAILED, 0, 5, 0, 42), "x"});
    TarnLua::LuaMessageType::Register(L, LUA_REGISTRYINDEX);
    TarnLua::LuaMessageType::Push(L, std::make_shared<TarnLua::TarnError>(e));
    TarnLua::LuaMessageType::Push(L, std::make_shared<TarnLua::TarnError>(Error()));
    lua_setglobal(L, "empty");
    lua_setglobal(L, "m");
    ASSERT_EQ(luaL_dostring(L, "return m:inspect() .. '|' .. m:to_s() .. '|' .. m:msgid() .. '|' .. m:generic() .. "
                               "'|' .. m:serverity() .. '|' .. empty:msgid()"),
              LUA_OK);
    EXPECT_STREQ(lua_tostring(L, -1), "[Gen:5/Sev:3]: x|x|42|5|3|0");
    t.User().Results().Clear();
    lua_close(L);
}

namespace {

// The output and error texts of a script's last command, as main returns them.
const char* const kReport = R"lua(
function report(t, out)
  local lines = {}
  for _, v in ipairs(out or {}) do lines[#lines + 1] = "out: " .. tostring(v) end
  for _, v in ipairs(t.errors) do lines[#lines + 1] = "error: " .. v end
  return table.concat(lines, "\n")
end
)lua";

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

}  // namespace

// A sync the server hands to "transmit" workers: whatever count it asks
// for, one extra connection serves the request, and what it reports lands
// in the command's results; a worker that fails is reported there too.
TEST(LuaTarn, ParallelSyncRunsOnOneExtraConnection)
{
    struct Case {
        bool fault;
        int workers;  // transmit commands the server served
    } cases[] = {{false, 1}, {true, 0}};
    const int files = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault ? "worker disconnected" : "clean");
        clienttest::Depot depot;
        // A settled charset spares the extra connection the "discover",
        // which the test server would hold until the sync is over.
        testlib::WriteHostFile(depot.HostPath(".tarnconfig"),
                               testlib::ReadHostFile(depot.HostPath(".tarnconfig")) + "TARNCHARSET=none\n");
        depot.Settings(R"("parallelThreads": 3, "parallelMinFiles": 2)");
        for (int i = 0; i < files; ++i)
            depot.Add("//depot/f" + std::to_string(i) + ".bin", "file " + std::to_string(i), "binary");
        if (c.fault)
            depot.Fault("transmit", "disconnect-at-start");

        Script s;
        const std::string got = s.Run(std::string(kReport) + R"lua(
function main()
  local t = Tarn.Tarn.new()
  t.exception_level = 0
  t:connect()
  return report(t, t:run("sync"))
end
)lua");
        const std::string state = depot.server.Control(R"({"op": "dump"})");
        EXPECT_TRUE(Has(state, "\"transmitWorkers\": " + std::to_string(c.workers))) << state;
        for (int i = 0; i < files; ++i) {
            const std::string name = "f" + std::to_string(i) + ".bin";
            if (c.fault) {
                EXPECT_FALSE(std::filesystem::exists(depot.HostPath(name))) << name;
                continue;
            }
            EXPECT_EQ(depot.Read(name), "file " + std::to_string(i));
            EXPECT_TRUE(Has(got, "out: //depot/" + name + "#1 - added as")) << got;
        }
        EXPECT_EQ(Has(got, "error: "), c.fault) << got;
        EXPECT_EQ(Has(got, "error: Parallel transfer: some workers failed."), c.fault) << got;
    }
}

namespace {

// The worker connection of a parallel transfer meets the fatal client
// error; the command it serves still takes its reply, a form from the
// queued input and a message before the object lets go of the connection.
const char* const kFatalTransferScript = R"json({"connections": [[
  {"expect": "user-sync"},
  {"send": "client-ReceiveFiles", "vars": {"token": "tok", "peer": "4", "confirm": "ts-failed"}},
  {"expect": "ts-failed"},
  {"send": "client-InputData", "vars": {"confirm": "ts-form", "specdef":
    "Change;code:201;rq;ro;;Client;code:202;ro;;Description;code:205;type:text;rq;;"}},
  {"expect": "ts-form", "vars": {"data": {"pattern": "(?s).*Description:\n\tkept\n.*"}}},
  {"send": "client-Message", "error": {"messages": [{"fmt": "after the transfer", "severity": 1}]}},
  {"release": {}}
], [
  {"expect": "user-transmit", "args": ["-ttok"]},
  {"send": "client-Bogus", "vars": {}}
]]})json";

}  // namespace

// The fatal client error is met inside a command (here on the transfer's
// connection, under the running command's dispatch): the object finishes
// the command and disconnects only after it has returned.
TEST(LuaTarn, FatalErrorInsideACommandDisconnectsAfterIt)
{
    testlib::TestServer server({.scriptJson = kFatalTransferScript});
    testlib::WriteHostFile(server.Workspace().HostPath(".tarnconfig"),
                           testlib::ReadHostFile(server.Workspace().HostPath(".tarnconfig")) + "TARNCHARSET=none\n");
    Script s;
    EXPECT_EQ(s.Run(R"lua(
function main()
  local t = Tarn.Tarn.new()
  t.exception_level = 0
  check("connect", t:connect(), true)
  t.input = {Change = "new", Client = "ws1", Description = "kept"}
  local out = t:run("sync")
  check("output", out[1], "after the transfer")
  check("outputs", #out, 1)
  check("worker's error", table.concat(t.errors, "|"):match("client%-Bogus") ~= nil, true)
  check_fatal(t)
  return done()
end
)lua"),
              "ok");
    EXPECT_TRUE(server.Verify());
}

// A script cannot be asked how to resolve: a merge and an action resolve
// are both declined, and input queued for the command is not taken as an
// answer.
TEST(LuaTarn, ResolvesAreDeclinedWithoutAsking)
{
    const char* const script = R"lua(
function main()
  local t = Tarn.Tarn.new()
  t.exception_level = 1
  t.charset = "none"
  t:connect()
  t.input = "at\ny\n"
  local got = report(t, t:run("resolve", "f.txt"))
  t:disconnect()
  return got
end
)lua";
    {
        SCOPED_TRACE("merge");
        clienttest::Depot depot;
        depot.Add("//depot/f.txt", "1\n2\n3\n4\n");
        clienttest::RecordingUser sync;
        ASSERT_EQ(depot.Run("sync", {}, sync), 0);
        std::filesystem::permissions(depot.HostPath("f.txt"), std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
        depot.Write("f.txt", "one\r\n2\r\n3\r\n4\r\n");
        depot.server.Control(R"({"op": "seed", "state": {"opened": [{"client": "ws1", )"
                             R"("depotFile": "//depot/f.txt", "user": "alice", "action": "edit"}]}})");
        depot.Add("//depot/f.txt", "1\n2\n3\nfour\n");
        ASSERT_EQ(depot.Run("sync", {}, sync), 0);

        Script s;
        const std::string got = s.Run(std::string(kReport) + script);
        EXPECT_TRUE(Has(got, "out: //depot/f.txt - resolve skipped.")) << got;
        EXPECT_FALSE(Has(got, "error: ")) << got;
        EXPECT_EQ(depot.Read("f.txt"), "one\r\n2\r\n3\r\n4\r\n");
    }
    {
        SCOPED_TRACE("action");
        auto msg = [](const char* text) {
            return std::string(R"({"binary-error": {"severity": 1, "messages": [{"fmt": ")") + text +
                   R"(", "severity": 1}]}})";
        };
        testlib::TestServer server({.scriptJson = R"({"connections": [[{"expect": "user-resolve"},
            {"send": "client-ActionResolve", "vars": {"rActionType": )" + msg("content") +
                                                  R"(, "rOptTheirs": )" + msg("at") + R"(, "rUserPrompt": )" +
                                                  msg("Choose: ") + R"(, "rAutoResult": "rOptTheirs",
              "confirm": "ts-ok", "decline": "ts-no"}},
            {"expect": "ts-no", "vars": {"rUserResult": "rOptSkip"}},
            {"release": {}}]]})"});
        Script s;
        const std::string got = s.Run(std::string(kReport) + script);
        EXPECT_FALSE(Has(got, "error: ")) << got;
        EXPECT_TRUE(server.Verify());
    }
}
