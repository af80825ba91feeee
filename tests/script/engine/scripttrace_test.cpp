/*
 * Runs small Lua scripts with line tracing switched on and compares the trace file left in a
 * temporary directory with the expected text. The order is the same throughout: load the script,
 * call EnableDebugTrace with the directory, then run a function, so the trace covers the call and
 * not the load. Unprefixed first strips what differs from run to run, the time and the thread. The
 * last test takes the source file away between load and call and expects an error instead.
 */
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <sstream>

#include "script/engine/impl53.h"
#include "support/base/datetime.h"
#include "support/base/error.h"
#include "script/engine/msgs_script.h"
#include "testlib/testlib.h"
#include "testlib/errortext.h"

namespace {

using testlib::ErrorText;

// The expected trace quotes these lines with their numbers, 1 to 3 for helper and 4 to 7 for main,
// so an edit here must be carried over there.
const char* kScript =
    "local function helper()\n"
    "  return 1\n"
    "end\n"
    "function main()\n"
    "  local v = helper()\n"
    "  return v + 1\n"
    "end\n";

// The trace with each line's "seconds.nanoseconds thread name " prefix
// checked and removed.
std::string Unprefixed(const std::string& trace, const char* name)
{
    // The id is that of the thread running the check, so the script must have run on this thread
    // too. The name enters the expression unescaped and must hold plain characters.
    std::regex prefix("^[0-9]+\\.[0-9]+ " + std::to_string(CurrentThreadId()) + " " + name + " ");
    // The trace file is a Windows text file.
    std::string text = std::regex_replace(trace, std::regex("\r\n"), "\n");
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line)) {
        // Blank lines carry no prefix; the trace ends with one.
        if (line.empty()) {
            out += "\n";
            continue;
        }
        std::smatch m;
        EXPECT_TRUE(std::regex_search(line, m, prefix)) << line;
        // The prefix takes one space after the name, so the padding before the line number stays:
        // "1.5 77 ext     4 >>>" leaves "    4 >>>".
        out += m.suffix().str() + "\n";
    }
    return out;
}

}  // namespace

TEST(ScriptTrace, TracesLinesCallsAndReturnsOfAFile)
{
    testlib::TempDir dir('S');
    testlib::WriteHostFile(dir.HostPath("x.53.lua"), kScript);
    std::string file = dir.Win("x.53.lua");
    {
        // The inner scope destroys the engine before the trace file is read.
        Error e;
        tarnscript script(tarnscript::LUA_53, 0, &e);
        ASSERT_TRUE(script.LoadFile(file.c_str(), &e)) << ErrorText(e);
        script.GetImpl()->EnableDebugTrace(1, "ext", dir.Win().c_str(), &e);
        ASSERT_FALSE(e.Test()) << ErrorText(e);
        EXPECT_FALSE(script.RunFunction("main", &e).Empty()) << ErrorText(e);
    }
    // Two marks stand before the lines inside helper, one before those of main; the end line of
    // helper is back at one.
    std::string expected = "Start of script\n" + file + "\n" +
                           "    4 >>>  function main()\n"
                           "    5 >>>    local v = helper()\n"
                           "    1 >>> >>>  local function helper()\n"
                           "    2 >>> >>>    return 1\n"
                           "    3 >>>  end\n"
                           "    6 >>>    return v + 1\n"
                           "    7 >>>  end\n"
                           "End of script\n\n";
    EXPECT_EQ(Unprefixed(testlib::ReadHostFile(dir.HostPath(".tarn-debug-tracing.txt")), "ext"), expected);
}

TEST(ScriptTrace, TextScriptsTraceUnknownLinesAndOffMeansNoFile)
{
    testlib::TempDir dir('S');
    {
        Error e;
        tarnscript script(tarnscript::LUA_53, 0, &e);
        ASSERT_TRUE(script.GetImpl()->LoadString("function f()\n  return 2\nend", &e));
        script.GetImpl()->EnableDebugTrace(0, "off", dir.Win().c_str(), &e);
        script.RunFunction("f", &e);
        EXPECT_FALSE(e.Test()) << ErrorText(e);
    }
    // The trace file's name begins with a dot, which ls would hide without -A.
    EXPECT_EQ(testlib::RunTool("ls -A " + dir.Host()).out, "");
    {
        Error e;
        tarnscript script(tarnscript::LUA_53, 0, &e);
        ASSERT_TRUE(script.GetImpl()->LoadString("function f()\n  return 2\nend", &e));
        script.GetImpl()->EnableDebugTrace(1, "text", dir.Win().c_str(), &e);
        script.RunFunction("f", &e);
        EXPECT_FALSE(e.Test()) << ErrorText(e);
    }
    std::string trace = Unprefixed(testlib::ReadHostFile(dir.HostPath(".tarn-debug-tracing.txt")), "text");
    // A script loaded from text has no file to take lines from, so numbers appear without source.
    EXPECT_EQ(trace,
              "Start of script\n"
              "[string \"function f()...\"]\n"
              "    1 >>>  unknown\n"
              "    2 >>>  unknown\n"
              "    3 >>>  unknown\n"
              "End of script\n\n");
}

TEST(ScriptTrace, UnreadableSourceStopsTheScript)
{
    testlib::TempDir dir('S');
    testlib::WriteHostFile(dir.HostPath("gone.lua"), kScript);
    std::string file = dir.Win("gone.lua");
    Error e;
    tarnscript script(tarnscript::LUA_53, 0, &e);
    ASSERT_TRUE(script.LoadFile(file.c_str(), &e)) << ErrorText(e);
    // Removed only now, because the load itself needs the file.
    std::remove(dir.HostPath("gone.lua").c_str());
    script.GetImpl()->EnableDebugTrace(1, "gone", dir.Win().c_str(), &e);
    EXPECT_TRUE(script.RunFunction("main", &e).Empty());
    ASSERT_TRUE(e.Test());
    EXPECT_EQ(e.GetId(0)->code, MsgScript::ScriptError.code);
    std::string text = ErrorText(e);
    // A search from position 0 that must return 0 tests the beginning only; the reason after the
    // colon is left open.
    EXPECT_EQ(text.rfind("Script error:  tarnscript::impl53::Debug::TraceCB() could not open source file '" + file +
                             "': ",
                         0),
              0u)
        << text;
    EXPECT_TRUE(script.Cancelled());
}
