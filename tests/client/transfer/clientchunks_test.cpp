// The delta-transfer handle objects on their own: the statistics printed
// at the end of a command, and a variable assembled from pieces.
#include <gtest/gtest.h>

#include <string>

#include "client/transfer/clientchunks.h"
#include "support/base/debug.h"

namespace {

struct Captured : DebugSink {
    std::string text;
    void Flush(const StrPtr& t) override { text += t.Text(); }
};

TEST(CDCStats, PrintsSixtyFourBitCountersWhole)
{
    Captured sink;
    DebugOutput::SetThreadSink(&sink);
    DebugOutput::SetThreadLevel(DT_DLTXFER, 3);
    {
        CDCStats stats;
        stats.files = 2;
        stats.fileBytes = int64_t{6} << 30;  // beyond 32 bits
        stats.chunkMaps = 2;
        stats.chunkMapBytes = 146;
        stats.chunks = 3;
        stats.chunkBytes = int64_t{1} << 32;
        stats.time = 1500;
    }
    DebugOutput::SetThreadLevel(DT_DLTXFER, -1);
    DebugOutput::SetThreadSink(nullptr);
    EXPECT_NE(sink.text.find("2+6442450944 2+146 3+4294967296\n"), std::string::npos) << sink.text;
    EXPECT_NE(sink.text.find("2147483502 fewer bytes transferred\n"), std::string::npos) << sink.text;
}

TEST(ClientVarHandle, PiecesAssembleInAnyOrderWithinTheSize)
{
    ClientVarHandle var(3, 9);
    EXPECT_TRUE(var.Store(6, StrView("ghi")));
    EXPECT_TRUE(var.Store(0, StrView("abc")));
    EXPECT_STREQ(var.Data().Text(), "abc");  // the gap ends what can be read
    EXPECT_TRUE(var.Store(3, StrView("def")));
    EXPECT_STREQ(var.Data().Text(), "abcdefghi");
    EXPECT_EQ(var.total, 9);
    EXPECT_EQ(var.received, 3);

    ClientVarHandle bounded(2, 10);
    EXPECT_FALSE(bounded.Store(11, StrView("")));
    EXPECT_TRUE(bounded.Store(10, StrView("")));  // empty at the very end fits
    EXPECT_FALSE(bounded.Store(5, StrView("123456")));
    EXPECT_FALSE(bounded.Store(-1, StrView("x")));
    EXPECT_FALSE(bounded.Store(INT64_MAX, StrView("xy")));
    EXPECT_TRUE(bounded.Store(4, StrView("1234")));
    // Overlapping pieces are stored; the later one's bytes win.
    EXPECT_TRUE(bounded.Store(2, StrView("abc")));  // over the start of the piece at 4
    EXPECT_TRUE(bounded.Store(7, StrView("Z")));    // inside it
    EXPECT_TRUE(bounded.Store(0, StrView("xy")));
    EXPECT_STREQ(bounded.Data().Text(), "xyabc23Z");
}

}  // namespace
