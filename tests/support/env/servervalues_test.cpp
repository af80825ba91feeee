#include <gtest/gtest.h>

#include "support/base/error.h"
#include "support/base/strbufdict.h"
#include "support/base/strutil.h"
#include "support/env/servervalues.h"

namespace {

TEST(ServerValues, WhichLinesCmdParses)
{
    const struct {
        const char* line;
        bool cmd;
    } cases[] = {
        {"cmd /c echo x", true},
        {"CMD.EXE /C echo x", true},
        {"C:\\Windows\\System32\\cmd.exe /c x", true},
        {"\"C:\\Program Files\\tools\\sso.bat\" x", true},
        {"sso.CMD x", true},
        {"tools\\login.bat", true},
        {"python3 sso.py %x%", false},
        {"C:\\cmd\\tool.exe x", false},
        {"mycmd x", false},
        {"C:\\dir.bat\\tool.exe x", false},
        // Names as Win32 opens them: trailing dots and blanks dropped, a
        // stream suffix read as the file.
        {"helper.bat. x", true},
        {"\"helper.bat \" x", true},
        {"helper.bat::$DATA x", true},
        {"cmd.exe. /c x", true},
        {"\"helper.bat\"x y", true},
        // Unquoted, each text before a blank is a name CreateProcess tries.
        {"C:\\Program Files\\Tools\\sso.bat realm", true},
        {"C:\\Program Files\\Tools\\sso.exe realm", false},
        {"tool.exe a.bat", true},
        {"\"C:\\Program Files\\tool.exe\" a.bat", false},
        {"tool.exe \"a b.bat\"", false},  // no file name holds a quote
    };
    for (const auto& c : cases)
        EXPECT_EQ(ServerValues::GoesThroughCmd(StrView(c.line)), c.cmd) << c.line;
}

TEST(ServerValues, ValuesCmdReadsAsText)
{
    for (const char* plain : {"", "realm", "--realm test", "a.b-c_d/e\\f:g", "user@example.com", "x=y,z;w"})
        EXPECT_TRUE(ServerValues::SafeForCmd(StrView(plain))) << plain;
    for (const char* unsafe : {"realm&&id", "a|b", "a<b", "a>b", "a^b", "%PATH%", "!x!", "a\"b", "(a)", "a\nb",
                               "a\tb", "a\x7f"})
        EXPECT_FALSE(ServerValues::SafeForCmd(StrView(unsafe))) << unsafe;
    // Inside double quotes cmd.exe's operators are text; expansion and the
    // quote itself are not.
    for (const char* plain : {"a&b", "C:\\a (1)\\b", "a|b<c>d^e"})
        EXPECT_TRUE(ServerValues::SafeQuotedForCmd(StrView(plain))) << plain;
    for (const char* unsafe : {"a\"b", "50%PATH%", "!x!", "a\nb"})
        EXPECT_FALSE(ServerValues::SafeQuotedForCmd(StrView(unsafe))) << unsafe;
}

// Words of the server's on a program line: always quoted, one that begins
// with a quote too, and refused on a cmd.exe line when quoting cannot keep
// them from it.
TEST(ServerValues, AddsWordsQuotedOrRefusesThem)
{
    const struct {
        const char* program;
        const char* word;
        const char* line;  // null when refused
    } cases[] = {
        {"\"helper.bat\"", "a&b (1)", "\"helper.bat\" \"a&b (1)\""},
        {"\"helper.bat\"", "C:\\dir\\", "\"helper.bat\" \"C:\\dir\\\\\""},
        {"\"helper.bat\"", "50%PATH%", nullptr},
        {"\"helper.bat\"", "x\" & calc & \"", nullptr},
        {"\"tool.exe\"", "\"quoted\" & more", "\"tool.exe\" \"\\\"quoted\\\" & more\""},
        {"\"tool.exe\"", "50%PATH%", "\"tool.exe\" \"50%PATH%\""},
    };
    for (const auto& c : cases) {
        StrBuf line;
        line.Set(c.program);
        Error e;
        EXPECT_EQ(ServerValues::AddWord(line, "leftPath", c.word, &e), c.line != nullptr) << c.word;
        if (c.line) {
            EXPECT_STREQ(line.Text(), c.line);
        } else {
            StrBuf text;
            e.Fmt(text);
            EXPECT_STREQ(text.Text(), "Not run: the server's value for leftPath holds characters that cmd.exe would "
                                      "read as commands (helper.bat runs through cmd.exe).");
        }
    }
}

// Only the values the template used, and only the server's, are judged.
TEST(ServerValues, JudgesTheServerValuesAFilledLineUsed)
{
    StrBufDict values;
    values.SetVar("ssoArgs", "realm&&id>marker");
    values.SetVar("unused", "a&b");
    values.SetVar("path", "C:\\a (1)\\b");
    values.SetVar("realm", "corp");
    const struct {
        const char* tmpl;
        bool refused;
    } cases[] = {
        {"cmd /c echo sso %ssoArgs%", true},
        {"login.bat %ssoArgs%", true},
        {"python3 sso.py %ssoArgs%", false},  // C run-time quoting suffices
        {"login.bat %realm% %path%", false},  // the client's own path
    };
    for (const auto& c : cases) {
        ServerValues served(&values, {"path"});
        StrBuf line;
        StrUtil::ExpandVars(line, StrView(c.tmpl), &served, nullptr, true);
        Error e;
        EXPECT_EQ(!served.Check(line, &e), c.refused) << c.tmpl;
        EXPECT_EQ(e.Test(), c.refused) << c.tmpl;
        if (c.refused) {
            StrBuf text;
            e.Fmt(text);
            EXPECT_NE(std::string(text.Text()).find("ssoArgs"), std::string::npos) << text.Text();
        }
    }
}

// Values that each fill a word quoted whole where it holds an operator
// are judged by what cmd.exe reads inside quotes.
TEST(ServerValues, ValuesInQuotedWordsMayHoldOperators)
{
    StrBufDict values;
    values.SetVar("name", "a&b (1).txt");
    values.SetVar("percent", "50%PATH%.txt");
    for (const char* name : {"name", "percent"}) {
        ServerValues served(&values, {}, ServerValues::Placement::InQuotedWords);
        served.GetVar(name);
        Error e;
        EXPECT_EQ(served.Check(StrView("helper.bat x"), &e), std::string(name) == "name") << name;
    }
}

}  // namespace
