// The Lua-side cURL modules the engine serves from memory, and what they do
// over lcurl against a python3 http.server on loopback, with python's own
// urllib and multipart parser as the oracles.
#include <gtest/gtest.h>

#include <lua.hpp>
#include <regex>
#include <string>
#include <vector>

#include "script/engine/impl53.h"
#include "script/engine/tarnscript.h"
#include "script/lcurl/loopbackport.h"
#include "support/base/error.h"
#include "support/base/strbuf.h"
#include "testlib/httpserver.h"
#include "testlib/testlib.h"

namespace {

// Message handler that keeps the traceback with the error.
int Traceback(lua_State* L)
{
    luaL_traceback(L, L, luaL_tolstring(L, 1, nullptr), 1);
    return 1;
}

// Runs chunk in a fresh state; its string result, or "<error> " and the
// error with its traceback.
std::string RunChunk(const std::string& chunk)
{
    Error e;
    tarnscript script(tarnscript::LUA_53, 20191, &e);
    lua_State* L = script.GetImpl()->GetState();
    lua_pushcfunction(L, Traceback);
    std::string out;
    if (luaL_loadstring(L, chunk.c_str()) != LUA_OK || lua_pcall(L, 0, 1, 1) != LUA_OK)
        out = std::string("<error> ") + lua_tostring(L, -1);
    else if (lua_isstring(L, -1)) {
        size_t n = 0;
        const char* text = lua_tolstring(L, -1, &n);
        out.assign(text, n);
    } else
        out = luaL_typename(L, -1);
    lua_settop(L, 0);
    return out;
}

// The bodies python's urllib fetches from urls (one python run for all):
// the oracle for ours.
std::vector<std::string> UrllibGet(const std::vector<std::string>& urls)
{
    std::string command =
        "python3 -c 'import sys, urllib.request\n"
        "for url in sys.argv[1:]:\n"
        "    body = urllib.request.urlopen(url).read()\n"
        "    sys.stdout.buffer.write(b\"%d\\n\" % len(body) + body)'";
    for (const std::string& url : urls)
        command += " '" + url + "'";
    const testlib::ToolResult r = testlib::RunTool(command);
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> bodies;
    for (size_t at = 0; at < r.out.size();) {
        const size_t nl = r.out.find('\n', at);
        const size_t length = std::stoul(r.out.substr(at, nl - at));
        bodies.push_back(r.out.substr(nl + 1, length));
        at = nl + 1 + length;
    }
    EXPECT_EQ(bodies.size(), urls.size());
    bodies.resize(urls.size());
    return bodies;
}

// Equal texts, or where they part (bodies are too large and binary to print).
::testing::AssertionResult Same(const std::string& got, const std::string& expected)
{
    if (got == expected)
        return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < got.size() && at < expected.size() && got[at] == expected[at])
        ++at;
    return ::testing::AssertionFailure() << "sizes " << got.size() << " and " << expected.size()
                                         << ", first difference at " << at << ": "
                                         << testing::PrintToString(got.substr(at > 40 ? at - 40 : 0, 120));
}

}  // namespace

// With no file to find, the four modules come from memory under the
// "@Internal/" chunk names; a file on package.path wins over the text.
TEST(LuaCurl, ModulesServedFromMemoryAfterTheFiles)
{
    EXPECT_EQ(RunChunk(R"(package.path = '' package.cpath = ''
local searchers, out = package.searchers, {}
for _, name in ipairs({'cURL', 'cURL.safe', 'cURL.utils', 'cURL.impl.cURL'}) do
  local loader, chunk = searchers[#searchers](name)
  out[#out + 1] = type(loader) .. ' ' .. chunk
end
local cURL, safe = require('cURL'), require('cURL.safe')
assert(cURL ~= safe and cURL.OPT_URL == lcurl.OPT_URL and cURL.error == lcurl.error
       and safe.error == _G['lcurl.safe'].error and cURL.version == lcurl.version)
assert(cURL.__VERSION:find(lcurl.version(), 1, true))
return table.concat(out, '|'))"),
              "function @Internal/cURL|function @Internal/cURL.safe|function @Internal/cURL.utils|"
              "function @Internal/cURL.impl.cURL");

    testlib::TempDir dir;
    testlib::WriteHostFile(dir.HostPath("cURL.lua"), "return 'cURL from the path'");
    EXPECT_EQ(RunChunk("package.path = '" + dir.Host() + "/?.lua' return require('cURL')"), "cURL from the path");
}

// The queue keeps order at both ends; classes lend methods down the line;
// argument checks name the function and the argument.
TEST(LuaCurl, UtilsQueueClassesAndChecks)
{
    EXPECT_EQ(RunChunk(R"(package.path = ''
local utils = require('cURL.utils')
local q, out = utils.deque.new(), {}
q:push_back(2):push_back(3):push_front(1):push_front(0)
out[#out + 1] = q:size() .. ' ' .. q:peek_front() .. ' ' .. q:peek_back()
out[#out + 1] = q:pop_back() .. q:pop_front() .. q:pop_front()
for i, v in q:iter() do out[#out + 1] = i .. '=' .. v end
out[#out + 1] = tostring(q:pop_back()) .. tostring(q:pop_front()) .. tostring(q:empty()) .. q:size()
q:push_front('x') out[#out + 1] = q:pop_back()

local Base = utils.class()
function Base:name() return 'base' end
function Base:hello() return 'hello from ' .. self:name() end
local Derived = utils.class(Base)
function Derived:name() return 'derived' end
out[#out + 1] = setmetatable({}, Derived):hello()

out[#out + 1] = tostring(utils.is_callable(print)) .. tostring(utils.is_callable(setmetatable({}, {__call = print})))
  .. tostring(utils.is_callable({})) .. tostring(utils.is_string('s')) .. tostring(utils.is_nil(false))
local function f(x) utils.check_arg(type(x) == 'number', 1, 'f', 'number expected') return x end
local ok, err = pcall(f, 'no')
out[#out + 1] = err
return table.concat(out, ','))"),
              "4 0 3,301,1=2,2niltrue0,x,hello from derived,truetruefalsetruefalse,"
              "bad argument #1 to 'f' (number expected)");
}

// Calls into the served modules leave no trace lines: only the script's own
// lines are traced, and no line names an "Internal/" source.
TEST(LuaCurl, ServedModulesAreNotTraced)
{
    testlib::TempDir dir('S');
    testlib::WriteHostFile(dir.HostPath("t.lua"),
                           "local utils, cURL = require('cURL.utils'), require('cURL')\n"
                           "function main()\n"
                           "  local q = utils.deque.new():push_back('a')\n"
                           "  local form = cURL.form():add_content('a', q:pop_front())\n"
                           "  cURL.easy({url = 'http://127.0.0.1:1/'}):setopt_httppost(form):close()\n"
                           "  return 1\n"
                           "end\n");
    {
        Error e;
        tarnscript script(tarnscript::LUA_53, 0, &e);
        ASSERT_TRUE(script.LoadFile(dir.Win("t.lua").c_str(), &e));
        script.GetImpl()->EnableDebugTrace(1, "t", dir.Win().c_str(), &e);
        EXPECT_FALSE(script.RunFunction("main", &e).Empty());
        StrBuf text;
        e.Fmt(text);
        EXPECT_FALSE(e.Test()) << text.Text();
    }
    const std::string trace = testlib::ReadHostFile(dir.HostPath(".tarn-debug-tracing.txt"));
    EXPECT_EQ(trace.find("Internal"), std::string::npos) << trace;
    const std::regex numbered("\\s+(\\d+) >>> .*");
    std::string body;
    for (auto it = std::sregex_iterator(trace.begin(), trace.end(), numbered);
         it != std::sregex_iterator(); ++it)
        body += (*it)[1].str() + " ";
    EXPECT_EQ(body, "2 3 4 5 6 7 ") << trace;
}

// A GET with the callbacks set as options, and one in the older style with
// the callbacks handed to perform: both bodies are what urllib reads; the
// info helpers agree by name, by code and by method.
TEST(LuaCurl, EasyGetWithCallbacks)
{
    testlib::HttpServer server;
    ASSERT_TRUE(server.Running());
    const std::string a = server.Base() + "/bytes?n=200000", b = server.Base() + "/hello";
    const std::string got = RunChunk("local A, B = '" + a + "', '" + b + "'\n" + R"(package.path = '' package.cpath = ''
local cURL = require('cURL')
local body, headers = {}, {}
local c = cURL.easy({url = A, writefunction = function(s) body[#body + 1] = s end,
                     headerfunction = function(h) headers[#headers + 1] = h end})
assert(rawequal(c:perform(), c))
local code = c:getinfo_response_code()
assert(c:getinfo('response_code') == code and c:getinfo(cURL.INFO_RESPONSE_CODE) == code)
assert(c:getinfo_effective_url() == A)
c:close()
local older = {}
local e = cURL.easy_init()
assert(rawequal(e:setopt_url(B), e) and rawequal(e:setopt(cURL.OPT_FOLLOWLOCATION, true), e))
e:perform({writefunction = function(s) older[#older + 1] = s end})
e:close()
return table.concat({code, headers[1]:match('^(HTTP/%S+ %d+)'), #body > 1 and 'chunks' or 'one chunk',
                     table.concat(body), table.concat(older)}, '|'))");
    const std::vector<std::string> oracle = UrllibGet({a, b});
    EXPECT_TRUE(Same(got, "200|HTTP/1.1 200|chunks|" + oracle[0] + "|" + oracle[1]));
}

// A multipart POST from a form built by calls and one from the older
// post{...} table: the server's python MIME parser reads back every field,
// its file name, type and bytes. The form outlives the script's reference.
TEST(LuaCurl, FormPostsReadBackByPython)
{
    testlib::HttpServer server;
    ASSERT_TRUE(server.Running());
    testlib::TempDir files;
    testlib::WriteHostFile(files.HostPath("doc.bin"), std::string("bin\0ary\r\n", 9));
    EXPECT_EQ(RunChunk("local URL, FILE = '" + server.Base() + "/form', '" + files.HostPath("doc.bin") + "'\n" +
                       R"(local cURL = require('cURL')
local function post(setup)
  local out = {}
  local c = cURL.easy({url = URL, writefunction = function(s) out[#out + 1] = s end})
  setup(c)
  c:perform()
  c:close()
  local lines = {}
  for name, part in pairs(cjson.decode(table.concat(out))) do
    local function text(v) return v == cjson.null and '-' or v end
    lines[#lines + 1] = table.concat({name, text(part.filename), text(part.type), part.hex}, ' ')
  end
  table.sort(lines)
  return table.concat(lines, '\n')
end
return post(function(c)
  local form = cURL.form()
  assert(rawequal(form:add_content('plain', 'some text'), form))
  form:add_buffer('upload', 'notes.txt', 'buffer\r\n', 'text/plain')
      :add_file('file', FILE, 'application/x-test')
  assert(rawequal(c:setopt_httppost(form), c))
  form = nil
  collectgarbage()
end) .. '\n--\n' .. post(function(c)
  assert(rawequal(c:post({name = 'value', buf = {data = 'xyz', filename = 'x.txt', type = 'text/csv'},
                          doc = {file = FILE, filename = 'shown.bin'}}), c))
end))"),
              "file doc.bin application/x-test 62696e006172790d0a\n"
              "plain - - 736f6d652074657874\n"
              "upload notes.txt text/plain 6275666665720d0a\n"
              "--\n"
              "buf x.txt text/csv 78797a\n"
              "doc shown.bin application/octet-stream 62696e006172790d0a\n"
              "name - - 76616c7565");
}

// iperform over several transfers: per transfer its headers, then its body
// (what urllib reads), then one "done"; the loop ends when all have.
TEST(LuaCurl, MultiIperformOverSeveralUrls)
{
    testlib::HttpServer server;
    ASSERT_TRUE(server.Running());
    std::vector<std::string> urls;
    std::string list, expected;
    for (int n : {70000, 5, 150000}) {
        urls.push_back(server.Base() + "/bytes?n=" + std::to_string(n));
        list += "'" + urls.back() + "', ";
    }
    const std::vector<std::string> bodies = UrllibGet(urls);
    for (const std::string& body : bodies)
        expected += (expected.empty() ? "" : "|") + std::string("hdD ") + body;
    EXPECT_TRUE(Same(RunChunk("local URLS = {" + list + "}\n" + R"(local cURL = require('cURL')
local m = cURL.multi()
local state = {}
for i, url in ipairs(URLS) do
  local e = cURL.easy({url = url})
  state[e] = {index = i, seen = '', body = {}}
  assert(rawequal(m:add_handle(e), m))
end
for data, kind, easy in m:iperform() do
  local s = assert(state[easy])
  local step = ({header = 'h', data = 'd', done = 'D', error = 'E'})[kind]
  if s.seen:sub(-1) ~= step then s.seen = s.seen .. step end
  if kind == 'data' then s.body[#s.body + 1] = data end
  if kind == 'done' then assert(data == true) end
  if kind == 'error' then s.seen = s.seen .. tostring(data) end
end
local out = {}
for e, s in pairs(state) do out[s.index] = s.seen .. ' ' .. table.concat(s.body) end
assert(m:perform() == 0 and m:info_read() == 0)
m:close()
return table.concat(out, '|'))"),
                     expected));

    // The older style iterates from perform(); a handle added inside the
    // loop joins it.
    EXPECT_TRUE(Same(RunChunk("local URLS = {" + list + "}\n" + R"(local cURL = require('cURL')
local m = cURL.multi_init()
local first, second = cURL.easy({url = URLS[2]}), cURL.easy({url = URLS[1]})
m:add_handle(first)
local seen = {[first] = '', [second] = ''}
for data, kind, easy in m:perform() do
  if kind == 'done' and easy == first then m:add_handle(second) end
  if kind == 'data' then seen[easy] = seen[easy] .. data end
end
return seen[first] .. '|' .. seen[second])"),
                     bodies[1] + "|" + bodies[0]));
}

// A refused connection: cURL.safe returns nil and the error object, cURL
// raises the same object, and in a multi the transfer ends as "error".
// Bad arguments raise in both; tracebacks name the served chunks.
TEST(LuaCurl, ErrorsRaisedOrReturned)
{
    lcurltest::LoopbackPort refused(lcurltest::LoopbackPort::Kind::Refusing);
    EXPECT_EQ(RunChunk("local URL = '" + refused.Url() + "'\n" + R"(
local cURL, safe = require('cURL'), require('cURL.safe')
local out = {}
local e = safe.easy({url = URL})
local ok, err = e:perform()
out[#out + 1] = tostring(ok) .. ' ' .. err:name() .. ' ' .. tostring(err:no() == safe.E_COULDNT_CONNECT)
local raised, thrown = pcall(function() cURL.easy({url = URL}):perform() end)
out[#out + 1] = tostring(raised) .. ' ' .. thrown:name() .. ' ' .. tostring(thrown == err)
  .. ' ' .. tostring(thrown:category() == cURL.ERROR_EASY)
local m = safe.multi()
m:add_handle(e)
for data, kind, easy in m:iperform() do
  out[#out + 1] = kind .. ' ' .. data:name() .. ' ' .. tostring(rawequal(easy, e))
end
out[#out + 1] = tostring(pcall(safe.easy, {nosuch = 1}))
out[#out + 1] = tostring(pcall(safe.multi().add_handle, safe.multi(), 'not an easy'))
out[#out + 1] = select(2, pcall(function() safe.easy():escape() end)):match('bad argument.*')
return table.concat(out, '|'))"),
              "nil COULDNT_CONNECT true|false COULDNT_CONNECT true true|error COULDNT_CONNECT true|false|false|"
              "bad argument #1 to 'escape' (string expected, got no value)");

    const std::string traced = RunChunk("require('cURL').easy():setopt({nosuch = 1})");
    EXPECT_NE(traced.find("unknown option"), std::string::npos) << traced;
    EXPECT_NE(traced.find("Internal/cURL.impl.cURL:"), std::string::npos) << traced;
}
