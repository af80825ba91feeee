/*
 * Tests how a setting is resolved from configuration files, the process environment, an
 * environment file and the user and machine registry, and where a new value is written. A typical
 * test lays out these sources through the fixture's helpers, builds an Enviro over them and
 * compares what it returns. The fixture keeps the registry in a file of its temporary folder and
 * logs variable changes in a list that TearDown replays backwards. Tests that must see stored data
 * rather than an object's memory reload the registry or build a second Enviro.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/win32/osversion.h"
#include "platform/win32/registry.h"
#include "support/charset/charsetapi.h"
#include "support/env/enviro.h"
#include "support/base/error.h"
#include "support/files/filesys.h"
#include "support/base/msgs_support.h"
#include "support/base/tunables.h"
#include "testlib/testlib.h"

namespace {

// The single key that SetReg, GetReg and the password test open, under whichever root they are
// given. They use the 32-bit registry view, so a helper that dropped that flag could look in a
// different place.
const char* const regKey = "software\\tarnwick\\environment";

// A drive Q: over a fresh folder, the registry in a file there, and the
// variables a test sets removed again afterwards.
class EnviroFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the reload, so that the reload reads this test's file and not the registry
        // used before.
        SetEnv("TARNLINK_REGISTRY", dir.HostPath("registry.reg").c_str());
        platform::RegistryReload();
        // Values from the developer's own session would change results: a TARNENVIRO left set, for
        // example, would bring a foreign file into the lookups.
        for (const char* name : {"TARNCONFIG", "TARNENVIRO", "USERPROFILE", "HOME"})
            SetEnv(name, nullptr);
    }
    void TearDown() override
    {
        // Runs from newest to oldest because a name can be logged more than once. In
        // HomeSubstitution USERPROFILE is logged first by SetUp with its outside value and then by
        // the test as unset; going backwards applies the outside value last.
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->second.set)
                testlib::SetEnv(it->first, it->second.value);
            else
                testlib::UnsetEnv(it->first);
        }
        // Follows the loop, which has by now put TARNLINK_REGISTRY back, so the reload no longer
        // points at this test's folder.
        platform::RegistryReload();
        // VersionPseudoVariables changes the reported version for the whole process; this puts
        // back a fixed Windows 10 workstation for the tests that follow.
        platform::SetOsVersion(10, 0, 19045, VER_NT_WORKSTATION);
    }

    // Changes a variable and logs its former state first. A null value removes the variable, while
    // "" leaves it set but empty, a difference that GetNoRegistryIgnoresRegistryAndConfig relies
    // on. Calling testlib::SetEnv directly would skip the log, and the change would outlive the
    // test.
    void SetEnv(const char* name, const char* value)
    {
        const char* old = std::getenv(name);
        // The old text is copied into a string before the change, since the pointer from getenv
        // may not survive it.
        saved.push_back({name, {old != nullptr, old ? old : ""}});
        if (value)
            testlib::SetEnv(name, value);
        else
            testlib::UnsetEnv(name);
    }

    // Writes a string value directly through the registry API, so that tests can prepare data
    // without relying on Enviro::Set. A failed ASSERT leaves this helper but not the calling test.
    static void SetReg(HKEY root, const char* name, const char* value)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(root, regKey, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The size of a REG_SZ value counts its terminating null: "user" is stored as 5 bytes.
        ASSERT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), DWORD(std::strlen(value) + 1)),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    // Reads the raw bytes of a value past Enviro, and returns false if the key or the value is
    // missing. The type and bytes have meaning just when it returns true.
    static bool GetReg(HKEY root, const char* name, DWORD* type, std::string* bytes)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(root, regKey, 0, KEY_READ | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
            return false;
        DWORD size = 0;
        // The first query has no buffer and yields the size; the second fills a string of that
        // size.
        LONG rc = RegQueryValueExA(key, name, nullptr, type, nullptr, &size);
        if (rc == ERROR_SUCCESS) {
            bytes->assign(size, '\0');
            rc = RegQueryValueExA(key, name, nullptr, type, reinterpret_cast<BYTE*>(bytes->data()), &size);
        }
        RegCloseKey(key);
        return rc == ERROR_SUCCESS;
    }

    // The path is relative to the Q: folder and needs forward slashes, because the parent folder
    // is found by cutting at the last one: "a/b/.tc" creates a/b first.
    void Write(const std::string& rel, const std::string& bytes)
    {
        std::string host = dir.HostPath(rel);
        std::filesystem::create_directories(host.substr(0, host.rfind('/')));
        testlib::WriteHostFile(host, bytes);
    }

    // The environment file Q:\enviro.txt with the given content.
    void UseEnviroFile(const std::string& bytes)
    {
        Write("enviro.txt", bytes);
        SetEnv("TARNENVIRO", dir.Win("enviro.txt").c_str());
    }

    // The flag tells a variable that was empty from one that did not exist, which the value alone
    // cannot.
    struct Saved {
        bool set;
        std::string value;
    };
    testlib::TempDir dir{'Q'};
    std::vector<std::pair<std::string, Saved>> saved;
};

// Makes a null result comparable and printable, as building a std::string from a null pointer is
// undefined.
std::string Text(const char* s) { return s ? s : "(null)"; }

// Every combination of the five sources: the best one present wins.
TEST_F(EnviroFixture, PrecedenceMatrix)
{
    // One bit for each source, so a mask says which sources hold the name. Mask 12 is FILE plus
    // USER: MATRIX12 is written to the environment file and the user registry, and "file" with
    // ENV_ENVIRO is expected. Mask 0 is written nowhere and must come back null and ENV_UNSET.
    enum { CONFIG = 1, ENV = 2, FILE = 4, USER = 8, MACHINE = 16 };
    std::string config, enviro;
    for (int mask = 0; mask < 32; ++mask) {
        std::string name = "MATRIX" + std::to_string(mask);
        if (mask & CONFIG)
            config += name + "=config\n";
        if (mask & ENV)
            SetEnv(name.c_str(), "env");
        if (mask & FILE)
            enviro += name + "=file\r\n";
        if (mask & USER)
            SetReg(HKEY_CURRENT_USER, name.c_str(), "user");
        if (mask & MACHINE)
            SetReg(HKEY_LOCAL_MACHINE, name.c_str(), "machine");
    }
    Write("a/b/.tc", config);
    UseEnviroFile(enviro);
    // TARNCONFIG holds a bare file name, which LoadConfig looks for in the folder it is given.
    SetEnv("TARNCONFIG", ".tc");

    Enviro env;
    env.LoadConfig(StrView(dir.Win("a\\b").c_str()));
    for (int mask = 0; mask < 32; ++mask) {
        std::string name = "MATRIX" + std::to_string(mask);
        // The order of the tests in this chain is the expected ranking, as the first bit found
        // decides. The type below must follow the same order.
        const char* want = mask & CONFIG ? "config" : mask & ENV ? "env" : mask & FILE ? "file" : mask & USER ? "user"
                           : mask & MACHINE ? "machine" : nullptr;
        EnviroItemType type = mask & CONFIG ? ENV_CONFIG : mask & ENV ? ENV_SYSTEM : mask & FILE ? ENV_ENVIRO
                              : mask & USER ? ENV_USER : mask & MACHINE ? ENV_MACHINE : ENV_UNSET;
        SCOPED_TRACE(name);
        EXPECT_EQ(Text(env.Get(name.c_str())), Text(want));
        EXPECT_EQ(env.Lookup(name.c_str()).type, type);
        // Judges the winning source, not mere presence: for mask 9 the user registry holds the
        // name, but the configuration file wins and the answer is false.
        EXPECT_EQ(env.IsFromRegistry(name.c_str()), type == ENV_USER || type == ENV_MACHINE);
    }
}

TEST_F(EnviroFixture, UpwardSearchNearestWinsAndConfigFileNamesFarthest)
{
    // X stands in both files to show which one wins, and Y just in the outer one to show that the
    // search goes on upwards after a match.
    Write("a/.tc", "X=far\nY=far only\n");
    Write("a/b/c/.tc",
          "#X=comment\n"
          "X=near\n"
          "X=second\n"
          "EQ=a=b=c   \t\n"
          "no equals sign\n"
          "DIR=$configdir\\sub\n");
    SetEnv("TARNCONFIG", ".tc");
    Enviro env;
    EXPECT_EQ(env.ConfigFile(), StrView("noconfig"));
    env.LoadConfig(StrView(dir.Win("a\\b\\c").c_str()));
    // In the nearest file the commented line is skipped and the first of two X lines counts, so
    // "second" loses as well as "far".
    EXPECT_EQ(Text(env.Get("X")), "near");
    EXPECT_EQ(Text(env.Get("Y")), "far only");
    // The line is split at its first equals sign, and the blanks and tab at its end are dropped.
    EXPECT_EQ(Text(env.Get("EQ")), "a=b=c");
    EXPECT_EQ(Text(env.Get("#X")), "(null)");
    // $configdir becomes the folder of the file holding the line, here a\b\c.
    EXPECT_EQ(Text(env.Get("DIR")), dir.Win("a\\b\\c") + "\\sub");
    EXPECT_EQ(env.Lookup("X").origin, StrView(dir.Win("a\\b\\c\\.tc").c_str()));
    EXPECT_EQ(std::string(env.ConfigFile().Text()), dir.Win("a\\.tc"));
    // Two files were read, but the count goes up by one for the LoadConfig call.
    EXPECT_EQ(env.ConfigLoadCount(), 1);

    // A copy keeps the values but has no configuration file of its own.
    Enviro copy(env);
    EXPECT_EQ(Text(copy.Get("X")), "near");
    EXPECT_EQ(copy.ConfigFile(), StrView("noconfig"));
    EXPECT_EQ(copy.ConfigLoadCount(), 1);
}

TEST_F(EnviroFixture, LoadWithoutConfigVariableOnlyCounts)
{
    // The file exists, so the null for X below shows that it was not read, not that it was
    // missing.
    Write("a/.tc", "X=far\n");
    Enviro env;
    env.LoadConfig(StrView(dir.Win("a").c_str()));
    env.LoadConfig(StrView(dir.Win("a").c_str()));
    EXPECT_EQ(env.ConfigLoadCount(), 2);
    EXPECT_EQ(env.ConfigFile(), StrView("noconfig"));
    EXPECT_EQ(env.Get("X"), nullptr);
}

// Configuration files are found in whatever folder a document sits in: they
// may set tunables, but not the ones that weaken the server check or write
// session secrets out. The other sources still may.
TEST_F(EnviroFixture, ConfigFileCannotWeakenTls)
{
    // Refusal works by item, not by line or file: the middle line holds two settings split by a
    // comma, of which net.maxwait is taken and the certificate setting is not.
    Write("d/.tc",
          "ssl.keylog.file=Q:\\keys.log\n"
          "net.maxwait=17,ssl.client.cert.validate=0\n"
          "ssl.client.tls.version.min=10\n");
    SetEnv("TARNCONFIG", ".tc");
    Enviro env;
    Error e;
    env.LoadConfig(StrView(dir.Win("d").c_str()), &e);
    // An empty key log name, 1 and 12 are the values that must remain in force after the refused
    // items.
    EXPECT_EQ(Tunables::GetString(TUN_SSL_KEYLOG_FILE).Length(), 0);
    EXPECT_EQ(Tunables::Get(TUN_SSL_CLIENT_CERT_VALIDATE), 1);
    EXPECT_EQ(Tunables::Get(TUN_SSL_CLIENT_TLS_VERSION_MIN), 12);
    EXPECT_EQ(Tunables::Get(TUN_NET_MAXWAIT), 17);  // the harmless item of a refused line still applies
    // The three refusals are gathered into one warning that names them in file order, each with
    // the file it came from.
    ASSERT_EQ(e.GetErrorCount(), 1);
    EXPECT_TRUE(e.IsWarning());
    StrBuf text;
    e.Fmt(text);
    std::string file = dir.Win("d\\.tc");
    EXPECT_EQ(std::string(text.Text()),
              "Settings ignored in configuration files (set them in the environment or the registry): "
              "ssl.keylog.file (" + file + "), ssl.client.cert.validate (" + file + "), ssl.client.tls.version.min (" +
                  file + ")");

    // The same tunable is accepted from the environment file, so the refusal depends on the
    // source.
    UseEnviroFile("ssl.client.cert.validate=2\r\n");
    Enviro fromFile;
    // The result is not needed; the lookup is there to have the environment file read and its
    // tunable applied.
    fromFile.Get("ANYTHING");
    EXPECT_EQ(Tunables::Get(TUN_SSL_CLIENT_CERT_VALIDATE), 2);
}

// A line longer than the file buffer arrives in pieces; its tail is still
// part of the value, never a setting of its own.
TEST_F(EnviroFixture, LongLineStaysOneSetting)
{
    // The 5 characters of "LONG=" and the letters add up to exactly the buffer size, so
    // "TARNPORT=" starts the second piece. A reader that took each piece for a line would then set
    // TARNPORT.
    std::string value(FileSys::BufferSize() - 5, 'a');  // "LONG=" fills the first piece
    value += "TARNPORT=evil:1";
    UseEnviroFile("LONG=" + value + "\r\nNEXT=1\r\n");
    Enviro env;
    // A plain comparison keeps a failure from printing two very long strings.
    EXPECT_TRUE(Text(env.Get("LONG")) == value);
    EXPECT_EQ(env.Get("TARNPORT"), nullptr);
    EXPECT_EQ(Text(env.Get("NEXT")), "1");
}

TEST_F(EnviroFixture, HomeSubstitution)
{
    SetEnv("USERPROFILE", "Q:\\home\\");
    SetEnv("HOME", "$home\\h");
    SetEnv("HOMEFILE", "$home\\tickets.txt");
    Enviro env;
    StrBuf home;
    ASSERT_TRUE(env.HomeDir(&home));
    // The trailing backslash of USERPROFILE is dropped, which gives HOMEFILE a single separator
    // after $home.
    EXPECT_EQ(home, StrView("Q:\\home"));
    EXPECT_EQ(Text(env.Get("HOMEFILE")), "Q:\\home\\tickets.txt");
    // HOME itself is returned with $home unexpanded, unlike HOMEFILE.
    EXPECT_EQ(Text(env.Get("HOME")), "$home\\h");

    // Without a profile folder the home directory falls back to the Windows folder. A new Enviro
    // asks, so that nothing the first one found can answer.
    SetEnv("USERPROFILE", nullptr);
    Enviro windows;
    ASSERT_TRUE(windows.HomeDir(&home));
    EXPECT_EQ(home, StrView("C:\\Windows"));
}

TEST_F(EnviroFixture, SetEditsTheEnvironmentFile)
{
    UseEnviroFile("# keep me\r\nalpha=1\r\nBETA=2\r\nALPHA=3\r\nnot a setting\r\n");
    SetReg(HKEY_CURRENT_USER, "GAMMA", "from registry");
    Enviro env;
    Error e;
    // Replaces the line alpha=1, name included, and leaves the later ALPHA=3 alone. Reading ALPHA
    // afterwards gives "one", as the first match counts there too.
    env.Set("Alpha", "one", &e);  // first match, case folded
    env.Set("BETA", "", &e);      // removes the line
    env.Set("DELTA", "4", &e);    // appended
    EXPECT_FALSE(e.Test());
    // Compares the whole file, so comments, lines that are not settings, their order and the line
    // ends must survive an edit.
    EXPECT_EQ(testlib::ReadHostFile(dir.HostPath("enviro.txt")),
              "# keep me\r\nAlpha=one\r\nALPHA=3\r\nnot a setting\r\nDELTA=4\r\n");
    EXPECT_EQ(Text(env.Get("ALPHA")), "one");
    EXPECT_EQ(env.Get("BETA"), nullptr);
    EXPECT_EQ(env.Lookup("DELTA").type, ENV_ENVIRO);

    // A name the file does not hold is removed from the registry instead.
    EXPECT_EQ(Text(env.Get("GAMMA")), "from registry");
    env.Set("GAMMA", "", &e);
    EXPECT_FALSE(e.Test());
    DWORD type;
    std::string bytes;
    // Looks in the registry itself; the null from Get below could also come from the object's
    // memory.
    EXPECT_FALSE(GetReg(HKEY_CURRENT_USER, "GAMMA", &type, &bytes));
    EXPECT_EQ(env.Get("GAMMA"), nullptr);

    // The environment still wins over the file it writes.
    SetEnv("HIDDEN", "env");
    // The variable in the process outranks the file, so the new value cannot take effect, and Set
    // reports it under the same id as for a hidden registry value.
    env.Set("HIDDEN", "file", &e);
    EXPECT_TRUE(e.CheckId(MsgSupport::HidesRegistry));
}

TEST_F(EnviroFixture, SetCreatesAMissingEnvironmentFile)
{
    SetEnv("TARNENVIRO", dir.Win("new.txt").c_str());
    Enviro env;
    Error e;
    env.Set("TARNPORT", "ssl:server:1666", &e);
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(testlib::ReadHostFile(dir.HostPath("new.txt")), "TARNPORT=ssl:server:1666\r\n");
    // A second object knows nothing of the earlier Set, so its answer comes from the new file.
    Enviro again;
    EXPECT_EQ(Text(again.Get("TARNPORT")), "ssl:server:1666");
}

TEST_F(EnviroFixture, SetWithoutFileUsesRegistryAndWarns)
{
    // SetUp cleared TARNENVIRO, so there is no environment file and Set falls back to the
    // registry.
    Enviro env;
    Error e;
    env.Set("TARNPORT", "server:1666", &e);
    EXPECT_FALSE(e.Test());
    env.Set("TARNPROT", "x", &e);  // a misspelt name is stored, with a warning
    EXPECT_TRUE(e.CheckId(MsgSupport::UnknownVariable));
    EXPECT_FALSE(e.IsError());

    platform::RegistryReload();  // what the next process sees
    Enviro next;
    EXPECT_EQ(Text(next.Get("TARNPORT")), "server:1666");
    EXPECT_TRUE(next.IsFromRegistry("TARNPORT"));
    EXPECT_EQ(Text(next.Get("TARNPROT")), "x");

    // The object has already found TARNPORT in the registry; Set must still notice a variable that
    // appeared later. The message is a warning, not an error.
    SetEnv("TARNPORT", "env:1");
    Error hidden;
    next.Set("TARNPORT", "server:2", &hidden);
    EXPECT_TRUE(hidden.CheckId(MsgSupport::HidesRegistry));
    EXPECT_FALSE(hidden.IsError());
}

// The password goes to the registry sealed by the data protection, never to
// the environment file, and never readable in the registry file.
TEST_F(EnviroFixture, PasswordIsStoredProtected)
{
    // An environment file is in use, where Set would put an ordinary name, so the unchanged file
    // below shows that the password takes another path.
    UseEnviroFile("TARNUSER=bob\r\n");
    Enviro env;
    Error e;
    env.Set("TARNPASSWD", "s3cret-Pass", &e);
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(testlib::ReadHostFile(dir.HostPath("enviro.txt")), "TARNUSER=bob\r\n");
    EXPECT_EQ(testlib::ReadHostFile(dir.HostPath("registry.reg")).find("s3cret"), std::string::npos);
    DWORD type = 0;
    std::string sealed;
    ASSERT_TRUE(GetReg(HKEY_CURRENT_USER, "TARNPASSWD", &type, &sealed));
    // An ordinary string would be REG_SZ; the sealed form is stored as binary.
    EXPECT_EQ(type, DWORD(REG_BINARY));

    // Drops the registry held in memory, so the password must be read back from the file and
    // unsealed.
    platform::RegistryReload();
    Enviro next;
    EXPECT_EQ(Text(next.Get("TARNPASSWD")), "s3cret-Pass");

    // A sealed value that was altered is no value at all.
    sealed[sealed.size() / 2] ^= 1;
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, regKey, 0, KEY_WRITE | KEY_WOW64_32KEY, &key), ERROR_SUCCESS);
    // One flipped bit keeps the length the same. The bytes are written through the registry API,
    // because Set would seal them again as a new password.
    RegSetValueExA(key, "TARNPASSWD", 0, REG_BINARY, reinterpret_cast<const BYTE*>(sealed.data()), DWORD(sealed.size()));
    RegCloseKey(key);
    Enviro tampered;
    EXPECT_EQ(tampered.Get("TARNPASSWD"), nullptr);
}

TEST_F(EnviroFixture, GetNoRegistryIgnoresRegistryAndConfig)
{
    SetReg(HKEY_CURRENT_USER, "R1", "registry");
    UseEnviroFile("F1=file\r\n");
    SetEnv("E1", "");
    Enviro env;
    EXPECT_EQ(env.GetNoRegistry("R1"), nullptr);
    EXPECT_EQ(Text(env.GetNoRegistry("F1")), "file");
    EXPECT_EQ(env.GetNoRegistry("E1"), nullptr);  // set but empty
    // Lookup still finds the empty variable and names its source, while both getters report it as
    // null.
    EXPECT_EQ(env.Lookup("E1").type, ENV_SYSTEM);
    EXPECT_EQ(env.Get("E1"), nullptr);
    EXPECT_EQ(env.GetNoRegistry("NOWHERE"), nullptr);

    // Asking without the registry does not hide the registry from Get.
    EXPECT_EQ(Text(env.Get("R1")), "registry");
    SetReg(HKEY_CURRENT_USER, "R2", "registry two");
    // R2 is asked for without the registry before Get has seen it, and R1 after Get has found it;
    // neither order may let one kind of lookup affect the other.
    EXPECT_EQ(env.GetNoRegistry("R2"), nullptr);
    EXPECT_EQ(Text(env.Get("R2")), "registry two");
    EXPECT_EQ(env.GetNoRegistry("R1"), nullptr);
    EXPECT_EQ(Text(env.Get("R1")), "registry");
}

TEST_F(EnviroFixture, VersionPseudoVariables)
{
    platform::SetOsVersion(6, 1, 7601, VER_NT_WORKSTATION);
    Enviro env;
    // The test wrote no such registry value; the text is made from the major and minor numbers, 6
    // and 1.
    EXPECT_EQ(Text(env.Get("CurrentVersion")), "6.1");
    EXPECT_EQ(env.Lookup("CSDVersion").type, ENV_MACHINE);

    // The pseudo variables rank as machine values, so a real variable of the same name wins.
    SetEnv("CurrentVersion", "from env");
    Enviro overridden;
    EXPECT_EQ(Text(overridden.Get("CurrentVersion")), "from env");

    SetEnv("CurrentVersion", nullptr);
    // With the last argument true the lookup must end as unset instead of giving 10.0.
    platform::SetOsVersion(10, 0, 19045, VER_NT_WORKSTATION, true);
    Enviro failing;
    EXPECT_EQ(failing.Lookup("CurrentVersion").type, ENV_UNSET);
}

TEST_F(EnviroFixture, SwitchingEnvironmentFileReloadsItsItems)
{
    Write("one.txt", "V=one\r\n");
    Write("two.txt", "V=two\r\n");
    SetEnv("TARNENVIRO", dir.Win("one.txt").c_str());
    Enviro env;
    EXPECT_EQ(Text(env.Get("V")), "one");
    EXPECT_EQ(std::string(env.EnviroFilePath()->Text()), dir.Win("one.txt"));
    // V has already been read from the first file; the switch must discard that value, or "one"
    // would come back.
    env.SetEnviroFile(dir.Win("two.txt").c_str());
    EXPECT_EQ(Text(env.Get("V")), "two");
}

TEST_F(EnviroFixture, UnicodeCharsetRoundTrip)
{
    // Holds a two-byte and a three-byte UTF-8 character, the second beyond Latin-1, so a detour
    // through a narrow code page would damage it.
    const char* value = "caf\xC3\xA9 \xE6\x97\xA5";
    SetEnv("UTF", value);
    Enviro env;
    env.SetCharSet(CharSetApi::UTF8);
    EXPECT_EQ(Text(env.Get("UTF")), value);
    Error e;
    env.Set("TARNNAME", value, &e);
    EXPECT_FALSE(e.Test());
    platform::RegistryReload();
    // No character set is chosen on this object, yet the same bytes must come back from the
    // registry.
    Enviro narrow;
    EXPECT_EQ(Text(narrow.Get("TARNNAME")), value);
}

TEST(Enviro, KnownVariables)
{
    // Listed names match in either case, but the TARN_..._CHARSET pattern is exact about case in
    // its prefix and suffix. Its middle part may be empty, as in TARN__CHARSET.
    struct Case {
        const char* name;
        bool known;
    } cases[] = {
        {"TARNPORT", true},        {"tarnport", true},  {"TARNZEROSYNC", true},        {"TARNALIASES", true},
        {"TARN_ssl:h:1_CHARSET", true}, {"TARN__CHARSET", true}, {"tarn_x_CHARSET", false}, {"TARN_x_charset", false},
        {"TARNPROT", false},       {"PORT", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Enviro::IsKnownVariable(c.name), c.known) << c.name;
}

TEST(Enviro, CurrentLocaleNamesTheRunTimeLocale)
{
    // The starting text shows whether the call wrote anything. "C" is the locale a program runs in
    // until it calls setlocale.
    StrBuf locale("unchanged");
    CurrentLocale(&locale);
    EXPECT_EQ(locale, StrView("C"));
}

}  // namespace
