/*
 * Tests calls that report on the system: environment variables, computer and user names, and
 * directory and path names. Much of it pins down length conventions, since success usually returns
 * a count without the terminator and a short buffer returns the size with it. Path tests map a
 * temporary folder to drive Q and change the process's working directory, which is shared state.
 * They therefore collect results first, go back, and compare afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include <unistd.h>

#include "platform/win32/sysinfo.h"
#include "platform/win32/unicode.h"
#include "testlib/testlib.h"

namespace {

TEST(SysInfo, EnvironmentVariableConventions)
{
    // Set through the host's own setenv, so the reads below show that both interfaces see one
    // environment.
    setenv("TARN_T_VALUE", "abcdef", 1);
    setenv("TARN_T_EMPTY", "", 1);
    unsetenv("TARN_T_MISSING");
    char buf[16];
    EXPECT_EQ(GetEnvironmentVariableA("TARN_T_VALUE", buf, sizeof buf), 6u);
    EXPECT_STREQ(buf, "abcdef");
    // Success gives 6, the characters alone, while a buffer of 6 cannot hold the terminator and
    // gives the 7 bytes needed.
    EXPECT_EQ(GetEnvironmentVariableA("TARN_T_VALUE", buf, 6), 7u);  // needs room for the NUL
    // An empty and a missing variable both return 0, so only the last error tells them apart.
    EXPECT_EQ(GetEnvironmentVariableA("TARN_T_EMPTY", buf, sizeof buf), 0u);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(GetEnvironmentVariableA("TARN_T_MISSING", buf, sizeof buf), 0u);
    EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);

    std::u16string name = platform::Utf8ToUtf16("TARN_T_WIDE");
    // The literal is split because a hex escape would otherwise take the following 1 as another
    // digit. The text is two UTF-16 units, as the returned length confirms.
    std::u16string value = platform::Utf8ToUtf16("\xE2\x82\xAC" "1");
    ASSERT_TRUE(SetEnvironmentVariableW(name.c_str(), value.c_str()));
    WCHAR wbuf[8];
    EXPECT_EQ(GetEnvironmentVariableW(name.c_str(), wbuf, 8), 2u);
    EXPECT_EQ(std::u16string(wbuf), value);
    // A null value removes the variable instead of making it empty.
    ASSERT_TRUE(SetEnvironmentVariableW(name.c_str(), nullptr));
    EXPECT_EQ(GetEnvironmentVariableW(name.c_str(), wbuf, 8), 0u);
    EXPECT_FALSE(SetEnvironmentVariableA("A=B", "x"));
    unsetenv("TARN_T_VALUE");
    unsetenv("TARN_T_EMPTY");
}

TEST(SysInfo, NamesAndDirectories)
{
    // The zero fill and the length one short of the array keep the name terminated even if it is
    // cut.
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    char buf[256];
    DWORD size = sizeof buf;
    ASSERT_TRUE(GetComputerNameA(buf, &size));
    EXPECT_STREQ(buf, host);
    EXPECT_EQ(size, std::strlen(host));
    // On success the size excludes the terminator, but on failure it is the room needed,
    // terminator included.
    DWORD tiny = 1;
    EXPECT_FALSE(GetComputerNameA(buf, &tiny));
    EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(tiny, std::strlen(host) + 1);

    size = sizeof buf;
    ASSERT_TRUE(GetUserNameA(buf, &size));
    EXPECT_EQ(size, std::strlen(buf) + 1);  // counts the NUL
    // The user name call reports a short buffer with a different code from the computer name call.
    tiny = 1;
    EXPECT_FALSE(GetUserNameA(buf, &tiny));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

    EXPECT_EQ(GetWindowsDirectoryA(buf, sizeof buf), 10u);
    EXPECT_STREQ(buf, "C:\\Windows");
    // Ten characters and the terminator make 11.
    EXPECT_EQ(GetWindowsDirectoryA(buf, 5), 11u);
}

TEST(SysInfo, CurrentDirectoryAndLongNames)
{
    testlib::TempDir dir('Q');
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir.Host().c_str()), 0);
    char buf[64];
    DWORD n = GetCurrentDirectoryA(sizeof buf, buf);
    // Copied now because the short-buffer call below is given the same buffer.
    std::string here = buf;
    char16_t wide[64];
    DWORD wn = GetCurrentDirectoryW(64, wide);
    DWORD needed = GetCurrentDirectoryA(2, buf);
    // The working directory is restored before the results are compared, so a failed check cannot
    // leave later tests inside a folder about to be deleted.
    EXPECT_EQ(chdir(old), 0);
    EXPECT_EQ(here, "Q:\\");
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(platform::Utf16ToUtf8(std::u16string_view(wide, wn)), "Q:\\");
    EXPECT_EQ(needed, 4u);

    EXPECT_EQ(GetLongPathNameA("Q:\\", buf, sizeof buf), 3u);
    EXPECT_STREQ(buf, "Q:\\");
    EXPECT_EQ(GetLongPathNameA("Q:\\missing", buf, sizeof buf), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    std::u16string w = platform::Utf8ToUtf16("Q:\\");
    EXPECT_EQ(GetLongPathNameW(w.c_str(), wide, 2), 4u);  // the size needed
}

TEST(SysInfo, FullPathNamesStayUnderTheRoot)
{
    testlib::TempDir dir('Q');
    std::filesystem::create_directories(dir.Host() + "/sub");
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir((dir.Host() + "/sub").c_str()), 0);
    // The expected results show the rules. From Q:\sub, one ".." reaches the root and further ones
    // stay there. In the mixed path "." vanishes, "b" is cancelled by "..", slashes turn round and
    // the drive letter becomes upper case. A trailing separator is kept and means there is no file
    // part. A relative path on drive R starts at that drive's root.
    struct Case {
        const char* path;
        const char* full;
        const char* file;  // the file part, null when none
    } cases[] = {
        {"x.txt", "Q:\\sub\\x.txt", "x.txt"},
        {"..\\..\\..\\x", "Q:\\x", "x"},
        {"Q:..\\..\\x", "Q:\\x", "x"},
        {"q:/a/./b/../c/", "Q:\\a\\c\\", nullptr},
        {"\\rooted", "Q:\\rooted", "rooted"},
        {"R:rel", "R:\\rel", "rel"},
    };
    std::vector<std::pair<std::string, std::string>> got;
    for (const Case& c : cases) {
        std::u16string in = platform::Utf8ToUtf16(c.path);
        char16_t out[MAX_PATH];
        LPWSTR file = nullptr;
        // On success file points into out at the last component, so it is converted before the
        // buffer goes out of scope.
        DWORD n = GetFullPathNameW(in.c_str(), MAX_PATH, out, &file);
        got.emplace_back(platform::Utf16ToUtf8(std::u16string_view(out, n)),
                         file ? platform::Utf16ToUtf8(file) : std::string("(none)"));
    }
    char16_t small[2];
    std::u16string x = platform::Utf8ToUtf16("x.txt");
    // The name is relative, so this has to run while the working directory is still the sub
    // folder.
    const DWORD needed = GetFullPathNameW(x.c_str(), 2, small, nullptr);
    EXPECT_EQ(chdir(old), 0);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].first, cases[i].full) << cases[i].path;
        EXPECT_EQ(got[i].second, cases[i].file ? cases[i].file : "(none)") << cases[i].path;
    }
    EXPECT_EQ(needed, 13u);  // "Q:\\sub\\x.txt" and its NUL
}

}  // namespace
