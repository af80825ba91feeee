// The write-behind thread of large received files: order, bounded waiting,
// and a failed write that stops everything after it.
#include "client/transfer/clientfilewriter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/win32/win32.h"
#include "support/files/digest.h"
#include "support/files/fileioplain.h"
#include "support/files/filesys.h"
#include "testlib/testlib.h"

namespace {

// A binary file whose write number `failAt` (from 1) and later ones fail.
class FailingFile : public FileIOBinary {
public:
    explicit FailingFile(int failAt) : failAt(failAt) { type = FST_BINARY; }
    void Write(const char* buf, int len, Error* e) override
    {
        if (++writes >= failAt && failAt) {
            SetLastError(ERROR_DISK_FULL);
            e->SetSystemError("write", path.Text());
            return;
        }
        FileIOBinary::Write(buf, len, e);
    }
    int writes = 0;

private:
    int failAt;
};

std::string Contents(const std::string& hostPath)
{
    std::ifstream in(hostPath, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// Blocks of many sizes, one past the waiting bound, each marked with its
// number, so a lost, doubled or swapped block shows.
std::string Block(int i)
{
    const int size = i == 3 ? static_cast<int>(ClientFileWriter::kMaxWaiting) + 17 : 1 + i * 4099;
    std::string b(static_cast<size_t>(size), static_cast<char>('a' + i % 26));
    b[0] = static_cast<char>(i);
    return b;
}

// The digest fed beside the writes against one taken of the bytes at once.
void ExpectDigestOf(MD5& digest, const std::string& expected)
{
    MD5 oracle;
    oracle.Update(expected.data(), static_cast<int>(expected.size()));
    StrBuf got, want;
    digest.Final(got);
    oracle.Final(want);
    EXPECT_EQ(std::string(got.Text()), std::string(want.Text()));
}

// Blocks first..last through a writer, finished and gone on return; the
// bytes the file should now hold.
template <typename MakeBlock>
std::string WriteBlocks(FileSys& file, int first, int last, MakeBlock block, Error* e)
{
    std::string expected;
    ClientFileWriter writer(&file);
    for (int i = first; i <= last; ++i) {
        const std::string b = block(i);
        expected += b;
        writer.Write(b.data(), static_cast<int>(b.size()), e);
    }
    writer.Finish(e);
    return expected;
}

struct Fixture {
    testlib::TempDir dir;
    std::string host = dir.HostPath("f.bin");

    void Open(FileSys& f)
    {
        f.Set(StrView(dir.Win("f.bin").c_str()));
        Error e;
        f.Open(FOM_WRITE, &e);
        ASSERT_FALSE(e.Test());
    }
};

TEST(ClientFileWriter, WritesEveryBlockInOrderWithItsDigest)
{
    Fixture fx;
    FailingFile file(0);
    fx.Open(file);
    MD5 digest;
    file.SetDigest(&digest);
    Error e;
    const std::string expected = WriteBlocks(file, 1, 8, Block, &e);
    ASSERT_FALSE(e.Test());
    // The digest was fed beside the writes and is the file's again.
    EXPECT_EQ(file.GetDigest(), &digest);
    EXPECT_EQ(file.Tell(), static_cast<int64_t>(expected.size()));
    file.Close(&e);
    EXPECT_EQ(Contents(fx.host), expected);

    ExpectDigestOf(digest, expected);
}

// Small blocks, far more than the bound holds: the reader is held back and
// the lanes are woken in batches, and still every block arrives once, in
// order, in the file and in the digest.
TEST(ClientFileWriter, ManySmallBlocksPassTheBoundInOrder)
{
    Fixture fx;
    FileIOBinary file;
    fx.Open(file);
    MD5 digest;
    file.SetDigest(&digest);
    const int count = static_cast<int>(3 * ClientFileWriter::kMaxWaiting / 7000);
    auto smallBlock = [](int i) {
        std::string b(7000, static_cast<char>(i));
        b[1] = static_cast<char>(i >> 8);
        return b;
    };
    Error e;
    const std::string expected = WriteBlocks(file, 0, count - 1, smallBlock, &e);
    ASSERT_FALSE(e.Test());
    file.Close(&e);
    EXPECT_TRUE(Contents(fx.host) == expected);

    ExpectDigestOf(digest, expected);
}

TEST(ClientFileWriter, NothingAfterAFailedWriteReachesTheFile)
{
    Fixture fx;
    FailingFile file(3);
    fx.Open(file);
    ClientFileWriter writer(&file);
    std::string expected;
    int reported = 0;
    for (int i = 1; i <= 6; ++i) {
        const std::string b = Block(i);
        if (i < 3)
            expected += b;
        Error e;
        writer.Write(b.data(), static_cast<int>(b.size()), &e);
        reported += e.Test();
    }
    Error e;
    writer.Finish(&e);
    reported += e.Test();
    // Reported once, by a later write or by the finish.
    EXPECT_EQ(reported, 1);
    EXPECT_EQ(file.writes, 3);
    file.Close(&e);
    EXPECT_EQ(Contents(fx.host), expected);
}

TEST(ClientFileWriter, EndsWithBlocksStillWaiting)
{
    Fixture fx;
    FileIOBinary file;
    fx.Open(file);
    const std::string b(1 << 20, 'x');
    {
        ClientFileWriter writer(&file);
        Error e;
        for (int i = 0; i < 16; ++i)
            writer.Write(b.data(), static_cast<int>(b.size()), &e);
        EXPECT_FALSE(e.Test());
    }
    // Whatever was written, it was whole blocks, and the file is ours again.
    EXPECT_EQ(file.Tell() % static_cast<int64_t>(b.size()), 0);
    Error e;
    file.Close(&e);
    EXPECT_FALSE(e.Test());
}

}  // namespace
