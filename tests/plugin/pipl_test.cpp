/*
 * Writes the PiPL resource to a file, has a Python script decode it, and compares the one line the
 * script prints with the expected properties.
 */
#include "plugin/host/pipl.h"

#include <cstdio>
#include <fstream>

#include "plugintest.h"

// Python's struct module reads the resource back as the host would.
TEST(Pipl, LayoutReadByAnIndependentParser)
{
    testlib::TempDir dir;
    std::string file = dir.HostPath("pipl.bin");
    std::size_t size = 0;
    const unsigned char* bytes = PiplResource(&size);
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before Python opens it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes), static_cast<long>(size));

    std::string script = dir.HostPath("read.py");
    // The '<' formats add no padding, so the header takes 2 + 4 + 4 = 10 bytes and each property
    // 16 before its data. The script prints length % 4, which must be 0.
    std::ofstream(script) << R"(import struct, sys
d = open(sys.argv[1], 'rb').read()
one, version, count = struct.unpack_from('<hII', d, 0)
at = 10
out = [str(one), str(version), str(count)]
def code(v): return struct.pack('>I', v).decode()
for _ in range(count):
    vendor, key, pid, length = struct.unpack_from('<IIII', d, at)
    data = d[at + 16: at + 16 + length]
    at += 16 + length
    k = code(key)
    if k in ('kind',): value = code(struct.unpack_from('<I', data)[0])
    elif k in ('name', 'catg'): value = data[1:1 + data[0]].decode()
    elif k == '8664': value = data.split(b'\0')[0].decode()
    else: value = hex(struct.unpack_from('<I', data)[0])
    out.append('%s %s %d %d %s' % (code(vendor), k, pid, length % 4, value))
out.append('end %d of %d' % (at, len(d)))
print('|'.join(out))
)";
    std::string command = "python3 " + script + " " + file;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[1024] = "";
    ASSERT_NE(fgets(line, sizeof line, pipe), nullptr);
    EXPECT_EQ(pclose(pipe), 0);
    // The end offset is 10 for the header, 7 * 16 for the property heads and 72 of padded data:
    // 194.
    EXPECT_STREQ(line, "1|0|7|8BIM kind 0 0 8LIZ|8BIM name 0 0 Tarnlink Photoshop|"
                       "8BIM catg 0 0 Tarnwick Software Inc.|8BIM vers 0 0 0x10000|8BIM 8664 0 0 PluginMain|"
                       "8BIM prst 0 0 0x1|ADBE AcpM 0 0 0x1|end 194 of 194\n");
}
