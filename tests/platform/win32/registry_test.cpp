/*
 * Exercises the registry calls and data protection calls against a text file on the host instead
 * of a real hive. The fixture points an environment variable at a file in its own temporary folder
 * and reloads, so each test starts from an absent file. Tests write through one handle, read the
 * file as text or reload it, then query again to show what survives on disk. Data protection
 * shares this setting: its key file is expected beside the registry file, so moving the registry
 * also changes the key.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "platform/win32/dpapi.h"
#include "platform/win32/registry.h"
#include "platform/win32/unicode.h"
#include "testlib/testlib.h"

namespace {

// Points the registry at a file in a fresh folder for one test.
class RegistryFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This only names the file; nothing creates it here. A test that needs existing content
        // writes it itself and then reloads.
        file = dir.HostPath("registry.reg");
        setenv("TARNLINK_REGISTRY", file.c_str(), 1);
        // The reload has to follow setenv, otherwise keys loaded for an earlier path would still
        // answer the queries of this test.
        platform::RegistryReload();
    }
    void TearDown() override
    {
        unsetenv("TARNLINK_REGISTRY");
        // Reloading after the variable is gone stops later tests in the same process from seeing
        // this test's keys.
        platform::RegistryReload();
    }

    // Creates or opens a key and hands the handle to the caller, who must close it. A failure is
    // recorded by EXPECT without stopping the test, and the caller then gets whatever the call
    // left in key, which starts as null.
    HKEY Create(HKEY root, const char* sub, REGSAM sam = KEY_READ | KEY_WRITE | KEY_WOW64_32KEY)
    {
        HKEY key = nullptr;
        DWORD disp = 0;
        EXPECT_EQ(RegCreateKeyExA(root, sub, 0, nullptr, 0, sam, nullptr, &key, &disp), ERROR_SUCCESS);
        return key;
    }

    testlib::TempDir dir;
    std::string file;
};

std::u16string W(const char* s) { return platform::Utf8ToUtf16(s); }

TEST_F(RegistryFixture, TypedValuesPersistAcrossReload)
{
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Tarnwick\\Environment");
    std::u16string value = W("C:\\p\\\"q\" \xC3\xA9");
    // Registry sizes are in bytes and include the terminator. This value has 10 UTF-16 units, so
    // (10 + 1) * 2 gives 22 bytes.
    auto* bytes = reinterpret_cast<const BYTE*>(value.c_str());
    ASSERT_EQ(RegSetValueExW(key, W("TARNPORT").c_str(), 0, REG_SZ, bytes, DWORD((value.size() + 1) * 2)), ERROR_SUCCESS);
    DWORD number = 0x1234abcd;
    ASSERT_EQ(RegSetValueExA(key, "Count", 0, REG_DWORD, reinterpret_cast<BYTE*>(&number), 4), ERROR_SUCCESS);
    BYTE blob[] = {0, 1, 2, 0xff};
    ASSERT_EQ(RegSetValueExA(key, "Blob", 0, REG_BINARY, blob, sizeof blob), ERROR_SUCCESS);
    RegCloseKey(key);

    // The file is read before any reload, so these checks show that the writes have reached disk
    // by the time the key is closed.
    std::string text = testlib::ReadHostFile(file);
    EXPECT_EQ(text.rfind("REGEDIT4\n", 0), 0u);
    EXPECT_NE(text.find("\"Count\"=dword:1234abcd"), std::string::npos);
    EXPECT_NE(text.find("\"Blob\"=hex:00,01,02,ff"), std::string::npos);

    // Dropping the loaded state makes the queries below depend on what the file parser restores,
    // including the escaped quotes and backslashes.
    platform::RegistryReload();
    HKEY again = nullptr;
    // Key and value names are case-insensitive.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\tarnwick\\environment", 0, KEY_READ, &again), ERROR_SUCCESS);
    WCHAR wbuf[64];
    DWORD type = 0, size = sizeof wbuf;
    ASSERT_EQ(RegQueryValueExW(again, W("tarnport").c_str(), nullptr, &type, reinterpret_cast<BYTE*>(wbuf), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(std::u16string(wbuf), value);
    // The value was stored through the wide call and is read through the narrow one, which must
    // return the same text as UTF-8 bytes.
    char nbuf[64];
    size = sizeof nbuf;
    ASSERT_EQ(RegQueryValueExA(again, "TARNPORT", nullptr, &type, reinterpret_cast<BYTE*>(nbuf), &size), ERROR_SUCCESS);
    EXPECT_STREQ(nbuf, "C:\\p\\\"q\" \xC3\xA9");
    DWORD got = 0;
    // The size argument is both input and output. Each query overwrites it with the length found,
    // so it must be set to the buffer's capacity again before the next one.
    size = 4;
    ASSERT_EQ(RegQueryValueExA(again, "count", nullptr, &type, reinterpret_cast<BYTE*>(&got), &size), ERROR_SUCCESS);
    EXPECT_EQ(got, number);
    // The buffer is larger than the stored data, so a size of 4 afterwards must come from the
    // value and not from the capacity.
    BYTE back[8];
    size = sizeof back;
    ASSERT_EQ(RegQueryValueExA(again, "Blob", nullptr, &type, back, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(std::memcmp(back, blob, 4), 0);
    RegCloseKey(again);
}

TEST_F(RegistryFixture, ShortBufferMissingValueAndAccess)
{
    HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\T");
    const char* text = "twelve chars";
    // Twelve characters and the terminator make the 13 bytes that both size checks below expect.
    ASSERT_EQ(RegSetValueExA(key, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), 13), ERROR_SUCCESS);
    // A buffer that is too small gives an error and the full size needed, while a null buffer is a
    // plain size query and succeeds with the same 13.
    char small[4];
    DWORD size = sizeof small;
    EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, reinterpret_cast<BYTE*>(small), &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 13u);
    size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 13u);
    EXPECT_EQ(RegQueryValueExA(key, "absent", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueA(key, "v"), ERROR_SUCCESS);
    // The second delete finds nothing, which proves that the first one removed the value.
    EXPECT_EQ(RegDeleteValueA(key, "v"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);

    // Access belongs to the handle and not to the key: the same key took writes through the first
    // handle, but this one was opened with KEY_READ.
    HKEY ro = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\T", 0, KEY_READ, &ro), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(ro, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2), ERROR_ACCESS_DENIED);
    RegCloseKey(ro);

    HKEY none = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Nowhere", 0, KEY_READ, &none), ERROR_FILE_NOT_FOUND);
    // The disposition tells a new key from an existing one. The second call spells the path in
    // lower case and must still find the key made by the first.
    DWORD disp = 0;
    HKEY made = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Nowhere", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &made, &disp), ERROR_SUCCESS);
    EXPECT_EQ(disp, REG_CREATED_NEW_KEY);
    RegCloseKey(made);
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "software\\nowhere", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &made, &disp), ERROR_SUCCESS);
    EXPECT_EQ(disp, REG_OPENED_EXISTING_KEY);
    RegCloseKey(made);
}

TEST_F(RegistryFixture, HandEditedFileIsRead)
{
    // This sample has what an editor may leave behind: CRLF line ends, a blank line, an @ line for
    // the default value and a hex list continued after a backslash. The dword digits are
    // hexadecimal, so 00000010 reads as 16, and the continued list joins 01,02 with 03 into 3
    // bytes.
    testlib::WriteHostFile(file,
                           "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Tarn\\App]\r\n"
                           "\"Path\"=\"C:\\\\x\"\r\n@=\"default\"\r\n\"Flags\"=dword:00000010\r\n"
                           "\"Long\"=hex:01,02,\\\r\n  03\r\n");
    // SetUp loaded the registry before this file existed, so without a second reload the key would
    // not be found.
    platform::RegistryReload();
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Tarn\\App", 0, KEY_READ, &key), ERROR_SUCCESS);
    char buf[32];
    DWORD size = sizeof buf;
    ASSERT_EQ(RegQueryValueExA(key, "Path", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size), ERROR_SUCCESS);
    EXPECT_STREQ(buf, "C:\\x");
    size = sizeof buf;
    ASSERT_EQ(RegQueryValueExA(key, "", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size), ERROR_SUCCESS);
    EXPECT_STREQ(buf, "default");
    DWORD flags = 0;
    size = 4;
    ASSERT_EQ(RegQueryValueExA(key, "Flags", nullptr, nullptr, reinterpret_cast<BYTE*>(&flags), &size), ERROR_SUCCESS);
    EXPECT_EQ(flags, 16u);
    size = sizeof buf;
    ASSERT_EQ(RegQueryValueExA(key, "Long", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 3u);
    RegCloseKey(key);
}

TEST_F(RegistryFixture, DataProtectionRoundTripAndRefusals)
{
    std::string secret = "hunter2 \xE2\x82\xAC";
    // A blob carries its own length, so the terminator is left out and the comparison after
    // decryption is on exactly these bytes.
    DATA_BLOB in{DWORD(secret.size()), reinterpret_cast<BYTE*>(secret.data())};
    std::string salt = "entropy";
    DATA_BLOB entropy{DWORD(salt.size()), reinterpret_cast<BYTE*>(salt.data())};
    DATA_BLOB sealed{};
    std::u16string desc = W("TARNPASSWD");
    ASSERT_TRUE(CryptProtectData(&in, desc.c_str(), &entropy, nullptr, nullptr, 0, &sealed));
    std::string blob(reinterpret_cast<char*>(sealed.pbData), sealed.cbData);
    EXPECT_EQ(blob.find("hunter2"), std::string::npos);

    // Sealing has created the key file next to the registry file. Its mode must let the owner
    // alone read and write it.
    struct stat st {};
    ASSERT_EQ(::stat(dir.HostPath("dpapi.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    DATA_BLOB out{};
    LPWSTR gotDesc = nullptr;
    ASSERT_TRUE(CryptUnprotectData(&sealed, &gotDesc, &entropy, nullptr, nullptr, 0, &out));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.pbData), out.cbData), secret);
    EXPECT_EQ(std::u16string(gotDesc), desc);
    // The decrypted bytes and the description are separate allocations passed to the caller, and
    // each is released with LocalFree.
    LocalFree(out.pbData);
    LocalFree(gotDesc);

    // Wrong entropy, any altered byte, and truncation all fail.
    std::string other = "other";
    DATA_BLOB wrong{DWORD(other.size()), reinterpret_cast<BYTE*>(other.data())};
    EXPECT_FALSE(CryptUnprotectData(&sealed, nullptr, &wrong, nullptr, nullptr, 0, &out));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    // Samples offsets 0, 7, 14 and so on. Applying the same XOR twice restores the byte, so each
    // attempt sees one altered byte, and the blob is whole again for the checks that follow.
    for (DWORD i = 0; i < sealed.cbData; i += 7) {
        sealed.pbData[i] ^= 0x40;
        EXPECT_FALSE(CryptUnprotectData(&sealed, nullptr, &entropy, nullptr, nullptr, 0, &out)) << i;
        sealed.pbData[i] ^= 0x40;
    }
    // This shares the sealed buffer and merely claims one byte less, so it must not be freed on
    // its own.
    DATA_BLOB cut{sealed.cbData - 1, sealed.pbData};
    EXPECT_FALSE(CryptUnprotectData(&cut, nullptr, &entropy, nullptr, nullptr, 0, &out));

    // Another user's key (a different key file) cannot open it.
    testlib::TempDir elsewhere;
    std::string otherFile = elsewhere.HostPath("registry.reg");
    // TearDown clears the variable and reloads, so the fixture's own path need not be put back
    // here.
    setenv("TARNLINK_REGISTRY", otherFile.c_str(), 1);
    platform::RegistryReload();
    EXPECT_FALSE(CryptUnprotectData(&sealed, nullptr, &entropy, nullptr, nullptr, 0, &out));
    LocalFree(sealed.pbData);
}

}  // namespace
