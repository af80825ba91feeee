/*
 * Checks a table of paired left and right path patterns that Insert fills, the getters read back
 * by index, and Translate and Join use as a whole. Later entries can take paths away from earlier
 * ones, so the insertion order is part of the result. Join makes a new table that the caller must
 * delete, hence the unique_ptr.
 */
#include "client/mapping/mapwrapper.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

TEST(MapWrapper, IndexesInInsertionOrderAfterDisambiguation)
{
    MapWrapper w;
    w.Insert(StrView("//a/..."), StrView("//x/..."), MapWrapper::Include);
    w.Insert(StrView("//a/b/..."), StrView("//x/b/..."), MapWrapper::Exclude);
    ASSERT_EQ(w.Count(), 2);
    EXPECT_STREQ(w.GetLeft(0)->Text(), "//a/...");
    EXPECT_STREQ(w.GetRight(0)->Text(), "//x/...");
    EXPECT_EQ(w.GetType(0), MapWrapper::Include);
    EXPECT_STREQ(w.GetLeft(1)->Text(), "//a/b/...");
    EXPECT_EQ(w.GetType(1), MapWrapper::Exclude);

    StrBuf out;
    EXPECT_TRUE(w.Translate(StrView("//x/c"), &out, 1));
    EXPECT_STREQ(out.Text(), "//a/c");
    // The path also fits //a/... at index 0, but the later exclusion of //a/b/... wins, so nothing
    // is translated.
    EXPECT_FALSE(w.Translate(StrView("//a/b/c"), &out, 0));
    EXPECT_TRUE(w.Translate(StrView("//a/c"), &out, 7));  // anything but 1 is left to right
    EXPECT_STREQ(out.Text(), "//x/c");

    w.Clear();
    EXPECT_EQ(w.Count(), 0);
    EXPECT_FALSE(w.Translate(StrView("//a/c"), &out, 0));
}

TEST(MapWrapper, PublicTypes)
{
    MapWrapper w;
    w.Insert(StrView("//p/..."), StrView("//q/..."), 9);  // unknown counts as include
    w.Insert(StrView("//o/..."), StrView("//q/o/..."), MapWrapper::Overlay);
    w.Insert(StrView("//m/..."), StrView("//n/..."), MapWrapper::Ampersand);
    ASSERT_EQ(w.Count(), 3);
    EXPECT_EQ(w.GetType(0), MapWrapper::Include);
    EXPECT_EQ(w.GetType(1), MapWrapper::Overlay);
    EXPECT_EQ(w.GetType(2), MapWrapper::Ampersand);
}

TEST(MapWrapper, JoinDirections)
{
    MapWrapper a, b;
    a.Insert(StrView("//depot/..."), StrView("//client/..."), MapWrapper::Include);
    b.Insert(StrView("//client/..."), StrView("C:/ws/..."), MapWrapper::Include);
    std::unique_ptr<MapWrapper> j(a.Join(0, &b, 0));
    ASSERT_EQ(j->Count(), 1);
    EXPECT_STREQ(j->GetLeft(0)->Text(), "//depot/...");
    EXPECT_STREQ(j->GetRight(0)->Text(), "C:/ws/...");
    StrBuf out;
    EXPECT_TRUE(j->Translate(StrView("C:/ws/f"), &out, 1));
    EXPECT_STREQ(out.Text(), "//depot/f");

    // a = 1 joins this table's left side; b = 1 the other's right side.
    MapWrapper c;
    c.Insert(StrView("//other/..."), StrView("C:/ws/..."), MapWrapper::Include);
    // The right sides C:/ws/... meet here, which leaves the two left sides as the ends of the new
    // table.
    std::unique_ptr<MapWrapper> k(b.Join(0, &c, 1));
    ASSERT_EQ(k->Count(), 1);
    EXPECT_STREQ(k->GetLeft(0)->Text(), "//client/...");
    EXPECT_STREQ(k->GetRight(0)->Text(), "//other/...");
    // Left side //depot/... has no path in common with //client/..., which gives an empty table
    // and not a null pointer.
    std::unique_ptr<MapWrapper> none(a.Join(1, &b, 0));
    EXPECT_EQ(none->Count(), 0);
}

}  // namespace
