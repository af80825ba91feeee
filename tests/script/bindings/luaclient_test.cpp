// The Lua ClientApi and ClientUser types: a script drives a command against
// the test server and receives its callbacks; the callbacks' conventions and
// failures one by one; file objects the library takes from a script; the
// global tables; os.execute's input.
#include <gtest/gtest.h>

#include <chrono>
#include <lua.hpp>
#include <memory>
#include <string>

#include "script/engine/impl53.h"
#include "script/engine/luabind.h"
#include "script/bindings/luaclientuser.h"
#include "script/bindings/luafilesys.h"
#include "script/engine/tarnscript.h"
#include "support/base/error.h"
#include "script/luafixture.h"
#include "support/files/filesys.h"
#include "script/engine/msgs_script.h"
#include "testlib/testlib.h"
#include "testlib/testserver.h"

namespace {

// The shared facade, and the ClientUser a script holds.
struct Script : MainScript {
    using MainScript::MainScript;

    // The ClientUser held by the global `name`.
    ClientUserLua* User(const char* name)
    {
        lua_getglobal(L(), name);
        auto* user = luabind::Check<ClientUserLua>(L(), -1, LuaClientUserType::TypeName);
        lua_pop(L(), 1);
        return user;
    }
};

const char* const kServerScript = R"json({"connections": [[
  {"expect": "user-look", "args": ["one", "two"]},
  {"send": "client-OutputInfo", "vars": {"data": "hello", "level": "1"}},
  {"send": "client-OutputText", "vars": {"data": {"hex": "610062"}}},
  {"send": "client-OutputBinary", "vars": {"data": {"hex": "00ff0041"}}},
  {"send": "client-FstatInfo", "vars": {"depotFile": "//depot/a.psd", "specFormatted": "", "altArg": "x"}},
  {"send": "client-Message", "error": {"messages": [{"severity": 3, "generic": 1, "subsystem": 7, "subcode": 9,
                                                     "fmt": "bad %what%"}], "args": {"what": "thing"}}},
  {"send": "client-InputData", "vars": {"confirm": "ts-input"}},
  {"expect": "ts-input", "vars": {"data": "typed input"}},
  {"send": "client-EditData", "vars": {"data": "original", "confirm": "ts-edit"}},
  {"expect": "ts-edit", "vars": {"data": "ORIGINAL"}},
  {"send": "client-ErrorPause", "vars": {"data": "pausing"}},
  {"release": {}}
]]})json";

}  // namespace

// A script runs a command through ClientApi and gets every callback in its
// ClientUser: output of full length, records, errors, input, a file it
// edits through its own FileSys object, and a pause.
TEST(LuaClient, ScriptDrivesACommandAndItsCallbacks)
{
    testlib::TestServer server({.scriptJson = kServerScript});
    Script s;
    ASSERT_TRUE(s.Load(R"lua(
local API = Orvel.Core.TARNAPI
function main()
  local log = {}
  local function add(...) log[#log + 1] = table.concat({...}, " ") end
  local u = API.ClientUser.new()
  u.data = {}
  u.OutputInfo = function(self, level, text) add("info", level, text, tostring(self == u)) end
  u.OutputText = function(self, data, n) add("text", #data, n, (data:gsub("%z", "0"))) end
  u.OutputBinary = function(self, data, n) add("binary", #data, n, data:byte(1), data:byte(2), data:byte(4)) end
  u.OutputStat = function(self, rec)
    add("stat", rec.depotFile, tostring(rec.func), tostring(rec.specFormatted), tostring(rec.altArg))
  end
  u.Message = function(self, err) add("message", err:GetSeverity(), err:Fmt()) end
  u.InputData = function(self, e) return "typed input" end
  u.ErrorPause = function(self, text, e) add("pause", text) end
  local contents = {}
  u.File = function(self, type)
    add("file", type)
    local f = API.FileSys.new(0, contents)
    f.Open = function(self, mode, e) self.data.at = 1 if mode == API.FileOpenMode.FOM_WRITE then self.data.text = "" end end
    f.Write = function(self, bytes, n, e) self.data.text = self.data.text .. bytes end
    f.Read = function(self, size, e)
      local piece = self.data.text:sub(self.data.at, self.data.at + size - 1)
      self.data.at = self.data.at + #piece
      return piece, #piece
    end
    f.Close = function(self, e) end
    return f
  end
  u.Edit = function(self, path, e) add("edit", contents.text) contents.text = contents.text:upper() end

  local api = API.ClientApi.new()
  api:SetTrans(0, 0, 0, 0)
  local e = API.Error.new()
  if api:Init(e) ~= 0 then return "init: " .. e:Fmt() end
  api:SetVar("", "one")
  api:SetVar("", "two")
  api:SetVar("ignored", nil)
  api:Run("look", u)
  add("final", api:Final())
  return table.concat(log, "\n")
end
)lua")) << ErrorText(s.e);
    EXPECT_EQ(s.Main(), "info 1 hello true\n"
                        "text 3 3 a0b\n"
                        "binary 4 4 0 255 65\n"
                        "stat //depot/a.psd nil nil nil\n"
                        "message 3 bad thing\n\n"
                        "file 12\n"
                        "edit original\n"
                        "pause pausing\n"
                        "final 0");
    EXPECT_TRUE(server.Verify());
}

// The members of ClientApi as a script sees them.
TEST(LuaClient, ClientApiMembers)
{
    Script s;
    ASSERT_TRUE(s.Load(R"lua(
local API = Orvel.Core.TARNAPI
function main()
  local api = API.ClientApi.new()
  api:SetPort("127.0.0.1:1")
  api:SetUser("carol")
  local out = {api:GetPort(), api:GetUser(), api:Null() == "" and "null" or "?", api:IsUnicode()}
  out[#out + 1] = select(2, pcall(API.ClientApi.new, 1))
  out[#out + 1] = select(2, pcall(api.SetProtocol, api, "a", "b", "c"))
  out[#out + 1] = tostring(pcall(api.SetProtocol, api, "a"))
  out[#out + 1] = tostring(pcall(api.GetPort))
  out[#out + 1] = tostring(API.ClientApi.EnableExtensions)
  out[#out + 1] = api:Final()
  return table.concat(out, "|")
end
)lua")) << ErrorText(s.e);
    EXPECT_EQ(s.Main(), "127.0.0.1:1|carol|null|0|"
                        "sol: no matching function call takes this number of arguments and the specified types|"
                        "sol: no matching function call takes this number of arguments and the specified types|"
                        "true|false|nil|0");
}

// Callbacks at API level 1 get no object; a failing callback reaches the
// library's Error as "Lua runtime error" with the operation's name, or
// leaves the answer alone.
TEST(LuaClient, CallbackConventionsAndFailures)
{
    Script one(1);
    ASSERT_TRUE(one.Load("u = Tarnwick.ClientUserLua.new()\n"
                         "u.OutputInfo = function(level, text) seen = level .. ':' .. text end\n"
                         "function main() return seen end"));
    one.User("u")->OutputInfo('2', "x");
    EXPECT_EQ(one.Main(), "2:x");

    Script s;
    ASSERT_TRUE(s.Load(R"lua(
u = Orvel.Core.TARNAPI.ClientUser.new()
u.InputData = function(self, e)
  if mode == "raise" then error("no input") end
  if mode == "number" then return 42 end
  if mode == "set" then e:Set(Orvel.Core.TARNAPI.ErrorSeverity.E_WARN, "not now") end
  return "fine"
end
u.Prompt = function(self, msg, response, noEcho, e) return msg:Fmt() .. "/" .. response .. "/" .. noEcho end
u.Edit = function(self, path, e) e:Set(Orvel.Core.TARNAPI.ErrorSeverity.E_FAILED, "cannot edit " .. path) end
u.OutputError = function(self, text) error("dropped") end
)lua")) << ErrorText(s.e);
    ClientUserLua* user = s.User("u");
    struct Case {
        const char* mode;
        const char* buffer;
        const char* error;
    } cases[] = {
        {"none", "fine", ""},
        {"raise", "before", "Lua runtime error:  ClientUserLua::InputData: [string"},
        {"number", "before", "Lua runtime error:  ClientUserLua::InputData: expected a string, got number."},
        {"set", "before", "not now"},
    };
    for (const Case& c : cases) {
        lua_pushstring(s.L(), c.mode);
        lua_setglobal(s.L(), "mode");
        StrBuf buffer("before");
        Error e;
        user->InputData(&buffer, &e);
        EXPECT_STREQ(buffer.Text(), c.buffer) << c.mode;
        EXPECT_EQ(ErrorText(e).rfind(c.error, 0), 0u) << c.mode << ": " << ErrorText(e);
    }

    Error msg, e;
    msg.Set(MsgScript::ScriptError) << "question";
    StrBuf response("old");
    user->Prompt(&msg, response, 1, &e);
    EXPECT_STREQ(response.Text(), "Script error:  question.\n/old/1");

    std::unique_ptr<FileSys> file(FileSys::Create(FST_TEXT));
    file->Set(StrView("C:\\x.txt"));
    user->Edit(file.get(), &e);
    EXPECT_EQ(ErrorText(e), "cannot edit C:\\x.txt");
    user->OutputError("quietly dropped");  // a raising output callback does not escape
}

// A FileSys object handed to the library belongs to it: Lua lets go, the
// object stays usable by the library, and it may outlive the script's state.
TEST(LuaClient, FileObjectsTakenByTheLibrary)
{
    auto s = std::make_unique<Script>();
    ASSERT_TRUE(s->Load(R"lua(
local API = Orvel.Core.TARNAPI
written = {}
u = API.ClientUser.new()
u.File = function(self, type)
  if type == 0 then return nil end
  if type == 2 then return "not a file" end
  f = API.FileSys.new(type, written)
  f.Write = function(self, bytes, n, e) self.data[#self.data + 1] = bytes end
  return f
end
function main() return tostring(pcall(function() return f:Path() end)) .. " " .. table.concat(written, ",") end
)lua")) << ErrorText(s->e);
    ClientUserLua* user = s->User("u");
    EXPECT_EQ(user->File(0), nullptr);
    EXPECT_EQ(user->File(2), nullptr);

    std::unique_ptr<FileSys> kept(user->File(1));
    ASSERT_NE(kept, nullptr);
    lua_gc(s->L(), LUA_GCCOLLECT, 0);  // Lua no longer owns it
    Error e;
    kept->Write("a", 1, &e);
    EXPECT_FALSE(e.Test()) << ErrorText(e);

    std::unique_ptr<FileSys> deleted(user->File(1));
    deleted->Write("b", 1, &e);
    deleted.reset();  // the library is done: the script's value no longer reaches it
    EXPECT_EQ(s->Main(), "false a,b");

    s.reset();  // the state closes while the library still holds a file object
    kept->Write("c", 1, &e);
    EXPECT_TRUE(e.CheckId(MsgScript::InternalError)) << ErrorText(e);
    kept.reset();
}

// The global tables of a state: the library types under Orvel.Core.TARNAPI,
// the aliases only at API level 1, the Map type under Tarn.
TEST(LuaClient, GlobalTables)
{
    const char* const listing =
        "function main()\n"
        "  local API = Orvel.Core.TARNAPI\n"
        "  local out = {}\n"
        "  for _, n in ipairs{'ErrorSeverity', 'ErrorId', 'Error', 'ClientUser', 'FileSys', 'FileOpenMode', "
        "'ClientApi'} do out[#out + 1] = n .. '=' .. type(API[n]) end\n"
        "  out[#out + 1] = 'Map=' .. type(Tarn.Map)\n"
        "  out[#out + 1] = 'Tarnwick=' .. type(Tarnwick)\n"
        "  if Tarnwick then out[#out + 1] = tostring(Tarnwick.ClientApiLua == API.ClientApi and "
        "Tarnwick.FileSysLua == API.FileSys and Tarnwick.ClientUserLua == API.ClientUser and "
        "Tarnwick.Error == API.Error and Tarnwick.ErrorSeverity == API.ErrorSeverity) end\n"
        "  return table.concat(out, ' ')\n"
        "end\n";
    const std::string types = "ErrorSeverity=table ErrorId=table Error=table ClientUser=table FileSys=table "
                              "FileOpenMode=table ClientApi=table Map=table ";
    Script extension;
    ASSERT_TRUE(extension.Load(listing));
    EXPECT_EQ(extension.Main(), types + "Tarnwick=nil");
    Script old(1);
    ASSERT_TRUE(old.Load(listing));
    EXPECT_EQ(old.Main(), types + "Tarnwick=table true");
}

// A command that reads its input gets an empty one and returns at once.
TEST(LuaClient, OsExecuteGivesAnEmptyInput)
{
    Script s;
#ifdef _WIN32
    ASSERT_TRUE(s.Load("function main() return os.execute('set /p line= & exit 0') end"));
#else
    ASSERT_TRUE(s.Load("function main() return os.execute('cat') end"));
#endif
    // A command left waiting for input would run into the limit.
    s.script->SetTimeLimit(testlib::kWaitSeconds * 1'000'000'000LL);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(s.Main(), "true");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(testlib::kWaitSeconds));
    EXPECT_FALSE(s.script->Cancelled());
}
