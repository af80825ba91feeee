/*
 * Checks what HostEnv reports for the current directory, host name, user name, and ticket and
 * trust files. SetUp moves the whole process into a work folder on a drive mapped to Q:, which
 * makes the expected paths known, while host and user names are compared with Python's answers.
 * The current directory and the variables are shared by the process, so TearDown restores both.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/win32/registry.h"
#include "support/charset/charsetapi.h"
#include "support/env/enviro.h"
#include "support/env/hostenv.h"
#include "testlib/testlib.h"

namespace {

// Stands in a folder mapped to Q: with the registry there; restores the
// working directory and the variables it changes.
class HostEnvFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        char buf[4096];
        ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
        // Taken before the process moves, as TearDown needs the way back.
        oldCwd = buf;
        SetEnv("TARNLINK_REGISTRY", dir.HostPath("registry.reg").c_str());
        platform::RegistryReload();
        // A USERNAME or PWD from the outer session would otherwise answer before the system is
        // asked.
        for (const char* name : {"PWD", "USERNAME", "USERPROFILE", "TARNTICKETS", "TARNTRUST", "TARNENVIRO"})
            SetEnv(name, nullptr);
        // The sub folder really exists, so the PWD case that names it is refused for being another
        // folder, not for being missing.
        std::filesystem::create_directories(dir.HostPath("work/sub"));
        ASSERT_EQ(chdir(dir.HostPath("work").c_str()), 0);
    }
    void TearDown() override
    {
        // Leaves the temporary folder while it still exists; the member that owns it is destroyed
        // after TearDown.
        EXPECT_EQ(chdir(oldCwd.c_str()), 0);
        // Goes backwards so that the oldest entry is applied last. PWD is logged once by SetUp and
        // again for each case of its test.
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->set)
                testlib::SetEnv(it->name, it->value);
            else
                testlib::UnsetEnv(it->name);
        }
        platform::RegistryReload();
    }
    void SetEnv(const char* name, const char* value)
    {
        const char* old = std::getenv(name);
        saved.push_back({name, old != nullptr, old ? old : ""});
        if (value)
            testlib::SetEnv(name, value);
        else
            testlib::UnsetEnv(name);
    }

    struct Saved {
        std::string name;
        bool set;
        std::string value;
    };
    testlib::TempDir dir{'Q'};
    std::string oldCwd;
    std::vector<Saved> saved;
    HostEnv host;
};

TEST_F(HostEnvFixture, CwdIsWindowsFormWithLowerCaseDrive)
{
    StrBuf cwd;
    // The drive was mapped as Q, so the lower-case q shows that the path was normalised. GetCwd
    // gives the same, as SetUp removed PWD.
    host.CwdFromOs(&cwd, 0);
    EXPECT_EQ(cwd, StrView("q:\\work"));
    host.GetCwdCharset(&cwd, CharSetApi::UTF8);
    EXPECT_EQ(cwd, StrView("q:\\work"));
    ASSERT_TRUE(host.GetCwd(&cwd));
    EXPECT_EQ(cwd, StrView("q:\\work"));
}

TEST_F(HostEnvFixture, PwdCountsOnlyWhenItNamesTheCurrentDirectory)
{
    // The case of the drive letter shows who answered: Q means PWD was accepted as written, with
    // its slashes, and q means the path came from the system.
    struct Case {
        const char* pwd;
        const char* want;
    } cases[] = {
        {"Q:\\work", "Q:\\work"},   // kept as written
        {"Q:/work/", "Q:/work/"},
        {"Q:\\work\\sub", "q:\\work"},  // stale: names another folder
        {"Q:\\gone", "q:\\work"},       // names nothing
        {"/work", "q:\\work"},          // not a Windows path
    };
    for (const Case& c : cases) {
        SetEnv("PWD", c.pwd);
        StrBuf cwd;
        EXPECT_TRUE(host.GetCwd(&cwd));
        EXPECT_EQ(std::string(cwd.Text()), c.want) << c.pwd;
    }
}

TEST_F(HostEnvFixture, HostNameMatchesTheSystem)
{
    testlib::ToolResult r = testlib::RunTool("python3 -c 'import socket; print(socket.gethostname())'");
    ASSERT_EQ(r.status, 0);
    // Cuts off the line end that Python's print adds.
    std::string want = r.out.substr(0, r.out.find('\n'));
    StrBuf name;
    ASSERT_TRUE(host.GetHost(&name));
    EXPECT_EQ(std::string(name.Text()), want);
}

TEST_F(HostEnvFixture, UserFromVariableElseLoggedOnUser)
{
    // Asks for the effective user, who may differ from the one who logged in.
    testlib::ToolResult r = testlib::RunTool("python3 -c 'import os, pwd; print(pwd.getpwuid(os.geteuid()).pw_name)'");
    ASSERT_EQ(r.status, 0);
    std::string system = r.out.substr(0, r.out.find('\n'));
    StrBuf user;
    ASSERT_TRUE(host.GetUser(&user));
    EXPECT_EQ(std::string(user.Text()), system);
    // With a UTF-8 Enviro passed in, the name must come out the same as without one.
    Enviro wide;
    wide.SetCharSet(CharSetApi::UTF8);
    ASSERT_TRUE(host.GetUser(&user, &wide));
    EXPECT_EQ(std::string(user.Text()), system);

    // The same HostEnv is asked again, so the name found earlier must not be kept once the
    // variable exists.
    SetEnv("USERNAME", "j\xC3\xB6rg");
    ASSERT_TRUE(host.GetUser(&user));
    EXPECT_EQ(user, StrView("j\xC3\xB6rg"));
}

TEST_F(HostEnvFixture, TicketAndTrustPaths)
{
    // The trailing backslash must not be doubled when the default file names are appended.
    SetEnv("USERPROFILE", "Q:\\home\\");
    StrBuf path;
    ASSERT_TRUE(host.GetTicketFile(&path));
    EXPECT_EQ(path, StrView("Q:\\home\\tarntickets.txt"));
    ASSERT_TRUE(host.GetTrustFile(&path));
    EXPECT_EQ(path, StrView("Q:\\home\\tarntrust.txt"));

    // Both variables replace the default paths, and $home in one of them is expanded with the
    // profile folder set above.
    SetEnv("TARNTICKETS", "Q:\\t.txt");
    SetEnv("TARNTRUST", "$home\\trust.txt");
    Enviro env;
    ASSERT_TRUE(host.GetTicketFile(&path, &env));
    EXPECT_EQ(path, StrView("Q:\\t.txt"));
    ASSERT_TRUE(host.GetTrustFile(&path, &env));
    EXPECT_EQ(path, StrView("Q:\\home\\trust.txt"));
}

}  // namespace
