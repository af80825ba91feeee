// Content matching over the wire: the server file arrives through
// "client-OpenMatch", "-WriteMatch" and "-CloseMatch", and "client-AckMatch"
// names the candidate with the most lines in common.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "client/reconcilescript.h"

namespace {

using clienttest::Joined;
using clienttest::RecordingUser;

// One match round under handle "m": the server file's text, the candidates
// (W:\c0.txt, W:\c1.txt, ... with indexes 10, 11, ...) and the answer the
// client must give.
std::string Round(const std::string& text, int candidates, const std::string& answer, const std::string& extra = "")
{
    std::string list;
    for (int i = 0; i < candidates; ++i)
        list += R"(, "toFile)" + std::to_string(i) + R"(": "W:\\c)" + std::to_string(i) + R"(.txt", "index)" +
                std::to_string(i) + R"(": ")" + std::to_string(10 + i) + "\"";
    return R"({"send": "client-OpenMatch", "vars": {"path": "W:\\from.txt", "handle": "m", "type": "0",
               "fromFile": "//depot/from.txt", "key": "k7", "matchlines": "50")" +
           extra + list + R"(}},
        {"send": "client-WriteMatch", "vars": {"handle": "m", "data": ")" + text + R"("}},
        {"send": "client-CloseMatch", "vars": {"handle": "m"}},
        {"send": "client-AckMatch", "vars": {"handle": "m", "confirm": "ts-ack"}},
        {"expect": "ts-ack", "vars": )" +
           answer + "}";
}

std::string Matched(int candidate, int common, int lines)
{
    return R"({"fromFile": "//depot/from.txt", "key": "k7", "toFile": "W:\\c)" + std::to_string(candidate) +
           R"(.txt", "index": ")" + std::to_string(10 + candidate) + R"(", "lower": ")" + std::to_string(common) +
           R"(", "upper": ")" + std::to_string(lines) + "\"}";
}

const char* kNoMatch =
    R"({"fromFile": "//depot/from.txt", "key": "k7", "toFile": {"absent": true}, "index": {"absent": true},
        "lower": {"absent": true}, "upper": {"absent": true}})";

// The best candidate wins; once acknowledged it is not offered again, so the
// next round takes the runner-up; a text sharing no line matches nothing;
// and the temporaries of the server's content are gone afterwards.
TEST(MatchFlow, AckMatchNamesTheBestCandidateAndRemembersIt)
{
    const std::string from = R"(a\nb\nc\nd\n)";
    clienttest::ReconcileScript m({Round(from, 4, Matched(2, 3, 4)), Round(from, 4, Matched(0, 2, 4), R"(, "threads": "4")"),
                   Round(R"(nothing\nshared\n)", 4, kNoMatch)});
    m.Write("c0.txt", "a\nb\nx\ny\n");
    m.Write("c1.txt", "q\n");  // outside the size window of matchlines 50
    m.Write("c2.txt", "a\nb\nc\nz\n");
    // c3.txt does not exist.
    RecordingUser user;
    EXPECT_EQ(m.Run(user), 0) << Joined(user.log);
    EXPECT_TRUE(std::filesystem::is_empty(m.temps.Host()));
}

// Issue 45: "matchlines" is a share of lines in percent; a server's number
// past 100 is held to 100 (only a candidate with every line matches), where
// it once overflowed the size window's product.
TEST(MatchFlow, ShareOfLinesPastAHundredPercentIsHeldThere)
{
    const std::string ask = R"({"send": "client-OpenMatch", "vars": {"path": "W:\\from.txt", "handle": "m",
        "type": "0", "fromFile": "//depot/from.txt", "key": "k7", "matchlines": "9223372036854775807",
        "toFile0": "W:\\c0.txt", "index0": "10", "toFile1": "W:\\c1.txt", "index1": "11"}},
        {"send": "client-WriteMatch", "vars": {"handle": "m", "data": "a\nb\nc\nd\n"}},
        {"send": "client-CloseMatch", "vars": {"handle": "m"}},
        {"send": "client-AckMatch", "vars": {"handle": "m", "confirm": "ts-ack"}},
        {"expect": "ts-ack", "vars": )" + Matched(1, 4, 4) + "}";
    clienttest::ReconcileScript m({ask});
    m.Write("c0.txt", "a\nb\nc\nx\n");
    m.Write("c1.txt", "a\nb\nc\nd\n");
    RecordingUser user;
    EXPECT_EQ(m.Run(user), 0) << Joined(user.log);
}

// A request without its key fails the handle at the open; the write and
// close pass over it, and the acknowledgement finds no match request.
TEST(MatchFlow, OpenWithoutKeyFailsTheHandle)
{
    clienttest::ReconcileScript m({R"({"send": "client-OpenMatch", "vars": {"path": "W:\\from.txt", "handle": "m", "type": "0",
                       "fromFile": "//depot/from.txt", "toFile0": "W:\\c0.txt", "index0": "10"}},
                   {"send": "client-WriteMatch", "vars": {"handle": "m", "data": "a\n"}},
                   {"send": "client-CloseMatch", "vars": {"handle": "m"}},
                   {"send": "client-AckMatch", "vars": {"handle": "m", "confirm": "ts-ack"}})"});
    m.Write("c0.txt", "a\n");
    RecordingUser user;
    EXPECT_NE(m.Run(user), 0);
    EXPECT_NE(Joined(user.log).find("Required parameter 'key' not set!"), std::string::npos) << Joined(user.log);
}

}  // namespace
