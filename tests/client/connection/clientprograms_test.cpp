// The built-in comparison of ClientUser::Diff behind a pager, judged by GNU
// diff and iconv: the result reaches the pager as a file, in the output
// character set when the sides are in another one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "client/clienttestutil.h"
#include "client/connection/clientuser.h"
#include "support/charset/charsetapi.h"
#include "support/env/enviro.h"
#include "support/base/error.h"
#include "support/files/filesys.h"
#include "testlib/testlib.h"

namespace {

// A pager that copies the file it is given (a path on C:, the host root) to
// PAGED.
struct Pager {
    testlib::TempDir dir{'G'};
    testlib::TempDir temp;  // TEMP: the client's temporaries go here
    std::string paged = dir.HostPath("paged");
    std::string savedTemp;

    Pager()
    {
        testlib::WriteHostFile(dir.HostPath("pager.py"),
                               "import os, shutil, sys\n"
                               "path = sys.argv[1][2:].replace('\\\\', '/')\n"
                               "shutil.copyfile(path, os.environ['PAGED'])\n");
        testlib::SetEnv("PAGED", paged);
        testlib::SetEnv("TARNPAGER", "python3 " + dir.HostPath("pager.py"));
        const char* t = std::getenv("TEMP");
        savedTemp = t ? t : "\x01";
        testlib::SetEnv("TEMP", testlib::WindowsPath(temp.Host()));
    }
    ~Pager()
    {
        testlib::UnsetEnv("PAGED");
        testlib::UnsetEnv("TARNPAGER");
        if (savedTemp == "\x01")
            testlib::UnsetEnv("TEMP");
        else
            testlib::SetEnv("TEMP", savedTemp);
    }
    bool TempEmpty() const { return std::filesystem::is_empty(temp.Host()); }
};

// The engine ends its own lines (hunk headers, separators) with CR LF.
std::string WithoutCr(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

using clienttest::WrittenFile;

TEST(ClientUserDiff, BuiltInComparisonGoesToThePager)
{
    Pager pager;
    Enviro env;
    ClientUser user;
    user.SetEnviro(&env);
    const int text = FST_TEXT | 0x1000;
    auto left = WrittenFile(pager.dir, "left", text, "a\nb\nc\n");
    auto right = WrittenFile(pager.dir, "right", text, "a\nB\nc\nd\n");
    Error e;
    user.Diff(left.get(), right.get(), 1, nullptr, &e);
    EXPECT_FALSE(e.Test());
    const std::string expected =
        testlib::RunTool("diff '" + pager.dir.HostPath("left") + "' '" + pager.dir.HostPath("right") + "'").out;
    EXPECT_EQ(WithoutCr(testlib::ReadHostFile(pager.paged)), expected);
    EXPECT_TRUE(pager.TempEmpty());
}

TEST(ClientUserDiff, UnicodeSidesAreComparedInUtf8AndShownInTheOutputSet)
{
    Pager pager;
    Enviro env;
    ClientUser user;
    user.SetEnviro(&env);
    user.SetOutputCharset(CharSetApi::ISO8859_1);
    const std::string leftText = "caf\xc3\xa9\nsame\n", rightText = "cafe\nsame\n\xc3\xa0 la fin\n";
    const int utf16 = FST_UTF16 | 0x1000;
    auto left = WrittenFile(pager.dir, "left16", utf16, testlib::RunTool("iconv -f utf-8 -t utf-16", leftText).out);
    auto right = WrittenFile(pager.dir, "right16", utf16, testlib::RunTool("iconv -f utf-8 -t utf-16", rightText).out);
    Error e;
    user.Diff(left.get(), right.get(), 1, "u", &e);
    StrBuf why;
    e.Fmt(why);
    EXPECT_FALSE(e.Test()) << why.Text();

    testlib::WriteHostFile(pager.dir.HostPath("left8"), leftText);
    testlib::WriteHostFile(pager.dir.HostPath("right8"), rightText);
    std::string unified = testlib::RunTool("diff -u '" + pager.dir.HostPath("left8") + "' '" +
                                           pager.dir.HostPath("right8") + "' | tail -n +3")
                              .out;
    const std::string expected = testlib::RunTool("iconv -f utf-8 -t iso-8859-1", unified).out;
    const std::string paged = WithoutCr(testlib::ReadHostFile(pager.paged));
    // The hunks, after the two header lines that name the temporaries.
    const size_t hunk = paged.find("@@");
    ASSERT_NE(hunk, std::string::npos) << paged;
    EXPECT_EQ(paged.substr(hunk), expected);
    EXPECT_NE(paged.find("caf\xe9"), std::string::npos);
    EXPECT_TRUE(pager.TempEmpty());
}

}  // namespace
