/*
 * Checks the growing arrays of the support library: raw pointer slots, sorting through a virtual
 * comparison, and arrays of strings. Integers are stored directly in the pointer slots, so the raw
 * array cases can compare positions and values without allocating elements. Sorting is judged by
 * std::sort for integers and by python3 for byte strings, which travel to it and back as lines of
 * hex. The random inputs come from fixed seeds, so a failure repeats on the next run.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include <random>
#include <string>
#include <vector>

#include "support/base/error.h"
#include "support/base/msgs_db.h"
#include "support/base/strarray.h"
#include "testlib/testlib.h"

namespace {

// Counts comparisons so tests can see which path the sort took.
class IntArray : public VVarArray {
public:
    // Yields -1, 0 or 1 by two tests; a plain subtraction could overflow for values far apart.
    int Compare(const void* a, const void* b) const override
    {
        ++compares;
        std::intptr_t x = reinterpret_cast<std::intptr_t>(a), y = reinterpret_cast<std::intptr_t>(b);
        return (x > y) - (x < y);
    }
    // The elements are integers held in the pointers themselves, so there is nothing to free.
    void Destroy(void*) const override {}
    void Add(std::intptr_t v) { Put(reinterpret_cast<void*>(v)); }
    std::intptr_t At(int i) const { return reinterpret_cast<std::intptr_t>(Get(i)); }
    // Mutable because the sort calls Compare through a const method.
    mutable long compares = 0;
};

TEST(VarArray, GrowthAndBounds)
{
    VarArray a;
    // The capacities fit (previous + 50) * 3 / 2 in whole numbers: 0 gives 75, 75 gives 187, 187
    // gives 355.
    int expected[] = {75, 187, 355, 607, 985};
    int step = 0;
    // The 986th element no longer fits in 985 slots and forces one more growth; the step < 5 test
    // keeps that one from reading past the table.
    for (int i = 0; i < 986; ++i) {
        *a.New() = reinterpret_cast<void*>(static_cast<std::intptr_t>(i));
        if (a.Capacity() != (step ? expected[step - 1] : 0) && step < 5) {
            EXPECT_EQ(a.Capacity(), expected[step]) << "after " << i + 1;
            ++step;
        }
    }
    EXPECT_EQ(step, 5);
    EXPECT_EQ(a.Get(-1), nullptr);
    EXPECT_EQ(a.Get(986), nullptr);
    // Exchange hands back the old pointer, and null for an index at or past the count, where
    // nothing is stored.
    EXPECT_EQ(a.Exchange(a.Count(), &a), nullptr);
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(a.Exchange(3, nullptr)), 3);
    // Removing slot 0 moves the rest down by one, so 1 is now first; index 5000 is ignored and the
    // count drops just once, from 986 to 985.
    a.Remove(0);
    a.Remove(5000);
    EXPECT_EQ(a.Count(), 985);
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(a.Get(0)), 1);
}

TEST(VarArray, GrowOnlyLeavesCount)
{
    VarArray a;
    for (int i = 0; i < 75; ++i)
        a.New();
    ASSERT_EQ(a.Capacity(), 75);
    // With true, New makes room for one more element but hands out no slot: a full array of 75
    // grows to 187 and still counts 75.
    EXPECT_EQ(a.New(true), nullptr);
    EXPECT_EQ(a.Capacity(), 187);
    EXPECT_EQ(a.Count(), 75);
}

TEST(VVarArray, SortsEveryShape)
{
    std::mt19937 rng(7);
    // The sizes include the empty array and pairs of neighbours such as 6, 7, 8 and 40, 41, where
    // a sort may change its method.
    for (int n : {0, 1, 2, 6, 7, 8, 40, 41, 100, 1000, 5000}) {
        for (int shape = 0; shape < 5; ++shape) {
            IntArray a;
            std::vector<long> ref;
            for (int i = 0; i < n; ++i) {
                // Shapes in order: random, rising, falling, three distinct values, and rising
                // mixed with falling. The last gives 6 1 4 3 2 5 for n = 6.
                long v = shape == 0 ? long(rng() % 1000)
                       : shape == 1 ? i
                       : shape == 2 ? n - i
                       : shape == 3 ? long(rng() % 3)  // many equal elements
                                    : (i % 2 ? i : n - i);
                a.Add(v);
                ref.push_back(v);
            }
            a.Sort(0, a.Count());
            std::sort(ref.begin(), ref.end());
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(a.At(i), ref[i]) << "n " << n << " shape " << shape << " at " << i;
        }
    }
}

// The bound allows four comparisons per element, 40000 here, while n log2 n would be about 133000.
TEST(VVarArray, SortedInputTakesTheShortcut)
{
    IntArray a;
    for (long i = 0; i < 10000; ++i)
        a.Add(i);
    a.Sort(0, a.Count());
    // One partition pass and one insertion pass: linear, not n log n.
    EXPECT_LT(a.compares, 4 * 10000);
    for (int i = 0; i < 10000; ++i)
        ASSERT_EQ(a.At(i), i);
}

TEST(VVarArray, MedianOfThree)
{
    IntArray a;
    for (long v : {5, 1, 9})
        a.Add(v);
    // The result is a slot index, not a value: 5 is the median of 5, 1 and 9 and sits in slot 0,
    // whichever order the slots are passed in.
    EXPECT_EQ(a.MedianOfThree(0, 1, 2), 0);
    EXPECT_EQ(a.MedianOfThree(1, 2, 0), 0);
    EXPECT_EQ(a.MedianOfThree(2, 0, 1), 0);
}

TEST(VVarArray, SortOfPartialRange)
{
    IntArray a;
    for (long v : {9, 8, 7, 6, 5, 4, 3, 2, 1})
        a.Add(v);
    // The second argument is a count, not an end: slots 2 to 5 hold 7 6 5 4 and become 4 5 6 7,
    // with both sides untouched.
    a.Sort(2, 4);
    long expected[] = {9, 8, 4, 5, 6, 7, 3, 2, 1};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(a.At(i), expected[i]);
    a.Sort(5, 100);  // clipped to the slots in use
    EXPECT_EQ(a.At(5), 1);
}

std::vector<std::string> RandomWords(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    // Holds characters that lie between 'Z' and 'a', where folding to upper or to lower case gives
    // different orders, and bytes from 0x80 up, which a signed comparison would put first.
    const char alphabet[] = "aAbBzZ_[\\]^`09 \x7f\x80\xe9";
    std::vector<std::string> words;
    for (int i = 0; i < n; ++i) {
        std::string w;
        // Lengths run from 0 to 5, so empty words and duplicates turn up too.
        int len = rng() % 6;
        for (int k = 0; k < len; ++k)
            w += alphabet[rng() % (sizeof alphabet - 1)];
        words.push_back(w);
    }
    return words;
}

std::string HexLines(const std::vector<std::string>& words)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (const auto& w : words) {
        // The unsigned type matters: a negative char would index before the digits.
        for (unsigned char c : w) {
            out += digits[c >> 4];
            out += digits[c & 15];
        }
        out += '\n';
    }
    return out;
}

// The key is python source placed inside a double-quoted shell argument, so it must not contain
// double quotes. The output has the form of HexLines, and an empty word stays a blank line both
// ways.
std::string PythonSort(const std::vector<std::string>& words, const char* key)
{
    std::string script = std::string("python3 -c \"import sys\n"
                                     "w=[bytes.fromhex(l.strip()) for l in sys.stdin]\n"
                                     "for x in sorted(w, key=") +
                         key + "): print(x.hex())\"";
    auto r = testlib::RunTool(script, HexLines(words));
    EXPECT_EQ(r.status, 0);
    return r.out;
}

TEST(StrArray, ExactSortMatchesPythonBytes)
{
    auto words = RandomWords(3000, 11);
    StrArray a;
    for (const auto& w : words)
        a.Put(StrPtr(w.data(), static_cast<int>(w.size())));
    a.Sort(true);
    std::vector<std::string> got;
    for (int i = 0; i < a.Count(); ++i)
        got.emplace_back(a.Get(i)->Text(), a.Get(i)->Length());
    // Equal words have equal bytes, so their order among themselves cannot show here.
    EXPECT_EQ(HexLines(got), PythonSort(words, "lambda b: b"));
}

TEST(StrArray, FoldedSortMatchesPythonLowerKey)
{
    auto words = RandomWords(3000, 12);
    StrArray a;
    for (const auto& w : words)
        a.Put(StrPtr(w.data(), static_cast<int>(w.size())));
    a.Sort(false);
    // Ties are in no guaranteed order: compare the folded keys only.
    std::vector<std::string> keys;
    for (int i = 0; i < a.Count(); ++i) {
        std::string k(a.Get(i)->Text(), a.Get(i)->Length());
        for (char& c : k)
            c = static_cast<char>(StrPtr::Fold(static_cast<unsigned char>(c)));
        keys.push_back(k);
    }
    std::string expected = PythonSort(words, "lambda b: b.lower()");
    std::vector<std::string> lowered;
    for (auto w : words) {
        for (char& c : w)
            c = static_cast<char>(StrPtr::Fold(static_cast<unsigned char>(c)));
        lowered.push_back(w);
    }
    // Folding happens before python sees the words, so its plain byte sort gives the order the
    // folded keys must have.
    std::string expectedKeys = PythonSort(lowered, "lambda b: b");
    EXPECT_EQ(HexLines(keys), expectedKeys);
    EXPECT_FALSE(expected.empty());
}

TEST(StrArray, OwnsCopiesAndSmallSorts)
{
    StrArray a;
    for (const char* s : {"b", "A", "a"})
        a.Put(StrView(s));
    a.Sort(true);
    EXPECT_STREQ(a.Get(0)->Text(), "A");
    EXPECT_STREQ(a.Get(1)->Text(), "a");
    EXPECT_STREQ(a.Get(2)->Text(), "b");
    // "A" and "a" now compare equal, so the slot of "b" is the one checked.
    a.Sort(false);
    EXPECT_STREQ(a.Get(2)->Text(), "b");

    StrArray b;
    b.Put(StrView("first"));
    // Copy appends: one string of its own plus three from a makes four.
    b.Copy(a);
    EXPECT_EQ(b.Count(), 4);
    EXPECT_EQ(b.Get(4), nullptr);
    b.Clear();
    EXPECT_EQ(b.Count(), 0);
    EXPECT_STREQ(a.Get(0)->Text(), "A");  // deep copies
}

// Strings share blocks: an address from Put() keeps its text across many
// later puts and a sort, and a cleared array hands out empty strings again.
TEST(StrArray, AddressesHoldAcrossBlocksUntilClear)
{
    StrArray a;
    std::vector<std::pair<StrBuf*, std::string>> given;
    for (int i = 0; i < 1000; ++i) {
        // Numbers run downwards, so the sort has to move the entries while the strings stay at
        // their addresses.
        const std::string text = "path/" + std::to_string(999 - i);
        given.emplace_back(a.Put(StrPtr(text.data(), static_cast<int>(text.size()))), text);
    }
    a.Sort(true);
    for (const auto& [address, text] : given)
        EXPECT_EQ(std::string(address->Text(), address->Length()), text);
    EXPECT_STREQ(a.Get(0)->Text(), "path/0");
    EXPECT_STREQ(a.Get(999)->Text(), "path/999");

    a.Clear();
    EXPECT_EQ(a.Count(), 0);
    StrBuf* fresh = a.Put();
    EXPECT_EQ(fresh->Length(), 0);
    EXPECT_STREQ(fresh->Text(), "");
    EXPECT_EQ(a.Get(0), fresh);
}

TEST(StrPtrArray, GrowthAndFailure)
{
    StrPtrArray a;
    Error e;
    EXPECT_TRUE(a.Put(StrView("x"), &e));
    EXPECT_EQ(a.Capacity(), 75);
    // The 76th entry is the first that does not fit in 75 slots.
    for (int i = 1; i < 76; ++i)
        a.Put(StrView("y"), &e);
    EXPECT_EQ(a.Capacity(), 187);
    EXPECT_STREQ(a.Get(0)->Text(), "x");

    // A request no larger than the capacity (a negative one too) changes nothing.
    EXPECT_TRUE(a.Reserve(-1, &e));
    EXPECT_TRUE(a.Reserve(100, &e));
    EXPECT_EQ(a.Capacity(), 187);
    EXPECT_EQ(e.GetSeverity(), E_EMPTY);
    // A null error is accepted here because 10 is below the capacity and nothing has to grow.
    EXPECT_TRUE(a.Reserve(10, nullptr));
}

}  // namespace
