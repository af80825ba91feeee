/*
 * Drives gzip compression and decompression through input and output windows of chosen sizes, and
 * checks the results against Python's zlib and the gzip tool. Two helper loops refill the input,
 * empty the output after each call, and go on while the call returns nonzero. A zero return means
 * finished or failed, and the error object tells which. The tests cover window boundaries,
 * optional header fields, damaged data and calls without input. Both python3 and gzip must be
 * available to run them.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/error.h"
#include "support/gzipstream.h"
#include "support/msgs_support.h"
#include "testlib/testlib.h"

namespace {

// The fixed seed makes the data the same on each run. The loop may overshoot by part of a word, so
// the final resize cuts the text to exactly the size asked for.
std::string SampleData(size_t n, unsigned seed = 7)
{
    // Compressible but not trivial: words from a small vocabulary plus noise.
    static const char* words[] = {"alpha ", "beta ", "gamma\n", "delta ", "epsilon\r\n", "zeta "};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) {
        if (rng() % 7 == 0)
            s += static_cast<char>(rng());
        else
            s += words[rng() % 6];
    }
    s.resize(n);
    return s;
}

// Runs a whole compression through windows of the given sizes.
std::string Deflate(const std::string& in, size_t inStep, size_t outStep, Error* e)
{
    GzipStream gz;
    std::string out;
    std::string room(outStep, 0);
    size_t pos = 0;
    // The window starts empty but not null, because a null input pointer is the signal for end of
    // input.
    gz.inNext = gz.inEnd = const_cast<char*>(in.data());
    for (;;) {
        if (gz.inNext && gz.inNext == gz.inEnd) {
            if (pos == in.size()) {
                // Once this is null, the check at the top of the loop no longer refills, and
                // further calls only drain what is left.
                gz.inNext = gz.inEnd = nullptr;
            } else {
                // The last window may be short: 100000 bytes in steps of 7 give 14285 full windows
                // and one of 5 bytes.
                size_t n = std::min(inStep, in.size() - pos);
                gz.inNext = const_cast<char*>(in.data()) + pos;
                gz.inEnd = gz.inNext + n;
                pos += n;
            }
        }
        gz.outNext = room.data();
        gz.outEnd = room.data() + room.size();
        int r = gz.Compress(e);
        // Output is collected before the return value is looked at, since the final call can
        // deliver bytes too.
        out.append(room.data(), gz.outNext - room.data());
        if (!r)
            return out;
    }
}

// The consumed count shows where in the input the reader stopped. The finished flag stays false
// both on an error and when the input runs out early.
struct InflateResult {
    std::string out;
    size_t consumed;
    bool finished;
};

InflateResult Inflate(const std::string& in, size_t inStep, size_t outStep, Error* e)
{
    GzipStream gz;
    InflateResult res{{}, 0, false};
    std::string room(outStep, 0);
    char* base = const_cast<char*>(in.data());
    gz.inNext = gz.inEnd = base;
    // The bound ends the loop with the finished flag false if the stream stops making progress,
    // instead of hanging the test run.
    for (int guard = 0; guard < 10000000; ++guard) {
        if (gz.inNext == gz.inEnd) {
            size_t pos = gz.inEnd - base;
            if (pos == in.size())
                break;  // input used up before the end of the deflate data
            // Only the end moves, because the read position already stands there. An input of 25
            // bytes in steps of 10 has its end at 10, 20 and then 25.
            gz.inEnd = base + std::min(in.size(), pos + inStep);
        }
        gz.outNext = room.data();
        gz.outEnd = room.data() + room.size();
        int r = gz.Uncompress(e);
        res.out.append(room.data(), gz.outNext - room.data());
        if (!r) {
            res.finished = !e->Test();
            break;
        }
    }
    // The read pointer still points into the original string, so the difference counts the bytes
    // actually taken.
    res.consumed = gz.inNext - base;
    return res;
}

// The script is placed between single quotes for the shell, so it must not contain one itself. A
// failed run is recorded without stopping, as the fatal assertions cannot be used in a function
// that returns a value.
std::string Python(const std::string& script, const std::string& input = {})
{
    auto r = testlib::RunTool("python3 -c '" + script + "'", input);
    EXPECT_EQ(r.status, 0) << script;
    return r.out;
}

// Builds the expected file by hand: a fixed ten-byte header, raw deflate data (the negative window
// size leaves out zlib's own wrapper), then the checksum and the length modulo 2^32, both
// little-endian. Changing the level, memory or strategy argument can change the compressed bytes
// and break the exact comparison.
const char* kPyGzip =
    "import sys, zlib, struct\n"
    "d = sys.stdin.buffer.read()\n"
    "c = zlib.compressobj(-1, zlib.DEFLATED, -15, 8, 0)\n"
    "body = c.compress(d) + c.flush()\n"
    "sys.stdout.buffer.write(bytes([0x1f,0x8b,8,0,0,0,0,0,0,3]) + body + "
    "struct.pack(\"<II\", zlib.crc32(d), len(d) & 0xffffffff))\n";

TEST(GzipStream, CompressIsByteExactWithZlibWhateverTheWindows)
{
    struct Case {
        // Small windows force pauses in awkward places: with 3 bytes of output room, the ten-byte
        // header alone needs at least four windows.
        size_t size, inStep, outStep;
    } cases[] = {{0, 1, 1}, {5, 5, 64}, {1000, 1, 3}, {40000, 4096, 7}, {300000, 65536, 65536}, {100000, 7, 100000}};
    for (const auto& c : cases) {
        std::string data = SampleData(c.size);
        Error e;
        std::string ours = Deflate(data, c.inStep, c.outStep, &e);
        ASSERT_FALSE(e.Test());
        // Equality also relies on Python's zlib making the same choices as the library behind the
        // stream. The gzip checks that follow need only a valid file.
        EXPECT_EQ(ours, Python(kPyGzip, data)) << "size " << c.size << " in " << c.inStep << " out " << c.outStep;
        auto t = testlib::RunTool("gzip -t", ours);
        EXPECT_EQ(t.status, 0);
        EXPECT_EQ(testlib::RunTool("gzip -dc", ours).out, data);
    }
}

TEST(GzipStream, EmptyInputIsACompleteStream)
{
    Error e;
    std::string gz = Deflate("", 1, 64, &e);
    // Ten header bytes, two bytes for an empty deflate block and eight trailer bytes make 20.
    ASSERT_EQ(gz.size(), 20u);
    EXPECT_EQ(gz.substr(0, 10), std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10));
    EXPECT_EQ(gz.substr(12), std::string(8, '\0'));  // CRC 0, length 0
    EXPECT_EQ(testlib::RunTool("gzip -dc", gz).out, "");
}

TEST(GzipStream, ReadsWhatGzipWrites)
{
    std::string data = SampleData(150000, 3);
    // -c keeps FNAME and MTIME (read from a named file); -n drops both.
    testlib::TempDir dir;
    testlib::WriteHostFile(dir.HostPath("named.txt"), data);
    std::string named = testlib::RunTool("cd " + dir.Host() + " && gzip -c named.txt").out;
    // Bit 0x08 of the flag byte says that a file name is stored. Without it this input would not
    // test skipping the name.
    ASSERT_EQ(static_cast<unsigned char>(named[3]) & 0x08, 0x08);
    std::string plain = testlib::RunTool("gzip -n -9", data).out;
    for (const std::string* src : {&named, &plain}) {
        for (size_t inStep : {size_t(1), size_t(10), size_t(4096), src->size()}) {
            Error e;
            // The output room varies with the input step: 2 bytes for a step of 1, 11 for 10 and
            // 4097 for 4096.
            auto r = Inflate(*src, inStep, 1 + inStep % 5000, &e);
            EXPECT_FALSE(e.Test());
            EXPECT_TRUE(r.finished);
            EXPECT_EQ(r.out, data) << "inStep " << inStep;
        }
    }
}

TEST(GzipStream, OptionalHeaderFieldsAreSkipped)
{
    std::string data = SampleData(5000, 9);
    // FEXTRA (XLEN 300, above 127), FNAME, FCOMMENT and FHCRC, plus FTEXT.
    const char* build =
        "import sys, zlib, struct\n"
        "d = sys.stdin.buffer.read()\n"
        "c = zlib.compressobj(6, zlib.DEFLATED, -15)\n"
        "body = c.compress(d) + c.flush()\n"
        "extra = bytes(range(256)) + bytes(44)\n"
        "h = struct.pack(\"<BBBBIBB\", 0x1f, 0x8b, 8, 0x1f, 12345, 0, 255)\n"
        "h += struct.pack(\"<H\", len(extra)) + extra + b\"name.txt\\0\" + b\"a comment\\0\"\n"
        "h += struct.pack(\"<H\", zlib.crc32(h) & 0xffff)\n"
        "sys.stdout.buffer.write(h + body + struct.pack(\"<II\", zlib.crc32(d), len(d)))\n";
    std::string gz = Python(build, data);
    ASSERT_EQ(testlib::RunTool("gzip -dc", gz).out, data);  // the fixture is valid gzip
    // The extra field's two-byte length follows the ten fixed header bytes, so a step of 11 splits
    // it across two windows. The reader has to keep the first half between calls.
    for (size_t inStep : {size_t(1), size_t(2), size_t(11), size_t(300), gz.size()}) {
        Error e;
        auto r = Inflate(gz, inStep, 977, &e);
        EXPECT_FALSE(e.Test());
        EXPECT_EQ(r.out, data) << "inStep " << inStep;
    }
}

TEST(GzipStream, StopsAtTheEndOfTheFirstMember)
{
    std::string a = SampleData(3000, 1), b = SampleData(4000, 2);
    std::string first = testlib::RunTool("gzip -n", a).out;
    std::string both = first + testlib::RunTool("gzip -n", b).out;
    Error e;
    // Both members lie in a single window, so nothing but the end of the deflate data can stop the
    // reader.
    auto r = Inflate(both, both.size(), 65536, &e);
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(r.out, a);
    // The trailer and the second member stay unread.
    EXPECT_EQ(r.consumed, first.size() - 8);

    // A corrupt trailer is not looked at.
    std::string bad = first;
    // The third byte from the end lies in the four-byte length field, so the compressed data stays
    // intact.
    bad[bad.size() - 3] ^= 0x55;
    Error e2;
    EXPECT_EQ(Inflate(bad, 100, 100, &e2).out, a);
    EXPECT_FALSE(e2.Test());
}

TEST(GzipStream, WrongMagicIsReported)
{
    // Each prefix spoils a different one of the first three bytes, and a wrong compression method
    // is reported in the same way as a wrong signature. The padding brings the input to 23 bytes,
    // more than a full header.
    for (std::string head : {std::string("\x1f\x8c\x08", 3), std::string("\x1e\x8b\x08", 3), std::string("\x1f\x8b\x07", 3)}) {
        Error e;
        auto r = Inflate(head + std::string(20, '\0'), 64, 64, &e);
        EXPECT_FALSE(r.finished);
        EXPECT_TRUE(e.CheckId(MsgSupport::MagicHeader));
    }
}

TEST(GzipStream, EmptyInputWindowMeansWaitNotFailure)
{
    // The header ends exactly at the end of a window: the next call has no
    // input at all, which must ask for more rather than fail.
    std::string data = SampleData(2000, 4);
    std::string gz = testlib::RunTool("gzip -n", data).out;
    GzipStream s;
    Error e;
    std::string out(4096, 0);
    char* base = gz.data();
    s.inNext = base;
    // With -n gzip stores no name, so its header is exactly these ten bytes.
    s.inEnd = base + 10;
    s.outNext = out.data();
    s.outEnd = out.data() + out.size();
    EXPECT_EQ(s.Uncompress(&e), 1);
    EXPECT_EQ(s.inNext, s.inEnd);
    EXPECT_EQ(s.Uncompress(&e), 1);  // still nothing to read
    EXPECT_FALSE(e.Test());
    s.inEnd = base + gz.size();
    // The window now holds all the remaining input, and 4096 bytes of room exceed the 2000
    // expected, so no refill is needed.
    while (s.Uncompress(&e)) {
    }
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(std::string(out.data(), s.outNext - out.data()), data);

    // A deflate call on an empty window is likewise only a pause.
    GzipStream c;
    char room[64];
    // Equal, non-null pointers mean no input yet, whereas null would mean the end. One array can
    // serve both sides because nothing is read from it.
    c.inNext = c.inEnd = room;
    c.outNext = room;
    c.outEnd = room + sizeof room;
    EXPECT_EQ(c.Compress(&e), 1);
    EXPECT_EQ(c.Compress(&e), 1);
    EXPECT_FALSE(e.Test());
}

TEST(GzipStream, CorruptDeflateDataFails)
{
    // The explicit length keeps the zero bytes of the header. In the first data byte, 0xff, the
    // low bit marks a final block and the next two bits, both 1, give a block type that deflate
    // reserves, so decoding must fail at once.
    std::string gz = std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10) + "\xff\xff\xff\xff";
    Error e;
    auto r = Inflate(gz, gz.size(), 100, &e);
    EXPECT_FALSE(r.finished);
    EXPECT_TRUE(e.CheckId(MsgSupport::Inflate));
}

}  // namespace
