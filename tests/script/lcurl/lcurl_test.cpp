// The lcurl module against a python3 http.server on loopback (and over TLS
// with a test CA that openssl makes): easy and multi handles, callbacks,
// mime and forms (checked by the server's own multipart parser), error
// objects in both variants, and the script's time limit during a transfer.
#include "script/lcurl/lcurl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <lua.hpp>
#include <string>

#include "script/engine/impl53.h"
#include "script/lcurl/lcurlcore.h"
#include "script/lcurl/loopbackport.h"
#include "script/engine/tarnscript.h"
#include "support/base/error.h"
#include "support/base/strbuf.h"
#include "testlib/httpserver.h"
#include "testlib/storedcert.h"
#include "testlib/testlib.h"
#include "testlib/errortext.h"

namespace {

using testlib::ErrorText;

// A script state (as extensions get it) with BASE naming the server.
struct Lua {
    explicit Lua(const std::string& base = {})
    {
        Set("BASE", base);
        // Nothing listens on port 1 of the loopback address.
        Set("REFUSED", "http://127.0.0.1:1/");
    }

    lua_State* L() { return script.GetImpl()->GetState(); }

    void Set(const char* name, const std::string& value)
    {
        lua_pushstring(L(), value.c_str());
        lua_setglobal(L(), name);
    }

    // Runs chunk; its result through tostring, or "<error> " and the message.
    std::string Run(const std::string& chunk)
    {
        const int top = lua_gettop(L());
        std::string out;
        if (luaL_loadstring(L(), chunk.c_str()) != LUA_OK || lua_pcall(L(), 0, 1, 0) != LUA_OK)
            out = std::string("<error> ") + luaL_tolstring(L(), -1, nullptr);
        else
            out = luaL_tolstring(L(), -1, nullptr);
        lua_settop(L(), top);
        return out;
    }

    Error e;
    tarnscript script{tarnscript::LUA_53, 20191, &e};
};

// Lua helpers shared by the chunks: the bytes /bytes?n= serves, and a sink
// that collects what a write callback gets.
const std::string kHelpers = R"(
local function pattern(n) local t = {} for i = 0, n - 1 do t[#t + 1] = string.char(i % 251) end return table.concat(t) end
local function sink() local parts = {} return parts, function(s) parts[#parts + 1] = s end end
)";

}  // namespace

// Every entry of the option table names a libcurl option of that id and
// takes the kind of value libcurl's own metadata says it does.
TEST(Lcurl, OptionTableAgreesWithLibcurl)
{
    for (const lcurl::EasyOption& opt : lcurl::EasyOptions()) {
        const curl_easyoption* meta = curl_easy_option_by_id(opt.id);
        ASSERT_NE(meta, nullptr) << opt.name;
        EXPECT_STREQ(meta->name, opt.name);
        curl_easytype expected = CURLOT_LONG;
        switch (opt.kind) {
        case lcurl::OptKind::Long:
        case lcurl::OptKind::NoProgress: expected = meta->type == CURLOT_VALUES ? CURLOT_VALUES : CURLOT_LONG; break;
        case lcurl::OptKind::OffT: expected = CURLOT_OFF_T; break;
        case lcurl::OptKind::String: expected = CURLOT_STRING; break;
        case lcurl::OptKind::List: expected = CURLOT_SLIST; break;
        case lcurl::OptKind::Blob: expected = CURLOT_BLOB; break;
        case lcurl::OptKind::Callback: expected = CURLOT_FUNCTION; break;
        case lcurl::OptKind::PostFields: expected = meta->type == CURLOT_STRING ? CURLOT_STRING : CURLOT_OBJECT; break;
        case lcurl::OptKind::HttpPost:
        case lcurl::OptKind::MimePost: expected = CURLOT_OBJECT; break;
        }
        EXPECT_EQ(meta->type, expected) << opt.name;
    }
}

// Both variants are globals and required modules; handles made by each
// keep that module's error mode.
TEST(Lcurl, ModulesAreBoundAsGlobals)
{
    Lua lua;
    EXPECT_EQ(lua.Run(R"(return tostring(lcurl == require "lcurl" and _G["lcurl.safe"] == require "lcurl.safe"
        and lcurl ~= _G["lcurl.safe"] and lcurl.OPT_URL == _G["lcurl.safe"].OPT_URL))"),
              "true");
    EXPECT_EQ(lua.Run("return lcurl.version():match('^libcurl/') and lcurl.version_info().version == "
                      "lcurl.version_info('version') and tostring(lcurl.version_info().protocols.HTTPS)"),
              "true");
}

// escape agrees with python3's percent-encoding of every byte but the
// unreserved ones, and unescape gives the bytes back.
TEST(Lcurl, EscapeAgreesWithPython)
{
    const std::string bytes("a b&c=d/e?f%g~h_i.j-k\xc3\xa9\0\xff", 25);
    const testlib::ToolResult python = testlib::RunTool(
        "python3 -c 'import sys, urllib.parse; sys.stdout.write(urllib.parse.quote(sys.stdin.buffer.read(), safe=\"\"))'",
        bytes);
    ASSERT_EQ(python.status, 0);
    Lua lua;
    EXPECT_EQ(lua.Run("local e = lcurl.easy() local s = 'a b&c=d/e?f%g~h_i.j-k\\xc3\\xa9\\0\\xff' "
                      "local q = e:escape(s) return #s .. '|' .. q .. '|' .. tostring(e:unescape(q) == s)"),
              "25|" + python.out + "|true");
}

// GET with write and header callbacks, a redirect followed, the info
// getters, and the three setopt forms; object and context write targets.
TEST(Lcurl, EasyGetsWithCallbacksAndInfos)
{
    testlib::HttpServer server;
    ASSERT_TRUE(server.Running());
    Lua lua(server.Base());
    EXPECT_EQ(lua.Run(kHelpers + R"(
local body, write = sink()
local headers, header = sink()
local e = lcurl.easy{url = BASE .. "/redirect", followlocation = true, writefunction = write, headerfunction = header}
assert(e:perform() == e)
return table.concat({table.concat(body), e:getinfo(lcurl.INFO_RESPONSE_CODE), e:getinfo_redirect_count(),
  tostring(e:getinfo_effective_url() == BASE .. "/hello"), e:getinfo("content_type"),
  tostring(table.concat(headers):find("X-Test: yes\r\n", 1, true) ~= nil)}, "|"))"),
              "hello world\n|200|1|true|text/plain|true");

    EXPECT_EQ(lua.Run(kHelpers + R"(
local e = lcurl.easy()
local object = {parts = {}}
function object:write(s) self.parts[#self.parts + 1] = s return true end
e:setopt(lcurl.OPT_URL, BASE .. "/bytes?n=100000")
e:setopt_writefunction(object)
e:perform()
local context = {}
e:setopt{url = BASE .. "/bytes?n=3000"}
e:setopt_writefunction(function(ctx, s) ctx[#ctx + 1] = s end, context)
e:perform()
return tostring(table.concat(object.parts) == pattern(100000) and #object.parts > 1
  and table.concat(context) == pattern(3000)))"),
              "true");
}

// POST fields with a NUL byte, a header list, an upload through a read
// callback that hands over more than libcurl asks at once, and reset.
TEST(Lcurl, EasyPostsAndUploads)
{
    testlib::HttpServer server;
    ASSERT_TRUE(server.Running());
    Lua lua(server.Base());
    EXPECT_EQ(lua.Run(kHelpers + R"(
local body, write = sink()
local e = lcurl.easy{url = BASE .. "/echo", postfields = "a\0b=c", httpheader = {"Content-Type: x/y", "X-Extra: 1"},
  writefunction = write}
e:perform()
local posted = table.concat(body) == "a\0b=c" and e:getinfo_content_type() == "x/y"

local data, given = pattern(200000), false
local upload = {}
e:reset()
e:setopt{url = BASE .. "/echo", upload = true, infilesize_large = #data,
  readfunction = function(n) if given then return nil end given = true return data end,
  writefunction = function(s) upload[#upload + 1] = s end}
e:perform()
local uploaded = table.concat(upload) == data

local seen = {}
e:reset()
e:setopt{url = BASE .. "/headers", httpheader = {"X-Mine: yes"}, writefunction = function(s) seen[#seen + 1] = s end}
e:perform()
return tostring(posted and uploaded and cjson.decode(table.concat(seen))["X-Mine"] == "yes"))"),
              "true");
}

// Inside its own transfer a handle changes only its callbacks (libcurl
// holds its lists and bodies meanwhile), and bytes a reader returned beyond
// one upload never leak into the next.
TEST(Lcurl, TransfersKeepTheirOwnState)
{
    testlib::HttpServer server;
    ASSERT_TRUE(server.Running());
    Lua lua(server.Base());
    EXPECT_EQ(lua.Run(kHelpers + R"(
local e = lcurl.easy{url = BASE .. "/bytes?n=100000"}
local refusals, second = {}, {}
e:setopt_writefunction(function(s)
  for _, try in ipairs({function() e:setopt_httpheader{"X: 1"} end, function() e:perform() end,
                        function() e:close() end, function() e:reset() end}) do
    local ok, err = pcall(try)
    refusals[#refusals + 1] = not ok and err:match("inside the handle's own transfer") and "refused" or "allowed"
  end
  e:setopt_writefunction(function(s) second[#second + 1] = s end)
end)
e:perform()
return table.concat(refusals, ",") .. "|" .. tostring(#table.concat(second) > 0))"),
              "refused,refused,refused,refused|true");

    EXPECT_EQ(lua.Run(kHelpers + R"(
local function once(data) local given = false return function() if given then return nil end given = true return data end end
local echoed, write = sink()
local e = lcurl.easy{url = BASE .. "/echo", upload = true, writefunction = write}
e:setopt{infilesize_large = 65536, readfunction = once(pattern(70000))}
e:perform()
local first = #table.concat(echoed)
for k in pairs(echoed) do echoed[k] = nil end
e:setopt{infilesize_large = 5, readfunction = once("fresh")}
e:perform()
return first .. "|" .. table.concat(echoed))"),
              "65536|fresh");
}

// Failures of libcurl raise error objects from lcurl and come back as
// nil, error from lcurl.safe; argument errors raise in both.
TEST(Lcurl, ErrorsRaiseOrReturn)
{
    Lua lua;
    EXPECT_EQ(lua.Run(R"(
local ok, err = pcall(function() return lcurl.easy{url = REFUSED}:perform() end)
return table.concat({tostring(ok), err:name(), tostring(err:no() == lcurl.E_COULDNT_CONNECT),
  tostring(err:category() == lcurl.ERROR_EASY), tostring(err == lcurl.error(lcurl.ERROR_EASY, lcurl.E_COULDNT_CONNECT)),
  tostring(err ~= lcurl.error(lcurl.ERROR_MULTI, lcurl.E_COULDNT_CONNECT)), tostring(err)}, "|"))"),
              "false|COULDNT_CONNECT|true|true|true|true|[CURL-EASY][COULDNT_CONNECT] Couldn't connect to server (7)");

    EXPECT_EQ(lua.Run(R"(
local safe = _G["lcurl.safe"]
local e = safe.easy{url = REFUSED}
local r, err = e:perform()
local m = safe.multi()
m:add_handle(e)
local again, merr = m:add_handle(e)
-- Debian's libcurl resolves names without c-ares and refuses the DNS servers option.
local set, serr = safe.easy():setopt_dns_servers("127.0.0.1")
local raised = select(2, pcall(lcurl.easy().setopt_dns_servers, lcurl.easy(), "127.0.0.1"))
return table.concat({tostring(r), err:name(), tostring(again), merr:category(), merr:name(), tostring(set),
  serr:name(), raised:name()}, "|"))"),
              "nil|COULDNT_CONNECT|nil|CURL-MULTI|ADDED_ALREADY|nil|UNKNOWN_OPTION|UNKNOWN_OPTION");

    for (const char* module : {"lcurl", "_G['lcurl.safe']"}) {
        const std::string m = module;
        EXPECT_NE(lua.Run("return " + m + ".easy():setopt('no_such_option', 1)").find("unknown option"),
                  std::string::npos);
        EXPECT_NE(lua.Run("return " + m + ".easy():setopt_httpheader{1, {}}").find("list of strings expected"),
                  std::string::npos);
        EXPECT_NE(lua.Run("return " + m + ".easy():setopt_url('a\\0b')").find("NUL byte"), std::string::npos);
        EXPECT_NE(lua.Run("local e = " + m + ".easy() e:close() return e:perform()").find("closed"),
                  std::string::npos);
        // Raised halfway through assembling a part: nothing may leak (LeakSanitizer).
        EXPECT_NE(lua.Run("return " + m + ".form():add_content('name')").find("bad argument #2"),
                  std::string::npos);
        EXPECT_NE(lua.Run("return " + m + ".form():add_file('name', 'path', 'type', 'file', 7)").find("bad argument"),
                  std::string::npos);
    }
}

// A callback's Lua error aborts the transfer and reaches the script, also
// from lcurl.safe; false or "nil, message" from a callback abort as well.
TEST(Lcurl, CallbackFailuresAbortTheTransfer)
{
    testlib::HttpServer server;
    ASSERT_TRUE(server.Running());
    Lua lua(server.Base());
    struct Case {
        const char* callback;
        const char* expected;
    } cases[] = {
        {"writefunction = function() error('boom', 0) end", "boom"},
        {"writefunction = function() return nil, 'disk full' end", "disk full"},
        {"writefunction = function() return false end", "WRITE_ERROR"},
        {"headerfunction = function() error({code = 7}) end", "table"},
        {"noprogress = false, progressfunction = function() return false end", "ABORTED_BY_CALLBACK"},
    };
    for (const Case& c : cases)
        for (const char* module : {"lcurl", "_G['lcurl.safe']"}) {
            const std::string chunk = "local e = " + std::string(module) + ".easy{url = BASE .. '/bytes?n=100', " +
                                      c.callback + R"(}
local ok, r, err = pcall(e.perform, e)
local failure = ok and err or r
return type(failure) == "table" and "table" or type(failure) == "userdata" and failure:name() or failure)";
            EXPECT_EQ(lua.Run(chunk), c.expected) << module << ": " << c.callback;
        }
}

// Verification is on by default: the test CA is unknown to the system, so
// only a script-given CAINFO passes, or verification turned off by the
// script; unsetopt turns it back on.
TEST(Lcurl, HttpsVerifiesThePeerUnlessTheScriptSaysOtherwise)
{
    testlib::HttpServer server(true);
    ASSERT_TRUE(server.Running());
    Lua lua(server.Base());
    lua.Set("CA", server.CaFile());
    EXPECT_EQ(lua.Run(kHelpers + R"(
local function get(options)
  local body, write = sink()
  options.url, options.writefunction = BASE .. "/hello", write
  local e = _G["lcurl.safe"].easy(options)
  local ok, err = e:perform()
  e:close()
  return ok and table.concat(body) or err:name()
end
local unset = _G["lcurl.safe"].easy{url = BASE .. "/hello", ssl_verifypeer = false, ssl_verifyhost = 0}
unset:unsetopt_ssl_verifypeer():unsetopt(lcurl.OPT_SSL_VERIFYHOST)
local _, unsetErr = unset:perform()
return table.concat({get{cainfo = CA}, get{}, get{ssl_verifypeer = false, ssl_verifyhost = 0}, unsetErr:name()}, "|"))"),
              "hello world\n|PEER_FAILED_VERIFICATION|hello world\n|PEER_FAILED_VERIFICATION");
}

// The roots of the system stores are trusted too: one added there verifies
// the server without a CAINFO.
TEST(Lcurl, HttpsTrustsARootOfTheSystemStore)
{
    testlib::HttpServer server(true);
    ASSERT_TRUE(server.Running());
    testlib::StoredCertificate root(WIDE("ROOT"), server.CaFile());
    Lua lua(server.Base());
    EXPECT_EQ(lua.Run(kHelpers + R"(
local body, write = sink()
local e = _G["lcurl.safe"].easy{url = BASE .. "/hello", writefunction = write}
local ok, err = e:perform()
e:close()
return ok and table.concat(body) or err:name())"),
              "hello world\n");
}

// Several transfers on one multi, driven by perform, wait and info_read
// (every wait bounded); a failed transfer is reported, not raised.
TEST(Lcurl, MultiRunsSeveralHandles)
{
    testlib::HttpServer server;
    ASSERT_TRUE(server.Running());
    Lua lua(server.Base());
    EXPECT_EQ(lua.Run(kHelpers + R"(
local m = lcurl.multi()
local bodies, handles = {}, {}
for _, path in ipairs({"/hello", "/bytes?n=50000", "/bytes?n=7"}) do
  local parts, write = sink()
  local e = lcurl.easy{url = BASE .. path, writefunction = write}
  bodies[e], handles[#handles + 1] = parts, e
  assert(m:add_handle(e) == m)
end
local refused = lcurl.easy{url = REFUSED}
m:add_handle(refused)
local results, done, deadline = {}, 0, os.time() + 20
while done < 4 and os.time() < deadline do
  m:perform()
  while true do
    local e, ok = m:info_read(true)
    if e == 0 then break end
    results[e], done = ok, done + 1
  end
  if done < 4 then m:wait(100) end
end
local function body(i) return table.concat(bodies[handles[i]]) end
return table.concat({done, body(1), tostring(body(2) == pattern(50000)), tostring(body(3) == pattern(7)),
  tostring(results[handles[1]]), results[refused]:name(), m:perform()}, "|"))"),
              "4|hello world\n|true|true|true|COULDNT_CONNECT|0");

    // A callback error inside multi:perform reaches the script.
    EXPECT_EQ(lua.Run(R"(
local m = lcurl.multi()
m:add_handle(lcurl.easy{url = BASE .. "/hello", writefunction = function() error("in multi", 0) end})
local deadline = os.time() + 20
while os.time() < deadline do
  local ok, err = pcall(m.perform, m)
  if not ok then return err end
  m:wait(100)
end
return "no error")"),
              "in multi");
}

// mime parts (data with type, name and headers, file data) and the older
// form (content, buffer, file, stream), posted and parsed by the server.
TEST(Lcurl, MimeAndFormPostsAreParsedByTheServer)
{
    testlib::HttpServer server;
    ASSERT_TRUE(server.Running());
    Lua lua(server.Base());
    testlib::TempDir dir;
    testlib::WriteHostFile(dir.HostPath("pic.bin"), std::string("\x89PNG\0\x01\xff", 7));
    lua.Set("FILE", dir.HostPath("pic.bin"));
    const std::string post = kHelpers + R"(
local function post(e)
  local body, write = sink()
  e:setopt{url = BASE .. "/form", writefunction = write}
  e:perform()
  return cjson.decode(table.concat(body))
end
local function describe(f)
  return table.concat({f.a.data, f.a.type, f.a.headers["X-Part"] or "-", f.b.hex, f.b.type, f.b.filename,
    f.c and f.c.hex or "-", f.c and f.c.filename or "-", f.d and f.d.data or "-"}, "|")
end
)";
    EXPECT_EQ(lua.Run(post + R"(
local e = lcurl.easy()
local mime = e:mime()
mime:addpart():name("a"):data("x=1&y", "text/x-test", {"X-Part: 1"})
mime:addpart{name = "b", filedata = FILE, type = "image/png"}
assert(e:setopt_mimepost(mime) == e)
return describe(post(e)))"),
              "x=1&y|text/x-test|1|89504e470001ff|image/png|pic.bin|-|-|-");

    EXPECT_EQ(lua.Run(post + R"(
local form = lcurl.form()
form:add_content("a", "x=1&y", "text/x-test", {"X-Part: 1"})
form:add_file("b", FILE, "image/png")
form:add_buffer("c", "note.txt", "buffered\0bytes")
local chunks = {"stre", "amed"}
form:add_stream("d", 8, function() return table.remove(chunks, 1) end)
local e = lcurl.easy{httppost = form}
return describe(post(e)))"),
              "x=1&y|text/x-test|1|89504e470001ff|image/png|pic.bin|6275666665726564006279746573|note.txt|streamed");

    EXPECT_EQ(lua.Run(R"(
local form = lcurl.form():add_content("name", "value")
local text = form:get()
return tostring(text:find('name="name"', 1, true) ~= nil and text:find("value", 1, true) ~= nil))"),
              "true");
}

// The script's time limit stops a long transfer whose callbacks run no Lua
// instructions (a file's write method), and the caller gets the limit
// message, not Lua's.
TEST(Lcurl, TimeLimitStopsALongTransfer)
{
    testlib::HttpServer server;
    ASSERT_TRUE(server.Running());
    testlib::TempDir dir;
    Lua lua(server.Base());
    lua.Set("OUT", dir.HostPath("out"));
    ASSERT_TRUE(lua.script.GetImpl()->LoadString(R"(
function fetch()
  local out = assert(io.open(OUT, "wb"))
  lcurl.easy{url = BASE .. "/slow", writefunction = out}:perform()
  return "finished"
end)",
                                                 &lua.e))
        << ErrorText(lua.e);
    lua.script.SetTimeLimit(1'000'000'000);
    const auto start = std::chrono::steady_clock::now();
    lua.script.RunFunction("fetch", &lua.e);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(ErrorText(lua.e), "Script ran over time limit of 00:00:01.");
    EXPECT_LT(seconds, 15.0);
}

// Handles hold their callbacks until close or collection, and closing in
// any order (easy before multi, multi before easy, mime after its easy)
// leaves nothing dangling.
TEST(Lcurl, HandlesReleaseWhatTheyHold)
{
    Lua lua;
    EXPECT_EQ(lua.Run(R"(
local weak = setmetatable({}, {__mode = "k"})
local e = lcurl.easy()
local f = function() end
weak[f] = true
e:setopt_writefunction(f)
f = nil
collectgarbage() collectgarbage()
local held = next(weak) ~= nil
e:close()
collectgarbage() collectgarbage()
local released = next(weak) == nil

local g = function() end
weak[g] = true
lcurl.easy{headerfunction = g}
g = nil
collectgarbage() collectgarbage()
return tostring(held and released and next(weak) == nil))"),
              "true");

    EXPECT_EQ(lua.Run(R"(
local m, a, b = lcurl.multi(), lcurl.easy(), lcurl.easy()
m:add_handle(a) m:add_handle(b)
a:close()
m:close()
b:close()
local e = lcurl.easy()
local mime = e:mime()
local part = mime:addpart()
e:setopt_mimepost(mime)
e:close()
local ok, err = pcall(part.name, part, "x")
return tostring(not ok and err:find("freed") ~= nil))"),
              "true");
}

// A server that accepts and never answers: no byte arrives to call back
// into Lua, yet the transfer stops at the script's time limit with the
// limit's message, in both the easy and the multi interface.
TEST(Lcurl, TimeLimitStopsATransferToASilentServer)
{
    const lcurltest::LoopbackPort silent(lcurltest::LoopbackPort::Kind::Silent);

    for (const char* name : {"easy", "multi"}) {
        SCOPED_TRACE(name);
        Lua lua;
        lua.Set("SILENT", silent.Url());
        ASSERT_TRUE(lua.script.GetImpl()->LoadString(R"(
function easy()
  lcurl.easy{url = SILENT, proxy = '', timeout = 30, writefunction = function() end}:perform()
  return "finished"
end
function multi()
  local m = lcurl.multi()
  m:add_handle(lcurl.easy{url = SILENT, proxy = '', timeout = 30, writefunction = function() end})
  while m:perform() > 0 do m:wait(1000) end
  return "finished"
end)",
                                                     &lua.e))
            << ErrorText(lua.e);
        lua.script.SetTimeLimit(300'000'000);
        EXPECT_TRUE(lua.script.RunFunction(name, &lua.e).Empty());
        EXPECT_EQ(ErrorText(lua.e), "Script ran over time limit of 00:00:00.");
    }
}
