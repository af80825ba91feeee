/*
 * Checks the translation between Windows paths and host paths in both directions, along with the
 * drive table behind it. Without a mapping of its own, C: stands for the host's root; other
 * letters stand for a folder set by a TempDir, by SetDrive or by the environment. The drive table,
 * the environment and the current directory outlive a single test, so the tests that change them
 * by hand also put them back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/win32/drives.h"
#include "platform/win32/win32.h"
#include "testlib/testlib.h"

namespace {

// A refused path fails the calling test through EXPECT, and the test goes on with whatever out
// holds.
std::string Host(const std::string& win)
{
    std::string out;
    EXPECT_TRUE(platform::HostPath(win, out)) << win;
    return out;
}

TEST(Drives, DefaultDriveIsHostRoot)
{
    // The host side is a normalised path: in C:\a\.\b\..\c the dot vanishes and b is cancelled by
    // the "..", which leaves /a/c. Doubled and trailing separators are dropped too.
    struct Case {
        const char* win;
        const char* host;
    } cases[] = {
        {"C:\\home\\u\\a.psd", "/home/u/a.psd"},
        {"c:/home/u/a.psd", "/home/u/a.psd"},
        {"C:\\", "/"},
        {"C:\\a\\.\\b\\..\\c", "/a/c"},
        {"C:\\..\\..\\etc", "/etc"},  // ".." never climbs above the root
        {"\\\\?\\C:\\x\\y", "/x/y"},
        {"C:\\a\\\\b\\", "/a/b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Host(c.win), c.host) << c.win;
}

TEST(Drives, MappedLetterRoundTrips)
{
    testlib::TempDir d('Q');
    EXPECT_EQ(Host("Q:\\sub\\file.txt"), d.Host() + "/sub/file.txt");
    // The ".." stops at the mapped folder, not at the host's root, so a path on Q: cannot name
    // anything above it.
    EXPECT_EQ(Host("q:\\..\\..\\escape"), d.Host() + "/escape");
    EXPECT_EQ(platform::WindowsPath(d.Host() + "/sub/file.txt"), "Q:\\sub\\file.txt");
    EXPECT_EQ(platform::WindowsPath(d.Host()), "Q:\\");
    // A path outside the mapped folder belongs to C:.
    EXPECT_EQ(platform::WindowsPath("/usr/bin"), "C:\\usr\\bin");
}

TEST(Drives, LongestMappingWins)
{
    testlib::TempDir outer('R');
    // S: lies inside R:, so a host path below inner fits both and the longer folder must win. The
    // match is by whole path components: /innerx merely begins with the same letters as /inner and
    // so stays on R:.
    platform::SetDrive('S', outer.Host() + "/inner");
    EXPECT_EQ(platform::WindowsPath(outer.Host() + "/inner/x"), "S:\\x");
    EXPECT_EQ(platform::WindowsPath(outer.Host() + "/innerx"), "R:\\innerx");
    // Set by hand above, S: is given an empty folder here so that the mapping does not carry over
    // into later tests.
    platform::SetDrive('S', {});
}

TEST(Drives, UnmappedAndUnsupportedForms)
{
    using namespace std::string_view_literals;
    // The text is a string_view because some cases hold a NUL; a plain char pointer would be cut
    // at it and the case would test a shorter name.
    struct Case {
        std::string_view win;
        DWORD code;
    } cases[] = {
        {"K:\\x", ERROR_PATH_NOT_FOUND},
        {"\\\\server\\share\\x", ERROR_BAD_NETPATH},
        {"\\\\?\\UNC\\server\\share\\x", ERROR_BAD_NETPATH},
        {"\\\\.\\PhysicalDrive0", ERROR_BAD_PATHNAME},
        {"1:\\x", ERROR_INVALID_NAME},
        // A NUL inside the text is refused, not taken as the end of the name.
        {"C:\\inside.txt\0.jpg"sv, ERROR_INVALID_NAME},
        {"C:\\..\0"sv, ERROR_INVALID_NAME},
        {"inside\0"sv, ERROR_INVALID_NAME},
    };
    for (const auto& c : cases) {
        std::string out;
        // Cleared for each case, so a code left by the case before cannot satisfy the check.
        SetLastError(0);
        EXPECT_FALSE(platform::HostPath(c.win, out)) << out;
        EXPECT_EQ(GetLastError(), c.code) << out;
    }
}

TEST(Drives, EnvironmentMapIsRead)
{
    testlib::TempDir a;
    testlib::TempDir b;
    // The spec mixes good and bad entries: a lower-case letter and a trailing slash are accepted,
    // while an entry without "=" and one without a letter are passed over and do not spoil the
    // others.
    std::string spec = "D=" + a.Host() + ";e=" + b.Host() + "/;junk;=x";
    setenv("TARNLINK_DRIVES", spec.c_str(), 1);
    // The variable is read again only after a reset, which is why one follows both the setenv and
    // the unsetenv.
    platform::ResetDrives();
    EXPECT_EQ(Host("D:\\f"), a.Host() + "/f");
    EXPECT_EQ(Host("E:\\f"), b.Host() + "/f");
    EXPECT_EQ(Host("C:\\f"), "/f");
    unsetenv("TARNLINK_DRIVES");
    platform::ResetDrives();
    std::string out;
    EXPECT_FALSE(platform::HostPath("D:\\f", out));
}

TEST(Drives, CurrentDirectoryAndRelativeForms)
{
    testlib::TempDir d('W');
    char saved[4096];
    // The current directory belongs to the whole process, so it is saved here and restored at the
    // end.
    ASSERT_TRUE(getcwd(saved, sizeof saved));
    ASSERT_EQ(chdir(d.Host().c_str()), 0);
    EXPECT_EQ(platform::CurrentDirectory(), "W:\\");
    EXPECT_EQ(platform::CurrentDrive(), 'W');
    // A path with a leading separator but no letter starts at the root of the current drive, which
    // is W: here, hence the temporary folder.
    EXPECT_EQ(Host("\\rooted\\x"), d.Host() + "/rooted/x");
    EXPECT_EQ(Host("W:rel\\x"), d.Host() + "/rel/x");
    EXPECT_EQ(Host("rel\\x"), d.Host() + "/rel/x");

    // From W:\sub, relative and drive-relative forms stop at W's root.
    ASSERT_EQ(mkdir((d.Host() + "/sub").c_str(), 0700), 0);
    ASSERT_EQ(chdir((d.Host() + "/sub").c_str()), 0);
    EXPECT_EQ(platform::CurrentDirectory(), "W:\\sub");
    // The first ".." leads from sub to W's root and the second has no further to go, so x lands
    // directly in the mapped folder.
    EXPECT_EQ(Host("W:..\\..\\x"), d.Host() + "/x");
    EXPECT_EQ(Host("..\\..\\..\\x"), d.Host() + "/x");
    EXPECT_EQ(Host("W:y"), d.Host() + "/sub/y");
    EXPECT_EQ(Host("y\\..\\z"), d.Host() + "/sub/z");
    ASSERT_EQ(chdir(saved), 0);
    EXPECT_EQ(platform::CurrentDirectory(), platform::WindowsPath(saved));
}

}  // namespace
