/*
 * Tests the splitting of AppleSingle and AppleDouble streams, and the file type that stores them
 * as two files. Stream builds the expected bytes by hand, so the results are checked against an
 * independent layout. The first half feeds such streams to AppleForkSplit in pieces, with Recorder
 * objects as handlers that note what they are given. The second half writes streams through
 * FileIOApple objects, looks at the data file and the "%" header file on disk, and reads the
 * joined stream back.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <string>
#include <utility>
#include <vector>

#include "support/filetestutil.h"
#include "support/files/applefork.h"
#include "support/base/error.h"
#include "support/files/filehelpers.h"
#include "support/files/fileioapple.h"
#include "support/base/msgs_support.h"
#include "testlib/hostfiles.h"
#include "testlib/testlib.h"

namespace {

// Most significant byte first, as the header fields require: 50 becomes 00 00 00 32 in hex.
std::string BE32(uint32_t v)
{
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

using Entries = std::vector<std::pair<uint32_t, std::string>>;

// An AppleSingle (or, with `dbl`, AppleDouble) stream of the given entries.
std::string Stream(const Entries& entries, bool dbl = false, std::string version = std::string("\0\2\0\0", 4))
{
    // Magic, version and 16 filler bytes take 4 + 4 + 16 = 24 bytes, so the entry count sits at
    // offsets 24 and 25. The fourth byte alone tells the two formats apart.
    std::string s = std::string("\0\5\x16", 3) + (dbl ? '\7' : '\0') + version + std::string(16, '\0');
    s += char(entries.size() >> 8);
    s += char(entries.size());
    // Data starts after the 26-byte header and one 12-byte descriptor per entry. Two entries of 6
    // and 3 bytes therefore lie at 50 and 56, and the stream ends at 59.
    uint32_t off = 26 + 12 * entries.size();
    for (const auto& [id, data] : entries) {
        s += BE32(id) + BE32(off) + BE32(static_cast<uint32_t>(data.size()));
        off += data.size();
    }
    for (const auto& e : entries)
        s += e.second;
    return s;
}

// Records what the splitter hands it.
struct Recorder : AppleFork {
    explicit Recorder(std::vector<uint32_t> wanted = {}) : wanted(std::move(wanted)) {}
    // An empty `wanted` list accepts every id, which makes a default Recorder a catch-all.
    bool WantsFork(uint32_t id) override
    {
        if (wanted.empty())
            return true;
        for (uint32_t w : wanted)
            if (w == id)
                return true;
        return false;
    }
    void BeginFork(uint32_t id, Error*) override { got.push_back({id, {}}); }
    // Appends to the newest entry, so a BeginFork must have come first. Data arriving in several
    // pieces is joined here.
    void WriteFork(const char* d, int n, Error*) override { got.back().second.append(d, n); }
    void EndFork(Error*) override { ++ended; }

    std::vector<uint32_t> wanted;
    Entries got;
    // Compared with the size of `got`, this shows whether an entry was begun but never finished.
    int ended = 0;
};

// Gives an empty string when there is no error, so a test table can use "" for success.
std::string FirstText(const Error& e) { return e.GetErrorCount() ? e.GetId(0)->fmt : ""; }

// Cuts the input into pieces of `step` bytes, the last one shorter if need be. `step` must not be
// 0, or the loop would not advance.
void Feed(AppleForkSplit& split, const std::string& s, size_t step, Error* e)
{
    for (size_t i = 0; i < s.size(); i += step)
        split.Write(s.data() + i, static_cast<int>(std::min(step, s.size() - i)), e);
}

TEST(AppleForkSplit, HandsEachEntryToTheFirstHandlerThatWantsIt)
{
    Entries entries = {{9, std::string(32, 'f')}, {2, "resource fork"}, {1, "data fork"}, {3, ""}};
    std::string s = Stream(entries);
    // The steps cut the stream at every byte, inside fields, right after the 26-byte fixed header,
    // and not at all.
    for (size_t step : {size_t(1), size_t(5), size_t(26), s.size()}) {
        Recorder data({1}), rest;
        AppleForkSplit split;
        split.AddHandler(&data);
        split.AddHandler(&rest);
        Error e;
        Feed(split, s, step, &e);
        split.Done(&e);
        EXPECT_FALSE(e.Test()) << FirstText(e);
        EXPECT_EQ(data.got, (Entries{{1, "data fork"}}));
        // `rest` would accept everything but is asked second, so it misses entry 1. The empty
        // entry 3 is still begun and ended, which makes three ends.
        EXPECT_EQ(rest.got, (Entries{entries[0], entries[1], entries[3]}));
        EXPECT_EQ(rest.ended, 3);
    }
}

TEST(AppleForkSplit, RejectsBadHeaders)
{
    std::string badVersion = Stream({{1, "x"}}, false, std::string("\0\1\0\0", 4));
    std::string badMagic = Stream({{1, "x"}});
    badMagic[3] = 1;
    std::string tooMany = Stream({});
    // 1001 is 0x03E9, stored as bytes 03 and E9. The stream holds no descriptors, so it must be
    // refused on the count alone.
    tooMany[24] = char(1001 >> 8);
    tooMany[25] = char(1001 & 0xff);
    for (const std::string& s : {badVersion, badMagic, tooMany}) {
        Recorder r;
        AppleForkSplit split;
        split.AddHandler(&r);
        Error e;
        split.Write(s.data(), static_cast<int>(s.size()), &e);
        EXPECT_EQ(FirstText(e), std::string("Bad AppleSingle/Double header."));
        EXPECT_TRUE(r.got.empty());
    }
}

TEST(AppleForkSplit, StreamEndsAndExtraBytes)
{
    // Layout for the cuts below: header to 26, descriptors to 50, "abcdef" to 56, "xyz" to 59. A
    // cut at 53 leaves an entry half read and is an error; cuts at 30 and 56 are not.
    std::string s = Stream({{2, "abcdef"}, {1, "xyz"}});
    struct Case {
        std::string input;
        const char* message;
    } cases[] = {
        {s.substr(0, 30), ""},                                           // inside the descriptors
        {s.substr(0, 26 + 24 + 6), ""},                                  // between entries
        {s.substr(0, 26 + 24 + 3), "Premature end of AppleSingle/Double data."},  // inside an entry
        {s + "!", "AppleSingle/Double corrupted."},
    };
    for (const auto& c : cases) {
        Recorder r;
        AppleForkSplit split;
        split.AddHandler(&r);
        Error e;
        split.Write(c.input.data(), static_cast<int>(c.input.size()), &e);
        split.Done(&e);
        EXPECT_EQ(FirstText(e), std::string(c.message));
    }

    // The first entry has id 2, which this handler does not want. With nobody to take it the
    // splitter reports a fatal error and does not skip the entry.
    Recorder onlyData({1});
    AppleForkSplit split;
    split.AddHandler(&onlyData);
    Error e;
    split.Write(s.data(), static_cast<int>(s.size()), &e);
    EXPECT_EQ(FirstText(e), std::string("Missing AppleSingle/Double handler."));
    EXPECT_TRUE(e.IsFatal());
}

TEST(AppleForkSplit, HugeLengthsStayPositive)
{
    // A declared length of 2^31 + 5 must be waited for, not taken as negative.
    std::string s = Stream({{2, "abc"}});
    // The length is the third field of a descriptor, after the 4-byte id and the 4-byte offset.
    s.replace(26 + 8, 4, BE32(0x80000005u));
    Recorder r;
    AppleForkSplit split;
    split.AddHandler(&r);
    Error e;
    split.Write(s.data(), static_cast<int>(s.size()), &e);
    EXPECT_FALSE(e.Test());
    ASSERT_EQ(r.got.size(), 1u);
    // The bytes at hand are passed on at once, without waiting for the declared length. Only Done
    // can tell that the rest will not come.
    EXPECT_EQ(r.got[0].second, "abc");
    EXPECT_EQ(r.ended, 0);
    split.Done(&e);
    EXPECT_EQ(FirstText(e), std::string("Premature end of AppleSingle/Double data."));
}

}  // namespace

// ---- FileIOApple -----------------------------------------------------------

namespace {

std::unique_ptr<FileSys> Apple(const std::string& path)
{
    return filetest::Make(FST_APPLEFILE, path);
}

std::string ReadStream(FileSys* f, Error* e)
{
    return filetest::ReadWhole(f, 1000, e);
}

void WriteStream(FileSys* f, const std::string& s, Error* e)
{
    filetest::WriteWhole(f, s, 4000, e);
}

// Counts names without a leading dot, so "." and ".." are left out. A directory that cannot be
// opened counts as 0.
int CountEntries(const std::string& dir)
{
    int n = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* ent = readdir(d))
            n += ent->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

TEST(FileIOApple, SplitsIntoDataAndHeaderFilesAndJoinsAgain)
{
    testlib::TempDir dir('A');
    std::string finder(32, '\x11'), resource = "resource fork bytes", data = "the data fork";
    Entries entries = {{9, finder}, {2, resource}, {1, data}};
    // The object may be made before its directory exists; the directory is needed only by the time
    // of the write.
    auto f = Apple(dir.Win("sub\\name.ext").c_str());
    testlib::MakeDir(dir.HostPath("sub"), 0700);
    Error e;
    WriteStream(f.get(), Stream(entries), &e);
    ASSERT_FALSE(e.Test()) << FirstText(e);

    EXPECT_EQ(testlib::ReadHostFile(dir.HostPath("sub/name.ext")), data);
    // The header file is AppleDouble with entries 9 and 2 laid out from 50.
    std::string header = testlib::ReadHostFile(dir.HostPath("sub/%name.ext"));
    std::string expected = Stream({{9, finder}, {2, resource}}, true);
    EXPECT_EQ(header, expected);
    // Offset fields follow the 4-byte id in descriptors that start at 26 and 38. The 32 Finder
    // bytes put the second entry at 82.
    EXPECT_EQ(header.substr(26 + 4, 4), BE32(50));
    EXPECT_EQ(header.substr(38 + 4, 4), BE32(50 + 32));

    // Read back: AppleSingle, entries 9, 2, then the data fork last.
    auto g = Apple(dir.Win("sub\\name.ext"));
    // Joining has to recompute the offsets: three descriptors move the first entry from 50 to 62,
    // the second to 94 and the data fork to 113.
    EXPECT_EQ(ReadStream(g.get(), &e), Stream(entries));
    EXPECT_FALSE(e.Test());
}

TEST(FileIOApple, WithoutADataFork)
{
    testlib::TempDir dir('A');
    auto f = Apple(dir.Win("n"));
    Error e;
    WriteStream(f.get(), Stream({{2, "rsrc"}}), &e);
    ASSERT_FALSE(e.Test());
    EXPECT_EQ(CountEntries(dir.Host()), 1);  // only %n
    auto g = Apple(dir.Win("n"));
    ReadStream(g.get(), &e);
    ASSERT_TRUE(e.Test());
    // Looks at the last error, since others may have been recorded before it.
    EXPECT_STREQ(e.GetId(e.GetErrorCount() - 1)->fmt, "Unable to read AppleDouble Data.");

    // A header file that holds the data fork itself needs no data file.
    testlib::WriteHostFile(dir.HostPath("%m"), Stream({{2, "r"}, {1, "d"}}));
    auto h = Apple(dir.Win("m"));
    Error e2;
    EXPECT_EQ(ReadStream(h.get(), &e2), Stream({{2, "r"}, {1, "d"}}));
    EXPECT_FALSE(e2.Test());
}

TEST(FileIOApple, BigResourceForkSpillsToATemporaryFile)
{
    testlib::TempDir dir('A');
    testlib::TempDir temp;
    // Copied into a string at once, because changing the variable may invalidate the pointer that
    // getenv returned.
    std::string savedTemp = getenv("TEMP") ? getenv("TEMP") : "";
    // A private TEMP directory lets the test count spill files exactly, undisturbed by other
    // programs.
    testlib::SetEnv("TEMP", temp.Host());
    std::string big(200000, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 + i / 1000);
    std::string stream = Stream({{2, big}, {1, "data"}});
    {
        Error e;
        {
            auto f = Apple(dir.Win("big"));
            WriteStream(f.get(), stream, &e);
            EXPECT_FALSE(e.Test());
        }
        // The writer was destroyed with the inner scope, so nothing of its own may remain by now.
        EXPECT_EQ(CountEntries(temp.Host()), 0);
        auto g = Apple(dir.Win("big"));
        // Opened and read by hand, so that the directory can be inspected between the open and the
        // close.
        g->Open(FOM_READ, &e);
        EXPECT_EQ(CountEntries(temp.Host()), 1);  // the spill file
        std::string back;
        char buf[3000];
        int n;
        while ((n = g->Read(buf, sizeof buf, &e)) > 0)
            back.append(buf, n);
        g->Close(&e);
        EXPECT_FALSE(e.Test());
        EXPECT_EQ(back, stream);
    }
    EXPECT_EQ(CountEntries(temp.Host()), 0);  // removed with its object
    if (savedTemp.empty())
        testlib::UnsetEnv("TEMP");
    else
        testlib::SetEnv("TEMP", savedTemp);
}

TEST(FileIOApple, CutStreamsAndRenames)
{
    testlib::TempDir dir('A');
    std::string s = Stream({{2, "abcdef"}, {1, "xyz"}});
    auto f = Apple(dir.Win("cut"));
    Error e;
    // Two bytes short, the stream holds all of the resource fork but only "x" of the data fork.
    WriteStream(f.get(), s.substr(0, s.size() - 2), &e);
    ASSERT_TRUE(e.Test());
    EXPECT_STREQ(e.GetId(0)->fmt, "Premature end of AppleSingle/Double data.");

    auto g = Apple(dir.Win("a"));
    Error e2;
    WriteStream(g.get(), s, &e2);
    ASSERT_FALSE(e2.Test());
    std::unique_ptr<FileSys> plain(FileSys::Create(FST_BINARY));
    plain->Set(StrView(dir.Win("b").c_str()));
    // The target is a plain binary file object that only supplies the name "b". The header file
    // must follow along to "%b".
    g->Rename(plain.get(), &e2);
    EXPECT_FALSE(e2.Test());
    EXPECT_EQ(testlib::ReadHostFile(dir.HostPath("b")), "xyz");
    EXPECT_EQ(testlib::ReadHostFile(dir.HostPath("%b")), Stream({{2, "abcdef"}}, true));
    // The failed write leaves its files behind. This header is complete because the resource fork
    // came before the cut.
    EXPECT_EQ(testlib::ReadHostFile(dir.HostPath("%cut")), Stream({{2, "abcdef"}}, true));
    // Neither "a" nor "%a" is left, so the rename moved both files and did not copy them.
    EXPECT_EQ(CountEntries(dir.Host()), 4);  // cut, %cut, b, %b
}

}  // namespace
