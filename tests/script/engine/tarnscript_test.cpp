/*
 * Drives the Lua engine through its facade: loading text and files, calling functions, error
 * reports, time and memory limits, os functions and the refusal of precompiled code. Most tests
 * use Engine, which pairs one script state with one Error that Load and Call write into. An Error
 * that is already set makes the next load or call fail, so a test that goes on after a failure
 * passes a fresh Error or builds a new Engine. A limit that was exceeded is remembered by the
 * script itself, so a fresh Error does not lift it.
 */
#include "script/engine/tarnscript.h"

#include <gtest/gtest.h>

#include <chrono>
#include <lua.hpp>

#include "script/engine/impl53.h"
#include "support/base/error.h"
#include "script/engine/msgs_script.h"
#include "support/base/strbuf.h"
#include "testlib/testlib.h"
#include "testlib/errortext.h"

namespace {

using testlib::ErrorText;

// Compares the code of the earliest entry only, so later entries and the message text play no
// part. An Error with nothing set gives false.
bool FirstIs(const Error& e, const ErrorId& id)
{
    const ErrorId* first = e.GetId(0);
    return e.Test() && first && first->code == id.code;
}

// A Lua 5.3 facade with a script loaded from text.
struct Engine {
    // Must stay declared before script: members are built in this order, and the constructor of
    // script already takes the address of e. It also outlives script on destruction.
    Error e;
    tarnscript script{tarnscript::LUA_53, 20191, &e};

    // Loading also runs the top level of the text, which is how its functions become globals; an
    // error raised there makes the load fail.
    bool Load(const char* text) { return script.GetImpl()->LoadString(text, &e); }
    lua_State* L() { return script.GetImpl()->GetState(); }
    // Runs a function and renders its result with tostring.
    std::string Call(const char* name)
    {
        // Empty means that the call failed. A function that returns nothing still gives a value,
        // rendered as "nil".
        ScriptValue v = script.RunFunction(name, &e);
        if (v.Empty())
            return "<empty>";
        v.Push(L());
        // luaL_tolstring pushes the text above the value, hence the two pops below. The text is
        // copied first, since Lua's pointer holds only while the string is on the stack.
        std::string text = luaL_tolstring(L(), -1, nullptr);
        lua_pop(L(), 2);
        return text;
    }
    // Measures wall time, which includes waiting for a command. The result is dropped; a failure
    // stays in e for the caller to check.
    double Seconds(const char* name)
    {
        auto start = std::chrono::steady_clock::now();
        Call(name);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

}  // namespace

TEST(TarnScript, LoadsAndRunsFunctions)
{
    Engine s;
    ASSERT_FALSE(s.e.Test()) << ErrorText(s.e);
    EXPECT_STREQ(s.script.EngineName(), "Lua");
    EXPECT_STREQ(s.script.GetImpl()->EngineVersion(), "5.3.6");
    ASSERT_TRUE(s.Load("function two() return 1 + 1, 'ignored' end\nfunction none() end\nvalue = 3"));
    EXPECT_TRUE(s.script.HasFunction("two"));
    EXPECT_FALSE(s.script.HasFunction("value"));
    EXPECT_FALSE(s.script.HasFunction("absent"));
    // Only the first of the two results comes back.
    EXPECT_EQ(s.Call("two"), "2");
    EXPECT_EQ(s.Call("none"), "nil");
    EXPECT_FALSE(s.e.Test()) << ErrorText(s.e);
}

TEST(TarnScript, StandardLibrariesOfTheState)
{
    Engine s;
    ASSERT_TRUE(s.Load("function libs()\n"
                       "  local out = {}\n"
                       "  for _, n in ipairs{'package','coroutine','string','os','math','table','io','debug','utf8','bit32'} do\n"
                       "    out[#out + 1] = n .. '=' .. type(_G[n])\n"
                       "  end\n"
                       "  return table.concat(out, ' ')\n"
                       "end"));
    // utf8 belongs to stock Lua 5.3, but the engine's state is expected to lack it, as it lacks
    // debug.
    EXPECT_EQ(s.Call("libs"),
              "package=table coroutine=table string=table os=table math=table table=table io=table debug=nil "
              "utf8=nil bit32=nil");
}

TEST(TarnScript, UnknownEngineKindAndBindings)
{
    Error e;
    // Kind 2 selects no engine. The constructor reports that through the Error and leaves an
    // object that can still be asked for its name.
    tarnscript none(2, 0, &e);
    EXPECT_TRUE(FirstIs(e, MsgScript::InternalError));
    EXPECT_EQ(ErrorText(e), "Internal error: tarnscript::tarnscript() bad case!");
    EXPECT_EQ(none.GetImpl(), nullptr);
    EXPECT_STREQ(none.EngineName(), "no scripting engine");

    Engine s;
    // std::any keeps the exact type it is given, so the lambda is turned into an OptionBinding
    // before it is wrapped.
    s.script.ConfigBinding(tarnscript::BIND_OPTIONS, std::any(tarnscript::OptionBinding([](SCR_BINDING_LUA_OPTS) { return true; })), &s.e);
    s.script.ConfigBinding(tarnscript::BIND_CLIENT_API, std::any(tarnscript::ClientApiBinding([](ClientApi&) {})), &s.e);
    EXPECT_FALSE(s.e.Test());
    EXPECT_EQ(s.script.OptionBindings().size(), 1u);
    EXPECT_EQ(s.script.ClientApiBindings().size(), 1u);

    Error wrong;
    // The value is of the type for another binding list: the call must report it and add nothing.
    // An unknown list number, below, gets a different message.
    s.script.ConfigBinding(tarnscript::BIND_CLIENT_USER, std::any(tarnscript::ClientApiBinding([](ClientApi&) {})), &wrong);
    EXPECT_EQ(ErrorText(wrong).rfind("Internal error: tarnscript::ConfigBinding() error! ", 0), 0u) << ErrorText(wrong);
    EXPECT_TRUE(s.script.ClientUserBindings().empty());
    Error badList;
    s.script.ConfigBinding(3, std::any(1), &badList);
    EXPECT_EQ(ErrorText(badList), "Internal error: tarnscript::ConfigBinding() bad case!");
}

TEST(TarnScript, FailuresNameTheOperation)
{
    Engine s;
    EXPECT_FALSE(s.Load("x = = 1"));
    EXPECT_TRUE(FirstIs(s.e, MsgScript::ScriptRuntimeError));
    EXPECT_NE(ErrorText(s.e).find("Lua runtime error:  error loading script: "), std::string::npos) << ErrorText(s.e);
    EXPECT_NE(ErrorText(s.e).find("unexpected symbol"), std::string::npos) << ErrorText(s.e);

    // The first message carries a position because a Lua line raised it. The other two have none,
    // since the failing call is made by the host and not by a Lua line.
    struct Case {
        const char* function;
        const char* expected;
    } cases[] = {
        {"boom", "error calling function 'boom': [string \"function boom() error('it broke') end...\"]:1: it broke"},
        {"missing", "error calling function 'missing': attempt to call a nil value"},
        {"value", "error calling function 'value': attempt to call a number value"},
    };
    for (const Case& c : cases) {
        // A new Engine for each case, because the Error of a failed call would block the next one.
        Engine t;
        ASSERT_TRUE(t.Load("function boom() error('it broke') end\nvalue = 1"));
        EXPECT_EQ(t.Call(c.function), "<empty>");
        EXPECT_TRUE(FirstIs(t.e, MsgScript::ScriptRuntimeError));
        EXPECT_NE(ErrorText(t.e).find(c.expected), std::string::npos) << ErrorText(t.e);
    }

    // Looking the function up may itself raise.
    Engine g;
    // With this metatable, reading an unset global raises an error. The lookup therefore has to
    // run protected, as an error outside a protected call ends in Lua's panic function.
    // HasFunction takes no Error and just answers false.
    ASSERT_TRUE(g.Load("setmetatable(_G, {__index = function(_, k) error('no global ' .. k, 0) end})"));
    EXPECT_EQ(g.Call("ghost"), "<empty>");
    EXPECT_NE(ErrorText(g.e).find("error calling function 'ghost': no global ghost"), std::string::npos) << ErrorText(g.e);
    EXPECT_FALSE(g.script.HasFunction("ghost"));

    // This text compiles and fails while running, so the message says "running" where the syntax
    // error above says "loading".
    Engine r;
    EXPECT_FALSE(r.Load("error('at load')"));
    EXPECT_NE(ErrorText(r.e).find("error running script: [string \"error('at load')\"]:1: at load"), std::string::npos)
        << ErrorText(r.e);

    Engine f;
    EXPECT_FALSE(f.script.LoadFile("C:\\no\\such\\dir\\x.lua", &f.e));
    EXPECT_NE(ErrorText(f.e).find("error loading script file 'C:\\no\\such\\dir\\x.lua'"), std::string::npos)
        << ErrorText(f.e);
}

TEST(TarnScript, AnErrorAlreadySetStopsEverything)
{
    Engine s;
    ASSERT_TRUE(s.Load("calls = 0\nfunction f() calls = calls + 1 end"));
    s.e.Set(MsgScript::ScriptError) << "earlier";
    // The refusal comes before any attempt on the file: the entry checked below is
    // ScriptErrorAlreadySet, not a failure to open it.
    EXPECT_FALSE(s.script.LoadFile("C:\\x.lua", &s.e));
    EXPECT_TRUE(s.script.RunFunction("f", &s.e).Empty());
    EXPECT_FALSE(s.script.GetImpl()->LoadString("calls = 10", &s.e));
    // One error set by hand plus one for each of the three refused operations makes four; entry 0
    // is still the original.
    EXPECT_EQ(s.e.GetErrorCount(), 4);
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(s.e.GetId(i)->code, MsgScript::ScriptErrorAlreadySet.code);
    Error fresh;
    EXPECT_EQ(s.script.RunFunction("calls", &fresh).Empty(), true);
    lua_getglobal(s.L(), "calls");
    // Still 0, so neither f, which would make it 1, nor the text that assigns 10 has run.
    EXPECT_EQ(lua_tointeger(s.L(), -1), 0);
    lua_pop(s.L(), 1);

    Error failed;
    failed.Set(MsgScript::ScriptError) << "before";
    // The constructor adds its own entry to the failed Error, yet the Lua state exists afterwards.
    tarnscript late(tarnscript::LUA_53, 0, &failed);
    EXPECT_EQ(failed.GetErrorCount(), 2);
    EXPECT_NE(late.GetImpl()->GetState(), nullptr);
}

// No limit is set here, so a long loop and many allocations must pass without cancelling the
// script.
TEST(TarnScript, LimitsOffWhenZero)
{
    Engine s;
    ASSERT_TRUE(s.Load("function work()\n"
                       "  local t, n = {}, 0\n"
                       "  for i = 1, 3000000 do n = n + i % 7 end\n"
                       "  for i = 1, 200000 do t[i] = tostring(i) end\n"
                       "  return #t\n"
                       "end"));
    EXPECT_EQ(s.Call("work"), "200000");
    EXPECT_FALSE(s.e.Test()) << ErrorText(s.e);
    EXPECT_FALSE(s.script.Cancelled());
    // 200000 table slots of 16 bytes are 3,200,000 bytes, a lower bound for what work allocated.
    // The table is garbage by now but counts until the collector frees it.
    EXPECT_GT(s.script.MemoryInUse(), 200000u * 16);
    EXPECT_GT(s.script.ElapsedTime(), 0);
}

TEST(TarnScript, TimeLimitStopsARunawayLoop)
{
    Engine s;
    ASSERT_TRUE(s.Load("function spin() while true do end end\nfunction after() return 'usable' end"));
    s.script.SetTimeLimit(1'000'000'000);
    // The load counts against the limit too; on a busy machine it may take
    // much of it, so the loop's share is what the load left.
    const int64_t before = s.script.ElapsedTime();
    double seconds = s.Seconds("spin");
    EXPECT_GE(s.script.ElapsedTime(), 1'000'000'000);
    // If the load took 0.2 s, before is 200,000,000 and the loop must have run for at least 0.8 s.
    EXPECT_GE(seconds, (1'000'000'000 - before) / 1e9);
    // A wide bound: it only has to show that the endless loop was stopped, even on a slow machine.
    EXPECT_LT(seconds, 20.0);
    EXPECT_TRUE(s.script.Cancelled());
    ASSERT_TRUE(FirstIs(s.e, MsgScript::ScriptLimit)) << ErrorText(s.e);
    EXPECT_EQ(s.e.GetErrorCount(), 1);
    EXPECT_EQ(ErrorText(s.e), "Script ran over time limit of 00:00:01.");

    // Once cancelled, every later check stops a call with the limit's message.
    Error e;
    // The function is harmless and the Error is fresh, so the refusal can only come from what the
    // script remembers.
    EXPECT_TRUE(s.script.RunFunction("after", &e).Empty());
    EXPECT_EQ(ErrorText(e), "Script ran over time limit of 00:00:01.");
}

TEST(TarnScript, TimeLimitCountsAllLoadsAndCalls)
{
    Engine s;
    ASSERT_TRUE(s.Load("function busy(n) local x = 0 for i = 1, 2000000 do x = x + i end return x end"));
    s.script.SetTimeLimit(1'000'000'000);
    int64_t before = s.script.ElapsedTime();
    EXPECT_NE(s.Call("busy"), "<empty>");
    // Elapsed time adds up over calls and does not start again with each one.
    EXPECT_GT(s.script.ElapsedTime(), before);
    EXPECT_FALSE(s.script.Cancelled());
}

TEST(TarnScript, MemoryLimitFailsAllocationCleanly)
{
    Engine s;
    ASSERT_TRUE(s.Load("function grow() local t = {} for i = 1, 10000000 do t[i] = {i} end return #t end\n"
                       "function after() return 'usable' end"));
    // The limit is absolute and covers what the state already holds, so 1 MiB is added to the
    // present use. Ten million tables cannot fit in that.
    uint32_t limit = s.script.MemoryInUse() + (1u << 20);
    s.script.SetMemoryLimit(limit);
    EXPECT_EQ(s.Call("grow"), "<empty>");
    EXPECT_TRUE(s.script.Cancelled());
    ASSERT_TRUE(FirstIs(s.e, MsgScript::ScriptLimit)) << ErrorText(s.e);
    EXPECT_EQ(ErrorText(s.e), "Script ran over memory limit of " + std::to_string(limit) + " bytes.");

    Error e;
    EXPECT_TRUE(s.script.RunFunction("after", &e).Empty());
    EXPECT_EQ(ErrorText(e), "Script ran over memory limit of " + std::to_string(limit) + " bytes.");
    // A full collection frees the half-built table, which the failed call left as garbage; only
    // then must the use be below the limit.
    lua_gc(s.L(), LUA_GCCOLLECT, 0);
    EXPECT_LT(s.script.MemoryInUse(), limit);
}

// A script that catches a limit's error gains nothing: the next check stops
// it again with the same message, so the work after the pcall never ends.
TEST(TarnScript, CaughtLimitErrorStopsAtTheNextCheck)
{
    // Each case aims at one limit: the first leaves 60 s so that memory runs out before time, the
    // second sets no memory limit. The 2000 strings of 40000 bytes come to 80 MB in total, though
    // each is garbage after its turn.
    struct Case {
        const char* name;
        const char* script;
        uint32_t extraMemory;  // 0: no memory limit
        int64_t timeLimit;
        const char* message;
    } cases[] = {
        {"memory, then churn",
         "function run()\n"
         "  pcall(function() local t = {} while true do t[#t + 1] = ('x'):rep(4096) end end)\n"
         "  for i = 1, 2000 do local s = ('x'):rep(40000) end\n"
         "  finished = true\n"
         "end",
         4u << 20, 60'000'000'000, "memory"},
        {"time, caught in a loop",
         "function run()\n"
         "  for i = 1, 50 do pcall(function() while true do end end) end\n"
         "  finished = true\n"
         "end",
         0, 300'000'000, "time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine s;
        ASSERT_TRUE(s.Load(c.script)) << ErrorText(s.e);
        s.script.SetTimeLimit(c.timeLimit);
        // Computed after the load, so the 4 MiB are what run itself may add.
        if (c.extraMemory)
            s.script.SetMemoryLimit(s.script.MemoryInUse() + c.extraMemory);
        EXPECT_EQ(s.Call("run"), "<empty>");
        ASSERT_TRUE(FirstIs(s.e, MsgScript::ScriptLimit)) << ErrorText(s.e);
        EXPECT_NE(ErrorText(s.e).find(std::string("over ") + c.message + " limit"), std::string::npos) << ErrorText(s.e);
        // The last line of run sets this global; nil shows that it was never reached, although
        // pcall caught the first error.
        lua_getglobal(s.L(), "finished");
        EXPECT_TRUE(lua_isnil(s.L(), -1));
        lua_pop(s.L(), 1);
    }
}

TEST(TarnScript, MemoryLimitBelowTheStateFailsTheFirstLoad)
{
    Engine s;
    // A new state already uses more than 1024 bytes. Setting such a limit is no error in itself;
    // the load that follows fails.
    s.script.SetMemoryLimit(1024);
    EXPECT_FALSE(s.Load("x = {1, 2, 3}"));
    EXPECT_EQ(ErrorText(s.e), "Script ran over memory limit of 1024 bytes.");
}

TEST(TarnScript, OsExitIsRefusedAndMarked)
{
    Engine s;
    ASSERT_TRUE(s.Load("function quit() os.exit(0) end\nfunction loc() return os.setlocale('C') end"));
    EXPECT_EQ(s.Call("quit"), "<empty>");
    EXPECT_TRUE(FirstIs(s.e, MsgScript::ScriptOsExit)) << ErrorText(s.e);
    // The marker stands alone, with no runtime error beside it.
    EXPECT_EQ(s.e.GetErrorCount(), 1);

    // Unlike an exceeded limit, a refused os.exit does not block later calls: quit runs again, and
    // loc below gets as far as its own error.
    Error again;
    EXPECT_EQ(s.script.RunFunction("quit", &again).Empty(), true);
    EXPECT_TRUE(FirstIs(again, MsgScript::ScriptOsExit));

    Error loc;
    s.script.RunFunction("loc", &loc);
    EXPECT_NE(ErrorText(loc).find("The os_setlocale() function is unavailable."), std::string::npos) << ErrorText(loc);

    // At load time the marker is dropped and the caller's Error left alone.
    Engine l;
    // The false result is the only sign of this failure.
    EXPECT_FALSE(l.Load("os.exit(1)"));
    EXPECT_FALSE(l.e.Test());
    EXPECT_EQ(l.e.GetErrorCount(), 0);
}

TEST(TarnScript, StoredOsExitMarkerAndOptionBindings)
{
    // Without bindings a new error replaces the marker; a binding that answers
    // false for the os.exit option keeps the marker and drops the new error.
    for (bool keep : {false, true}) {
        Engine s;
        int asked = 0;
        if (keep)
            s.script.ConfigBinding(tarnscript::BIND_OPTIONS, std::any(tarnscript::OptionBinding([&](SCR_BINDING_LUA_OPTS o) {
                                       ++asked;
                                       // True for every other option, so only the os.exit one is
                                       // answered with false.
                                       return o != SCR_BINDING_LUA_OPTS_OS_EXIT;
                                   })),
                                   &s.e);
        // pcall hides both refusals from the script, so mark returns normally while the marker
        // stays stored in the engine.
        ASSERT_TRUE(s.Load("function mark() pcall(os.exit) pcall(os.exit) return 1 end\n"
                           "function fail() error('plain') end"));
        EXPECT_EQ(s.Call("mark"), "1");
        Error later;
        later.Set(MsgScript::ScriptError) << "later";
        s.script.SetRealError(&later);
        EXPECT_EQ(asked, keep ? 2 : 0);
        EXPECT_EQ(s.Call("fail"), "<empty>");
        // In both rounds the stored error is reported in place of the one fail raises, which would
        // be a ScriptRuntimeError. With keep it is the marker, otherwise the error handed to
        // SetRealError.
        EXPECT_TRUE(FirstIs(s.e, keep ? MsgScript::ScriptOsExit : MsgScript::ScriptError)) << ErrorText(s.e);
    }
}

TEST(TarnScript, OsExecute)
{
    Engine s;
    // In three, a is a boolean, which Lua cannot concatenate, hence tostring; the expected text is
    // the three results run together.
    ASSERT_TRUE(s.Load("function none() return os.execute() end\n"
                       "function three() local a, b, c = os.execute('  exit 3  ') return tostring(a)..b..c end"));
    EXPECT_EQ(s.Call("none"), "false");
    EXPECT_EQ(s.Call("three"), "trueexit0");
    EXPECT_FALSE(s.e.Test()) << ErrorText(s.e);

    // The command text reaches the interpreter as written.
    testlib::TempDir dir;
    std::string target = dir.HostPath("out.txt");
    // Passed as a global, the path needs no escaping inside Lua source.
    lua_pushstring(s.L(), target.c_str());
    lua_setglobal(s.L(), "target");
#ifdef _WIN32
    // cmd.exe: its escape of the pipe, and echo's own line end.
    ASSERT_TRUE(s.Load("function wrote() return os.execute('echo a  b^|> ' .. target) end"));
    EXPECT_EQ(s.Call("wrote"), "true");
    EXPECT_EQ(testlib::ReadHostFile(target), "a  b|\r\n");
#else
    // The inner quotes must survive: with them printf gets one argument and writes "a b|", without
    // them it would get two and write "a|b|".
    ASSERT_TRUE(s.Load("function wrote() return os.execute('printf \"%s|\" \"a b\" > ' .. target) end"));
    EXPECT_EQ(s.Call("wrote"), "true");
    EXPECT_EQ(testlib::ReadHostFile(target), "a b|");
#endif
}

TEST(TarnScript, OsExecuteUnderTheTimeLimit)
{
    Engine s;
#ifdef _WIN32
    ASSERT_TRUE(s.Load("function slow() os.execute('ping -n 30 127.0.0.1 >nul') return 'finished' end"));
#else
    // exec puts sleep in the place of the shell, so the process to stop is the sleeping one and no
    // child is left behind it.
    ASSERT_TRUE(s.Load("function slow() os.execute('exec sleep 30') return 'finished' end"));
#endif
    s.script.SetTimeLimit(1'000'000'000);
    double seconds = s.Seconds("slow");
    // Well below the 30 seconds of the command, so it was cut short and not waited for.
    EXPECT_LT(seconds, 20.0);
    EXPECT_TRUE(s.script.Cancelled());
    EXPECT_EQ(ErrorText(s.e), "Script ran over time limit of 00:00:01.");
}

// Lua does not verify precompiled chunks: none is loaded, by any way in,
// and none can be made. Source loads as before.
TEST(TarnScript, LoadsSourceOnly)
{
    std::string chunk;  // made by a plain state of the same Lua
    {
        // A plain state is needed because string.dump is absent from the engine's own.
        lua_State* plain = luaL_newstate();
        ASSERT_EQ(luaL_loadstring(plain, "return 'ran'"), LUA_OK);
        lua_dump(
            plain,
            [](lua_State*, const void* p, size_t n, void* out) {
                // Lua may hand over the chunk in several pieces, so each is appended; returning 0
                // tells it to go on. The writer is a plain function pointer, so the lambda
                // captures nothing and gets the string through the last parameter.
                static_cast<std::string*>(out)->append(static_cast<const char*>(p), n);
                return 0;
            },
            &chunk, 0);
        lua_close(plain);
    }
    testlib::TempDir dir;
    testlib::WriteHostFile(dir.HostPath("dumped.lua"), chunk);
    testlib::WriteHostFile(dir.HostPath("source.lua"), "return 'ran'");

    Engine s;
    // Pushed with its length, since a precompiled chunk contains NUL bytes.
    lua_pushlstring(s.L(), chunk.data(), chunk.size());
    lua_setglobal(s.L(), "chunk");
    // The expressions append file names directly, so this path has to end in a separator.
    lua_pushstring(s.L(), dir.HostPath("").c_str());
    lua_setglobal(s.L(), "dir");
    const char* const binary = "attempt to load a binary chunk (mode is 't')";
    // load and loadfile return nil and a message, pcall returns false and a message; select(2,
    // ...) picks the message in either case. The expected text names mode 't' even where the
    // script asks for 'b' or 'bt', so the script's own choice does not widen what is accepted.
    // Cases that change package.path leave it changed, and each case using require sets its own.
    const struct {
        const char* expression;
        const char* result;  // what its text holds
    } cases[] = {
        {"select(2, load(chunk))", binary},
        {"select(2, load(chunk, 'c', 'b'))", binary},
        {"select(2, loadfile(dir .. 'dumped.lua'))", binary},
        {"select(2, loadfile(dir .. 'dumped.lua', 'bt', {}))", binary},
        {"select(2, pcall(dofile, dir .. 'dumped.lua'))", binary},
        {"select(2, pcall(function() package.path = dir .. '?.lua' return require 'dumped' end))", binary},
        {"type(string.dump)", "nil"},
        {"select(2, pcall(io.popen, 'echo x'))", "The io_popen() function is unavailable."},
        {"load('return \\'ran\\'')()", "ran"},
        {"load('return x', 'c', 'bt', {x = 'ran'})()", "ran"},
        {"loadfile(dir .. 'source.lua')()", "ran"},
        {"dofile(dir .. 'source.lua')", "ran"},
        {"(function() package.path = dir .. '?.lua' return require 'source' end)()", "ran"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        // Each round replaces the global probe in the same state. That works because the failures
        // come back as values and never reach s.e, which would block the next load. tostring also
        // turns the missing string.dump's type and other results into text.
        const std::string text = std::string("function probe() return tostring(") + c.expression + ") end";
        ASSERT_TRUE(s.Load(text.c_str())) << ErrorText(s.e);
        const std::string result = s.Call("probe");
        EXPECT_NE(result.find(c.result), std::string::npos) << result;
    }

    // The engine's own loading.
    Error e;
    EXPECT_FALSE(s.script.GetImpl()->LoadFile(dir.HostPath("dumped.lua").c_str(), &e));
    EXPECT_NE(ErrorText(e).find(binary), std::string::npos) << ErrorText(e);
    Error fromText;
    // Passed without a length, the chunk ends at its first NUL byte. The signature at its start is
    // enough for Lua to see that it is binary.
    EXPECT_FALSE(s.script.GetImpl()->LoadString(chunk.c_str(), &fromText));
    EXPECT_NE(ErrorText(fromText).find("binary chunk"), std::string::npos) << ErrorText(fromText);
}

TEST(TarnScript, FormatDuration)
{
    // Parts of a second are cut off, not rounded: one nanosecond short of an hour gives 00:59:59.
    // This is also why a limit of 300 ms reads 00:00:00 in messages. Hours do not wrap at 24:
    // 360,000 seconds give 100:00:00.
    struct {
        int64_t ns;
        const char* text;
    } cases[] = {{0, "00:00:00"},
                 {5'000'000'000, "00:00:05"},
                 {90'000'000'000, "00:01:30"},
                 {3'599'999'999'999, "00:59:59"},
                 {360'000'000'000'000, "100:00:00"}};
    for (const auto& c : cases) {
        StrBuf out;
        FormatDuration(out, c.ns);
        EXPECT_STREQ(out.Text(), c.text) << c.ns;
    }
}

TEST(TarnScript, CheckScriptCallResult)
{
    Engine s;
    // Level 0 keeps Lua from putting a position before the message, so the expected text is just
    // "bad".
    luaL_loadstring(s.L(), "error('bad', 0)");
    int status = lua_pcall(s.L(), 0, 0, 0);
    Error e;
    EXPECT_TRUE(CheckScriptCallResult(s.L(), status, "Lua", "ctx", &e));
    EXPECT_EQ(ErrorText(e), "Lua runtime error:  ctx: bad.");
    lua_settop(s.L(), 0);

    Error ok;
    EXPECT_FALSE(CheckScriptCallResult(s.L(), LUA_OK, "Lua", "ctx", &ok));
    ok.Set(MsgScript::ScriptError) << "x";
    // True means stop: an Error that is already set counts as a failure even when Lua's status is
    // LUA_OK.
    EXPECT_TRUE(CheckScriptCallResult(s.L(), LUA_OK, "Lua", "ctx", &ok));

    Error ex;
    // A C++ exception ends up in the same message form as a Lua error, with its what() text after
    // the context.
    ReportScriptException(std::runtime_error("thrown"), "Lua", "Init", &ex);
    EXPECT_EQ(ErrorText(ex), "Lua runtime error:  Init: thrown.");
}
