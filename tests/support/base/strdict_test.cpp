/*
 * Runs three string dictionaries, StrPtrDict, StrBufDict and BufferDict, through shared
 * expectations and then through tests of what sets them apart. The typed tests drive each kind
 * through a StrDict reference, and a fresh fixture gives each test an empty dictionary. Contents
 * are read back with Walk, by iterator, or ByIndex, by position, and compared whole, so order and
 * repeats count as well as values. The later tests pin down removal order, copying against
 * borrowing, and BufferDict's limit of 20 variables.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "support/base/bufferdict.h"
#include "support/base/error.h"
#include "support/base/msgs_support.h"
#include "support/base/strbufdict.h"
#include "support/base/strptrdict.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Turns a null result into "<null>", so a failed lookup shows up as a mismatch rather than a
// crash, and builds from the length so embedded zero bytes survive.
std::string S(const StrPtr* p)
{
    return p ? std::string(p->Text(), p->Length()) : std::string("<null>");
}

// GetIterator puts the dictionary's shared iterator back at the start, so walks must not be nested
// on the same dictionary.
Pairs Walk(StrDict& d)
{
    Pairs out;
    StrPtr name, value;
    for (StrDictIterator* it = d.GetIterator(); it->Get(name, value); it->Next())
        out.emplace_back(std::string(name.Text(), name.Length()), std::string(value.Text(), value.Length()));
    return out;
}

Pairs ByIndex(StrDict& d)
{
    Pairs out;
    StrPtr name, value;
    for (int i = 0; d.DoGetVarAt(i, name, value); ++i)
        out.emplace_back(std::string(name.Text(), name.Length()), std::string(value.Text(), value.Length()));
    return out;
}

// The behaviour every kind shares, run over each of them.
template <class D>
class AnyDict : public ::testing::Test {
protected:
    D dict;
};
using Kinds = ::testing::Types<StrPtrDict, StrBufDict, BufferDict>;
TYPED_TEST_SUITE(AnyDict, Kinds);

TYPED_TEST(AnyDict, RepeatedNameKeepsBothAndFindsFirst)
{
    StrDict& d = this->dict;
    d.SetVar("a", "1");
    d.SetVar("a", "2");
    // A name set without a value is stored with an empty one, which keeps it distinct from an
    // absent name, whose lookup gives null.
    d.SetVar("b");
    EXPECT_EQ(d.DoGetVarCount(), 3);
    EXPECT_EQ(S(d.GetVar("a")), "1");
    EXPECT_EQ(S(d.GetVar("b")), "");
    EXPECT_EQ(d.GetVar("c"), nullptr);
    EXPECT_EQ(d.GetVar("A"), nullptr);  // names are exact
    EXPECT_EQ(Walk(d), (Pairs{{"a", "1"}, {"a", "2"}, {"b", ""}}));
    StrPtr name, value;
    EXPECT_EQ(d.DoGetVarAt(3, name, value), 0);
    EXPECT_EQ(d.DoGetVarAt(-1, name, value), 0);
}

TYPED_TEST(AnyDict, NullValuesAreNotSet)
{
    StrDict& d = this->dict;
    d.SetVar("a", static_cast<const char*>(nullptr));
    d.SetVar("a", static_cast<const StrPtr*>(nullptr));
    d.ReplaceVar("a", nullptr);
    EXPECT_EQ(d.DoGetVarCount(), 0);
}

// Numbers and indexed names are built in temporaries, so only the kinds that
// copy their texts keep them.
template <class D>
class OwningDict : public AnyDict<D> {};
using OwningKinds = ::testing::Types<StrBufDict, BufferDict>;
TYPED_TEST_SUITE(OwningDict, OwningKinds);

TYPED_TEST(OwningDict, NumericAndIndexedSetters)
{
    StrDict& d = this->dict;
    StrView n("v");
    d.SetVar(n, INT64_MIN);
    d.SetVar(StrView("i"), int32_t(-7));
    d.SetVar(StrView("u"), uint8_t(255));
    d.SetVar(StrView("l"), StrDictLong(42));
    d.SetVar(StrView("depotFile"), 3, StrView("f"));
    d.SetVar(StrView("otherAction"), 2, 5, int64_t(9));
    d.SetVar(StrView("x"), 1, uint8_t(7));
    EXPECT_EQ(S(d.GetVar("v")), "-9223372036854775808");
    EXPECT_EQ(S(d.GetVar("i")), "-7");
    EXPECT_EQ(S(d.GetVar("u")), "255");
    EXPECT_EQ(S(d.GetVar("l")), "42");
    // The indexed setter joins name and number into one plain name, so index 3 of depotFile can
    // also be found as depotFile3; two indexes are joined by a comma.
    EXPECT_EQ(S(d.GetVar(StrView("depotFile"), 3)), "f");
    EXPECT_EQ(S(d.GetVar("depotFile3")), "f");
    EXPECT_EQ(S(d.GetVar("otherAction2,5")), "9");
    EXPECT_EQ(S(d.GetVar("x1")), "7");
}

TYPED_TEST(AnyDict, SetArgsAreUnnamedAndOrdered)
{
    StrDict& d = this->dict;
    const char* argv[] = {"one", "two", "three"};
    d.SetArgs(3, argv);
    EXPECT_EQ(ByIndex(d), (Pairs{{"", "one"}, {"", "two"}, {"", "three"}}));
}

TYPED_TEST(AnyDict, CopyVarsReplacesContents)
{
    StrBufDict src;
    src.SetVar("x", "1");
    src.SetVar("y", "2");
    StrDict& d = this->dict;
    // An entry set beforehand would survive if CopyVars merely added to the target.
    d.SetVar("old", "gone");
    d.CopyVars(src);
    EXPECT_EQ(Walk(d), (Pairs{{"x", "1"}, {"y", "2"}}));
}

TYPED_TEST(AnyDict, IteratorIsSharedAndRestarts)
{
    StrDict& d = this->dict;
    d.SetVar("a", "1");
    d.SetVar("b", "2");
    StrDictIterator* it = d.GetIterator();
    // Moves off the first entry, otherwise the later check for "a" would pass even without a
    // restart.
    it->Next();
    EXPECT_EQ(d.GetIterator(), it);
    StrPtr name, value;
    ASSERT_EQ(it->Get(name, value), 1);
    EXPECT_EQ(S(&name), "a");
}

TYPED_TEST(AnyDict, MissingWithErrorIsFatal)
{
    StrDict& d = this->dict;
    Error e;
    EXPECT_EQ(d.GetVar("needed", &e), nullptr);
    EXPECT_TRUE(e.IsFatal());
    EXPECT_EQ(e.GetErrorCount(), 1);
    EXPECT_TRUE(e.CheckId(MsgSupport::ParamMissing));
    EXPECT_EQ(e.GetGeneric(), 33);
    ASSERT_NE(e.GetDict(), nullptr);
    EXPECT_EQ(S(e.GetDict()->GetVar("arg")), "needed");
    StrBuf text;
    e.Fmt(text);
    EXPECT_EQ(std::string(text.Text()), "Required parameter 'needed' not set!");

    Error ok;
    d.SetVar("needed", "x");
    EXPECT_EQ(S(d.GetVar("needed", &ok)), "x");
    EXPECT_EQ(ok.GetSeverity(), E_EMPTY);
}

// Follows the slot order through each change. Removing a from a, b, c moves c into slot 0, giving
// c, b. ReplaceVar removes b from c, b, d, so d fills slot 1, then appends b with its new value at
// the end.
template <class D>
void RemovalSwapsLastIntoPlace()
{
    D d;
    d.SetVar("a", "1");
    d.SetVar("b", "2");
    d.SetVar("c", "3");
    d.RemoveVar("a");
    EXPECT_EQ(d.DoGetVarCount(), 2);
    EXPECT_EQ(Walk(d), (Pairs{{"c", "3"}, {"b", "2"}}));
    d.RemoveVar("zz");
    EXPECT_EQ(d.DoGetVarCount(), 2);
    d.SetVar("d", "4");
    EXPECT_EQ(Walk(d), (Pairs{{"c", "3"}, {"b", "2"}, {"d", "4"}}));
    d.ReplaceVar("b", "5");
    EXPECT_EQ(Walk(d), (Pairs{{"c", "3"}, {"d", "4"}, {"b", "5"}}));
    d.DoClear();
    EXPECT_EQ(d.DoGetVarCount(), 0);
    EXPECT_EQ(d.GetVar("c"), nullptr);
}

TEST(StrBufDict, RemovalSwapsLastIntoPlace)
{
    RemovalSwapsLastIntoPlace<StrBufDict>();
}

TEST(StrPtrDict, RemovalSwapsLastIntoPlace)
{
    RemovalSwapsLastIntoPlace<StrPtrDict>();
}

TEST(StrBufDict, OwnsCopiesAndReusesSpareEntries)
{
    StrBufDict d;
    {
        // The source strings are altered and then destroyed at the end of this block, so the
        // lookup below succeeds only if both texts were copied.
        std::string name = "key", value = "value";
        d.SetVar(name.c_str(), value.c_str());
        name[0] = 'X';
        value[0] = 'X';
    }
    EXPECT_EQ(S(d.GetVar("key")), "value");
    const char* before = d.GetVar("key")->Text();
    d.DoClear();
    // The new value has five characters like the old one, so it fits the block that is already
    // there.
    d.SetVar("key", "other");
    // The spare entry's block is reused rather than reallocated.
    EXPECT_EQ(d.GetVar("key")->Text(), before);
}

TEST(StrPtrDict, BorrowsTexts)
{
    StrPtrDict d;
    char value[] = "abc";
    d.SetVar("k", StrView(value));
    value[0] = 'z';
    EXPECT_EQ(S(d.GetVar("k")), "zbc");
}

// Indexes 0 to 20 produce v0 to v20. The first twenty fill the dictionary, and v20 then takes
// position 19, where v19 was, so the count stays at 20.
TEST(BufferDict, TwentyFirstReplacesTwentieth)
{
    BufferDict d;
    for (int i = 0; i < 21; ++i)
        d.SetVar(StrView("v"), i, int32_t(i));
    EXPECT_EQ(d.DoGetVarCount(), 20);
    EXPECT_EQ(S(d.GetVar("v18")), "18");
    EXPECT_EQ(d.GetVar("v19"), nullptr);
    EXPECT_EQ(S(d.GetVar("v20")), "20");
    StrPtr name, value;
    ASSERT_EQ(d.DoGetVarAt(19, name, value), 1);
    EXPECT_EQ(S(&name), "v20");
}

TEST(BufferDict, RemovesOnlyTheLastVariable)
{
    BufferDict d;
    d.SetVar("a", "1");
    d.SetVar("b", "2");
    d.RemoveVar("a");
    EXPECT_EQ(d.DoGetVarCount(), 2);
    d.RemoveVar("b");
    EXPECT_EQ(Walk(d), (Pairs{{"a", "1"}}));
}

TEST(BufferDict, NamesMatchByLengthAndBytes)
{
    BufferDict d;
    // Set first, so a comparison that stopped at the zero byte would return this entry for the
    // plain name a.
    d.DoSetVar(StrPtr("a\0b", 3), StrView("embedded"));
    d.SetVar("a", "plain");
    EXPECT_EQ(S(d.GetVar("a")), "plain");
    EXPECT_EQ(S(d.DoGetVar(StrPtr("a\0b", 3))), "embedded");
}

TEST(BufferDict, CopyIsIndependent)
{
    BufferDict d;
    d.SetVar("a", "1");
    d.SetVar("b", "2");
    d.GetIterator();
    BufferDict c(d);
    d.DoClear();
    d.SetVar("a", "changed");
    EXPECT_EQ(Walk(c), (Pairs{{"a", "1"}, {"b", "2"}}));
    BufferDict e;
    e = c;
    c.SetVar("z", "9");
    EXPECT_EQ(Walk(e), (Pairs{{"a", "1"}, {"b", "2"}}));
}

TEST(BufferDict, SetFromItsOwnValue)
{
    BufferDict d;
    d.SetVar("a", "long enough value to force the buffer to grow");
    // v still refers to d's own storage while d is being added to. If the buffer grows during a
    // set, the source bytes must survive the move.
    for (int i = 0; i < 5; ++i) {
        StrPtr v = *d.GetVar("a");
        d.DoSetVar(StrView("b"), v);
    }
    EXPECT_EQ(S(d.GetVar("b")), "long enough value to force the buffer to grow");
}

}  // namespace
