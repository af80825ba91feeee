// Server values on a command line that cmd.exe parses (cmd /c, or a batch
// file, which the process stand-in runs through its cmd stand-in as Windows
// does): refused when cmd.exe would read them as commands, and nothing runs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "client/depottestutil.h"
#include "client/connection/clientapi.h"

namespace {

using clienttest::RecordingUser;

bool Exists(const std::string& hostPath)
{
    struct stat st;
    return ::stat(hostPath.c_str(), &st) == 0;
}

TEST(CmdValues, SignOnRefusesAValueCmdWouldRun)
{
    testlib::TempDir work('V');
    testlib::WriteHostFile(work.HostPath("sso.bat"), "echo \"sso-helper $1\"\n");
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
        // Without cmd.exe the C run-time quoting keeps the value one argument.
        {"python3 -c \"import sys; print(sys.argv[1], end='')\" %ssoArgs%", attack, "pass", attack.c_str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting + " / " + c.ssoArgs);
        setenv("TARNLOGINSSO", c.setting.c_str(), 1);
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
        unsetenv("TARNLOGINSSO");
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

}  // namespace
