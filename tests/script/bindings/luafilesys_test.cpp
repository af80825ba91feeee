/*
 * Calls FileSysLua from C++ as a library would and checks what reaches the functions a script
 * stored on the object, and what comes back. A script creates the object with API.FileSys.new and
 * leaves it in the global f; File then fetches the C++ pointer for the virtual calls. The
 * callbacks report through globals that a later Run reads. Results of the wrong type and raised
 * errors must end up as a plain return value or in the caller's Error, not as a Lua error in C++.
 */
#include "script/bindings/luafilesys.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include "script/engine/luabind.h"
#include "script/bindings/luaerror.h"
#include "script/engine/tarnscript.h"
#include "support/base/error.h"
#include "script/luafixture.h"

namespace {

// A facade's Lua state with Error and FileSys registered in the global API;
// the script leaves its object in the global `f`.
struct ScriptFiles : LuaFixture {
    explicit ScriptFiles(int apiLevel = 2) : LuaFixture(apiLevel)
    {
        lua_newtable(L);
        LuaErrorTypes::Register(L, -1);
        RegisterFileSysLua(L, -1, "Lua", apiLevel);
        lua_setglobal(L, "API");
    }
    // The pointer stays valid after the pop only because the global f still refers to the object;
    // a script that reassigns f may let it be collected.
    FileSysLua* File()
    {
        lua_getglobal(L, "f");
        auto* f = CheckTop();
        lua_pop(L, 1);
        return f;
    }
    // Leaves the value on the stack, so the caller has to pop it.
    FileSysLua* CheckTop()
    {
        return luabind::Check<FileSysLua>(L, -1, LuaFileSysType::TypeName);
    }
    static std::string Text(const Error& err) { return ErrorText(err); }
};

}  // namespace

TEST(LuaFileSys, ModesDataAndPath)
{
    ScriptFiles t;
    EXPECT_EQ(t.Run("local m = API.FileOpenMode return table.concat({m.FOM_READ, m.FOM_WRITE, m.FOM_RW, m.FOM_UWRITE}, ',')"),
              "0,1,2,3");
    // The second argument of new comes back as the field data, and is nil when left out.
    EXPECT_EQ(t.Run("f = API.FileSys.new(0, {name = 'x'}) return f.data.name"), "x");
    t.File()->Set(StrView("//w/a.txt"));
    EXPECT_EQ(t.Run("return f:Path() .. ',' .. tostring(API.FileSys.new(1).data)"), "//w/a.txt,nil");
    EXPECT_EQ(t.Run("API.FileSys.new('x')").rfind("error: ", 0), 0u);
}

// An operation the script gave no function returns zero and leaves the Error untouched.
TEST(LuaFileSys, EmptySlotsDoNothing)
{
    ScriptFiles t;
    t.Run("f = API.FileSys.new(0)");
    FileSysLua* f = t.File();
    char buf[8];
    StrBuf line;
    Error e;
    f->Open(FOM_READ, &e);
    EXPECT_EQ(f->Read(buf, sizeof(buf), &e), 0);
    EXPECT_EQ(f->ReadLine(&line, &e), 0);
    f->Close(&e);
    EXPECT_EQ(f->Stat(), 0);
    EXPECT_EQ(f->StatModeTime(), 0);
    EXPECT_FALSE(e.Test());
}

// Open passes the mode and the Error, with the object in front only at level 2. FOM_RW is 2, so
// level 1 sees "2:2:false" and level 2 "3:2:true". Stat gets the object at both levels.
TEST(LuaFileSys, ArgumentsByApiLevel)
{
    for (int level : {1, 2}) {
        ScriptFiles t(level);
        t.Run("f = API.FileSys.new(0) "
              "f.Open = function(...) local a = {...} seen = #a .. ':' .. tostring(a[#a - 1]) .. ':' "
              ".. tostring(a[1] == f) end "
              "f.Stat = function(...) local a = {...} statSeen = #a .. tostring(a[1] == f) return 5 end "
              "f.Write = function(self, bytes, n, e) written = bytes .. n end");
        FileSysLua* f = t.File();
        Error e;
        f->Open(FOM_RW, &e);
        EXPECT_EQ(f->Stat(), 5);
        EXPECT_EQ(t.Run("return seen .. ',' .. statSeen"), level == 1 ? "2:2:false,1true" : "3:2:true,1true");
        if (level == 2) {
            // The length counts the zero byte, so the script must receive all four bytes; with n
            // appended they make "ab\0c4".
            f->Write("ab\0c", 4, &e);
            EXPECT_EQ(t.Run("return written == 'ab\\0c4'"), "true");
        }
        EXPECT_FALSE(e.Test());
    }
}

// Read returns the bytes and their count, and the count must fit the caller's buffer. With eight
// bytes of room, 4 and 8 are taken, while 9 gives 0 instead of being cut to 8, although the
// script's string has ten characters. A count out of range is not reported as an error.
TEST(LuaFileSys, ReadCounts)
{
    ScriptFiles t;
    t.Run("f = API.FileSys.new(0) f.Read = function(self, size, e) asked = size return '0123456789', count end");
    FileSysLua* f = t.File();
    struct Case {
        const char* count;
        int result;
    } cases[] = {{"4", 4}, {"9", 0}, {"-1", 0}, {"8", 8}};
    for (const Case& c : cases) {
        t.Run((std::string("count = ") + c.count).c_str());
        char buf[8] = {};
        Error e;
        EXPECT_EQ(f->Read(buf, sizeof(buf), &e), c.result) << c.count;
        EXPECT_EQ(std::string(buf, c.result), std::string("01234567").substr(0, c.result));
        EXPECT_FALSE(e.Test());
    }
    EXPECT_EQ(t.Run("return asked"), "8");
    // A result of the wrong type is a failure of the call.
    t.Run("count = 'many'");
    char buf[8];
    Error e;
    EXPECT_EQ(f->Read(buf, sizeof(buf), &e), 0);
    EXPECT_NE(t.Text(e).find("FileSysLua::Read: "), std::string::npos) << t.Text(e);
}

TEST(LuaFileSys, ReadLineStatus)
{
    ScriptFiles t;
    // The status comes first and the line second, the reverse of Read's bytes and count.
    t.Run("f = API.FileSys.new(0) f.ReadLine = function(self, e) return 1, 'first\\0rest' end");
    StrBuf line;
    Error e;
    EXPECT_EQ(t.File()->ReadLine(&line, &e), 1);
    EXPECT_STREQ(line.Text(), "first");
    EXPECT_FALSE(e.Test());
}

// A raised error arrives with the operation's name in front, while an Error the callback sets
// itself arrives unchanged, keeping its severity and text.
TEST(LuaFileSys, FailuresReachTheCaller)
{
    ScriptFiles t;
    t.Run("f = API.FileSys.new(0) f.Close = function(self, e) error('disk gone') end "
          "f.Unlink = function(self, e) e:Set(API.ErrorSeverity.E_WARN, 'kept for later') end "
          "f.Truncate = function(self, ...) truncated = select('#', ...) end");
    FileSysLua* f = t.File();
    Error closeError;
    f->Close(&closeError);
    EXPECT_TRUE(closeError.IsError());
    std::string text = t.Text(closeError);
    EXPECT_NE(text.find("FileSysLua::close: "), std::string::npos) << text;
    EXPECT_NE(text.find("disk gone"), std::string::npos) << text;

    Error unlinkError;
    f->Unlink(&unlinkError);
    EXPECT_TRUE(unlinkError.IsWarning());
    EXPECT_EQ(t.Text(unlinkError), "kept for later");

    Error e;
    // Both C++ overloads call the one Truncate function: after self it gets the size and the Error
    // here, and just the Error below.
    f->Truncate(7, &e);
    EXPECT_EQ(t.Run("return truncated"), "2");
    f->Truncate(&e);
    EXPECT_EQ(t.Run("return truncated"), "1");
    EXPECT_FALSE(e.Test());
}

// A float counts only if it is a whole number, so 12.0 gives 12 and 1.5 gives 0. The string '12'
// gives 0 too, though Lua arithmetic would convert it.
TEST(LuaFileSys, StatModeTimeNeedsIntegralValue)
{
    ScriptFiles t;
    t.Run("f = API.FileSys.new(0) f.StatModeTime = function() return value end");
    for (auto [value, expected] : {std::pair{"1.5", 0}, {"12.0", 12}, {"7", 7}, {"'12'", 0}}) {
        t.Run((std::string("value = ") + value).c_str());
        EXPECT_EQ(t.File()->StatModeTime(), expected) << value;
    }
    // Stat has no Error parameter to carry the failure, so the caller sees only 0.
    t.Run("f.Stat = function() error('no') end");
    EXPECT_EQ(t.File()->Stat(), 0);
}

TEST(LuaFileSys, RenameGetsTargetObject)
{
    ScriptFiles t;
    // The target must arrive as the script's own object, comparing equal to g, and not as a new
    // wrapper around the same pointer.
    t.Run("f = API.FileSys.new(0) g = API.FileSys.new(0) "
          "f.Rename = function(self, target, e) same = (target == g) end");
    lua_getglobal(t.L, "g");
    FileSysLua* g = t.CheckTop();
    lua_pop(t.L, 1);
    Error e;
    t.File()->Rename(g, &e);
    EXPECT_EQ(t.Run("return same"), "true");
}
