// Line endings on every buffered text road: plain, Unicode without a
// converter, UTF-8, UTF-16 and text that arrives as a gzip stream, each in
// every line-end mode. python3 is the oracle for the bytes on disk and for
// what a read gives back.
#include <gtest/gtest.h>

#include <string>

#include "support/base/error.h"
#include "support/filetestutil.h"
#include "testlib/testlib.h"

namespace {

// Every line-end form, a CR at the end, and characters beyond ASCII.
const std::string kText = "a\r\nb\nc\r\r\nd\re\n\n\xC3\xA9\xE6\x9D\xB1\r\nlast\r";

struct Road {
    const char* name;
    int type;
    const char* encode;  // python: bytes on disk from the translated UTF-8 bytes t
};

const Road kRoads[] = {
    {"text", FST_TEXT, "t"},
    {"unicode", FST_UNICODE, "t"},
    {"utf8", FST_UTF8, "b'\\xef\\xbb\\xbf' + t"},
    {"utf16", FST_UTF16, "b'\\xff\\xfe' + t.decode('utf-8').encode('utf-16-le')"},
    {"gzip", FST_TEXT | FST_C_GUNZIP, "t"},
};

struct Mode {
    int bits;
    const char* write;  // python: t from the caller's bytes d
    const char* read;   // python: what reading the disk form t back gives
};

const Mode kModes[] = {
    {0x0000, "d.replace(b'\\n', b'\\r\\n')", "t.replace(b'\\r\\n', b'\\n')"},  // native: CR LF
    {0x1000, "d", "t"},
    {0x2000, "d.replace(b'\\n', b'\\r')", "t.replace(b'\\r', b'\\n')"},
    {0x3000, "d.replace(b'\\n', b'\\r\\n')", "t.replace(b'\\r\\n', b'\\n')"},
    {0x4000, "d", "re.sub(b'\\r\\n|\\r', b'\\n', t)"},  // share
};

std::string Name(const Road& road, const Mode& mode)
{
    return std::string(road.name) + "." + std::to_string(mode.bits);
}

// One python3 run writes "<road>.<mode>.disk" and "<road>.<mode>.read" for
// every pair, and "in.gz", the caller's bytes as a gzip stream.
void WriteOracles(const testlib::TempDir& dir)
{
    std::string script = "import gzip, re, sys, os\nos.chdir(sys.argv[1])\nd = open('in', 'rb').read()\n"
                         "open('in.gz', 'wb').write(gzip.compress(d))\n";
    for (const Road& road : kRoads) {
        for (const Mode& mode : kModes) {
            const std::string name = Name(road, mode);
            script += std::string("t = ") + mode.write + "\nopen('" + name + ".disk', 'wb').write(" + road.encode +
                      ")\nopen('" + name + ".read', 'wb').write(" + mode.read + ")\n";
        }
    }
    testlib::WriteHostFile(dir.HostPath("oracle.py"), script);
    ASSERT_EQ(testlib::RunTool("python3 " + dir.HostPath("oracle.py") + " " + dir.HostPath("")).status, 0);
}

TEST(LineEnds, EveryBufferedRoadWritesAndReadsAsItsModeSays)
{
    testlib::TempDir dir('L');
    testlib::WriteHostFile(dir.HostPath("in"), kText);
    WriteOracles(dir);
    const std::string gz = testlib::ReadHostFile(dir.HostPath("in.gz"));
    for (const Road& road : kRoads) {
        const bool gzip = (road.type & FST_C_GUNZIP) == FST_C_GUNZIP;
        for (const Mode& mode : kModes) {
            const std::string name = Name(road, mode);
            const std::string disk = testlib::ReadHostFile(dir.HostPath(name + ".disk"));
            const std::string read = testlib::ReadHostFile(dir.HostPath(name + ".read"));
            // Small buffers put a CR and its LF on both sides of a flush (and
            // still hold the widest character the converters pass).
            for (int bufSize : {4, 7, 65536}) {
                SCOPED_TRACE(name + " buffer " + std::to_string(bufSize));
                auto out = filetest::Make(road.type | mode.bits, dir.Win("out"), bufSize);
                Error e;
                filetest::WriteWhole(out.get(), gzip ? gz : kText, 2, &e);
                EXPECT_FALSE(e.Test());
                EXPECT_EQ(testlib::ReadHostFile(dir.HostPath("out")), disk);

                // Read back as text of the same mode (a gzip stream is stored inflated).
                auto in = filetest::Make((road.type & ~FST_C_GUNZIP) | mode.bits, dir.Win("out"), bufSize);
                EXPECT_EQ(filetest::ReadWhole(in.get(), 5, &e), read);
                EXPECT_FALSE(e.Test());
                out->Chmod(FPM_RW, &e);
                out->Unlink(&e);
            }
        }
    }
}

}  // namespace
