#include "support/base/handles.h"

#include <gtest/gtest.h>

#include "support/base/error.h"
#include "support/base/msgs_os.h"

namespace {

// Counts destructions so that ownership can be checked.
class Probe : public LastChance {
public:
    explicit Probe(int* deaths, bool failed = false) : deaths(deaths)
    {
        if (failed)
            SetError();
    }
    ~Probe() override { ++*deaths; }

private:
    int* deaths;
};

StrView N(const char* s) { return StrView(s); }

}  // namespace

TEST(HandleTable, InstallReplaceAndKeep)
{
    int deaths = 0;
    HandleTable t;
    Error e;
    auto* first = new Probe(&deaths);
    t.Install(N("merge"), first, &e);
    EXPECT_EQ(t.Get(N("merge"), &e), first);

    t.Install(N("merge"), first, &e);  // same handle again: kept
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(t.Get(N("merge"), &e), first);

    auto* second = new Probe(&deaths);
    t.Install(N("merge"), second, &e);  // replaces and deletes the first
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(t.Get(N("merge"), &e), second);
    EXPECT_FALSE(e.Test());

    EXPECT_EQ(t.Get(N("Merge"), nullptr), nullptr);  // case-sensitive
    EXPECT_EQ(t.Get(N("Merge"), &e), nullptr);
    EXPECT_TRUE(e.CheckId(MsgOs::NoSuchHandle));
    StrBuf text;
    e.Fmt(text);
    EXPECT_EQ(std::string(text.Text()), "Merge: no such handle!");
}

TEST(HandleTable, TooManyLeavesHandleWithCaller)
{
    int deaths = 0;
    {
        HandleTable t;
        Error e;
        char name[] = "h0";
        for (int i = 0; i < HandleTable::kMaxHandles; ++i) {
            name[1] = static_cast<char>('0' + i);
            t.Install(N(name), new Probe(&deaths), &e);
        }
        ASSERT_FALSE(e.Test());
        Probe extra(&deaths);
        t.Install(N("eleventh"), &extra, &e);
        EXPECT_TRUE(e.CheckId(MsgOs::TooManyHandles));
        EXPECT_EQ(t.Find(N("eleventh"), nullptr), nullptr);
        EXPECT_EQ(deaths, 0);
    }
    EXPECT_EQ(deaths, 11);  // ten by the table, one on the stack
}

TEST(HandleTable, FailuresOutliveTheHandle)
{
    int deaths = 0;
    HandleTable t;
    Error e;
    t.Install(N("file"), new Probe(&deaths, true), &e);
    delete t.Get(N("file"), &e);
    EXPECT_EQ(t.AnyErrors(N("file")), 1);
    EXPECT_EQ(t.AnyErrors(N("file")), 0);
    EXPECT_EQ(t.AnyErrors(N("absent")), 0);

    t.Install(N("temp"), new Probe(&deaths), &e);
    delete t.Get(N("temp"), &e);
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(t.Get(N("temp"), &e), nullptr);  // asking for a destroyed handle records a failure
    EXPECT_TRUE(e.CheckId(MsgOs::DeletedHandle));
    EXPECT_EQ(t.AnyErrors(N("temp")), 1);
}

TEST(HandleTable, FreeEntryIsReusedButNeverDuplicatesAName)
{
    int deaths = 0;
    HandleTable t;
    Error e;
    t.Install(N("a"), new Probe(&deaths), &e);
    t.Install(N("b"), new Probe(&deaths), &e);
    delete t.Get(N("a"), &e);  // entry "a" is free now

    // A new name takes the free entry.
    auto* c = new Probe(&deaths);
    t.Install(N("c"), c, &e);
    EXPECT_EQ(t.Find(N("a"), nullptr), nullptr);
    EXPECT_EQ(t.Get(N("c"), &e), c);

    // A free entry ahead of "b" must not give "b" a second entry.
    delete t.Get(N("c"), &e);
    auto* b2 = new Probe(&deaths);
    t.Install(N("b"), b2, &e);
    EXPECT_EQ(deaths, 3);  // a, c and the first b
    EXPECT_EQ(t.Get(N("b"), &e), b2);
    delete b2;
    EXPECT_EQ(t.Get(N("b"), nullptr), nullptr);  // one entry only, now empty
    EXPECT_FALSE(e.Test());
}
