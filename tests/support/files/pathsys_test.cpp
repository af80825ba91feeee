/*
 * Checks NT-style path handling: joining, stepping up one level, prefix tests, the relative form,
 * and text in a double-byte character set. The larger tests walk a table of rows, each on a new
 * path object, and compare the whole resulting text. Every row's message carries its inputs, so a
 * failing row can be told from the others.
 */
#include <gtest/gtest.h>

#include "support/files/pathsys.h"

namespace {

// Copies by stored length, not up to a terminating zero, so a length left wrong by an edit shows
// up as a mismatch.
std::string Str(const StrPtr& s) { return std::string(s.Text(), s.Length()); }

struct JoinCase {
    const char* a;
    const char* b;
    const char* want;
};

TEST(PathNT, JoinLocal)
{
    // A first part of "null" counts as no root, so "a/b" comes out alone as "a\b". Slashes are
    // turned only in the second part: "c:/ws/" keeps its own.
    const JoinCase cases[] = {
        {"null", "a/b", "a\\b"},
        {"c:\\ws\\", "x", "c:\\ws\\x"},
        {"c:\\ws", "x/y", "c:\\ws\\x\\y"},
        {"", "x", "x"},
        {"c:/ws/", "x", "c:/ws/x"},
    };
    for (const auto& c : cases) {
        PathNT p;
        p.JoinLocal(StrView(c.a), StrView(c.b));
        EXPECT_EQ(Str(p), c.want) << c.a << " + " << c.b;
    }
}

TEST(PathNT, JoinCanonical)
{
    // Here ".." is resolved and stops at the root: from "c:\a\b", two steps reach "c:\", the third
    // changes nothing, and "x" gives "c:\x". Unlike JoinLocal, a slash inside the second part
    // stays as it is.
    const JoinCase cases[] = {
        {"c:\\ws", "..\\a", "c:\\a"},
        {"c:\\ws", ".\\a\\b", "c:\\ws\\a\\b"},
        {"c:\\ws", "\\x", "c:\\x"},
        {"c:\\ws", "\\\\srv\\share\\f", "\\\\srv\\share\\f"},
        {"c:\\ws", "//srv/share/f", "c://srv/share/f"},
        {"c:\\ws", "a/b", "c:\\ws\\a/b"},
        {"c:\\ws\\", "a", "c:\\ws\\a"},
        {"c:\\a\\b", "..\\..\\..\\x", "c:\\x"},
        {"c:\\ws", "...", "c:\\ws\\..."},
        {"", "a", "a"},
        {"\\\\?\\c:\\ws", "..\\a", "\\\\?\\c:\\a"},
    };
    for (const auto& c : cases) {
        PathNT p;
        p.JoinCanonical(StrView(c.a), StrView(c.b));
        EXPECT_EQ(Str(p), c.want) << c.a << " + " << c.b;
    }
}

TEST(PathNT, JoinCanonicalOwnText)
{
    PathNT p;
    p.Set("c:\\ws\\sub");
    // The path is its own first argument, so the join must not overwrite that text before it has
    // been used.
    p.JoinCanonical(p, StrView("..\\x"));
    EXPECT_EQ(Str(p), "c:\\ws\\x");
}

TEST(PathNT, UpOne)
{
    struct Case {
        const char* path;
        bool ok;
        const char* after;
        const char* last;
    } cases[] = {
        {"c:\\ws\\a\\b", true, "c:\\ws\\a", "b"},
        {"c:\\ws\\a\\", true, "c:\\ws", "a\\"},
        {"c:\\a", true, "c:\\", "a"},
        {"c:\\", false, "c:\\", ""},
        {"c:", false, "c:", ""},
        {"\\\\srv\\share\\d", true, "\\\\srv\\share\\", "d"},
        {"\\\\srv\\share\\", false, "\\\\srv\\share\\", ""},
        {"//srv/share/d/e", true, "//srv/share/d", "e"},
        {"a", true, "", "a"},
        {"a/b", true, "a", "b"},
        {"\\x", true, "\\", "x"},
        {"\\\\?\\c:\\a\\b", true, "\\\\?\\c:\\a", "b"},
        {"\\\\?\\c:\\a", true, "\\\\?\\c:\\", "a"},
        {"c:/ws//", true, "c:/ws", "/"},
        {"", false, "", ""},
    };
    for (const auto& c : cases) {
        PathNT p;
        p.Set(c.path);
        StrBuf last;
        // One trailing separator stays with the removed name, so "c:\ws\a\" yields "a\". In
        // "c:/ws//" the name before it is empty, leaving just "/". At a root the call returns
        // false and the path is unchanged.
        EXPECT_EQ(p.UpOne(&last), c.ok) << c.path;
        EXPECT_EQ(Str(p), c.after) << c.path;
        EXPECT_EQ(Str(last), c.last) << c.path;
    }
}

TEST(PathNT, PrefixTests)
{
    PathNT p;
    p.Set("C:\\WS\\a");
    EXPECT_TRUE(p.IsUnderRoot(StrView("c:/ws")));
    EXPECT_TRUE(p.IsUnderRoot(StrView("c:\\ws\\")));
    EXPECT_FALSE(p.IsUnderRoot(StrView("c:\\ws\\a\\b")));
    p.Set("c:\\wsx");
    // The letters match, but a prefix counts only when it ends at a separator or at the end of the
    // path.
    EXPECT_FALSE(p.IsUnderRoot(StrView("c:\\ws")));

    p.Set("c:\\ws\\a\\b");
    StrBuf out("//ws");
    // The result is appended to what the buffer already holds: "//ws" plus "/a/b".
    EXPECT_TRUE(p.GetRelative(StrView("c:\\ws"), &out));
    EXPECT_EQ(Str(out), "//ws/a/b");

    out.Clear();
    p.Set("c:\\ws");
    EXPECT_TRUE(p.GetRelative(StrView("c:\\ws"), &out));
    EXPECT_EQ(Str(out), "");
    EXPECT_TRUE(p.GetRelative(StrView("null"), &out));
    EXPECT_EQ(Str(out), "/c:/ws");

    out.Set("keep");
    p.Set("d:\\other");
    EXPECT_FALSE(p.GetRelative(StrView("c:\\ws"), &out));
    EXPECT_EQ(Str(out), "keep");
}

TEST(PathNT, ShiftJisTrailByteIsNoSeparator)
{
    // 0x95 0x5C is one Shift-JIS character; its second byte is '\'.
    const char sjis[] = "c:\\d\\\x95\x5C";
    PathNT p;
    p.SetCharSet(4);
    p.Set(sjis);
    EXPECT_FALSE(p.EndsWithSeparator());
    StrBuf last;
    // The split falls at the backslash before 0x95, so both bytes of the character move together.
    EXPECT_TRUE(p.UpOne(&last));
    EXPECT_EQ(Str(p), "c:\\d");
    EXPECT_EQ(Str(last), "\x95\x5C");

    // Read byte-wise, the same text ends with a separator.
    PathNT bytes;
    bytes.SetCharSet(0);
    bytes.Set(sjis);
    EXPECT_TRUE(bytes.EndsWithSeparator());

    // A double-byte character only matches itself, not another with the same lead byte.
    p.Set("c:\\\x95\x5C\\f");
    EXPECT_TRUE(p.IsUnderRoot(StrView("c:\\\x95\x5C")));
    EXPECT_FALSE(p.IsUnderRoot(StrView("c:\\\x95\x41")));
}

TEST(PathSys, FactoryAndOsName)
{
    auto p = PathSys::CreatePtr();
    ASSERT_TRUE(p);
    p->JoinLocal(StrView("c:\\a"), StrView("b"));
    EXPECT_EQ(Str(*p), "c:\\a\\b");
    EXPECT_STREQ(PathSys::OsName(), "NT");
}

}  // namespace
