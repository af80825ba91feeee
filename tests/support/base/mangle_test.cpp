/*
 * Checks the block mangler against recorded hex results and against rules such as a short key
 * acting like a NUL-padded one, and the XOR of hex strings against python3. Block and String use a
 * fresh Mangler and Error for a call, fail the running test if it reports an error, and return the
 * hex text for comparison. Calls meant to fail go to Mangler directly, because there the error and
 * the output buffer are what is checked.
 */
#include "support/base/mangle.h"

#include <gtest/gtest.h>

#include <string>

#include "support/base/error.h"
#include "support/base/msgs_support.h"
#include "testlib/testlib.h"

namespace {

// The sizes come from the std::string, so NUL bytes in the input or key are passed on too.
std::string Block(const std::string& in, const std::string& key, int hex = 0)
{
    Mangler m;
    StrBuf out;
    Error e;
    m.MangleBlock(StrView(in.c_str(), static_cast<int>(in.size())), StrView(key.c_str(), static_cast<int>(key.size())),
                  out, hex, &e);
    EXPECT_FALSE(e.Test());
    return out.Text();
}

std::string String(const std::string& in, const std::string& key)
{
    Mangler m;
    StrBuf out;
    Error e;
    m.MangleString(StrView(in.c_str(), static_cast<int>(in.size())), StrView(key.c_str(), static_cast<int>(key.size())),
                   out, &e);
    EXPECT_FALSE(e.Test());
    return out.Text();
}

}  // namespace

// Results of the cipher, recorded once and kept fixed: a change here changes
// what the server accepts.
TEST(Mangler, FixedResults)
{
    struct Case {
        const char* in;
        const char* key;
        const char* expect;
    };
    const Case cases[] = {
        {"", "", "5353535353535353F2F2F2F2F2F2F2F2"},
        {"password", "key", "3D4EA49BEC21507BB25D0283AA9A5E01"},
        {"0123456789abcdef", "fedcba9876543210", "CA574FD0D780F9D23E170EA3ADD8BBA4"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Block(c.in, c.key), c.expect) << c.in << " / " << c.key;
}

TEST(Mangler, KeyAndInputForms)
{
    const std::string base = Block("secret", "0123456789ABCDEF");
    // Key bytes after the sixteenth do not count, so "tail" changes nothing.
    EXPECT_EQ(Block("secret", "0123456789ABCDEFtail"), base);
    // A short key equals the same key filled up with NULs. The next line shows the same for input:
    // 6 bytes plus 10 NULs make a full block.
    EXPECT_EQ(Block("secret", std::string("abc\0\0\0", 6)), Block("secret", "abc"));
    EXPECT_EQ(Block(std::string("secret") + std::string(10, '\0'), "0123456789ABCDEF"), base);
    EXPECT_NE(Block("secret", "0123456789ABCDEG"), base);

    const std::string hex = "00112233445566778899aabbccddeeff";
    std::string upper = hex;
    for (char& c : upper)
        c = static_cast<char>(toupper(c));
    EXPECT_EQ(Block(hex, "k", 1), Block(upper, "k", 1));
    // With hex set, 32 digits of either case stand for the 16 raw bytes given here. The length is
    // spelled out because the first byte is NUL.
    EXPECT_EQ(Block(hex, "k", 1), Block(std::string("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff", 16), "k"));
    EXPECT_EQ(Block(hex, "k", 1).size(), 32u);
}

TEST(Mangler, BadParametersLeaveOutputAlone)
{
    struct Case {
        std::string in;
        int hex;
    };
    // One byte over the 16 of a raw block, then one digit under and one over the 32 of a hex
    // block.
    const Case cases[] = {{std::string(17, 'x'), 0}, {std::string(31, '0'), 1}, {std::string(33, '0'), 1}};
    for (const Case& c : cases) {
        Mangler m;
        StrBuf out("kept");
        Error e;
        m.MangleBlock(StrView(c.in.c_str()), StrView("k"), out, c.hex, &e);
        EXPECT_TRUE(e.CheckId(MsgSupport::ManglerBadParams)) << c.in.size();
        EXPECT_TRUE(e.IsFatal());
        EXPECT_EQ(std::string(out.Text()), "kept");
    }
    // A 16-byte raw block is fine.
    EXPECT_EQ(Block(std::string(16, 'x'), "k").size(), 32u);

    // An error that already failed stops every operation.
    Mangler m;
    StrBuf out("kept");
    Error e;
    e.Set(MsgSupport::MissingCommand);
    m.MangleBlock(StrView("x"), StrView("k"), out, 0, &e);
    m.MangleString(StrView("x"), StrView("k"), out, &e);
    EXPECT_EQ(std::string(out.Text()), "kept");
}

TEST(Mangler, MangleStringPieces)
{
    // 17 bytes make one full block and one of a single byte, so 2 * 32 = 64 digits. Each piece is
    // mangled by itself with the same key; nothing carries over from the block before.
    const std::string in = "0123456789abcdefZ";
    const std::string out = String(in, "key");
    ASSERT_EQ(out.size(), 64u);
    EXPECT_EQ(out.substr(0, 32), Block(in.substr(0, 16), "key"));
    EXPECT_EQ(out.substr(32), Block("Z", "key"));
    EXPECT_EQ(String("", "key"), "");

    Mangler m;
    StrBuf kept("old");
    Error e;
    m.MangleString(StrPtr(), StrView("key"), kept, &e);
    EXPECT_EQ(kept.Length(), 0);
}

TEST(Mangler, XorHexAgainstPython)
{
    const char* a = "0123456789ABCDEFfedcba9876543210";
    const char* b = "F0E1D2C3B4A5968778695A4B3C2D1E0F";
    // %032X keeps leading zeros and upper case, the form XorHex writes; print adds the newline
    // that the comparison below appends.
    const auto ref = testlib::RunTool(std::string("python3 -c \"print('%032X' % (int('") + a + "', 16) ^ int('" + b +
                                      "', 16)))\"");
    ASSERT_EQ(ref.status, 0);

    Mangler m;
    Error e;
    StrBuf x(a);
    m.XorHex(x, StrView(b), &e);
    ASSERT_FALSE(e.Test());
    EXPECT_EQ(std::string(x.Text()) + "\n", ref.out);

    StrBuf self(a);
    m.XorHex(self, StrView(a), &e);
    EXPECT_EQ(std::string(self.Text()), std::string(32, '0'));

    // 2 and 33 digits are refused as either operand, and the first operand, which also takes the
    // result, keeps its text.
    for (const char* bad : {"00", "0123456789ABCDEF0123456789ABCDEF0"}) {
        Error e2;
        StrBuf keep(a);
        m.XorHex(keep, StrView(bad), &e2);
        EXPECT_TRUE(e2.CheckId(MsgSupport::ManglerBadParams));
        EXPECT_EQ(std::string(keep.Text()), a);
        StrBuf shortA(bad);
        Error e3;
        m.XorHex(shortA, StrView(a), &e3);
        EXPECT_TRUE(e3.CheckId(MsgSupport::ManglerBadParams));
        EXPECT_EQ(std::string(shortA.Text()), bad);
    }
}
