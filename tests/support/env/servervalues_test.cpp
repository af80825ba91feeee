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

}  // namespace
