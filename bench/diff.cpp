// The diff engine over two 8 MiB texts of 250000 lines with 2500 scattered
// edits, and over two unrelated texts (the cost limit's case); GNU diff on
// the same files in the same run for scale.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/drives.h"
#include "support/diff.h"
#include "support/error.h"
#include "support/filesys.h"

namespace {

// The generated files, removed when the program ends.
std::vector<std::string> created;
struct Cleanup {
    ~Cleanup()
    {
        for (const std::string& path : created)
            std::remove(path.c_str());
    }
} cleanup;

struct Files {
    std::string a;
    std::string b;
    int64_t bytes = 0;
};

void Write(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

Files Make(const char* name, bool related, int lines)
{
    std::mt19937 rng(17);
    std::string a, b;
    for (int i = 0; i < lines; ++i) {
        std::string line = "layer " + std::to_string(rng() % 100000) + " opacity " + std::to_string(i) + "\n";
        a += line;
        int r = related ? static_cast<int>(rng() % 100) : 0;
        if (!related)
            b += "other " + std::to_string(rng()) + "\n";
        else if (r == 0)
            b += "changed " + line;
        else if (r == 1)
            b += line + "inserted\n";
        else if (r != 2)
            b += line;
    }
    std::string base = "/tmp/tarn-bench-diff-" + std::to_string(getpid()) + "-" + name;
    Files f{base + "-a.txt", base + "-b.txt", static_cast<int64_t>(a.size() + b.size())};
    Write(f.a, a);
    Write(f.b, b);
    created.push_back(f.a);
    created.push_back(f.b);
    return f;
}

const Files& Related()
{
    static Files f = Make("related", true, 250000);
    return f;
}

const Files& Unrelated()
{
    static Files f = Make("unrelated", false, 20000);
    return f;
}

void RunOurs(benchmark::State& state, const Files& f, const char* options)
{
    FILE* sink = std::fopen("/dev/null", "wb");
    for (auto _ : state) {
        std::unique_ptr<FileSys> a = FileSys::CreatePtr(FST_BINARY);
        std::unique_ptr<FileSys> b = FileSys::CreatePtr(FST_BINARY);
        a->Set(StrBuf(platform::WindowsPath(f.a).c_str()));
        b->Set(StrBuf(platform::WindowsPath(f.b).c_str()));
        DiffMode mode;
        mode.Parse(options);
        Error e;
        Diff diff;
        diff.CompareFiles(a.get(), b.get(), &mode, &e);
        if (e.Test()) {
            state.SkipWithError("compare failed");
            break;
        }
        diff.SetOutputFile(sink);
        diff.WriteByMode(mode);
    }
    std::fclose(sink);
    state.SetBytesProcessed(state.iterations() * f.bytes);
}

void RunGnu(benchmark::State& state, const Files& f, const char* flags)
{
    std::string command = std::string("diff ") + flags + " " + f.a + " " + f.b + " > /dev/null";
    for (auto _ : state)
        benchmark::DoNotOptimize(std::system(command.c_str()));
    state.SetBytesProcessed(state.iterations() * f.bytes);
}

void BM_DiffUnified(benchmark::State& state) { RunOurs(state, Related(), "u"); }
void BM_GnuDiffUnified(benchmark::State& state) { RunGnu(state, Related(), "-u"); }
void BM_DiffUnifiedIgnoringSpace(benchmark::State& state) { RunOurs(state, Related(), "ub"); }
void BM_GnuDiffUnifiedIgnoringSpace(benchmark::State& state) { RunGnu(state, Related(), "-ub"); }
void BM_DiffUnrelated(benchmark::State& state) { RunOurs(state, Unrelated(), ""); }
void BM_GnuDiffUnrelated(benchmark::State& state) { RunGnu(state, Unrelated(), ""); }

BENCHMARK(BM_DiffUnified)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GnuDiffUnified)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiffUnifiedIgnoringSpace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GnuDiffUnifiedIgnoringSpace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiffUnrelated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GnuDiffUnrelated)->Unit(benchmark::kMillisecond);


}  // namespace
