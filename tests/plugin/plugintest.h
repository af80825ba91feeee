// Helpers shared by the plug-in's tests: wide text as std::u16string, a
// private registry, and hand-made answer records.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>

#include "platform/registry.h"
#include "plugin/unistrdict.h"
#include "plugin/widetext.h"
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
