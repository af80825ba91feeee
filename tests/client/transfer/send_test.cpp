// Sending workspace files: a submit against the stateful test server, which
// checks the digest and size the client announces against the bytes it
// received. What the depot stored is compared with the workspace file (or,
// for UTF-16, with iconv's UTF-8 of it).
#include <gtest/gtest.h>


#include <string>

#include "client/statefuldepot.h"

namespace {

using clienttest::AnsweringUser;
using Depot = clienttest::StatefulDepot;

std::string Decode64(const std::string& text)
{
    return testlib::RunTool("base64 -d", text).out;
}

std::string Binary(size_t size)
{
    std::string out(size, '\0');
    uint32_t x = 2463534242u;
    for (char& c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return out;
}

std::string Utf16WithBom(const std::string& utf8)
{
    return testlib::RunTool("iconv -f UTF-8 -t UTF-16", utf8).out;
}

struct SendCase {
    const char* name;
    const char* type;
    std::string content;  // the workspace file
    std::string stored;   // what the depot must hold; empty: iconv's UTF-8 of content
};

class Submit : public testing::TestWithParam<SendCase> {};

TEST_P(Submit, DepotHoldsTheWorkspaceBytes)
{
    const SendCase& c = GetParam();
    Depot depot;
    const std::string depotFile = std::string("//depot/") + c.name;
    depot.Seed({{"opened",
                 {{{"client", "ws1"}, {"depotFile", depotFile}, {"user", "alice"}, {"action", "add"}, {"type", c.type}}}}});
    const std::string local = depot.server.Workspace().HostPath(c.name);
    testlib::WriteHostFile(local, c.content);

    AnsweringUser user;
    EXPECT_EQ(depot.Run(user, "submit", {"-d", "one file"}), 0) << user.Text();
    EXPECT_NE(user.Text().find("Change 1 submitted."), std::string::npos) << user.Text();

    auto revs = depot.State()["files"][depotFile];
    ASSERT_EQ(revs.size(), 1u) << user.Text();
    const std::string stored = Decode64(revs[0]["content64"]);
    const std::string expected =
        std::string(c.type) == "utf16" ? testlib::RunTool("iconv -f UTF-16 -t UTF-8", c.content).out : c.stored;
    EXPECT_EQ(stored, expected);
    // Submitted files are left read-only.
    const testlib::HostStat st = testlib::StatHost(local);
    ASSERT_TRUE(st.exists);
    EXPECT_EQ(st.mode & 0222, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Types, Submit,
    testing::Values(SendCase{"a.txt", "text", "line one\nline two\n", "line one\nline two\n"},
                    SendCase{"empty.txt", "text", "", ""},
                    SendCase{"b.bin", "binary", Binary(200000), Binary(200000)},
                    SendCase{"c.txt", "utf16", Utf16WithBom("h\xc3\xa9llo\nw\xc3\xb6rld \xe2\x82\xac\n"), ""}),
    [](const testing::TestParamInfo<SendCase>& info) { return std::string(info.param.type) + std::to_string(info.index); });

// A corrupted transfer is refused by the server and the change fails.
TEST(Submit, DigestMismatchFailsTheSubmit)
{
    Depot depot;
    depot.Seed({{"opened",
                 {{{"client", "ws1"}, {"depotFile", "//depot/a.bin"}, {"user", "alice"}, {"action", "add"},
                   {"type", "binary"}}}}});
    testlib::WriteHostFile(depot.server.Workspace().HostPath("a.bin"), Binary(1000));
    depot.Control({{"op", "fault"}, {"command", "submit"}, {"kind", "bad-digest"}});
    AnsweringUser user;
    EXPECT_EQ(depot.Run(user, "submit", {"-d", "x"}), 1);
    EXPECT_NE(user.Text().find("digest mismatch"), std::string::npos) << user.Text();
    EXPECT_TRUE(depot.State()["files"].empty());
}

// An edited file whose content the server has is answered "same" and not sent.
TEST(Submit, UnchangedFileIsAnsweredSame)
{
    Depot depot;
    depot.Seed({{"files", {{"//depot/u.txt", {{{"content", "same text\n"}, {"type", "text"}}}}}},
                {"clients", {{"ws1", {{"root", depot.server.Workspace().Win()}, {"have", {{"//depot/u.txt", 1}}}}}}},
                {"opened",
                 {{{"client", "ws1"}, {"depotFile", "//depot/u.txt"}, {"user", "alice"}, {"action", "edit"},
                   {"rev", 1}}}}});
    testlib::WriteHostFile(depot.server.Workspace().HostPath("u.txt"), "same text\n");
    AnsweringUser user;
    EXPECT_EQ(depot.Run(user, "submit", {"-d", "x", "-f", "revertunchanged"}), 0) << user.Text();
    EXPECT_NE(user.Text().find("unchanged, reverted"), std::string::npos) << user.Text();
    EXPECT_EQ(depot.State()["files"]["//depot/u.txt"].size(), 1u);
}

}  // namespace
