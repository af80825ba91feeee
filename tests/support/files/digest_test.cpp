/*
 * Checks the MD5, SHA-1 and SHA-256 classes against md5sum, sha1sum and sha256sum run on the same
 * bytes. Four inputs go to the classes in pieces, and to MD5 also in one call; the hex text must
 * equal what Oracle cuts from the tool's output.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "support/files/digest.h"
#include "testlib/testlib.h"

namespace {

// The tools print the digest, a space and then a file name, so the text before the first space is
// the digest.
std::string Oracle(const char* tool, const std::string& data)
{
    testlib::ToolResult r = testlib::RunTool(tool, data);
    EXPECT_EQ(r.status, 0);
    return r.out.substr(0, r.out.find(' '));
}

std::string Upper(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}

std::string Inputs(int i)
{
    switch (i) {
    case 0: return "";
    // The length is given because the literal holds NUL bytes; without it the string would stop
    // after "a".
    case 1: return std::string("a\0b\0\0c", 6);
    case 2: return "The quick brown fox jumps over the lazy dog";
    default: {
        std::string big;
        for (int k = 0; k < 100000; ++k)
            big += static_cast<char>((k * 7919) & 0xFF);
        return big;
    }
    }
}

// Feeds data in pieces of growing size, to cross the digests' block edges.
template <class Feed>
void InPieces(const std::string& data, Feed feed)
{
    size_t at = 0;
    // Pieces of 1, 3, 7, 15, 31 and 63 bytes end at 1, 4, 11, 26, 57 and 120, so the sixth crosses
    // byte 64. Empty data makes no call to feed at all.
    for (size_t piece = 1; at < data.size(); piece = piece * 2 + 1) {
        size_t n = std::min(piece, data.size() - at);
        feed(data.data() + at, static_cast<int>(n));
        at += n;
    }
}

TEST(Digest, MD5MatchesMd5sum)
{
    for (int i = 0; i < 4; ++i) {
        std::string data = Inputs(i);
        std::string expected = Upper(Oracle("md5sum", data));
        MD5 whole;
        whole.Update(StrPtr(data.data(), static_cast<int>(data.size())));
        // The old text must be replaced, not appended to: five stale characters would make the
        // length 37.
        StrBuf out("stale");
        ASSERT_NE(whole.Final(out), nullptr);
        EXPECT_EQ(std::string(out.Text()), expected) << i;
        EXPECT_EQ(out.Length(), 32);

        MD5 pieces;
        InPieces(data, [&](const char* p, int n) { pieces.Update(p, n); });
        pieces.Final(out);
        EXPECT_EQ(std::string(out.Text()), expected) << i;
    }
}

TEST(Digest, Sha1AndSha256MatchTheirTools)
{
    for (int i = 0; i < 4; ++i) {
        std::string data = Inputs(i);
        Sha1Digest s1;
        Sha256Digest s256;
        InPieces(data, [&](const char* p, int n) {
            s1.Update(StrPtr(p, n));
            s256.Update(StrPtr(p, n));
        });
        unsigned char d1[Sha1Digest::Size], d256[Sha256Digest::Size];
        s1.Final(d1);
        s256.Final(d256);
        StrBuf hex("stale");
        Sha1Digest::ToHex(d1, hex);
        EXPECT_EQ(std::string(hex.Text()), Oracle("sha1sum", data)) << i;
        EXPECT_EQ(hex.Length(), 40);
        Sha256Digest::ToHex(d256, hex);
        EXPECT_EQ(std::string(hex.Text()), Oracle("sha256sum", data)) << i;
        EXPECT_EQ(hex.Length(), 64);
    }
}

}  // namespace
