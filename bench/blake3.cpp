// BLAKE3 throughput: our hasher on a file mapped into memory (one update),
// on the file read through a buffer, and as a whole process that maps the
// file, against `b3sum --num-threads 1` mapping and reading the same file,
// paired (see paired.h); our
// hasher on data in memory and b3sum on all threads for scale; and building
// a chunk map, which adds the chunker and the whole-file MD5. The data size
// is 256 MiB; TARN_BENCH_MB picks another.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bench/paired.h"
#include "client/transfer/chunkmap.h"
#include "support/files/blake3.h"
#include "support/files/digest.h"
#include "support/base/error.h"
#include "support/files/filesys.h"

namespace {

size_t DataSize()
{
    const char* mb = std::getenv("TARN_BENCH_MB");
    return size_t(mb ? std::atoi(mb) : 256) << 20;
}

const std::string& Data()
{
    static const std::string data = [] {
        std::mt19937_64 rng(7);
        std::string s(DataSize(), '\0');
        for (size_t i = 0; i + 8 <= s.size(); i += 8) {
            uint64_t v = rng();
            std::memcpy(&s[i], &v, 8);
        }
        return s;
    }();
    return data;
}

// The data as a file, removed at exit.
const std::string& DataFile()
{
    static const std::string path = [] {
        char name[] = "/tmp/tarn-bench-blake3-XXXXXX";
        int fd = mkstemp(name);
        const std::string& d = Data();
        for (size_t at = 0; fd >= 0 && at < d.size();) {
            ssize_t n = write(fd, d.data() + at, d.size() - at);
            if (n <= 0)
                break;
            at += size_t(n);
        }
        close(fd);
        std::atexit([] { unlink(DataFile().c_str()); });
        return std::string(name);
    }();
    return path;
}

std::string Hex(const unsigned char (&d)[Blake3Hasher::OutLen])
{
    std::string s;
    char two[3];
    for (unsigned char c : d) {
        std::snprintf(two, sizeof two, "%02x", c);
        s += two;
    }
    return s;
}

std::string OurHex()
{
    unsigned char d[Blake3Hasher::OutLen];
    Blake3Hasher::Digest(Data().data(), Data().size(), d);
    return Hex(d);
}

// Our digest of the file, mapped as b3sum maps it.
std::string OurFileHex(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        if (fd >= 0)
            close(fd);
        return {};
    }
    size_t size = static_cast<size_t>(st.st_size);
    void* map = size ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : nullptr;
    close(fd);
    if (map == MAP_FAILED)
        return {};
    unsigned char d[Blake3Hasher::OutLen];
    Blake3Hasher::Digest(map, size, d);
    if (map)
        munmap(map, size);
    return Hex(d);
}

// Our digest of the file read through a buffer, one update a read.
std::string OurReadHex(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return {};
    static std::vector<unsigned char> buffer(64 << 10);
    Blake3Hasher hasher;
    ssize_t n;
    while ((n = read(fd, buffer.data(), buffer.size())) > 0)
        hasher.Update(buffer.data(), static_cast<size_t>(n));
    close(fd);
    if (n < 0)
        return {};
    unsigned char d[Blake3Hasher::OutLen];
    hasher.Finalize(d);
    return Hex(d);
}

// The first 64 characters a command prints (a digest in hex).
std::string RunForDigest(const std::string& cmd)
{
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return {};
    char buf[128] = {};
    size_t n = fread(buf, 1, sizeof buf - 1, p);
    pclose(p);
    return std::string(buf, n).substr(0, 64);
}

std::string RunB3sum(const std::string& options)
{
    return RunForDigest("b3sum --no-names " + options + " " + DataFile());
}

void BM_Blake3Ours(benchmark::State& state)
{
    const std::string& d = Data();
    unsigned char out[Blake3Hasher::OutLen];
    for (auto _ : state) {
        Blake3Hasher::Digest(d.data(), d.size(), out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size()));
}

void B3sumWith(benchmark::State& state, const std::string& options)
{
    const std::string expected = OurHex();
    DataFile();
    for (auto _ : state) {
        if (RunB3sum(options) != expected) {
            state.SkipWithError("b3sum disagrees with our digest (or is missing)");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Data().size()));
}

void BM_B3sumOneThread(benchmark::State& state) { B3sumWith(state, "--num-threads 1"); }
void BM_B3sumAllThreads(benchmark::State& state) { B3sumWith(state, ""); }

// Ours (a digest of the file) against b3sum with options on the same file.
// The process start b3sum pays is well under a millisecond against the
// hundred or so the hashing takes.
void OursVsB3sum(benchmark::State& state, std::string (*ours)(const std::string&), const std::string& options)
{
    const std::string expected = OurHex();
    const std::string& path = DataFile();
    paired::Run(
        state,
        [&] {
            if (ours(path) == expected)
                return true;
            state.SkipWithError("our file digest differs");
            return false;
        },
        [&] {
            if (RunB3sum(options) == expected)
                return true;
            state.SkipWithError("b3sum disagrees with our digest (or is missing)");
            return false;
        },
        static_cast<double>(Data().size()));
}

// The file mapped, one update, as b3sum maps it.
void BM_Blake3FileVsB3sumOneThread(benchmark::State& state) { OursVsB3sum(state, OurFileHex, "--num-threads 1"); }

// The file read through a 64 KiB buffer, against b3sum told not to map it.
void BM_Blake3ReadVsB3sumOneThread(benchmark::State& state)
{
    OursVsB3sum(state, OurReadHex, "--num-threads 1 --no-mmap");
}

// Our hasher as a whole process (bench/cmd/blake3.cpp: start, map the
// file, hash it) against b3sum on one thread, both started the same way:
// what a user who hashes a file with a program of ours waits for.
void BM_Blake3ProcessVsB3sumOneThread(benchmark::State& state)
{
    OursVsB3sum(
        state, [](const std::string& path) { return RunForDigest(std::string(TARN_BENCH_BLAKE3) + " " + path); },
        "--num-threads 1");
}

// Argument 1: with the whole-file MD5 the transfer handlers ask for.
void BM_ChunkMapCreate(benchmark::State& state)
{
    StrBuf path;
    path.Set(DataFile().c_str());
    for (auto _ : state) {
        std::unique_ptr<FileSys> file = FileSys::CreatePtr(FST_BINARY);
        file->Set(path);
        Error e;
        file->Open(FOM_READ, &e);
        ChunkMap map;
        MD5 md5;
        map.Create(file.get(), &e, state.range(0) ? &md5 : nullptr);
        file->Close(&e);
        if (e.Test()) {
            state.SkipWithError("chunk map failed");
            return;
        }
        benchmark::DoNotOptimize(map.GetCount());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Data().size()));
}

}  // namespace

PAIRED_BENCHMARK(BM_Blake3FileVsB3sumOneThread);
PAIRED_BENCHMARK(BM_Blake3ReadVsB3sumOneThread);
PAIRED_BENCHMARK(BM_Blake3ProcessVsB3sumOneThread);
BENCHMARK(BM_Blake3Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_B3sumOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_B3sumAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChunkMapCreate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
