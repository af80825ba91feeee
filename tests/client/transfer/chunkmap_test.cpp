/*
 * Checks chunk maps made in three ways: from files on the host, from a file in memory whose reads
 * can be cut short or made to fail, and from stored bytes put together by hand. The maps of real
 * content are compared with the output of b3sum and md5sum, so those expected digests do not rest
 * on the hashing code under test. The hand-made bytes follow one layout: a zero version byte, 36
 * bytes for each chunk and a 32-byte digest over all that precedes it, so n chunks take 33 + 36n
 * bytes. Walking moves a cursor kept in the map, so one helper does it and resets the cursor on
 * both sides.
 */
#include "client/transfer/chunkmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "client/transfer/chunker.h"
#include "platform/win32/faults.h"
#include "support/files/blake3.h"
#include "support/files/digest.h"
#include "support/base/error.h"
#include "support/files/filesys.h"
#include "client/connection/msgs_client.h"
#include "support/filetestutil.h"
#include "testlib/hostfiles.h"
#include "testlib/testlib.h"

namespace {

// Incompressible bytes, so that cut points fall as they would in real data.
std::string Pattern(size_t n, uint32_t seed)
{
    // The standard fixes the output of mt19937 for a given seed, so a seed gives the same bytes,
    // and so the same cuts, on every platform.
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    // The generator yields 32 bits; the shift keeps the top eight.
    for (char& c : s)
        c = static_cast<char>(rng() >> 24);
    return s;
}

std::string Upper(std::string s)
{
    // The cast keeps bytes above 127 from reaching toupper as negative values, for which its
    // behaviour is undefined.
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Takes the expected digest from the external tool. The first 64 characters are the 32 bytes in
// hex, which drops the newline, and they are raised to upper case because the map reports its
// digests that way.
std::string B3sum(const std::string& data)
{
    testlib::ToolResult r = testlib::RunTool("b3sum --no-names", data);
    EXPECT_EQ(r.status, 0);
    return Upper(r.out.substr(0, 64));
}

// Copies by length and not up to a NUL: a stored map begins with a zero byte and would otherwise
// come out empty.
std::string Str(const StrPtr& s) { return std::string(s.Text(), s.Length()); }

// Collects the entries from the first chunk on, wherever an earlier walk stopped, and leaves the
// cursor at the start for the next caller.
std::vector<ChunkMapEntry> Walk(ChunkMap& map)
{
    std::vector<ChunkMapEntry> out;
    ChunkMapEntry entry;
    map.ResetWalk();
    while (map.NextEntry(entry))
        out.push_back(entry);
    map.ResetWalk();
    return out;
}

// A stored form with the given chunk lengths, the digest of chunk i being
// that of its tag text, and a correct trailing digest.
std::string StoredMap(const std::vector<std::pair<uint32_t, std::string>>& chunks)
{
    // The version byte. With no chunks the result is this byte and the digest, 33 bytes in all.
    std::string s(1, '\0');
    for (const auto& [len, tag] : chunks) {
        // The length goes in low byte first: 0x12345678 is stored as 78 56 34 12.
        for (int i = 0; i < 4; i++)
            s += static_cast<char>(len >> (8 * i));
        unsigned char d[32];
        Blake3Hasher::Digest(tag.data(), tag.size(), d);
        s.append(reinterpret_cast<char*>(d), 32);
    }
    // Taken before it is appended, so it covers the version byte and the entries but not itself.
    unsigned char d[32];
    Blake3Hasher::Digest(s.data(), s.size(), d);
    return s.append(reinterpret_cast<char*>(d), 32);
}

// The digest StoredMap gives a chunk with this tag, as the upper-case hex text that a walk
// reports, so the two can be compared as strings.
std::string TagDigest(const std::string& tag)
{
    unsigned char d[32];
    Blake3Hasher::Digest(tag.data(), tag.size(), d);
    StrBuf hex;
    for (unsigned char c : d) {
        static const char digits[] = "0123456789ABCDEF";
        hex.AppendChar(digits[c >> 4]);
        hex.AppendChar(digits[c & 15]);
    }
    return Str(hex);
}

// A file in memory that reads at most `step` bytes a time and fails once
// `failAt` bytes have been read.
class MemoryFile : public FileIOEmpty {
public:
    MemoryFile(std::string content, int step, size_t failAt = SIZE_MAX)
        : content(std::move(content)), step(step), failAt(failAt)
    {
    }
    // Gives the least of what the caller asks, the step, the bytes left and the distance to the
    // failure. A read that would cross failAt is therefore cut short there, and only the next one
    // fails. At the end of the content it returns 0, the usual end of file.
    int Read(char* buf, int len, Error* e) override
    {
        if (at >= failAt) {
            e->SetSystemError("read", "memory");
            return -1;
        }
        size_t n = std::min({size_t(len), size_t(step), content.size() - at, failAt - at});
        // Adds 0 or 1. The n > 0 leaves out the empty read at the end of the input, which puts
        // nothing in the buffer.
        offAlignment += n > 0 && reinterpret_cast<uintptr_t>(buf) % 64 != 0;
        std::memcpy(buf, content.data() + at, n);
        at += n;
        return static_cast<int>(n);
    }
    // The error is ignored, which is why tests may pass nullptr for it.
    void Seek(int64_t pos, Error*) override { at = size_t(pos); }
    int64_t Tell() override { return int64_t(at); }

    int offAlignment = 0;  // reads into a buffer off a 64-byte boundary

private:
    std::string content;
    size_t at = 0;
    int step;
    size_t failAt;
};

// Gives each test its own temporary directory, so the tests that count directory entries see only
// what they made themselves.
class ChunkMapFiles : public ::testing::Test {
protected:
    testlib::TempDir dir{'K'};

    // Writes through the host path but returns the path by which the code under test opens the
    // file. The returned string must outlive any StrView made on it; as a temporary inside a call
    // it lasts until that call is over.
    std::string Put(const std::string& name, const std::string& content)
    {
        testlib::WriteHostFile(dir.HostPath(name), content);
        return dir.Win(name);
    }
};

}  // namespace

TEST_F(ChunkMapFiles, EmptyFileGivesTheBareMap)
{
    ChunkMap map;
    Error e;
    map.CreateFromPath(StrView(Put("empty", "").c_str()), &e);
    ASSERT_FALSE(e.Test());
    // One version byte and the 32-byte digest, with no entries between them.
    EXPECT_EQ(map.Stored().Length(), 33);
    EXPECT_EQ(map.Stored().Text()[0], 0);
    EXPECT_EQ(map.GetCount(), 0u);
    EXPECT_EQ(map.TotalSize(), 0u);
    StrBuf digest;
    map.GetDigest(digest);
    EXPECT_EQ(Str(digest), B3sum(std::string(1, '\0')));
    EXPECT_TRUE(Walk(map).empty());
}

// Every chunk's length and digest, the trailing digest and the whole-file
// MD5 against the tools; chunk sizes within the chunker's limits.
TEST_F(ChunkMapFiles, CreateDescribesTheWholeFile)
{
    // With chunks of at most 1'024'000 bytes this needs at least four, as three cover only
    // 3'072'000; the count check below relies on that.
    const std::string content = Pattern(3'500'000, 7);
    std::unique_ptr<FileSys> file = filetest::Make(FST_BINARY, Put("big", content));
    Error e;
    file->Open(FOM_READ, &e);
    // Starts away from the beginning to show that Create covers the whole file all the same and
    // then puts the position back.
    file->Seek(12345, &e);
    ASSERT_FALSE(e.Test());

    ChunkMap map;
    MD5 md5;
    map.Create(file.get(), &e, &md5);
    ASSERT_FALSE(e.Test());
    EXPECT_EQ(file->Tell(), 12345);
    file->Close(&e);

    std::vector<ChunkMapEntry> entries = Walk(map);
    ASSERT_GT(entries.size(), 3u);
    EXPECT_EQ(map.GetCount(), entries.size());
    EXPECT_EQ(map.Stored().Length(), static_cast<int>(33 + 36 * entries.size()));
    // The running sum of lengths. Matching it against each offset shows that the chunks abut, with
    // no gap or overlap, and its final value shows that they reach the end of the file.
    uint64_t offset = 0;
    for (size_t i = 0; i < entries.size(); i++) {
        const ChunkMapEntry& c = entries[i];
        EXPECT_EQ(c.offset, offset);
        EXPECT_LE(c.length, ChunkerSettings::MaxSize);
        // The last chunk takes whatever is left, so only the ones before it must exceed the
        // minimum.
        if (i + 1 < entries.size()) {
            EXPECT_GT(c.length, ChunkerSettings::MinSize);
        }
        EXPECT_EQ(Str(c.digest), B3sum(content.substr(c.offset, c.length))) << "chunk " << i;
        offset += c.length;
    }
    EXPECT_EQ(offset, content.size());
    EXPECT_EQ(map.TotalSize(), content.size());

    StrBuf digest;
    map.GetDigest(digest);
    // The map's digest is that of the stored form without its last 32 bytes, the same rule
    // StoredMap follows.
    EXPECT_EQ(Str(digest), B3sum(Str(map.Stored()).substr(0, map.Stored().Length() - 32)));

    StrBuf md5Text;
    // Create has fed the digest but not finished it; that is left to the caller.
    md5.Final(md5Text);
    testlib::ToolResult sum = testlib::RunTool("md5sum", content);
    // The tool prints 32 hex digits and then a file name, which is cut off.
    EXPECT_EQ(Str(md5Text), Upper(sum.out.substr(0, 32)));
}

// Cuts wait for a full maximum chunk in view, so how the reads fall does
// not move them.
TEST(ChunkMap, ReadSizesDoNotMoveTheCuts)
{
    const std::string content = Pattern(2'600'000, 13);
    std::string first;
    for (int step : {65536, 1000, 777777}) {
        MemoryFile file(content, step);
        file.Seek(99, nullptr);
        ChunkMap map;
        Error e;
        map.Create(&file, &e, nullptr);
        ASSERT_FALSE(e.Test());
        EXPECT_EQ(file.Tell(), 99);
        // The first round sets the reference, so its own comparison holds trivially; the other two
        // step sizes do the testing.
        if (first.empty())
            first = Str(map.Stored());
        EXPECT_EQ(Str(map.Stored()), first) << "reads of " << step;
    }
    // More than 33 + 36 * 3 bytes means at least four chunks, so the rounds agreed on several cuts
    // and not on a single chunk.
    EXPECT_GT(first.size(), 33u + 36 * 3);
}

// Whole reads land on 64-byte boundaries, as the rest of a chunk moves
// to where its end is one, so none lands just past a page boundary.
TEST(ChunkMap, WholeReadsLandOnAlignedBuffers)
{
    // The step is larger than the content, so a read is limited only by what the caller asks for
    // and by the end of the data.
    MemoryFile file(Pattern(5'000'000, 7), 1 << 30);
    ChunkMap map;
    Error e;
    map.Create(&file, &e, nullptr);
    ASSERT_FALSE(e.Test());
    EXPECT_EQ(file.offAlignment, 0);
    EXPECT_EQ(map.TotalSize(), 5'000'000u);
}

// A failing read ends the input: the map of what was read is completed and
// sound, and the error stays.
TEST(ChunkMap, ReadErrorKeepsTheMapOfWhatWasRead)
{
    const std::string content = Pattern(1'500'000, 17);
    MemoryFile failing(content, 65536, 700'000);
    ChunkMap map;
    Error e;
    map.Create(&failing, &e, nullptr);
    EXPECT_TRUE(e.Test());
    // The error must be the one from the read, not a complaint about the format of the map.
    EXPECT_FALSE(e.CheckIds(MsgClient::ChunkMapFormat));
    EXPECT_EQ(map.TotalSize(), 700'000u);

    // A file that simply ends at 700'000 bytes. Equal stored bytes show that the failure was
    // treated just like the end of the input, trailing digest included.
    MemoryFile prefix(content.substr(0, 700'000), 65536);
    ChunkMap expected;
    Error e2;
    expected.Create(&prefix, &e2, nullptr);
    EXPECT_EQ(Str(map.Stored()), Str(expected.Stored()));
    EXPECT_EQ(map.GetCount(), expected.GetCount());
}

TEST_F(ChunkMapFiles, SmallFileIsOneChunk)
{
    // The two ends of the range: a single byte, and exactly the minimum size, which is not cut
    // either.
    for (size_t n : {size_t(1), size_t(ChunkerSettings::MinSize)}) {
        ChunkMap map;
        Error e;
        map.CreateFromPath(StrView(Put("small", Pattern(n, 3)).c_str()), &e);
        ASSERT_FALSE(e.Test());
        std::vector<ChunkMapEntry> entries = Walk(map);
        ASSERT_EQ(entries.size(), 1u) << n;
        EXPECT_EQ(entries[0].length, n);
    }
}

// Where no position reaches the threshold the cut falls at the bound (the
// hash of a run of equal bytes never rises), so runs give maximum chunks.
TEST_F(ChunkMapFiles, UniformRunIsCutAtTheMaximum)
{
    ChunkMap map;
    Error e;
    map.CreateFromPath(StrView(Put("zeros", std::string(3'000'000, '\0')).c_str()), &e);
    ASSERT_FALSE(e.Test());
    std::vector<uint64_t> lengths;
    for (const ChunkMapEntry& c : Walk(map))
        lengths.push_back(c.length);
    // Two maximum chunks make 2'048'000 bytes, which leaves 952'000 of the 3'000'000 for the last.
    EXPECT_EQ(lengths, (std::vector<uint64_t>{1'024'000, 1'024'000, 952'000}));
}

// Cut points follow the content: an insertion near the start leaves the
// later chunks shared, so few chunks are missing from the old map.
TEST_F(ChunkMapFiles, InsertionDisturbsOnlyNearbyChunks)
{
    const std::string content = Pattern(4'000'000, 11);
    std::string edited = content;
    // Shifts everything after it by 20 bytes. Cuts at fixed offsets would change every later
    // chunk; cuts chosen by content move along with the bytes.
    edited.insert(300'000, "a few inserted bytes");
    Error e;
    ChunkMap before, after;
    before.CreateFromPath(StrView(Put("before", content).c_str()), &e);
    after.CreateFromPath(StrView(Put("after", edited).c_str()), &e);
    ASSERT_FALSE(e.Test());
    // The caller owns the returned array, hence the unique_ptr.
    std::unique_ptr<ChunkVArray> missing(after.MissingChunks(before, &e));
    ASSERT_FALSE(e.Test());
    // The chunk holding the insertion is new, so at least one is missing. The second leaves room
    // for a cut near it to move.
    EXPECT_GE(missing->Count(), 1);
    EXPECT_LE(missing->Count(), 2);
    EXPECT_GT(after.GetCount(), 6u);
}

TEST_F(ChunkMapFiles, WriteAndReadBack)
{
    ChunkMap map;
    Error e;
    map.CreateFromPath(StrView(Put("data", Pattern(700'000, 5)).c_str()), &e);
    std::string mapPath = dir.Win("data.map");
    for (int round = 0; round < 2; round++) {  // the second replaces a read-only map
        map.Write(StrView(mapPath.c_str()), &e);
        ASSERT_FALSE(e.Test()) << round;
    }
    const testlib::HostStat st = testlib::StatHost(dir.HostPath("data.map"));
    ASSERT_TRUE(st.exists);
    // The owner's write bit is off: a written map is read-only, which is what makes the second
    // round above a real test.
    EXPECT_FALSE(st.mode & 0200);
    EXPECT_EQ(testlib::ReadHostFile(dir.HostPath("data.map")), Str(map.Stored()));
    // The data file and its map, so neither round left a temporary behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Host()), {}), 2);

    ChunkMap loaded;
    loaded.Read(StrView(mapPath.c_str()), &e);
    ASSERT_FALSE(e.Test());
    EXPECT_EQ(loaded.GetCount(), map.GetCount());
    StrBuf a, b;
    map.GetDigest(a);
    loaded.GetDigest(b);
    EXPECT_EQ(Str(a), Str(b));
}

TEST_F(ChunkMapFiles, ReadReportsBadAndMissingFiles)
{
    // One entry makes 69 bytes, and the cut leaves 68. Less the fixed 33 that is 35, not a
    // multiple of 36, so the length is refused before the digest is looked at.
    std::string stored = StoredMap({{10, "x"}});
    ChunkMap damaged;
    Error e;
    damaged.Read(StrView(Put("cut.map", stored.substr(0, stored.size() - 1)).c_str()), &e);
    ASSERT_TRUE(e.CheckId(MsgClient::ChunkMapFormat));
    StrBuf text;
    e.Fmt(text);
    EXPECT_EQ(Str(text), "Chunk map format error: 'disk', '" + dir.Win("cut.map") + "', 'bad chunk space'");

    ChunkMap absent;
    Error e2;
    absent.Read(StrView(dir.Win("none.map").c_str()), &e2);
    EXPECT_TRUE(e2.Test());
}

// A rename that keeps failing is logged, not returned; no temporary stays.
TEST_F(ChunkMapFiles, FailedRenameIsNotAnError)
{
    filetest::TunableGuard wait("sys.rename.wait", TUN_SYS_RENAME_WAIT, 50);
    const std::string stored = StoredMap({{5, "a"}});
    Error e;
    ChunkMap map(StrPtr(stored.data(), int(stored.size())), &e);
    ASSERT_FALSE(e.Test());
    // From here renames fail with access denied. Nothing between arming and disarming may leave
    // the test early, or the fault would stay armed for later tests; the checks therefore come
    // after.
    platform::ArmFault("RenameFilePath", "", ERROR_ACCESS_DENIED, 1000);
    map.Write(StrView(dir.Win("x.map").c_str()), &e);
    platform::DisarmFaults();
    EXPECT_FALSE(e.Test());
    // Neither the map under its final name nor a temporary.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Host()), {}), 0);
}

TEST(ChunkMap, CheckRejectsMalformedMaps)
{
    const std::string good = StoredMap({{100, "a"}, {200, "b"}});
    // Changing the version byte also spoils the digest that covers it, so getting the version
    // message shows that the version is checked first.
    std::string badVersion = good;
    badVersion[0] = 1;
    struct Case {
        std::string bytes;
        const char* reason;
    } cases[] = {
        {good.substr(0, 32), "minimum size"},
        {good + "z", "bad chunk space"},
        {badVersion, "unsupported version!"},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // One case for each of the 32 digest bytes, so a comparison that stopped early would be
    // caught.
    for (size_t i = good.size() - 32; i < good.size(); i++) {
        std::string flipped = good;
        flipped[i] ^= 0x40;
        all.push_back({flipped, "digest mismatch!"});
    }
    for (const Case& c : all) {
        Error e;
        ChunkMap map(StrPtr(c.bytes.data(), static_cast<int>(c.bytes.size())), &e);
        ASSERT_TRUE(e.IsFatal()) << c.reason;
        StrBuf text;
        e.Fmt(text);
        // The middle field is empty as these bytes came from memory; a map read from disk names
        // its path there.
        EXPECT_EQ(Str(text), std::string("Chunk map format error: 'CopyBuf', '', '") + c.reason + "'");
        // A refused map must not leave a half-accepted list of chunks.
        EXPECT_EQ(map.GetCount(), 0u);
    }

    // The unaltered bytes pass, so the refusals above come from the changes made and not from
    // StoredMap.
    Error e;
    ChunkMap map(StrPtr(good.data(), static_cast<int>(good.size())), &e);
    ASSERT_FALSE(e.Test());
    EXPECT_EQ(map.GetCount(), 2u);
    EXPECT_EQ(map.TotalSize(), 300u);
}

TEST(ChunkMap, WalkGivesOffsetsAndUpperCaseDigests)
{
    // Offsets are not stored but summed from the lengths: 0, 100, 300. The last length has four
    // different bytes, so a wrong byte order would show.
    std::string stored = StoredMap({{100, "a"}, {200, "b"}, {0x12345678, "c"}});
    Error e;
    ChunkMap map(StrPtr(stored.data(), static_cast<int>(stored.size())), &e);
    std::vector<ChunkMapEntry> entries = Walk(map);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(Str(entries[1].digest), TagDigest("b"));
    EXPECT_EQ(entries[1].offset, 100u);
    EXPECT_EQ(entries[2].offset, 300u);
    EXPECT_EQ(entries[2].length, 0x12345678u);
}

TEST(ChunkMap, MissingChunksListsEachAbsentDigestOnce)
{
    // The lengths 1 to 5 put the chunks at offsets 0, 1, 3, 6 and 10, so an offset tells which of
    // two equal digests was kept: "a" is at 0 and 3, "b" at 1 and 10.
    std::string mine = StoredMap({{1, "a"}, {2, "b"}, {3, "a"}, {4, "c"}, {5, "b"}});
    std::string theirs = StoredMap({{9, "b"}});
    std::string none = StoredMap({});
    Error e;
    ChunkMap m(StrPtr(mine.data(), int(mine.size())), &e), t(StrPtr(theirs.data(), int(theirs.size())), &e),
        n(StrPtr(none.data(), int(none.size())), &e);
    ASSERT_FALSE(e.Test());

    // Takes ownership: the array is copied out as pairs and then deleted.
    auto digests = [](ChunkVArray* a) {
        std::vector<std::pair<std::string, uint64_t>> out;
        for (int i = 0; i < a->Count(); i++)
            out.emplace_back(Str(a->Entry(i)->digest), a->Entry(i)->offset);
        delete a;
        return out;
    };
    EXPECT_TRUE(digests(m.MissingChunks(m, &e)).empty());
    using V = std::vector<std::pair<std::string, uint64_t>>;
    EXPECT_EQ(digests(m.MissingChunks(n, &e)), (V{{TagDigest("a"), 0}, {TagDigest("b"), 1}, {TagDigest("c"), 6}}));
    // "b" counts as present although its length is 9 there and 2 here, so only the digest decides.
    EXPECT_EQ(digests(m.MissingChunks(t, &e)), (V{{TagDigest("a"), 0}, {TagDigest("c"), 6}}));
    EXPECT_FALSE(e.Test());

    // In the tree a later equal digest replaces the earlier one.
    std::unique_ptr<ChunkVTree> tree(m.MakeTree(&e));
    EXPECT_EQ(tree->Count(), 3);
    // Only the digest is filled in, which is enough for the lookup.
    ChunkMapEntry key;
    key.digest.Set(TagDigest("a").c_str());
    auto* found = static_cast<ChunkMapEntry*>(tree->Get(&key));
    ASSERT_NE(found, nullptr);
    // The second "a". MissingChunks keeps the first of equal digests, the tree the last.
    EXPECT_EQ(found->offset, 3u);
}

TEST(ChunkMap, UseDeltaAgainstThresholds)
{
    std::vector<std::pair<uint32_t, std::string>> chunks;
    // With 100 chunks a count and its percentage are the same number, so the thresholds can be
    // read straight off the calls.
    for (int i = 0; i < 100; i++)
        chunks.emplace_back(1, std::to_string(i));
    std::string stored = StoredMap(chunks);
    Error e;
    ChunkMap map(StrPtr(stored.data(), int(stored.size())), &e);
    ASSERT_EQ(map.GetCount(), 100u);

    StrBuf msg;
    // The limit is inclusive: 90 passes and 91 does not. The message is written only on refusal,
    // and may be null.
    EXPECT_TRUE(map.UseDelta(90, &msg, true));
    EXPECT_EQ(msg.Length(), 0);
    EXPECT_FALSE(map.UseDelta(91, &msg, true));
    EXPECT_EQ(Str(msg), "net.delta.transfer.threshold set/actual 90/91");
    EXPECT_FALSE(map.UseDelta(91, nullptr, true));
    {
        // The last argument chooses the threshold: false uses the one set to 50 here, while true
        // still passes 51 against 90.
        filetest::TunableGuard rpl("net.delta.rpl.threshold", TUN_NET_DELTA_RPL_THRESHOLD, 50);
        msg.Clear();
        EXPECT_TRUE(map.UseDelta(50, &msg, false));
        EXPECT_FALSE(map.UseDelta(51, &msg, false));
        EXPECT_EQ(Str(msg), "net.delta.transfer.threshold set/actual 50/51");
        EXPECT_TRUE(map.UseDelta(51, &msg, true));
    }
    {
        // Zero turns delta transfer off altogether, so even 0 is refused though it does not exceed
        // the threshold. The message replaces the old text.
        filetest::TunableGuard off("net.delta.transfer.threshold", TUN_NET_DELTA_TRANSFER_THRESHOLD, 0);
        msg.Set("old text");
        EXPECT_FALSE(map.UseDelta(0, &msg, true));
        EXPECT_EQ(Str(msg), "net.delta.transfer.threshold=0");
    }

    // A map without chunks, where a share of the total would divide by zero, is accepted. The
    // guard above has ended, so its zero threshold no longer applies.
    std::string empty = StoredMap({});
    ChunkMap none(StrPtr(empty.data(), int(empty.size())), &e);
    EXPECT_TRUE(none.UseDelta(0, nullptr, true));
}
