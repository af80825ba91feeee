// BLAKE3 throughput: our hasher on data in memory, against b3sum on the same
// bytes in a file (one thread, and its default of all threads), in the same
// run; and building a chunk map, which adds the chunker and the whole-file
// MD5. The data size is 256 MiB; TARN_BENCH_MB picks another.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>

#include "client/chunkmap.h"
#include "support/blake3.h"
#include "support/digest.h"
#include "support/error.h"
#include "support/filesys.h"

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

std::string OurHex()
{
    unsigned char d[Blake3Hasher::OutLen];
    Blake3Hasher::Digest(Data().data(), Data().size(), d);
    std::string s;
    char two[3];
    for (unsigned char c : d) {
        std::snprintf(two, sizeof two, "%02x", c);
        s += two;
    }
    return s;
}

std::string RunB3sum(const std::string& options)
{
    std::string cmd = "b3sum --no-names " + options + " " + DataFile();
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return {};
    char buf[128] = {};
    size_t n = fread(buf, 1, sizeof buf - 1, p);
    pclose(p);
    return std::string(buf, n).substr(0, 64);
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

BENCHMARK(BM_Blake3Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_B3sumOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_B3sumAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChunkMapCreate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
