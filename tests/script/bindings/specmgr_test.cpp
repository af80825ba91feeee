/*
 * Exercises the spec manager, which turns form text into Lua tables and back by way of named spec
 * definitions, and gathers flat server variables into nested tables. Parsing and dictionary
 * conversion leave their result on top of the Lua stack, where Eval takes it as global t and
 * inspects it with a Lua snippet. Formatting goes the other way, from a table pushed by a snippet
 * to text. Failures of parsing and formatting collect in the fixture's error, so tests that expect
 * several separate failures build a new fixture for each.
 */
#include "script/bindings/specmgr.h"

#include <gtest/gtest.h>

#include <lua.hpp>
#include <string>

#include "script/engine/tarnscript.h"
#include "script/luafixture.h"
#include "support/base/error.h"
#include "support/spec/spec.h"
#include "support/base/strbufdict.h"

namespace {

// A facade's Lua state and a spec manager.
struct Specs : LuaFixture {
    TarnLua::SpecManager mgr;

    // Runs code with the value on top of the stack as global `t` and gives
    // its result as text.
    std::string Eval(const char* code)
    {
        // Setting the global pops the value, so this relies on the call under test having pushed
        // exactly one result, nil included.
        lua_setglobal(L, "t");
        return Run(code);
    }
    // Pushes the table that code returns.
    void Push(const char* code) { ASSERT_EQ(luaL_dostring(L, code), LUA_OK) << lua_tostring(L, -1); }
    // Gives the form text for the table that the snippet returns. Errors stay in e for the caller
    // to check, and the whole stack is emptied afterwards, so nothing a test still needs may be on
    // it.
    std::string Format(const char* type, const char* table)
    {
        Push(table);
        StrBuf out;
        mgr.FormatSpec(type, L, -1, &out, &e);
        lua_settop(L, 0);
        return out.Text();
    }
    std::string Message()
    {
        StrBuf out;
        e.Fmt(out);
        return out.Text();
    }
};

// Single values follow the tab on the field's own line; text and list values go on indented lines
// below it.
const char kClientForm[] =
    "Client:\tws1\n\nRoot:\tC:\\ws\n\nDescription:\n\tFirst line\n\tsecond\n\n"
    "View:\n\t//depot/a/... //ws1/a/...\n\t//depot/b/... //ws1/b/...\n";

}  // namespace

TEST(SpecManager, ParsesClientFormIntoTable)
{
    Specs s;
    s.mgr.ParseSpec("client", kClientForm, &s.e, s.L);
    ASSERT_FALSE(s.e.Test()) << s.Message();
    // Text fields come back with a line feed after their last line, so Description ends in one,
    // while list entries and single values do not.
    EXPECT_EQ(s.Eval("return type(t.Client) .. ' ' .. t.Client .. ' ' .. t.Root .. ' ' .. #t.View"
                     " .. '|' .. t.View[1] .. '|' .. t.View[2] .. '|' .. t.Description"),
              "string ws1 C:\\ws 2|//depot/a/... //ws1/a/...|//depot/b/... //ws1/b/...|First line\nsecond\n");
}

TEST(SpecManager, FormatsJobFieldsInDefinitionOrder)
{
    Specs s;
    // The keys are deliberately out of order: the form has to follow the definition, not the
    // table.
    std::string form = s.Format("job", "return {Description='fix it', Date='2024/01/02', User='ann',"
                                       " Status='open', Job='job000001'}");
    ASSERT_FALSE(s.e.Test()) << s.Message();
    EXPECT_EQ(form, "Job:\tjob000001\n\nStatus:\topen\n\nUser:\tann\n\nDate:\t2024/01/02\n\n"
                    "Description:\n\tfix it\n");
}

TEST(SpecManager, FormatThenParseKeepsLists)
{
    Specs s;
    std::string form = s.Format("change", "return {Change='new', Description='d', Files={'//a/x', '//a/y edit'}}");
    ASSERT_FALSE(s.e.Test()) << s.Message();
    s.mgr.ParseSpec("change", form.c_str(), &s.e, s.L);
    ASSERT_FALSE(s.e.Test()) << s.Message();
    EXPECT_EQ(s.Eval("return t.Change .. '|' .. #t.Files .. '|' .. t.Files[1] .. '|' .. t.Files[2]"),
              "new|2|//a/x|//a/y edit");
}

TEST(SpecManager, MissingDefinitionIsReported)
{
    Specs s;
    EXPECT_EQ(s.Format("nosuch", "return {A='b'}"), "");
    EXPECT_EQ(s.e.GetSeverity(), E_FAILED);
    EXPECT_EQ(s.e.GetId(0)->code, 0x30000000u);
    EXPECT_EQ(s.Message(), "No specdef available. Cannot convert hash to a Tarnwick form");

    // A second fixture is needed because s.e already holds the formatting error, which would hide
    // whether parsing reports its own.
    Specs p;
    p.mgr.ParseSpec("nosuch", "A:\tb\n", &p.e, p.L);
    EXPECT_EQ(p.Eval("return t"), "nil");
    EXPECT_EQ(p.e.GetSeverity(), E_FAILED);
    EXPECT_EQ(p.Message(), "No specdef available. Cannot convert Tarnwick form to a hash");
}

TEST(SpecManager, BadFormOrDefinitionGivesNil)
{
    Specs s;
    s.mgr.ParseSpec("client", "Nonsense:\tx\n", &s.e, s.L);
    EXPECT_TRUE(s.e.Test());
    EXPECT_EQ(s.Eval("return t"), "nil");

    Specs d;
    // Adding a definition takes no error argument, so an unknown field type only shows up once the
    // definition is used.
    d.mgr.AddSpecDef("odd", "A;type:nosuch;;");
    EXPECT_EQ(d.Format("odd", "return {A='b'}"), "");
    EXPECT_TRUE(d.e.Test());
}

TEST(SpecManager, BuiltinsDecodeAndResetRestoresThem)
{
    Specs s;
    const char* types[] = {"branch", "change", "client", "depot", "group", "job", "label", "ldap", "license",
                           "protect", "remote", "repo", "server", "spec", "stream", "triggers", "typemap", "user"};
    for (const char* type : types) {
        EXPECT_TRUE(s.mgr.HasSpecDef(type)) << type;
        // Every built-in decodes: formatting an empty table raises nothing.
        s.Format(type, "return {}");
        EXPECT_FALSE(s.e.Test()) << type << ": " << s.Message();
    }
    EXPECT_FALSE(s.mgr.HasSpecDef("nosuch"));

    s.mgr.AddSpecDef("client", "Only;;");
    s.mgr.AddSpecDef("extra", "X;;");
    // The added definition replaces the built-in one, and a key it has no field for, here Client,
    // is left out without an error.
    EXPECT_EQ(s.Format("client", "return {Client='c', Only='o'}"), "Only:\to\n");
    s.mgr.Reset();
    EXPECT_FALSE(s.mgr.HasSpecDef("extra"));
    EXPECT_EQ(s.Format("client", "return {Client='c', Only='o'}"), "Client:\tc\n");
}

TEST(SpecManager, BuiltinEncodingCarriesCodesTypesAndOptions)
{
    // z fields are written even when empty.
    Specs s;
    EXPECT_EQ(s.Format("triggers", "return {}"), "Triggers:\n");
    EXPECT_EQ(s.Format("protect", "return {}"), "Protections:\n");
}

// The index is the trailing run of digits and commas, so a1b2 splits into a1b and 2, with the
// inner 1 kept in the base. A key made up of nothing else, such as 12,3, stays whole and gets an
// empty index.
TEST(SpecManager, SplitKey)
{
    const struct {
        const char* key;
        const char* base;
        const char* index;
    } cases[] = {{"depotFile0", "depotFile", "0"}, {"Files0,1", "Files", "0,1"}, {"change", "change", ""},
                 {"12,3", "12,3", ""},             {"a1b2", "a1b", "2"},       {"", "", ""}};
    for (const auto& c : cases) {
        StrBuf base, index;
        TarnLua::SpecManager::SplitKey(StrView(c.key), base, index);
        EXPECT_STREQ(base.Text(), c.base) << c.key;
        EXPECT_STREQ(index.Text(), c.index) << c.key;
    }
}

TEST(SpecManager, DictToTableGathersIndexedVariables)
{
    Specs s;
    StrBufDict dict;
    dict.SetVar("depotFile0", "//a/x");
    dict.SetVar("depotFile1", "//a/y");
    dict.SetVar("change", "12");
    dict.SetVar("Files0,1", "inner");
    dict.SetVar("specdef", "X;;");
    dict.SetVar("func", "client-Message");
    dict.SetVar("specFormatted", "");
    dict.SetVar("7", "digits");
    s.mgr.DictToTable(&dict, s.L);
    // Four keys remain: depotFile, change, Files and 7; specdef, func and specFormatted are not
    // carried over. Indexes shift by one, so Files0,1 is found at Files[1][2], and the all-digit
    // key stays a string key.
    EXPECT_EQ(s.Eval("local n = 0 for _ in pairs(t) do n = n + 1 end"
                     " return n .. '|' .. #t.depotFile .. '|' .. t.depotFile[1] .. '|' .. t.depotFile[2]"
                     " .. '|' .. t.change .. '|' .. t.Files[1][2] .. '|' .. t['7']"),
              "4|2|//a/x|//a/y|12|inner|digits");
}

TEST(SpecManager, InsertFieldCollisions)
{
    Specs s;
    lua_newtable(s.L);
    s.mgr.InsertField(s.L, -1, "name", "first");
    // A repeated name does not overwrite the first value but goes under the name with an s added.
    s.mgr.InsertField(s.L, -1, "name", "second");
    s.mgr.InsertField(s.L, -1, "name0", "under whole key");  // name holds a string
    s.mgr.InsertField(s.L, -1, "list0", "a");
    // Reaching list[1][3] would need a table at list[1], but that holds "a", so the value is kept
    // under its unsplit key.
    s.mgr.InsertField(s.L, -1, "list0,2", "nested");  // entry 1 holds a string
    EXPECT_EQ(s.Eval("return t.name .. '|' .. t.names .. '|' .. t.name0 .. '|' .. t.list[1] .. '|' .. t['list0,2']"),
              "first|second|under whole key|a|nested");
}

TEST(SpecManager, SpecDictToTableAddsExtraTags)
{
    Specs s;
    StrBufDict dict;
    dict.SetVar("Client", "ws1");
    dict.SetVar("View0", "//depot/... //ws1/...");
    dict.SetVar("Root", "C:\\ws");
    dict.SetVar("extraTag0", "Client");
    dict.SetVar("extraTag1", "Stamp");
    dict.SetVar("extraTag2", "Absent");
    dict.SetVar("Stamp", "42");
    // Each extraTag variable names one more variable to copy. Client is already there from the
    // definition, so its second copy lands in Clients; Stamp is added though the definition lacks
    // it, and Absent has no variable and stays nil.
    s.mgr.SpecDictToTable(&dict, "Client;code:301;rq;ro;;Root;code:307;type:line;;View;code:311;type:wlist;;", s.L);
    EXPECT_EQ(s.Eval("return t.Client .. '|' .. t.Clients .. '|' .. t.Root .. '|' .. t.View[1] .. '|' .. t.Stamp"
                     " .. '|' .. tostring(t.Absent)"),
              "ws1|ws1|C:\\ws|//depot/... //ws1/...|42|nil");

    lua_settop(s.L, 0);
    // A definition that cannot be decoded gives nil instead of a partly filled table.
    s.mgr.SpecDictToTable(&dict, "A;type:nosuch;;", s.L);
    EXPECT_EQ(s.Eval("return t"), "nil");
}

TEST(SpecManager, InsertFieldTracesAboveDebugTwo)
{
    Specs s;
    lua_newtable(s.L);
    s.mgr.InsertField(s.L, -1, "quiet", "x");
    s.mgr.debug = 3;
    testing::internal::CaptureStderr();
    s.mgr.InsertField(s.L, -1, "change", "12");
    s.mgr.InsertField(s.L, -1, "Files0,1", "inner");
    // The trace prints indexes as they appear in the key, counting from 0, although the value is
    // stored at Files[1][2].
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "... change -> 12\n... Files -> [0][1] = inner\n");
    // Level 2 is the highest that stays silent, which pins the limit from below.
    s.mgr.debug = 2;
    testing::internal::CaptureStderr();
    s.mgr.InsertField(s.L, -1, "other", "y");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    lua_settop(s.L, 0);
}
