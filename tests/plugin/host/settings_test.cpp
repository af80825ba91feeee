/*
 * Checks PluginSettings from both sides: tests either plant raw registry values with Store and
 * read them through the settings object, or write through the object and inspect the raw value.
 * RegistryTest gives each test a registry file in a fresh folder, so nothing carries over between
 * tests. A number of the wrong type or size reads as its default, while a refused string returns
 * false and leaves the output alone.
 */
#include "plugin/host/pluginsettings.h"

#include "plugin/plugintest.h"

using plugintest::Wide;

namespace {

class SettingsTest : public plugintest::RegistryTest {
protected:
    // Stores a raw value under the plug-in's key.
    void Store(const WCHAR* name, DWORD type, const void* data, DWORD size)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, WIDE("Software\\Tarn\\Tarnlink-Photoshop"), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
        RegCloseKey(key);
    }

    // Constructed with the fixture, before SetUp switches to the private registry, so values are
    // touched only in the test bodies. The name is also the last part of the key path that Store
    // opens.
    PluginSettings settings{WIDE("Tarnlink-Photoshop")};
};

}  // namespace

TEST_F(SettingsTest, DefaultsWithoutTheKey)
{
    // Indexed by setting number; entry 0 is filler, since numbers run from 1 to 15. ServerOnline,
    // number 12, thus defaults to 1.
    const int expected[] = {0, 2, 2, 2, 2, 2, 1, 1, 2, 1, 0, 0, 1, 0, 0, 0};
    for (int n = 1; n <= 15; ++n)
        EXPECT_EQ(settings.ReadNumber(n), expected[n]) << n;
    StrBuf text;
    EXPECT_FALSE(settings.ReadString(PluginSettings::TarnwickOpenDir, text));
    EXPECT_EQ(PluginSettings::ValueName(0), nullptr);
    EXPECT_EQ(PluginSettings::ValueName(16), nullptr);
    EXPECT_EQ(Wide(PluginSettings::ValueName(12)), u"ServerOnline");
}

TEST_F(SettingsTest, WritesCreateTheKeyAndReadBack)
{
    // 0 differs from the default of 1, so reading it back proves it was stored.
    settings.WriteNumber(PluginSettings::ServerOnline, 0);
    settings.WriteString(PluginSettings::TarnwickOpenDir, WIDE("//depot/art"));
    platform::RegistryReload();  // as a fresh process would see it

    EXPECT_EQ(settings.ReadNumber(PluginSettings::ServerOnline), 0);
    StrBuf text;
    ASSERT_TRUE(settings.ReadString(PluginSettings::TarnwickOpenDir, text));
    EXPECT_EQ(Wide(text), u"//depot/art");

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, WIDE("Software\\Tarn\\Tarnlink-Photoshop"), 0, KEY_QUERY_VALUE,
                            &key),
              ERROR_SUCCESS);
    // Starts at 7 so that the 0 expected below can only come from the query.
    DWORD type = 0, value = 7, size = sizeof value;
    EXPECT_EQ(RegQueryValueExW(key, WIDE("ServerOnline"), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(value, 0u);
    RegCloseKey(key);
}

TEST_F(SettingsTest, NumbersCountOnlyAsFourByteDwords)
{
    const BYTE two[2] = {0, 0};
    Store(WIDE("ServerOnline"), REG_BINARY, two, 2);
    EXPECT_EQ(settings.ReadNumber(PluginSettings::ServerOnline), 1);
    const DWORD zero = 0;
    // Right size, wrong type: four zero bytes as REG_BINARY still give the default 1.
    Store(WIDE("ServerOnline"), REG_BINARY, &zero, 4);
    EXPECT_EQ(settings.ReadNumber(PluginSettings::ServerOnline), 1);
    // The digit and its terminator take two bytes each, so the size matches a DWORD and only the
    // type rules it out.
    Store(WIDE("CheckInOnAdd"), REG_SZ, WIDE("0"), 4);
    EXPECT_EQ(settings.ReadNumber(PluginSettings::CheckInOnAdd), 2);
    const char16_t big[] = u"a text far longer than four bytes";
    Store(WIDE("LockOnCheckOut"), REG_SZ, big, sizeof big);
    EXPECT_EQ(settings.ReadNumber(PluginSettings::LockOnCheckOut), 2);
    const DWORD three = 3;
    Store(WIDE("LockOnCheckOut"), REG_DWORD, &three, 4);
    EXPECT_EQ(settings.ReadNumber(PluginSettings::LockOnCheckOut), 3);
}

TEST_F(SettingsTest, StringsAreBoundedAndTyped)
{
    // Stored without a terminator: the text ends where the data ends.
    Store(WIDE("TarnwickOpenDir"), REG_SZ, u"//depotXX", 14);
    StrBuf text;
    ASSERT_TRUE(settings.ReadString(PluginSettings::TarnwickOpenDir, text));
    EXPECT_EQ(Wide(text), u"//depot");

    // A text that fills the whole buffer keeps room for a terminator.
    std::u16string full(2048, u'x');
    // 4096 bytes are 2048 units; the last gives way to the terminator, leaving 2047.
    Store(WIDE("TarnwickOpenDir"), REG_SZ, full.data(), 4096);
    ASSERT_TRUE(settings.ReadString(PluginSettings::TarnwickOpenDir, text));
    EXPECT_EQ(WideLength(text), 2047);

    // Too large for the buffer, or not a string: missing, out unchanged.
    std::u16string huge(3000, u'y');
    Store(WIDE("TarnwickOpenDir"), REG_SZ, huge.data(), 6000);
    EXPECT_FALSE(settings.ReadString(PluginSettings::TarnwickOpenDir, text));
    EXPECT_EQ(WideLength(text), 2047);
    const DWORD one = 1;
    Store(WIDE("TarnwickOpenDir"), REG_DWORD, &one, 4);
    EXPECT_FALSE(settings.ReadString(PluginSettings::TarnwickOpenDir, text));
}
