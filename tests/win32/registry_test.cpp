// The registry: keys created and opened, typed values set, queried and
// deleted, case-insensitive names, and the codes of each refusal.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/win32/registry.h"
#include "tests/win32/conformance.h"

using conformance::Narrow;
using conformance::Wide;
using conformance::WString;

namespace {

// A key of its own under HKCU\Software, deleted with its subkeys.
class RegistryTest : public ::testing::Test {
protected:
    // Each test works under a key named after itself, so what one leaves behind cannot be seen by
    // another. A failed assertion here keeps the test body from running.
    void SetUp() override
    {
        name = Wide("Software\\TarnlinkConformance\\" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Creates the missing levels of the path too, so the shared parent needs no call of its
        // own.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  LONG(ERROR_SUCCESS));
    }
    // Keys go deepest first, because RegDeleteKeyW refuses a key that still has subkeys. The
    // results are ignored: many tests never create A or B, or have deleted them already.
    void TearDown() override
    {
        RegCloseKey(key);
        for (const char* sub : {"\\A\\B", "\\A", ""})
            RegDeleteKeyW(HKEY_CURRENT_USER, (name + Wide(sub)).c_str());
        // The shared parent goes only when no other test's key is left in it; otherwise the
        // refusal is harmless.
        RegDeleteKeyW(HKEY_CURRENT_USER, WIDE("Software\\TarnlinkConformance"));
    }

    WString name;
    // Open for the whole test and closed by TearDown; a test closes only the handles it opens
    // itself.
    HKEY key = nullptr;
};

// The second create spells the path in lower case, so its disposition shows both that the key is
// found and that case does not count.
TEST_F(RegistryTest, CreateReportsNewOrExistingAndOpenFindsOnlyWhatExists)
{
    HKEY sub = nullptr;
    DWORD disposition = 0;
    // One call makes both A and, inside it, B; the disposition speaks of B, the last level.
    ASSERT_EQ(RegCreateKeyExW(key, WIDE("A\\B"), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &sub,
                              &disposition),
              LONG(ERROR_SUCCESS));
    EXPECT_EQ(disposition, DWORD(REG_CREATED_NEW_KEY));
    RegCloseKey(sub);
    ASSERT_EQ(RegCreateKeyExW(key, WIDE("a\\b"), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &sub,
                              &disposition),
              LONG(ERROR_SUCCESS));
    EXPECT_EQ(disposition, DWORD(REG_OPENED_EXISTING_KEY));
    RegCloseKey(sub);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, (name + WIDE("\\A\\B")).c_str(), 0, KEY_READ, &sub),
              LONG(ERROR_SUCCESS));
    RegCloseKey(sub);
    // A exists here, so the refusal is about the last level alone.
    EXPECT_EQ(RegOpenKeyExW(key, WIDE("A\\missing"), 0, KEY_READ, &sub), LONG(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(RegOpenKeyExA(key, "missing", 0, KEY_READ, &sub), LONG(ERROR_FILE_NOT_FOUND));
}

TEST_F(RegistryTest, TypedValuesRoundTrip)
{
    const WString text = WIDE("Tarn value");
    // Sizes are in bytes and include the terminator: "Tarn value" has 10 characters, so 11 * 2 =
    // 22.
    const DWORD textBytes = DWORD((text.size() + 1) * sizeof(WCHAR));
    const DWORD number = 0x12345678;
    // Zeros at the start and the end would be lost if the data were handled as a string.
    const BYTE binary[] = {0, 1, 2, 0xFF, 0};
    ASSERT_EQ(RegSetValueExW(key, WIDE("Text"), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), textBytes),
              LONG(ERROR_SUCCESS));
    ASSERT_EQ(RegSetValueExW(key, WIDE("Number"), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4),
              LONG(ERROR_SUCCESS));
    ASSERT_EQ(RegSetValueExW(key, WIDE("Binary"), 0, REG_BINARY, binary, sizeof binary), LONG(ERROR_SUCCESS));

    struct Case {
        const WCHAR* name;  // in another case than it was set
        DWORD type;
        const void* data;
        DWORD size;
    } cases[] = {
        {WIDE("TEXT"), REG_SZ, text.c_str(), textBytes},
        {WIDE("number"), REG_DWORD, &number, 4},
        {WIDE("binary"), REG_BINARY, binary, sizeof binary},
    };
    // Three queries for each value: size only, a buffer too short, then one with room.
    for (const auto& c : cases) {
        DWORD type = 0, size = 0;
        // No buffer: the type and the size only.
        ASSERT_EQ(RegQueryValueExW(key, c.name, nullptr, &type, nullptr, &size), LONG(ERROR_SUCCESS));
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(size, c.size);
        BYTE data[64] = {};
        // Two bytes are too few for any of the cases (22, 4 and 5). The refused call still reports
        // the full size, so a caller can allocate and try again.
        size = 2;
        EXPECT_EQ(RegQueryValueExW(key, c.name, nullptr, &type, data, &size), LONG(ERROR_MORE_DATA));
        EXPECT_EQ(size, c.size);
        // The size is read as the room given and written as the bytes stored, so it must be set
        // again before each call.
        size = sizeof data;
        ASSERT_EQ(RegQueryValueExW(key, c.name, nullptr, &type, data, &size), LONG(ERROR_SUCCESS));
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(std::memcmp(data, c.data, c.size), 0) << Narrow(c.name);
    }
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(key, WIDE("missing"), nullptr, nullptr, nullptr, &size), LONG(ERROR_FILE_NOT_FOUND));
}

TEST_F(RegistryTest, NarrowAndWideCallsMeetInOneValue)
{
    // Four bytes are "abc" and its terminator. The wide query converts the text, so the same value
    // reads back as 4 * 2 = 8 bytes.
    ASSERT_EQ(RegSetValueExA(key, "Narrow", 0, REG_SZ, reinterpret_cast<const BYTE*>("abc"), 4), LONG(ERROR_SUCCESS));
    WCHAR wide[8] = {};
    DWORD size = sizeof wide, type = 0;
    ASSERT_EQ(RegQueryValueExW(key, WIDE("narrow"), nullptr, &type, reinterpret_cast<BYTE*>(wide), &size),
              LONG(ERROR_SUCCESS));
    EXPECT_EQ(type, DWORD(REG_SZ));
    EXPECT_EQ(size, 4 * sizeof(WCHAR));
    EXPECT_EQ(Narrow(wide), "abc");

    const WString text = WIDE("xyz");
    // The other way round: 8 bytes are three characters and the terminator at two bytes each, and
    // the narrow query reports 4.
    ASSERT_EQ(RegSetValueExW(key, WIDE("Wide"), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), 8),
              LONG(ERROR_SUCCESS));
    char narrow[8] = {};
    size = sizeof narrow;
    ASSERT_EQ(RegQueryValueExA(key, "WIDE", nullptr, &type, reinterpret_cast<BYTE*>(narrow), &size),
              LONG(ERROR_SUCCESS));
    EXPECT_EQ(size, 4u);
    EXPECT_STREQ(narrow, "xyz");
}

TEST_F(RegistryTest, DeletesAndTheirRefusals)
{
    const DWORD one = 1;
    ASSERT_EQ(RegSetValueExW(key, WIDE("V"), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), LONG(ERROR_SUCCESS));
    EXPECT_EQ(RegDeleteValueW(key, WIDE("v")), LONG(ERROR_SUCCESS));
    // The first delete took the value although its case differed, so now there is nothing to find.
    EXPECT_EQ(RegDeleteValueW(key, WIDE("v")), LONG(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(RegDeleteValueA(key, "other"), LONG(ERROR_FILE_NOT_FOUND));

    HKEY sub = nullptr;
    ASSERT_EQ(RegCreateKeyExW(key, WIDE("A\\B"), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &sub,
                              nullptr),
              LONG(ERROR_SUCCESS));
    RegCloseKey(sub);
    // A key with subkeys stays.
    EXPECT_EQ(RegDeleteKeyW(key, WIDE("A")), LONG(ERROR_ACCESS_DENIED));
    // B must go before A can; once it has no subkeys, the same delete that was refused succeeds,
    // here in lower case.
    EXPECT_EQ(RegDeleteKeyW(key, WIDE("A\\B")), LONG(ERROR_SUCCESS));
    EXPECT_EQ(RegDeleteKeyW(key, WIDE("a")), LONG(ERROR_SUCCESS));
    EXPECT_EQ(RegDeleteKeyW(key, WIDE("A")), LONG(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(RegOpenKeyExW(key, WIDE("A"), 0, KEY_READ, &sub), LONG(ERROR_FILE_NOT_FOUND));
}

// The open handle sub does not stop the deletion. Afterwards its calls fail with ERROR_KEY_DELETED
// rather than ERROR_FILE_NOT_FOUND, which tells a vanished key from a missing value.
TEST_F(RegistryTest, AHandleOfADeletedKeyServesNoMore)
{
    HKEY sub = nullptr;
    ASSERT_EQ(RegCreateKeyExW(key, WIDE("A"), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &sub,
                              nullptr),
              LONG(ERROR_SUCCESS));
    ASSERT_EQ(RegDeleteKeyW(key, WIDE("A")), LONG(ERROR_SUCCESS));
    const DWORD one = 1;
    EXPECT_EQ(RegSetValueExW(sub, WIDE("V"), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
              LONG(ERROR_KEY_DELETED));
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(sub, WIDE("V"), nullptr, nullptr, nullptr, &size), LONG(ERROR_KEY_DELETED));
    // The handle outlives its key and still has to be closed.
    EXPECT_EQ(RegCloseKey(sub), LONG(ERROR_SUCCESS));
}

}  // namespace
