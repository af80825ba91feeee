/*
 * Checks gzip compression in two layers: GzipStream, which works on input and output windows that
 * its caller moves, and FileIOCompress, which puts it behind a file object in either direction.
 * Deflate and Inflate play the caller of the stream, refilling windows of chosen sizes until a
 * call returns 0, so that each field of the format gets split somewhere. Results are compared with
 * Python's zlib and the gzip tool rather than with the code's own inverse alone. For compression,
 * an empty window means that more input will come, while a null input pointer ends the stream.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/filetestutil.h"
#include "support/base/error.h"
#include "support/files/filehelpers.h"
#include "support/files/fileiocompress.h"
#include "support/files/gzipstream.h"
#include "support/base/msgs_support.h"
#include "testlib/testlib.h"

namespace {

// The same size and seed always give the same bytes, so a test can call this again instead of
// keeping a copy. About one piece in seven is a single random byte, zero included. The final
// resize cuts the last word to hit n exactly, and n = 0 gives an empty string.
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
    // Starts with an empty but non-null window, so the first turn goes straight to the refill
    // below. Empty input reaches the null pointers in that same turn.
    gz.inNext = gz.inEnd = const_cast<char*>(in.data());
    for (;;) {
        // Once the pointers are null they stay so, and the remaining turns only drain output.
        // Without the null test the two equal pointers would look like a window to refill.
        if (gz.inNext && gz.inNext == gz.inEnd) {
            if (pos == in.size()) {
                // Null tells the stream that no input follows, so it can finish the data and write
                // the trailer.
                gz.inNext = gz.inEnd = nullptr;
            } else {
                size_t n = std::min(inStep, in.size() - pos);
                gz.inNext = const_cast<char*>(in.data()) + pos;
                gz.inEnd = gz.inNext + n;
                pos += n;
            }
        }
        gz.outNext = room.data();
        gz.outEnd = room.data() + room.size();
        int r = gz.Compress(e);
        // The stream moves outNext past what it wrote, so the difference is this turn's yield. It
        // may be 0 and is often less than the window.
        out.append(room.data(), gz.outNext - room.data());
        if (!r)
            return out;
    }
}

struct InflateResult {
    std::string out;
    size_t consumed;
    bool finished;
};

// Unlike Deflate, this never signals the end of input: the deflate data marks its own end. The
// window grows in place by moving inEnd, so inNext keeps its position and gives the consumed count
// at the end. With 25 bytes and a step of 10, inEnd goes to 10, 20 and 25, and a further need for
// input leaves the loop with finished still false.
InflateResult Inflate(const std::string& in, size_t inStep, size_t outStep, Error* e)
{
    GzipStream gz;
    InflateResult res{{}, 0, false};
    std::string room(outStep, 0);
    char* base = const_cast<char*>(in.data());
    gz.inNext = gz.inEnd = base;
    // The bound turns a stream that makes no progress into a failed test instead of a hang.
    for (int guard = 0; guard < 10000000; ++guard) {
        if (gz.inNext == gz.inEnd) {
            size_t pos = gz.inEnd - base;
            if (pos == in.size())
                break;  // input used up before the end of the deflate data
            gz.inEnd = base + std::min(in.size(), pos + inStep);
        }
        gz.outNext = room.data();
        gz.outEnd = room.data() + room.size();
        int r = gz.Uncompress(e);
        res.out.append(room.data(), gz.outNext - room.data());
        if (!r) {
            // A return of 0 means either the end of the data or a failure; only the error object
            // tells them apart.
            res.finished = !e->Test();
            break;
        }
    }
    res.consumed = gz.inNext - base;
    return res;
}

// The script is wrapped in single quotes for the shell, so it must not contain any itself. The
// input arrives on its standard input.
std::string Python(const std::string& script, const std::string& input = {})
{
    auto r = testlib::RunTool("python3 -c '" + script + "'", input);
    EXPECT_EQ(r.status, 0) << script;
    return r.out;
}

// The gzip member that zlib itself makes of each input (default level, raw
// deflate, our fixed header), all in one python3 run.
std::vector<std::string> PythonGzip(const std::vector<std::string>& inputs)
{
    // Inputs travel as files named 0, 1, 2 and so on, and the results come back as the same names
    // with .gz, so the order of the returned vector matches the inputs.
    testlib::TempDir dir;
    for (size_t i = 0; i < inputs.size(); ++i)
        testlib::WriteHostFile(dir.HostPath(std::to_string(i)), inputs[i]);
    // The window bits of -15 make zlib leave out its own wrapper; the script then adds the 10-byte
    // header and the little-endian CRC and length. Level, memory level and strategy must match
    // those of the stream under test, or the bytes would differ although the data is valid.
    const char* script =
        "import sys, zlib, struct\n"
        "for i in range(int(sys.argv[2])):\n"
        "    p = sys.argv[1] + \"/\" + str(i)\n"
        "    d = open(p, \"rb\").read()\n"
        "    c = zlib.compressobj(-1, zlib.DEFLATED, -15, 8, 0)\n"
        "    body = c.compress(d) + c.flush()\n"
        "    h = bytes([0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3])\n"
        "    open(p + \".gz\", \"wb\").write(h + body + struct.pack(\"<II\", zlib.crc32(d), len(d) & 0xffffffff))\n";
    testlib::WriteHostFile(dir.HostPath("gz.py"), script);
    auto r = testlib::RunTool("python3 " + dir.HostPath("gz.py") + " " + dir.Host() + " " + std::to_string(inputs.size()));
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> out;
    for (size_t i = 0; i < inputs.size(); ++i)
        out.push_back(testlib::ReadHostFile(dir.HostPath(std::to_string(i) + ".gz")));
    return out;
}

TEST(GzipStream, CompressIsByteExactWithZlibWhateverTheWindows)
{
    struct Case {
        // Output steps of 1, 3 and 7 are smaller than the 10-byte header and the 8-byte trailer,
        // so both must be resumable across calls. With 7, the header needs at least two calls.
        size_t size, inStep, outStep;
    } cases[] = {{0, 1, 1}, {5, 5, 64}, {1000, 1, 3}, {40000, 4096, 7}, {300000, 65536, 65536}, {100000, 7, 100000}};
    std::vector<std::string> inputs;
    for (const auto& c : cases)
        inputs.push_back(SampleData(c.size));
    std::vector<std::string> expected = PythonGzip(inputs);
    for (size_t i = 0; i < inputs.size(); ++i) {
        const Case& c = cases[i];
        Error e;
        std::string ours = Deflate(inputs[i], c.inStep, c.outStep, &e);
        ASSERT_FALSE(e.Test());
        EXPECT_EQ(ours, expected[i]) << "size " << c.size << " in " << c.inStep << " out " << c.outStep;
    }
    // gzip itself accepts it and gives the data back.
    EXPECT_EQ(testlib::RunTool("gzip -t", expected[4]).status, 0);
    EXPECT_EQ(testlib::RunTool("gzip -dc", expected[4]).out, inputs[4]);
}

TEST(GzipStream, EmptyInputIsACompleteStream)
{
    Error e;
    std::string gz = Deflate("", 1, 64, &e);
    // 10 bytes of header, 2 of deflate data for an empty final block and 8 of trailer.
    ASSERT_EQ(gz.size(), 20u);
    // The length is given because the header contains zero bytes, at which a plain C string would
    // end.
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
    // Bit 0x08 of the flag byte says that a file name follows the fixed header. Asserting it makes
    // sure that the sample really exercises the skipping.
    ASSERT_EQ(static_cast<unsigned char>(named[3]) & 0x08, 0x08);
    std::string plain = testlib::RunTool("gzip -n -9", data).out;
    for (const std::string* src : {&named, &plain}) {
        for (size_t inStep : {size_t(1), size_t(10), size_t(4096), src->size()}) {
            Error e;
            // The output window varies with the input step: steps 1, 10 and 4096 give windows of
            // 2, 11 and 4097 bytes.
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
    // The flag byte 0x1f sets all five defined flags. The extra field is 256 + 44 = 300 bytes, so
    // its length needs both bytes, and the whole header comes to 333 bytes.
    std::string gz = Python(build, data);
    ASSERT_EQ(testlib::RunTool("gzip -dc", gz).out, data);  // the fixture is valid gzip
    // The steps cut the header at awkward places: 11 splits the two-byte extra length, which sits
    // at offsets 10 and 11, and 300 ends inside the extra field, which runs from offset 12 to 311.
    // A step of 1 splits everything.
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
    // Both members lie in one window, so only the stream itself can decide to stop after the
    // first.
    auto r = Inflate(both, both.size(), 65536, &e);
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(r.out, a);
    // The trailer and the second member stay unread.
    EXPECT_EQ(r.consumed, first.size() - 8);

    // A corrupt trailer is not looked at.
    std::string bad = first;
    // The last 8 bytes are the CRC and then the length, so this changes a byte of the length. The
    // xor with a nonzero value guarantees a change.
    bad[bad.size() - 3] ^= 0x55;
    Error e2;
    EXPECT_EQ(Inflate(bad, 100, 100, &e2).out, a);
    EXPECT_FALSE(e2.Test());
}

TEST(GzipStream, WrongMagicIsReported)
{
    // Each head is wrong in one byte only: the second, the first, then the method, which must be
    // 8. The zeros bring the input to 23 bytes, so the failure cannot come from a short header.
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
    // A header written with -n has no optional fields and is exactly 10 bytes long.
    s.inEnd = base + 10;
    s.outNext = out.data();
    s.outEnd = out.data() + out.size();
    EXPECT_EQ(s.Uncompress(&e), 1);
    EXPECT_EQ(s.inNext, s.inEnd);
    EXPECT_EQ(s.Uncompress(&e), 1);  // still nothing to read
    EXPECT_FALSE(e.Test());
    // Only the end moves; inNext already stands behind the header.
    s.inEnd = base + gz.size();
    // The loop body can stay empty because 4096 bytes of output hold all 2000 and the input window
    // covers the rest of the file.
    while (s.Uncompress(&e)) {
    }
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(std::string(out.data(), s.outNext - out.data()), data);

    // A deflate call on an empty window is likewise only a pause.
    GzipStream c;
    char room[64];
    // Equal but non-null pointers: null here would end the stream instead of pausing it. The
    // buffer can double as output because no input is read from it.
    c.inNext = c.inEnd = room;
    c.outNext = room;
    c.outEnd = room + sizeof room;
    EXPECT_EQ(c.Compress(&e), 1);
    EXPECT_EQ(c.Compress(&e), 1);
    EXPECT_FALSE(e.Test());
}

TEST(GzipStream, CorruptDeflateDataFails)
{
    // The lowest three bits of the first 0xff announce a final block of type 3, which deflate
    // reserves, so inflating has to fail at once. The header before it is valid, which keeps this
    // apart from the magic number error.
    std::string gz = std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10) + "\xff\xff\xff\xff";
    Error e;
    auto r = Inflate(gz, gz.size(), 100, &e);
    EXPECT_FALSE(r.finished);
    EXPECT_TRUE(e.CheckId(MsgSupport::Inflate));
}

}  // namespace

// ---- FileIOCompress -------------------------------------------------------

namespace {

// The two types mirror each other. With the first, the disk holds gzip and the caller sees plain
// data; with the second, the disk holds plain data and the caller reads and writes gzip.
constexpr int kGzipOnDisk = FST_BINARY | FST_C_GZIP;     // mode 1
constexpr int kGzipToCaller = FST_BINARY | FST_C_GUNZIP;  // mode 2

TEST(FileIOCompress, GzipOnDiskIsExactlyWhatZlibMakes)
{
    testlib::TempDir dir('G');
    std::vector<std::string> inputs = {"hello", SampleData(200000, 5)};
    std::vector<std::string> expected = PythonGzip(inputs);
    for (size_t i = 0; i < inputs.size(); ++i) {
        auto f = filetest::Make(kGzipOnDisk, dir.Win("f.gz"));
        Error e;
        filetest::WriteWhole(f.get(), inputs[i], 1000, &e);
        ASSERT_FALSE(e.Test());
        std::string disk = testlib::ReadHostFile(dir.HostPath("f.gz"));
        EXPECT_EQ(disk.substr(0, 10), std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10));
        EXPECT_EQ(disk, expected[i]);
        EXPECT_EQ(testlib::RunTool("gzip -t < " + dir.HostPath("f.gz")).status, 0);
        // The same object that wrote the file reads it back, in several chunk sizes. Single bytes
        // are left to the short input, since the long one would take 200000 calls.
        for (int step : {1, 7, 65536}) {
            if (step == 1 && inputs[i].size() > 1000)
                continue;
            EXPECT_EQ(filetest::ReadWhole(f.get(), step, &e), inputs[i]);
            EXPECT_FALSE(e.Test());
        }
        // Removes the file so that the next input starts without one.
        f->Unlink(&e);
    }
}

TEST(FileIOCompress, ReadsWhatGzipMakesAndOnlyTheFirstMember)
{
    testlib::TempDir dir('G');
    std::string a = SampleData(70000, 11), b = SampleData(5000, 12);
    testlib::WriteHostFile(dir.HostPath("a.txt"), a);
    testlib::WriteHostFile(dir.HostPath("b.txt"), b);
    // -c keeps the name and time of a.txt; the second member is -n.
    testlib::RunTool("cd " + dir.Host() + " && gzip -c a.txt > ab.gz && gzip -n -c b.txt >> ab.gz");
    auto f = filetest::Make(kGzipOnDisk, dir.Win("ab.gz"));
    Error e;
    EXPECT_EQ(filetest::ReadWhole(f.get(), 4096, &e), a);
    EXPECT_FALSE(e.Test());
    // The size also covers the first member only: 70000, not the 75000 bytes held by both.
    EXPECT_EQ(static_cast<FileIOCompress*>(f.get())->UncompressedSize(), int64_t(a.size()));
}

TEST(FileIOCompress, CutShortIsUnexpectedEndOfFile)
{
    testlib::TempDir dir('G');
    std::string gz = testlib::RunTool("gzip -n", SampleData(50000, 2)).out;
    testlib::WriteHostFile(dir.HostPath("cut.gz"), gz.substr(0, gz.size() / 2));
    auto f = filetest::Make(kGzipOnDisk, dir.Win("cut.gz"));
    Error e;
    // The data returned is ignored: what counts is that running out of input in the middle of the
    // deflate data raises an error instead of passing for a normal end.
    filetest::ReadWhole(f.get(), 4096, &e);
    ASSERT_TRUE(e.Test());
    // Compares the text of the first message in the error, not its id.
    EXPECT_STREQ(e.GetId(0)->fmt, "Unexpected end of file");

    // Long enough to hold a gzip header but with the wrong first bytes, so the complaint is about
    // the header and not about the end of the file.
    testlib::WriteHostFile(dir.HostPath("bad.gz"), "PK\3\4 not gzip at all");
    auto g = filetest::Make(kGzipOnDisk, dir.Win("bad.gz"));
    Error e2;
    filetest::ReadWhole(g.get(), 4096, &e2);
    EXPECT_TRUE(e2.CheckId(MsgSupport::MagicHeader));
}

TEST(FileIOCompress, GzipStreamToTheCaller)
{
    testlib::TempDir dir('G');
    std::vector<std::string> inputs = {"", SampleData(150000, 8)};
    std::vector<std::string> expected = PythonGzip(inputs);
    for (size_t i = 0; i < inputs.size(); ++i) {
        testlib::WriteHostFile(dir.HostPath("plain"), inputs[i]);
        auto f = filetest::Make(kGzipToCaller, dir.Win("plain"));
        Error e;
        // Reading gives a gzip stream of the plain file; an empty file gives
        // a complete stream of nothing.
        EXPECT_EQ(filetest::ReadWhole(f.get(), 1000, &e), expected[i]);
        EXPECT_FALSE(e.Test());
        // The size is that of the gzip stream the caller gets, not of the plain file: for the
        // empty file it is 20, not 0.
        EXPECT_EQ(static_cast<FileIOCompress*>(f.get())->UncompressedSize(), int64_t(expected[i].size()));
    }
}

TEST(FileIOCompress, WritingAGzipStreamStoresItPlain)
{
    testlib::TempDir dir('G');
    testlib::WriteHostFile(dir.HostPath("src.txt"), SampleData(90000, 6));
    // The stored name makes the header longer than its fixed 10 bytes, so the step of 10 ends a
    // write between the fixed part and the name.
    std::string named = testlib::RunTool("cd " + dir.Host() + " && gzip -c src.txt").out;
    // Writes of every size, a zero-length one among them, and one that ends
    // exactly where the 10-byte header ends.
    for (size_t step : {size_t(1), size_t(10), size_t(4096), named.size()}) {
        auto f = filetest::Make(kGzipToCaller, dir.Win("out.txt"));
        Error e;
        f->Open(FOM_WRITE, &e);
        // An empty write before any header byte must neither fail nor count as the end of the
        // stream.
        f->Write(named.data(), 0, &e);
        // Stops at the first error, and the last write is cut to what is left.
        for (size_t i = 0; i < named.size() && !e.Test(); i += step)
            f->Write(named.data() + i, static_cast<int>(std::min(step, named.size() - i)), &e);
        f->Close(&e);
        EXPECT_FALSE(e.Test()) << "step " << step;
        EXPECT_EQ(testlib::ReadHostFile(dir.HostPath("out.txt")), SampleData(90000, 6)) << "step " << step;
        f->Unlink(&e);
    }
}

TEST(FileIOCompress, HighlyCompressedStreamArrivesWhole)
{
    // Runs of zeros inflate to far more than a staging block. The trailer is
    // never read, so a writer may stop at the end of the deflate data: what
    // inflate still holds when that input is used up must reach the file at
    // the close.
    testlib::TempDir dir('G');
    // Each size lies a little above 262144, so a short tail follows the four full blocks of 65536.
    for (size_t size : {size_t(65536 * 4 + 70), size_t(65536 * 4 + 107), size_t(65536 * 4 + 218)}) {
        std::string zeros(size, '\0');
        std::string gz = testlib::RunTool("gzip -n -9", zeros).out;
        // Drops CRC and length, the last 8 bytes, so the input ends with the deflate data.
        gz.resize(gz.size() - 8);  // no trailer
        auto f = filetest::Make(kGzipToCaller, dir.Win("z"));
        Error e;
        f->Open(FOM_WRITE, &e);
        // All input goes in with one call. After it no write comes to push out remaining data,
        // which leaves that to Close.
        f->Write(gz.data(), static_cast<int>(gz.size()), &e);
        f->Close(&e);
        EXPECT_FALSE(e.Test());
        EXPECT_EQ(testlib::ReadHostFile(dir.HostPath("z")).size(), size);
        f->Unlink(&e);
    }
}

TEST(FileIOCompress, SizeIsCountedOnceAndSeekGoesForwardOnly)
{
    testlib::TempDir dir('G');
    std::string data = SampleData(300000, 13);
    testlib::WriteHostFile(dir.HostPath("d.gz"), testlib::RunTool("gzip -n", data).out);
    auto f = filetest::Make(kGzipOnDisk, dir.Win("d.gz"));
    auto* c = static_cast<FileIOCompress*>(f.get());
    Error e;
    f->Open(FOM_READ, &e);
    // Asked while the file is open for reading and before anything has been read.
    EXPECT_EQ(c->UncompressedSize(), int64_t(data.size()));
    // Cached: a changed file is not read again before the next open.
    testlib::WriteHostFile(dir.HostPath("d.gz"), testlib::RunTool("gzip -n", "short").out);
    EXPECT_EQ(c->UncompressedSize(), int64_t(data.size()));
    f->Close(&e);
    // Puts the long data back, as the reads below compare against it.
    testlib::WriteHostFile(dir.HostPath("d.gz"), testlib::RunTool("gzip -n", data).out);

    char buf[50];
    f->Open(FOM_READ, &e);
    // Positions count uncompressed bytes. Reading 50 bytes from 100 leaves the position at 150,
    // which is why the backward seek to 10 must still report 150.
    f->Seek(100, &e);
    EXPECT_EQ(f->Tell(), 100);
    ASSERT_EQ(f->Read(buf, 50, &e), 50);
    EXPECT_EQ(std::string(buf, 50), data.substr(100, 50));
    f->Seek(10, &e);  // backwards: nothing
    EXPECT_EQ(f->Tell(), 150);
    // Forward of 150, so this one takes effect: the next read starts at 200000 of the uncompressed
    // data.
    f->Seek(200000, &e);
    ASSERT_EQ(f->Read(buf, 50, &e), 50);
    EXPECT_EQ(std::string(buf, 50), data.substr(200000, 50));
    f->Close(&e);
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(c->UncompressedSize(), int64_t(data.size()));
}

TEST(FileIOCompress, PassThroughAndReadWriteModes)
{
    testlib::TempDir dir('G');
    // 0x402 (already compressed data) is stored exactly as given.
    auto u = filetest::Make(FST_UBINARY, dir.Win("u"));
    Error e;
    // Six bytes that begin like a gzip file, written three at a time. Neither a header nor a
    // conversion may touch them.
    filetest::WriteWhole(u.get(), "\x1f\x8b raw", 3, &e);
    EXPECT_EQ(testlib::ReadHostFile(dir.HostPath("u")), "\x1f\x8b raw");
    u->Open(FOM_READ, &e);
    char buf[16];
    EXPECT_EQ(u->Read(buf, 16, &e), 6);
    // This type does not track its position: Tell is still 0 after 6 bytes were read, unlike the
    // gzip type above.
    EXPECT_EQ(u->Tell(), 0);
    u->Close(&e);

    // Opened for read/write, a gzip file is closed without its trailer.
    auto f = filetest::Make(kGzipOnDisk, dir.Win("rw.gz"));
    // The close itself reports no error, so the missing trailer shows only when gzip tests the
    // file. Its complaint is expected and sent to /dev/null.
    f->Open(FOM_RW, &e);
    f->Write("abc", 3, &e);
    f->Close(&e);
    EXPECT_FALSE(e.Test());
    EXPECT_NE(testlib::RunTool("gzip -t < " + dir.HostPath("rw.gz") + " 2>/dev/null").status, 0);
}

}  // namespace
