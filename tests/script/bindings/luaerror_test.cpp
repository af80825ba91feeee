/*
 * Runs short Lua chunks against the Error, ErrorId and ErrorSeverity types and compares the string
 * a chunk returns. ErrorTypes registers them under the global API, and Run gives back either the
 * chunk's result or a text starting with "error: ". Errors come from two sides: a script creates
 * its own with API.Error.new, or C++ lends one to the script with PushBorrowed. Several tests
 * force garbage collections between setting a message and using the Error, because message texts
 * start out as Lua strings.
 */
#include "script/bindings/luaerror.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include "script/engine/tarnscript.h"
#include "support/base/error.h"
#include "script/luafixture.h"
#include "script/engine/msgs_script.h"

namespace {

// A facade's Lua state with the error types registered in the global API.
struct ErrorTypes : LuaFixture {
    ErrorTypes()
    {
        // Register gets the new table by stack position and must leave it on top, since
        // lua_setglobal pops whatever is there as API.
        lua_newtable(L);
        LuaErrorTypes::Register(L, -1);
        lua_setglobal(L, "API");
    }
};

}  // namespace

TEST(LuaErrorTypes, SeverityConstants)
{
    ErrorTypes t;
    EXPECT_EQ(t.Run("local s = API.ErrorSeverity "
                    "return table.concat({s.E_EMPTY, s.E_INFO, s.E_WARN, s.E_FAILED, s.E_FATAL}, ',')"),
              "0,1,2,3,4");
}

TEST(LuaErrorTypes, NewErrorIsEmpty)
{
    ErrorTypes t;
    EXPECT_EQ(t.Run("local e = API.Error.new() "
                    "return table.concat({e:GetSeverity(), e:FmtSeverity(), tostring(e:Test()), "
                    "e:GetErrorCount(), '[' .. e:Fmt() .. ']', '[' .. tostring(e) .. ']', tostring(e:GetId(0))}, ',')"),
              "0,empty,false,0,[],[],nil");
}

// E_INFO does not count for Test, which turns true from E_WARN upwards. IsError holds for E_FATAL
// as well as E_FAILED.
TEST(LuaErrorTypes, SetAndQueries)
{
    struct Case {
        const char* severity;
        const char* expected;  // FmtSeverity Test IsInfo IsWarning IsError IsFatal
    } cases[] = {
        {"E_INFO", "info false true false false false"},
        {"E_WARN", "warning true false true false false"},
        {"E_FAILED", "error true false false true false"},
        {"E_FATAL", "error true false false true true"},
    };
    for (const Case& c : cases) {
        ErrorTypes t;
        // The text is joined at run time, so no script variable holds it when the collection runs
        // before the queries.
        std::string code = std::string("local e = API.Error.new() e:Set(API.ErrorSeverity.") + c.severity +
                           ", 'text ' .. 'made here') collectgarbage() "
                           "return string.format('%s %s %s %s %s %s', e:FmtSeverity(), e:Test(), e:IsInfo(), "
                           "e:IsWarning(), e:IsError(), e:IsFatal())";
        EXPECT_EQ(t.Run(code.c_str()), c.expected) << c.severity;
    }
    ErrorTypes t;
    // A second Set adds to the first. Fmt lists the newest message first and ends each with a
    // newline, while GetId counts from the oldest, so GetId(1) is the E_FAILED one. The text is a
    // format: "100%%" stays so in fmt and prints as "100%".
    EXPECT_EQ(t.Run("local e = API.Error.new() e:Set(API.ErrorSeverity.E_WARN, 'first') "
                    "e:Set(API.ErrorSeverity.E_FAILED, '100%% second') "
                    "return e:Fmt() .. '|' .. e:GetErrorCount() .. '|' .. e:GetId(1).fmt .. '|' .. e:GetId(1):Severity()"),
              "100% second\nfirst\n|2|100%% second|3");
    EXPECT_EQ(t.Run("local e = API.Error.new() e:Set(API.ErrorSeverity.E_WARN, 'w') e:Clear() "
                    "return tostring(e:Test()) .. e:GetSeverity()"),
              "false0");
}

TEST(LuaErrorTypes, ErrorIdFields)
{
    ErrorTypes t;
    // 0x42214401 splits from the top into severity 4, argument count 2, generic 0x21 = 33 and the
    // unique code 0x4401 = 17409. The unique code holds the subsystem in its upper six bits
    // (0x4401 >> 10 = 17) and the subcode in its lower ten (1).
    EXPECT_EQ(t.Run("local id = API.ErrorId.new() local empty = '[' .. id.fmt .. ']' .. id.code "
                    "id.code = 0x42214401 "
                    "return table.concat({empty, id:Severity(), id:ArgCount(), id:Generic(), id:SubSystem(), "
                    "id:SubCode(), id:UniqueCode(), id.code}, ',')"),
              "[]0,4,2,33,17,1,17409,1109476353");
    EXPECT_EQ(t.Run("local id = API.ErrorId.new() id.fmt = 'x'"),
              "error: [string \"local id = API.ErrorId.new() id.fmt = 'x'\"]:1: cannot set 'fmt' of a userdata");
}

TEST(LuaErrorTypes, ErrorsFromTheLibrary)
{
    ErrorTypes t;
    Error e;
    e.Set(MsgScript::ScriptRuntimeError) << "Lua" << "went wrong";
    // The pushed value refers to e itself, so e has to live for as long as the script uses
    // libraryError.
    LuaErrorTypes::PushBorrowed(t.L, &e);
    lua_setglobal(t.L, "libraryError");
    // CheckId compares only the unique code: 0x00004401 matches although its severity and argument
    // count are zero, while adding 5 changes the subcode and fails.
    EXPECT_EQ(t.Run("local id = libraryError:GetId(0) local other = API.ErrorId.new() other.code = id.code + 5 "
                    "local same = API.ErrorId.new() same.code = 0x00004401 "
                    "return string.format('%s|%s|%s|%s|%s', libraryError:Fmt(), id.fmt, "
                    "libraryError:CheckId(same), libraryError:CheckId(other), libraryError:CheckIds(same))"),
              "Lua runtime error:  went wrong.\n|%lang% runtime error:  %error%.|true|false|true");

    // A clone is the script's own, and the library's Error hears of changes made through the borrowed one.
    EXPECT_EQ(t.Run("local c = libraryError:clone() libraryError:Clear() return tostring(c:Test()) .. c:GetErrorCount()"),
              "true1");
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(t.Run("libraryError:Set(API.ErrorSeverity.E_FAILED, 'from ' .. 'lua') return 1"), "1");
    // The joined text has no other holder in Lua now, yet e must still be able to format it.
    lua_gc(t.L, LUA_GCCOLLECT, 0);
    StrBuf text;
    e.Fmt(text);
    EXPECT_STREQ(text.Text(), "from lua");
}

TEST(LuaErrorTypes, CloneOutlivesTheLuaStrings)
{
    ErrorTypes t;
    // The first collection can finalize the original Error and the second free its memory, so the
    // clone has to keep all three texts alive by itself.
    EXPECT_EQ(t.Run("local e = API.Error.new() "
                    "for i = 1, 3 do e:Set(API.ErrorSeverity.E_WARN, string.rep('t' .. i, 3)) end "
                    "keep = e:clone() e = nil collectgarbage() collectgarbage() return keep:Fmt()"),
              "t3t3t3\nt2t2t2\nt1t1t1\n");
}

TEST(LuaErrorTypes, WrongArgumentsRaise)
{
    ErrorTypes t;
    std::string out = t.Run("return API.Error.Test(API.ErrorId.new())");
    // rfind with position 0 can match only at the start, so this tests for the prefix.
    EXPECT_EQ(out.rfind("error: ", 0), 0u);
    EXPECT_NE(out.find("Orvel.Core.TARNAPI.Error expected"), std::string::npos) << out;
    out = t.Run("return API.Error.new():Set('x')");
    EXPECT_NE(out.find("number expected"), std::string::npos) << out;
}
