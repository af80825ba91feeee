/*
 * Checks the debug output: how a thread's own level combines with the shared one, how printed
 * pieces become lines for a thread's sink, and what the prefix and the masking of secret values
 * look like. Levels and sinks outlive a single test, so the fixture puts them back afterwards.
 * Without a sink the text goes to stdout, which one case captures.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/win32.h"
#include "support/base/datetime.h"
#include "support/base/debug.h"
#include "support/base/tunables.h"

namespace {

class Collect : public DebugSink {
public:
    std::vector<std::string> lines;
    // Copies by length, so the text stays whole after the call returns.
    void Flush(const StrPtr& text) override { lines.emplace_back(text.Text(), text.Length()); }
};

// Restores a category level and the thread's hooks.
class DebugTest : public testing::Test {
protected:
    // A sink is a local of its test, so the thread must not keep pointing to it; -1 lies below the
    // levels used here and leaves the override without effect.
    void TearDown() override
    {
        Tunables::numeric[DT_NET].value = savedNet;
        DebugOutput::SetThreadLevel(DT_NET, -1);
        DebugOutput::SetThreadSink(nullptr);
    }
    // Read when the fixture is built, before the test body changes the level.
    int savedNet = Tunables::numeric[DT_NET].value;
};

TEST_F(DebugTest, ThreadOverrideRaisesTheLevelOfItsThreadOnly)
{
    DebugOutput::SetLevel(DT_NET, 2);
    EXPECT_EQ(DebugLevel(DT_NET), 2);
    DebugOutput::SetThreadLevel(DT_NET, 5);
    EXPECT_EQ(DebugLevel(DT_NET), 5);
    int other = -1;
    // A new thread has no override and sees the shared level 2, not 5.
    std::thread([&] { other = DebugLevel(DT_NET); }).join();
    EXPECT_EQ(other, 2);
    // A lower override does not lower the level.
    DebugOutput::SetThreadLevel(DT_NET, 1);
    // The higher of the two counts: shared 2 against override 1 gives 2.
    EXPECT_EQ(DebugLevel(DT_NET), 2);
    // Other positions read the tunable.
    EXPECT_EQ(DebugLevel(TUN_NET_TCPSIZE), Tunables::Get(TUN_NET_TCPSIZE));
    EXPECT_EQ(DebugLevel(-3), 0);
}

TEST_F(DebugTest, SinkTakesWholeLines)
{
    Collect sink;
    DebugOutput::SetThreadSink(&sink);
    DebugOutput::Printf("part %d", 1);
    // A piece without a newline is held back until a later call completes the line.
    EXPECT_TRUE(sink.lines.empty());
    DebugOutput::Printf(" and %s\n", "two");
    std::string longer(300, 'x');
    DebugOutput::Printf("%s\n", longer.c_str());
    DebugOutput::SetThreadSink(nullptr);
    ASSERT_EQ(sink.lines.size(), 2u);
    EXPECT_EQ(sink.lines[0], "part 1 and two\n");
    EXPECT_EQ(sink.lines[1], longer + "\n");
}

TEST_F(DebugTest, PrintfKeepsTheLastError)
{
    testing::internal::CaptureStdout();
    // Both error values are set first and read before the captured text is fetched, as fetching it
    // makes file calls that may change them.
    SetLastError(ERROR_SHARING_VIOLATION);
    errno = ENOENT;
    DebugOutput::Printf("trace %s\n", "line");
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "trace line\n");
}

TEST_F(DebugTest, PrefixHasLocalTimeAndThreadId)
{
    StrBuf prefix;
    DebugOutput::FormatPrefix(prefix);
    // Three digits of milliseconds are followed by six fixed zeros; the number after "pid" is the
    // thread id.
    std::regex shape(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d \d{3}000000 pid (\d+): $)");
    std::smatch m;
    std::string text = prefix.Text();
    ASSERT_TRUE(std::regex_match(text, m, shape)) << text;
    EXPECT_EQ(std::stoi(m[1]), CurrentThreadId());

    Collect sink;
    DebugOutput::SetThreadSink(&sink);
    DebugOutput::PrintPrefix();
    DebugOutput::Printf("delay\n");
    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(sink.lines[0], std::regex(R"(^\d{4}/.* pid \d+: delay\n$)")));
}

TEST_F(DebugTest, SecretsAreNotShown)
{
    StrBuf value("hunter2");
    EXPECT_STREQ(DebugOutput::Shown(StrView("password"), value), "***");
    // Secret names match without regard to case but as a whole: "passwordx" is not one.
    EXPECT_STREQ(DebugOutput::Shown(StrView("Ticket"), value), "***");
    EXPECT_STREQ(DebugOutput::Shown(StrView("user"), value), "hunter2");
    EXPECT_FALSE(DebugOutput::IsSecretName(StrView("passwordx")));
    DebugOutput::AddSecretName("sso.token2");
    EXPECT_TRUE(DebugOutput::IsSecretName(StrView("sso.token2")));
}

}  // namespace
