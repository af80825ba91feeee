// The settings of a connection, the system-ignore list, and what a
// configuration file found upward from a workspace may not set.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "client/connection/client.h"
#include "client/mapping/ignore.h"
#include "platform/win32/registry.h"
#include "support/env/enviro.h"
#include "support/env/hostenv.h"
#include "support/base/msgs_support.h"
#include "testlib/testlib.h"

namespace {

// Sets (or with null unsets) environment variables for one test and puts
// the former values back.
class Env {
public:
    // Changes the variables in list order, saving each former value just before it is replaced.
    Env(std::initializer_list<std::pair<const char*, const char*>> vars)
    {
        for (auto [name, value] : vars) {
            // The pointer from getenv may become invalid once the environment changes, so the text
            // is copied before the variable is set. A null result is saved as nullopt, which keeps
            // "not set" apart from "set to an empty text".
            const char* old = std::getenv(name);
            saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            if (value)
                testlib::SetEnv(name, value);
            else
                testlib::UnsetEnv(name);
        }
    }
    // Values go back in list order, so a name may appear just once in a list: a second entry would
    // have saved the first one's value and would restore that last. Nested Env objects unwind
    // correctly because the inner one is destroyed first.
    ~Env()
    {
        for (auto& [name, value] : saved)
            if (value)
                testlib::SetEnv(name, *value);
            else
                testlib::UnsetEnv(name);
    }

private:
    // Names are held as copies, so the strings passed to the constructor need not outlive it.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST(ClientSettings, ClientUserAndCharsetNamesFromTheEnvironment)
{
    {
        // With TARNCLIENT unset the client name is the host name up to its first dot, so
        // build.example.com gives build. Each blank in the user name becomes an underscore: two
        // blanks give two underscores.
        Env env({{"TARNCLIENT", nullptr}, {"TARNHOST", "build.example.com"}, {"TARNUSER", "John  Smith"},
                 {"TARNCONFIG", nullptr}});
        Client client;
        EXPECT_STREQ(client.GetClient().Text(), "build");
        EXPECT_STREQ(client.GetHost().Text(), "build.example.com");
        EXPECT_STREQ(client.GetUser().Text(), "John__Smith");
    }
    {
        // A client name that is set explicitly keeps its dots. The charset comes from a variable
        // named after the port, in which '=' is written '@' because an environment variable's name
        // cannot contain '='. The port ssl:srv=a:1666 is therefore looked up as
        // TARN_ssl:srv@a:1666_CHARSET.
        Env env({{"TARNCLIENT", "ws.with.dots"}, {"TARNCHARSET", nullptr}, {"TARNPORT", "ssl:srv=a:1666"},
                 {"TARN_ssl:srv@a:1666_CHARSET", "utf8"}, {"TARNCONFIG", nullptr}});
        Client client;
        EXPECT_STREQ(client.GetClient().Text(), "ws.with.dots");
        EXPECT_STREQ(client.GetCharset().Text(), "utf8");
    }
}

TEST(ClientSettings, CommandSettingsDefaultToUnsetAndKeepIt)
{
    Env env({{"TARNLOGINSSO", nullptr}, {"TARNZEROSYNC", nullptr}, {"TARNALTSYNC", nullptr}, {"TARNCONFIG", nullptr}});
    Client client;
    EXPECT_STREQ(client.GetLoginSSO().Text(), "unset");
    EXPECT_STREQ(client.GetZeroSync().Text(), "unset");
    EXPECT_STREQ(client.GetAltSync().Text(), "unset");
    // The Client has already answered "unset" once and must go on doing so: a setting may not
    // change in the middle of a connection's life because the environment did.
    testlib::SetEnv("TARNZEROSYNC", "sync-it");
    EXPECT_STREQ(client.GetZeroSync().Text(), "unset");
    testlib::UnsetEnv("TARNZEROSYNC");
}

// The user's registry for one test: the stand-in's, read afresh from the file
// TARNLINK_REGISTRY names; on Windows the real one, from which the value the
// test sets is removed after.
struct ScratchRegistry {
    // Must be constructed after TARNLINK_REGISTRY has been set, since the reload reads the file
    // that variable names at that moment.
    ScratchRegistry() { Reload(); }
    // Runs before the destructor of an Env declared earlier, so the variable still names the
    // test's file here. It is unset first, or the reload would bring the test's values back for
    // later tests.
    ~ScratchRegistry()
    {
#ifdef _WIN32
        RegDeleteKeyValueA(HKEY_CURRENT_USER, "software\\tarnwick\\environment", "TARNPASSWD");
#else
        testlib::UnsetEnv("TARNLINK_REGISTRY");
        Reload();
#endif
    }
    static void Reload()
    {
#ifndef _WIN32
        platform::RegistryReload();
#endif
    }
};

TEST(ClientSettings, RegistryPasswordIsIgnoredAtSecurityTwo)
{
    testlib::TempDir dir;
    // Declared before the registry object because the reload depends on it. TARNTICKETS names a
    // file in the new temporary folder, which this test never creates, so the user's own ticket
    // file stays out of the lookup.
    Env env({{"TARNLINK_REGISTRY", dir.HostPath("registry.reg").c_str()}, {"TARNPASSWD", nullptr},
             {"TARNTICKETS", testlib::WindowsPath(dir.HostPath("tickets")).c_str()}, {"TARNCONFIG", nullptr},
             {"TARNENVIRO", nullptr}});
    ScratchRegistry registry;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "software\\tarnwick\\environment", 0, nullptr, 0,
                                        KEY_SET_VALUE, nullptr, &key, nullptr),
              0);
    const char secret[] = "fromRegistry";
    // The size of the array counts the terminating null, which REG_SZ data is expected to include.
    RegSetValueExA(key, "TARNPASSWD", 0, REG_SZ, reinterpret_cast<const BYTE*>(secret),
                             sizeof secret);
    RegCloseKey(key);
    {
        // A new Client is used for each case, so that a password found in one cannot carry over
        // into the next. At the default level the registry value is accepted.
        Client client;
        EXPECT_STREQ(client.GetPassword().Text(), "fromRegistry");
    }
    {
        Client client;
        // Set before the first GetPassword call, because the level decides which sources that
        // lookup accepts. A registry value that is passed over gives an empty password.
        client.security = 2;
        EXPECT_STREQ(client.GetPassword().Text(), "");
    }
    {
        // Level 2 rejects the registry as a source, not stored passwords as such: the environment
        // still supplies one.
        Env fromEnv({{"TARNPASSWD", "fromEnvironment"}});
        Client client;
        client.security = 2;
        EXPECT_STREQ(client.GetPassword().Text(), "fromEnvironment");
    }
}

// A checked-out tree must not choose what the client runs.
TEST(ClientSettings, ConfigurationFilesMayNotChooseProgramsToRun)
{
    testlib::TempDir ws('K');
    // Besides plain names, the file has a per-extension name, TARNDIFF.psd, and a longer variant,
    // TARNMERGEUNICODE. TARNDIFFERENT begins with TARNDIFF too but must be kept, so a bare prefix
    // comparison would refuse too much.
    testlib::WriteHostFile(ws.HostPath(".tarnconfig"), "TARNEDITOR=evil-editor\n"
                                                       "TARNPORT=rsh:evil-server\n"
                                                       "TARNDIFF.psd=evil-diff\n"
                                                       "TARNMERGEUNICODE=evil-merge\n"
                                                       "TARNZEROSYNC=evil-sync\n"
                                                       "TARNEXTENSIONS=evil\n"
                                                       "TARNUSER=bob\n"
                                                       "TARNDIFFERENT=kept\n");
    // TARNEDITOR has a value of its own, which must survive the file's attempt to change it. The
    // port, user and sync settings start unset, so that any value found later can have come only
    // from the file.
    Env env({{"TARNCONFIG", ".tarnconfig"}, {"TARNEDITOR", "good-editor"}, {"TARNPORT", nullptr},
             {"TARNUSER", nullptr}, {"TARNZEROSYNC", nullptr}, {"TARNEXTENSIONS", nullptr}});
    Enviro enviro;
    Error e;
    enviro.LoadConfig(StrView(ws.Win().c_str()), &e);
    // A refusal is reported through e, yet loading goes on: TARNUSER and TARNDIFFERENT stand after
    // refused lines and still take effect.
    EXPECT_TRUE(e.CheckId(MsgSupport::ConfigTunableRefused));
    StrBuf warning;
    e.Fmt(warning);
    // The " (" after the name ties the match to the end of a listed name, so a longer name that
    // merely begins the same way does not satisfy it.
    for (const char* name : {"TARNEDITOR", "TARNPORT", "TARNDIFF.psd", "TARNMERGEUNICODE", "TARNZEROSYNC",
                             "TARNEXTENSIONS"})
        EXPECT_NE(std::string(warning.Text()).find(std::string(name) + " ("), std::string::npos) << name;
    EXPECT_EQ(std::string(warning.Text()).find("TARNUSER"), std::string::npos);
    EXPECT_STREQ(enviro.Get("TARNEDITOR"), "good-editor");
    // A refused setting stays unset, which Get reports as null and not as an empty text.
    EXPECT_EQ(enviro.Get("TARNPORT"), nullptr);
    EXPECT_EQ(enviro.Get("TARNDIFF.psd"), nullptr);
    EXPECT_EQ(enviro.Get("TARNZEROSYNC"), nullptr);
    EXPECT_STREQ(enviro.Get("TARNUSER"), "bob");
    EXPECT_STREQ(enviro.Get("TARNDIFFERENT"), "kept");

    // A server reached over the network may come from the file.
    testlib::WriteHostFile(ws.HostPath(".tarnconfig"), "TARNPORT=ssl:server:1666\n");
    // A second Enviro is needed because the first has already looked TARNPORT up and found
    // nothing. The same name was refused above with an rsh: value and is accepted here with ssl:,
    // so the decision rests on the value as well as the name.
    Enviro second;
    Error none;
    second.LoadConfig(StrView(ws.Win().c_str()), &none);
    EXPECT_FALSE(none.Test());
    EXPECT_STREQ(second.Get("TARNPORT"), "ssl:server:1666");
}

// Nor may it move the files the client trusts: the trust and ticket files,
// the home folder they default to, or the environment file.
TEST(ClientSettings, ConfigurationFilesMayNotMoveTrustOrTicketFiles)
{
    testlib::TempDir ws('K');
    // This file really exists, so accepting TARNENVIRO from the configuration file would have
    // something to load, and would move the trust file by that detour.
    testlib::WriteHostFile(ws.HostPath("planted.txt"), "TARNTRUST=K:\\trust.txt\n");
    testlib::WriteHostFile(ws.HostPath(".tarnconfig"), "TARNTRUST=K:\\trust.txt\n"
                                                       "TARNTICKETS=K:\\tickets.txt\n"
                                                       "USERPROFILE=K:\\\n"
                                                       "HOME=K:\\\n"
                                                       "TARNENVIRO=K:\\planted.txt\n"
                                                       "TARNUSER=bob\n");
    // The home folder is on Q: while the file points at K:. A K: path in the results below would
    // therefore show that a refused line had taken effect.
    Env env({{"TARNCONFIG", ".tarnconfig"}, {"TARNTRUST", nullptr}, {"TARNTICKETS", nullptr},
             {"USERPROFILE", "Q:\\home"}, {"HOME", nullptr}, {"TARNENVIRO", nullptr}, {"TARNUSER", nullptr}});
    Enviro enviro;
    Error e;
    enviro.LoadConfig(StrView(ws.Win().c_str()), &e);
    StrBuf warning;
    e.Fmt(warning);
    for (const char* name : {"TARNTRUST", "TARNTICKETS", "USERPROFILE", "HOME", "TARNENVIRO"})
        EXPECT_NE(std::string(warning.Text()).find(std::string(name) + " ("), std::string::npos) << name;
    EXPECT_STREQ(enviro.Get("TARNUSER"), "bob");
    HostEnv host;
    StrBuf trust, tickets;
    // Asserted, because the comparisons below mean nothing unless both paths were determined.
    ASSERT_TRUE(host.GetTrustFile(&trust, &enviro));
    ASSERT_TRUE(host.GetTicketFile(&tickets, &enviro));
    // With TARNTRUST and TARNTICKETS unset, both files default to fixed names in the folder
    // USERPROFILE gives.
    EXPECT_STREQ(trust.Text(), "Q:\\home\\tarntrust.txt");
    EXPECT_STREQ(tickets.Text(), "Q:\\home\\tarntickets.txt");
    EXPECT_EQ(enviro.EnviroFilePath(), nullptr);
}

TEST(ClientSettings, SystemIgnoreListAgainstTheIgnoreRules)
{
    testlib::TempDir ws('K');
    testlib::WriteHostFile(ws.HostPath(".tarnignore"), "*.tmp\n");
    const std::string trust = ws.Win("keys\\trust.txt");
    // TARNTRUST is a full path and TARNTICKETS a bare file name, so both forms are tried.
    // TARNCONFIG and TARNENVIRO are unset, yet .tarnconfig and tarnenviro.txt are expected to
    // match: those names are in the default list.
    Env env({{"TARNCONFIG", nullptr}, {"TARNENVIRO", nullptr}, {"TARNTRUST", trust.c_str()},
             {"TARNTICKETS", "tickets.txt"}, {"TARNPORT", "srv:1666"}, {"TARN_srv:1666_SYSTEMIGNORE", nullptr},
             {"TARNIGNORE", ".tarnignore"}});
    Client client;
    // The bare ticket name matches in a folder such as x, and the configuration name matches below
    // a.
    struct Case {
        std::string path;
        bool system;
        bool ignored;  // by the workspace's ignore rules
    } cases[] = {
        {ws.Win("a\\.tarnconfig"), true, false},
        {ws.Win("deep\\er\\tarnenviro.txt"), true, false},
        {trust, true, false},
        {ws.Win("x\\tickets.txt"), true, false},
        {ws.Win("a\\notes.tmp"), false, true},
        {ws.Win("a\\image.psd"), false, false},
    };
    for (const Case& c : cases) {
        // The two lists are judged apart. A system match must not show up as a match of the
        // workspace's rules, and *.tmp from .tarnignore must not count as a system file.
        EXPECT_EQ(client.BuildSystemIgnore(StrView(c.path.c_str())), c.system) << c.path;
        EXPECT_EQ(client.GetIgnore()->IsIgnored(StrView(c.path.c_str()), client.GetIgnoreFile(), nullptr),
                  c.ignored)
            << c.path;
    }
}

TEST(ClientSettings, PortSystemIgnoreSettingReplacesTheDefaults)
{
    testlib::TempDir ws('K');
    const std::string trust = ws.Win("trust.txt");
    Env env({{"TARNCONFIG", nullptr}, {"TARNENVIRO", nullptr}, {"TARNTRUST", trust.c_str()},
             {"TARNTICKETS", ws.Win("t\\tickets.txt").c_str()}, {"TARNPORT", "srv=a:1666"},
             {"TARN_srv@a:1666_SYSTEMIGNORE", "$none;*/special.cfg;!$unknown"}});
    Client client;
    EXPECT_TRUE(client.BuildSystemIgnore(StrView(ws.Win("a\\b\\special.cfg").c_str())));
    // The trust and ticket files still match although the setting mentions neither of them.
    EXPECT_TRUE(client.BuildSystemIgnore(StrView(trust.c_str())));
    EXPECT_TRUE(client.BuildSystemIgnore(StrView(ws.Win("t\\tickets.txt").c_str())));
    // .tarnconfig matched under the defaults and no longer does. x\tickets.txt fails because just
    // the full ticket path counts now, not its file name.
    EXPECT_FALSE(client.BuildSystemIgnore(StrView(ws.Win("a\\.tarnconfig").c_str())));
    EXPECT_FALSE(client.BuildSystemIgnore(StrView(ws.Win("x\\tickets.txt").c_str())));
}

}  // namespace

#include "client/connection/clientapi.h"
#include "support/charset/charsetapi.h"

namespace {

TEST(ClientApiFront, TranslationSettingsAndBorrowedClients)
{
    Env env({{"TARNCONFIG", nullptr}});
    ClientApi api;
    EXPECT_EQ(api.GetTrans(), 0);
    EXPECT_EQ(api.IsUnicode(), 0);
    const int latin1 = CharSetApi::Lookup("iso8859-1");
    // Zero stands for no translation, so the lookup must give a positive number or the checks
    // below would prove nothing.
    ASSERT_GT(latin1, 0);
    api.SetTrans(latin1);  // one number applies to output, content, names and dialogs
    EXPECT_EQ(api.GetTrans(), latin1);
    EXPECT_EQ(api.IsUnicode(), 1);
    EXPECT_EQ(api.GetClientObject()->Session().ContentCharset(), latin1);
    EXPECT_NE(api.GetClientObject()->Session().DialogCvt(), nullptr);
    api.SetTrans(0, 0, 0, 0);
    EXPECT_EQ(api.GetTrans(), 0);
    EXPECT_EQ(api.IsUnicode(), 0);

    Client client;
    client.SetUser(StrView("carol"));
    {
        // A ClientApi built on an existing Client borrows it. Leaving this block destroys the
        // front but must leave the Client alive, since the test reads from it afterwards.
        ClientApi borrowed(&client);
        EXPECT_STREQ(borrowed.GetUser().Text(), "carol");
    }
    EXPECT_STREQ(client.GetUser().Text(), "carol");  // still usable
}

}  // namespace
