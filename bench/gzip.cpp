// Writing and reading a gzip file through FileIOCompress, against zlib's own
// deflate and inflate of the same data at the same level, in the same run.
// The data size is 256 MiB; TARN_BENCH_MB picks another.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <zlib.h>

#include "platform/win32/drives.h"
#include "support/base/error.h"
#include "support/files/filehelpers.h"
#include "support/files/fileiocompress.h"
#include "support/base/tunables.h"

namespace {

// Times four passes over one block of generated text: writing it as gzip through FileIOCompress
// and through bare zlib, then reading both files back the same two ways. The write benchmarks
// leave their files under names built from the process id, and the reads open those names, so a
// read depends on its matching write having run earlier in the same process. Data moves in steps
// of kBlock on both sides, so neither gains from larger calls. main builds the text before any
// timing and removes the files at the end.
constexpr int kBlock = 65536;

// The variable counts MiB, and the shift turns that into bytes: 256 << 20 is 268435456.
size_t DataSize()
{
    const char* mb = std::getenv("TARN_BENCH_MB");
    return size_t(mb ? std::atoi(mb) : 256) << 20;
}

// Text-like data: words, numbers and line ends, compressing about 3:1.
const std::string& Data()
{
    // Built once, on the first call; the fixed seed gives every run the same text, so results can
    // be compared between runs.
    static const std::string data = [] {
        std::mt19937 rng(42);
        static const char* words[] = {"file", "change", "depot", "client", "stream", "revision", "label ", "\n"};
        std::string s;
        // The last round can overshoot by at most 13 bytes (an 8-letter word, a space and 5 digits
        // added at one byte short), so 64 spare bytes avoid a reallocation; the resize below trims
        // the excess.
        s.reserve(DataSize() + 64);
        while (s.size() < DataSize()) {
            s += words[rng() % 8];
            s += ' ';
            s += std::to_string(rng() % 100000);
        }
        s.resize(DataSize());
        return s;
    }();
    return data;
}

// The same name gives the same path throughout one process, which is how the reads and the cleanup
// in main find what the writes made, while the process id keeps concurrent runs apart.
std::string HostFile(const char* name)
{
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/" + name + "." + std::to_string(getpid());
}

std::unique_ptr<FileSys> Compressed(const std::string& host)
{
    std::unique_ptr<FileSys> f(FileSys::Create(FST_BINARY | FST_C_GZIP));
    f->perms = FPM_RW;
    f->Set(StrView(platform::WindowsPath(host).c_str()));
    return f;
}

// write may take fewer bytes than asked, so this loops until everything is out; a failure aborts
// the program rather than timing a partial file.
void WriteFd(int fd, const unsigned char* p, size_t n)
{
    while (n) {
        ssize_t w = ::write(fd, p, n);
        if (w <= 0)
            std::abort();
        p += w;
        n -= size_t(w);
    }
}

void BM_FileIOCompressWrite(benchmark::State& state)
{
    const std::string& data = Data();
    std::string host = HostFile("tarn-bench-ours.gz");
    for (auto _ : state) {
        auto f = Compressed(host);
        Error e;
        f->Open(FOM_WRITE, &e);
        for (size_t i = 0; i < data.size(); i += kBlock)
            f->Write(data.data() + i, static_cast<int>(std::min<size_t>(kBlock, data.size() - i)), &e);
        f->Close(&e);
        if (e.Test())
            state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void BM_ZlibDeflate(benchmark::State& state)
{
    const std::string& data = Data();
    std::string host = HostFile("tarn-bench-zlib.gz");
    std::unique_ptr<unsigned char[]> out(new unsigned char[kBlock]);
    for (auto _ : state) {
        int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        z_stream z = {};
        // Negative window bits make zlib emit a raw deflate stream, so the gzip header, checksum
        // and trailer are produced by hand here.
        deflateInit2(&z, Tunables::Get(TUN_ZLIB_COMPRESSION_LEVEL), Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        static const unsigned char header[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};
        WriteFd(fd, header, sizeof header);
        uLong crc = crc32(0, Z_NULL, 0);
        for (size_t i = 0; i < data.size(); i += kBlock) {
            uInt n = static_cast<uInt>(std::min<size_t>(kBlock, data.size() - i));
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + i));
            z.avail_in = n;
            // The checksum has to come before deflate, which advances next_in past the input.
            crc = crc32(crc, z.next_in, n);
            bool last = i + n == data.size();
            int r;
            // A full output buffer may mean more is pending, so deflate is called again; room left
            // over means this input is used up and next_in may be replaced. The last block goes on
            // until Z_STREAM_END, when the stream's end has been written.
            do {
                z.next_out = out.get();
                z.avail_out = kBlock;
                r = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
                WriteFd(fd, out.get(), kBlock - z.avail_out);
            } while (z.avail_out == 0 || (last && r != Z_STREAM_END));
        }
        unsigned char trailer[8];
        // Both values go out low byte first, and the length keeps just its low 32 bits: 256 MiB is
        // 0x10000000, stored as 00 00 00 10.
        for (int k = 0; k < 4; ++k) {
            trailer[k] = static_cast<unsigned char>(crc >> (8 * k));
            trailer[4 + k] = static_cast<unsigned char>(z.total_in >> (8 * k));
        }
        WriteFd(fd, trailer, 8);
        deflateEnd(&z);
        ::close(fd);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void BM_FileIOCompressRead(benchmark::State& state)
{
    std::string host = HostFile("tarn-bench-ours.gz");
    std::unique_ptr<char[]> buf(new char[kBlock]);
    int64_t total = 0;
    for (auto _ : state) {
        auto f = Compressed(host);
        Error e;
        f->Open(FOM_READ, &e);
        int n;
        // Counts the decompressed bytes actually returned, over all iterations, so the total is
        // not multiplied by the iteration count afterwards.
        while ((n = f->Read(buf.get(), kBlock, &e)) > 0)
            total += n;
        f->Close(&e);
        if (e.Test())
            state.SkipWithError("read failed");
    }
    state.SetBytesProcessed(total);
}

void BM_ZlibInflate(benchmark::State& state)
{
    std::string host = HostFile("tarn-bench-zlib.gz");
    std::unique_ptr<unsigned char[]> in(new unsigned char[kBlock]), out(new unsigned char[kBlock]);
    int64_t total = 0;
    for (auto _ : state) {
        int fd = ::open(host.c_str(), O_RDONLY);
        z_stream z = {};
        // Raw inflate, matching the raw deflate above, which is why the header must be stepped
        // over by hand.
        inflateInit2(&z, -MAX_WBITS);
        ssize_t n = ::read(fd, in.get(), kBlock);
        z.next_in = in.get() + 10;  // the fixed header we wrote
        z.avail_in = static_cast<uInt>(n - 10);
        int r = Z_OK;
        while (r != Z_STREAM_END) {
            // Input is refilled only once used up, since a single block can expand into many
            // output buffers; a file that ends before Z_STREAM_END leaves the loop here.
            if (!z.avail_in) {
                n = ::read(fd, in.get(), kBlock);
                if (n <= 0)
                    break;
                z.next_in = in.get();
                z.avail_in = static_cast<uInt>(n);
            }
            z.next_out = out.get();
            z.avail_out = kBlock;
            r = inflate(&z, Z_NO_FLUSH);
            // Z_BUF_ERROR means no progress was possible this time, not that the data is bad, so
            // the loop carries on.
            if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR)
                break;
            total += kBlock - z.avail_out;
        }
        inflateEnd(&z);
        ::close(fd);
    }
    state.SetBytesProcessed(total);
}

// Writes come first so that the reads find their files; both sides alternate
// so that a change in machine load hits them alike.
BENCHMARK(BM_ZlibDeflate)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FileIOCompressWrite)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FileIOCompressRead)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Generates the text now, so that its cost does not fall into the first benchmark.
    Data();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ::unlink(HostFile("tarn-bench-ours.gz").c_str());
    ::unlink(HostFile("tarn-bench-zlib.gz").c_str());
    return 0;
}
