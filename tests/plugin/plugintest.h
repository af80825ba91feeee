// Helpers shared by the plug-in's tests: wide text as std::u16string, a
// private registry, and hand-made answer records.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "platform/win32/registry.h"
#include "plugin/text/unistrdict.h"
#include "plugin/text/widetext.h"
#include "testlib/testlib.h"

namespace plugintest {

inline std::u16string Wide(const StrBuf& wide)
{
    return std::u16string(reinterpret_cast<const char16_t*>(WideText(wide)), WideLength(wide));
}

inline std::u16string Wide(const WCHAR* text)
{
    return text ? std::u16string(reinterpret_cast<const char16_t*>(text)) : std::u16string(u"(null)");
}

// A record made of name/value pairs in UTF-8.
inline void Fill(UniStrDict& record, std::initializer_list<std::pair<const char*, const char*>> tags)
{
    for (auto& [name, value] : tags)
        record.SetUtf8(name, value);
}

// Points the registry at a file of a fresh folder for the test's length.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TARNLINK_REGISTRY", dir.HostPath("registry.reg").c_str(), 1);
        platform::RegistryReload();
    }
    void TearDown() override
    {
        unsetenv("TARNLINK_REGISTRY");
        platform::RegistryReload();
    }

    testlib::TempDir dir;
};

}  // namespace plugintest

#include "platform/ui/uitest.h"
#include "tools/pshost/pshost.h"

namespace plugintest {

namespace ui = platform::ui;

// A clean interface and a private registry around each test.
class UiTest : public RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        ui::ResetUi();
    }
    void TearDown() override
    {
        EXPECT_EQ(ui::PendingExpectations(), 0u);
        for (const std::string& failure : ui::TakeFailures())
            ADD_FAILURE() << failure;
        ui::ResetUi();
        RegistryTest::TearDown();
    }

    static HINSTANCE Instance() { return reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(0x400000)); }

    // Stores a DWORD under the plug-in's settings key.
    static void StoreSetting(const WCHAR* name, DWORD value)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, WIDE("Software\\Tarn\\Tarnlink-Photoshop"), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
        RegCloseKey(key);
    }

    // A DWORD setting as stored, or -1 when it is not.
    static long long StoredSetting(const WCHAR* name)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, WIDE("Software\\Tarn\\Tarnlink-Photoshop"), 0, KEY_QUERY_VALUE,
                          &key) != ERROR_SUCCESS)
            return -1;
        DWORD type = 0, value = 0, size = sizeof value;
        LONG status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
        RegCloseKey(key);
        return status == ERROR_SUCCESS && type == REG_DWORD ? value : -1;
    }
};

// A UiTest with the stand-in host; the host is made after the interface is
// reset, so that its main window survives, and goes before the next reset.
class HostedTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        owned = std::make_unique<pshost::Host>();
    }
    void TearDown() override
    {
        owned.reset();
        UiTest::TearDown();
    }

    pshost::Host& Hosted() { return *owned; }

private:
    std::unique_ptr<pshost::Host> owned;
};

}  // namespace plugintest
