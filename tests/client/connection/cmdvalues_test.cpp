// Server values on a command line that cmd.exe parses (cmd /c, or a batch
// file, which the process stand-in runs through its cmd stand-in as Windows
// does): refused when cmd.exe would read them as commands, and nothing runs.
// Workspace file names count as the server's, on the diff and merge lines.
#include <gtest/gtest.h>


#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "client/clienttestutil.h"
#include "client/depottestutil.h"
#include "client/connection/clientapi.h"
#include "client/connection/clientuser.h"
#include "support/env/enviro.h"
#include "support/files/filesys.h"

namespace {

using clienttest::RecordingUser;

bool Exists(const std::string& hostPath)
{
    return testlib::ExistsHost(hostPath);
}

TEST(CmdValues, SignOnRefusesAValueCmdWouldRun)
{
    testlib::TempDir work('V');
    testlib::WriteHostFile(work.HostPath("sso.bat"), "echo \"sso-helper $1\"\n");
    std::filesystem::create_directory(work.HostPath("tool dir"));
    testlib::WriteHostFile(work.HostPath("tool dir/sso.bat"), "echo \"sso-helper $1\"\n");
    const std::string marker = work.HostPath("marker");
    const std::string attack = "realm&&echo pwned>" + marker;
    const struct {
        std::string setting;
        std::string ssoArgs;
        const char* status;
        const char* sso;
    } cases[] = {
        {"cmd /c echo sso-helper %ssoArgs%", attack, "fail", ""},
        {work.Win("sso.bat") + " %ssoArgs%", attack, "fail", ""},
        {work.Win("sso.bat") + " %ssoArgs%", "realm", "pass", "sso-helper realm"},
        // Forms of the batch file's name that Win32 opens as that file.
        {work.Win("sso.bat.") + " %ssoArgs%", attack, "fail", ""},
        {"\"" + work.Win("sso.bat ") + "\" %ssoArgs%", attack, "fail", ""},
        {work.Win("sso.bat::$DATA") + " %ssoArgs%", attack, "fail", ""},
        // Unquoted with a blank: CreateProcess tries "V:\tool" first, then
        // finds the batch file.
        {work.Win("tool dir\\sso.bat") + " %ssoArgs%", attack, "fail", ""},
        {work.Win("tool dir\\sso.bat") + " %ssoArgs%", "realm", "pass", "sso-helper realm"},
        // Without cmd.exe the C run-time quoting keeps the value one argument.
        {"python3 -c \"import sys; print(sys.argv[1], end='')\" %ssoArgs%", attack, "pass", attack.c_str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting + " / " + c.ssoArgs);
        testlib::SetEnv("TARNLOGINSSO", c.setting);
        clienttest::Scripted s(R"({"connections": [[
            {"expect": "user-login"},
            {"send": "client-SSO", "vars": {"confirm": "ts-sso", "ssoArgs": )" +
                               nlohmann::json(c.ssoArgs).dump() + R"(, "data": ""}},
            {"expect": "ts-sso", "vars": {"status": ")" + std::string(c.status) + R"(", "sso": )" +
                               nlohmann::json(c.sso).dump() + R"(}},
            {"release": {}}
        ]]})");
        ClientApi api;
        ASSERT_TRUE(clienttest::InitKnownCharset(api));
        Error e;
        RecordingUser user;
        api.Run("login", &user);
        testlib::UnsetEnv("TARNLOGINSSO");
        const bool refused = std::string(c.status) == "fail";
        EXPECT_EQ(api.Final(&e), refused ? 1 : 0);
        EXPECT_TRUE(s.server.Verify());
        EXPECT_FALSE(Exists(marker));
        const std::string log = clienttest::Joined(user.log);
        EXPECT_EQ(log.find("ssoArgs holds characters that cmd.exe would read as commands") != std::string::npos,
                  refused)
            << log;
    }
}

// The diff and merge programs: the server's diff flags hold letters and
// digits only, on any line; file names and flags are server values on
// every line that cmd.exe parses, template or not. A name with cmd.exe's
// operators stays one argument, quoted; one that quoting cannot keep from
// cmd.exe is refused.
TEST(CmdValues, DiffAndMergeLinesJudgeFlagsAndFileNames)
{
    testlib::TempDir work('V');
    const std::string marker = work.HostPath("marker");
    const std::string args = work.HostPath("args");
    // Writes its arguments, one a line, as the batch file's content.
    const std::string record = "printf '%s\\n' \"$@\" > '" + args + "'\n";
    testlib::WriteHostFile(work.HostPath("helper.bat"), record);
    testlib::WriteHostFile(work.HostPath("record.py"),
                           "import sys\nopen(sys.argv[1], 'w').write(''.join(a + '\\n' for a in sys.argv[2:]))\n");
    const std::string batch = work.Win("helper.bat");
    const std::string python = "python3 " + work.HostPath("record.py") + " " + args;
    const std::string attack = "u&&echo>" + marker;
    const int text = FST_TEXT | 0x1000;
    const struct {
        const char* what;  // "diff" or "merge"
        std::string setting;
        std::string flags;
        const char* name;      // of the workspace side
        const char* refusal;   // what the error holds; "" when the program ran
        const char* received;  // with the program run: what it was given, "*" for the file's name
    } cases[] = {
        {"diff", batch, attack, "a.txt", "diff flags 'u&&echo>", ""},
        {"diff", batch + " %diffFlag% %leftPath% %rightPath%", attack, "a.txt", "diff flags 'u&&echo>", ""},
        {"diff", python, "u\"&&echo", "a.txt", "diff flags 'u\"&&echo'", ""},
        {"diff", batch, "du3", "a.txt", "", "-du3\nL\n*\n"},
        {"diff", batch + " %leftPath% %rightPath%", "", "50%PATH%.txt", "rightPath holds characters", ""},
        {"diff", batch, "", "50%PATH%.txt", "rightPath holds characters", ""},
        {"diff", batch + " %rightPath%", "", "a&b(1).txt", "", "*\n"},
        {"diff", python + " %rightPath%", "", "50%PATH%.txt", "", "*\n"},
        {"merge", batch, "", "x!y.txt", "yourPath holds characters", ""},
        {"merge", batch + " %yourPath%", "", "x!y.txt", "yourPath holds characters", ""},
        {"merge", batch + " %yourPath%", "", "a&b.txt", "", "*\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + c.setting + " / " + c.flags + " / " + c.name);
        const bool diff = std::string(c.what) == "diff";
        testlib::SetEnv(diff ? "TARNDIFF" : "TARNMERGE", c.setting);
        Enviro env;
        ClientUser user;
        user.SetEnviro(&env);
        auto left = clienttest::WrittenFile(work, "L", text, "a\n");
        auto side = clienttest::WrittenFile(work, c.name, text, "b\n");
        Error e;
        if (diff)
            user.Diff(left.get(), side.get(), 0, c.flags.c_str(), &e);
        else
            user.Merge(left.get(), left.get(), side.get(), left.get(), &e);
        testlib::UnsetEnv(diff ? "TARNDIFF" : "TARNMERGE");
        EXPECT_FALSE(Exists(marker));
        StrBuf message;
        e.Fmt(message);
        if (*c.refusal) {
            EXPECT_NE(std::string(message.Text()).find(c.refusal), std::string::npos) << message.Text();
            EXPECT_FALSE(Exists(args)) << testlib::ReadHostFile(args);
        } else {
            EXPECT_FALSE(e.Test()) << message.Text();
            std::string want = c.received;
            for (const auto& [from, to] :
                 {std::pair<std::string, std::string>{"L", work.Win("L")}, {"*", work.Win(c.name)}})
                if (const size_t at = want.find(from); at != std::string::npos)
                    want.replace(at, from.size(), to);
            EXPECT_EQ(testlib::ReadHostFile(args), want);
        }
        std::remove(marker.c_str());
        std::remove(args.c_str());
    }
}

}  // namespace
