/*
 * Checks the process-wide tables of numeric and text tunables: their order and defaults, how a
 * comma-separated list of name=value items is parsed and limited, and how a debug setting reaches
 * the categories. A position below TUN_LAST_NUMERIC indexes the numeric table directly; text
 * positions follow it and are shifted down by that amount. The fixture copies both tables before a
 * test and writes them back after it, so tests may change settings freely and in any order.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/base/debug.h"
#include "support/base/tunables.h"

namespace {

// Tunables are process-wide: every test puts the tables back as it found them.
class TunablesTest : public testing::Test {
protected:
    // Numeric entries can be copied as raw bytes, but a text entry holds a pointer that a test may
    // cause to be freed, so its characters are copied instead.
    void SetUp() override
    {
        std::memcpy(numeric, Tunables::numeric, sizeof(numeric));
        for (int i = 0; i < TUN_LAST - TUN_LAST_NUMERIC; ++i) {
            const StringTunableEntry& t = Tunables::text[i];
            // The last field keeps a null value apart from an empty text, which would look the
            // same in the string.
            texts.push_back({t.isSet, t.value ? std::string(t.value) : std::string(), t.value != nullptr});
        }
    }
    void TearDown() override
    {
        std::memcpy(Tunables::numeric, numeric, sizeof(numeric));
        for (int i = 0; i < TUN_LAST - TUN_LAST_NUMERIC; ++i) {
            StringTunableEntry& t = Tunables::text[i];
            // The current text is freed before its pointer is overwritten. The replacement comes
            // from strdup, so the table again owns heap memory that can be released with free.
            std::free(t.value);
            t.value = texts[i].had ? strdup(texts[i].value.c_str()) : nullptr;
            t.isSet = texts[i].isSet;
        }
    }
    static int Value(int position) { return Tunables::Get(position); }

private:
    struct SavedText {
        int isSet;
        std::string value;
        bool had;
    };
    // The extra element holds the nameless entry that ends the table, so sizeof covers it in both
    // copies.
    TunableEntry numeric[TUN_LAST_NUMERIC + 1];
    std::vector<SavedText> texts;
};

TEST_F(TunablesTest, PositionsFollowTheTableOrder)
{
    struct Case {
        int position;
        const char* name;
    } cases[] = {
        {DT_DB, "db"},
        {DT_RPC, "rpc"},
        {DT_TRACK, "track"},
        {DT_WEBSERVER, "webserver"},
        {TUN_CLUSTER_JOURNAL_SHARED, "cluster.journal.shared"},
        {TUN_FILESYS_BUFSIZE, "filesys.bufsize"},
        {TUN_NET_BUFSIZE, "net.bufsize"},
        {TUN_RPC_HIMARK, "rpc.himark"},
        {TUN_SSL_CLIENT_TLS_VERSION_MAX, "ssl.client.tls.version.max"},
        {TUN_ZLIB_DISABLE_OPTIM, "zlib.disable.optim"},
    };
    // Names are looked up by enumerator, so a row added to the table or the enum alone shifts the
    // later ones and fails here.
    for (const Case& c : cases)
        EXPECT_STREQ(Tunables::numeric[c.position].name, c.name);
    // This sum has to change whenever a numeric tunable is added or removed.
    EXPECT_EQ(TUN_LAST_NUMERIC, 47 + 394);
    EXPECT_EQ(Tunables::numeric[TUN_LAST_NUMERIC].name, nullptr);
    EXPECT_STREQ(Tunables::text[0].name, "lbr.scan.ignore_pattern");
    EXPECT_STREQ(Tunables::text[TUN_SSL_KEYLOG_FILE - TUN_LAST_NUMERIC].name, "ssl.keylog.file");
    EXPECT_STREQ(Tunables::text[TUN_LAST - TUN_LAST_NUMERIC - 1].name, "s3.credentialerror.retry");
    EXPECT_EQ(Tunables::text[TUN_LAST - TUN_LAST_NUMERIC].name, nullptr);

    // Defaults of a few categories and knobs.
    EXPECT_EQ(Value(DT_TRACK), -1);
    EXPECT_EQ(Value(DT_PROTECT), 1);
    EXPECT_EQ(Value(DT_ELOG), 1);
    EXPECT_EQ(Value(TUN_NET_TCPSIZE), 524288);
    EXPECT_EQ(Value(TUN_ZLIB_COMPRESSION_LEVEL), -1);
    EXPECT_EQ(Tunables::GetString(TUN_SECURITY_DIGEST), StrBuf("sha256"));
    // A text tunable with no default reads as empty.
    EXPECT_EQ(Tunables::GetString(TUN_SSL_CIPHER_LIST).Length(), 0);
}

TEST_F(TunablesTest, SetListClampsRoundsAndScales)
{
    // Values below the minimum or above the maximum move to the nearest limit: 100 becomes 2000,
    // 12 becomes 9. What k and m mean depends on the tunable: 64k is 64 * 1024 for net.bufsize,
    // but 50k is 50 * 1000 for diff.sthresh. Sizes with a step round up, so 2000 becomes 2048,
    // unless that passes the maximum: 2147483647 goes down to 2147482624, which is 2^31 - 1024.
    struct Case {
        const char* item;
        int position;
        int expected;
    } cases[] = {
        {"rpc.himark=100", TUN_RPC_HIMARK, 2000},
        {"net.tcpsize=2000", TUN_NET_TCPSIZE, 2048},
        {"net.bufsize=64k", TUN_NET_BUFSIZE, 65536},
        {"net.bufsize=1m", TUN_NET_BUFSIZE, 1048576},
        {"net.bufsize=2K", TUN_NET_BUFSIZE, 2048},
        {"diff.sthresh=50k", TUN_DIFF_STHRESH, 50000},
        {"diff.slimit1=3M", TUN_DIFF_SLIMIT1, 3000000},
        {"net.maxwait=-5", TUN_NET_MAXWAIT, 0},
        {"zlib.compression.level=-1", TUN_ZLIB_COMPRESSION_LEVEL, -1},
        {"zlib.compression.level=12", TUN_ZLIB_COMPRESSION_LEVEL, 9},
        {"rpc=4k", DT_RPC, 4},  // unit 1: the suffix changes nothing
        {"rpc=40", DT_RPC, 10},
        {"rpc=7x", DT_RPC, 7},
        {"rpc=", DT_RPC, 0},
        {"rpc=abc", DT_RPC, 0},
        {"net.tcpsize=268435455", TUN_NET_TCPSIZE, 268435456},
        // Rounding past the maximum lands on the highest multiple within it.
        {"filesys.extendlowmark=2147483647", TUN_FILESYS_EXTENDLOWMARK, 2147482624},
        // More digits than 32 bits hold: the maximum, not a wrapped value.
        {"filesys.maxmap=99999999999", TUN_FILESYS_MAXMAP, 2147483647},
        {"diff.sthresh=99999999999m", TUN_DIFF_STHRESH, 2147483647},
        {"net.backlog=-99999999999", TUN_NET_BACKLOG, 1},
    };
    for (const Case& c : cases) {
        Tunables::SetList(c.item);
        EXPECT_EQ(Value(c.position), c.expected) << c.item;
        // An item counts as set even when its value was clamped or held no digits, as in rpc=abc.
        EXPECT_EQ(Tunables::IsSet(c.position), 1) << c.item;
    }
}

TEST_F(TunablesTest, SetListItemsAndNames)
{
    // A name without a value is stored as 0 and still marked as set.
    Tunables::SetList("rpc=3,net");
    EXPECT_EQ(Value(DT_RPC), 3);
    EXPECT_EQ(Value(DT_NET), 0);
    EXPECT_EQ(Tunables::IsSet(DT_NET), 1);

    // Names match whole and in their exact case. RPC, an unknown name and the prefix rpc.hi are
    // passed over, so rpc keeps 3.
    Tunables::SetList("RPC=5,nosuch=1,rpc.hi=1");
    EXPECT_EQ(Value(DT_RPC), 3);
    EXPECT_EQ(Tunables::IsSet(TUN_RPC_HIMARK), 0);

    // Empty items between, before and after commas are skipped without ending the list.
    Tunables::SetList(",,ssl=2,,map=1,");
    EXPECT_EQ(Value(DT_SSL), 2);
    EXPECT_EQ(Value(DT_MAP), 1);
    Tunables::SetList("");
    Tunables::SetList(static_cast<const char*>(nullptr));

    // A list is read only as far as its length.
    const char text[] = "db=4,diff=5";
    Tunables::SetList(StrPtr(text, 4));
    EXPECT_EQ(Value(DT_DB), 4);
    EXPECT_EQ(Tunables::IsSet(DT_DIFF), 0);

    // Positions just outside both ends answer 0 and do not index a table.
    EXPECT_EQ(Tunables::IsSet(-1), 0);
    EXPECT_EQ(Tunables::IsSet(TUN_LAST), 0);
}

TEST_F(TunablesTest, SavedDefaultKeepsTheValueBeforeTheFirstSet)
{
    Tunables::SetList("net.bufsize=1k");
    EXPECT_EQ(Tunables::numeric[TUN_NET_BUFSIZE].savedDefault, 65536);
    // The first set saved 65536. Saving again here would store 1024, the value left by 1k, and
    // lose the real default.
    Tunables::SetList("net.bufsize=2k");
    EXPECT_EQ(Tunables::numeric[TUN_NET_BUFSIZE].savedDefault, 65536);
    EXPECT_EQ(Value(TUN_NET_BUFSIZE), 2048);
}

TEST_F(TunablesTest, TextTunables)
{
    EXPECT_EQ(Tunables::IsSet(TUN_SSL_KEYLOG_FILE), 0);
    // Setting a text to nothing leaves it as empty as before, so IsSet is what tells the two
    // states apart.
    Tunables::SetList("ssl.keylog.file=");
    EXPECT_EQ(Tunables::IsSet(TUN_SSL_KEYLOG_FILE), 1);
    EXPECT_EQ(Tunables::GetString(TUN_SSL_KEYLOG_FILE).Length(), 0);

    // Commas split the list, while colons and exclamation marks stay part of the value.
    Tunables::SetList("security.digest=md5,ssl.cipher.list=HIGH:!aNULL");
    EXPECT_EQ(Tunables::GetString(TUN_SECURITY_DIGEST), StrBuf("md5"));
    EXPECT_EQ(Tunables::GetString(TUN_SSL_CIPHER_LIST), StrBuf("HIGH:!aNULL"));
    Tunables::SetList("ssl.cipher.list=LOW");
    EXPECT_EQ(Tunables::GetString(TUN_SSL_CIPHER_LIST), StrBuf("LOW"));
    // Asking for the text of a numeric tunable gives an empty string.
    EXPECT_EQ(Tunables::GetString(TUN_NET_BUFSIZE).Length(), 0);
}

TEST_F(TunablesTest, DebugSetWithABareNumberSetsEveryCategory)
{
    // A bare number goes to the categories below DT_LAST without marking them as set. The first
    // knob after them keeps 0.
    DebugOutput::Set("5");
    for (int c = 0; c < DT_LAST; ++c) {
        EXPECT_EQ(Value(c), 5);
        EXPECT_EQ(Tunables::IsSet(c), 0);
    }
    EXPECT_EQ(Value(TUN_CLUSTER_JOURNAL_SHARED), 0);
    // 20 is stored whole here, while rpc=40 given to SetList became 10.
    DebugOutput::Set("20");
    EXPECT_EQ(Value(DT_SPEC), 20);
    // Leading blanks and trailing letters are ignored, and text without a number gives 0. Too many
    // digits give the largest int.
    DebugOutput::Set("  -2junk");
    EXPECT_EQ(Value(DT_DB), -2);
    DebugOutput::Set("none");
    EXPECT_EQ(Value(DT_DB), 0);
    DebugOutput::Set("99999999999999999999");
    EXPECT_EQ(Value(DT_DB), 2147483647);
    // A name with a value is handled as a list item, so this one is marked as set.
    DebugOutput::Set("rpc=3");
    EXPECT_EQ(Value(DT_RPC), 3);
    EXPECT_EQ(Tunables::IsSet(DT_RPC), 1);
}

}  // namespace
