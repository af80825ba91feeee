// The diff engine over two 8 MiB texts of 250000 lines with 2500 scattered
// edits, and over two unrelated 1 MiB texts (no line of one is in the
// other), paired with GNU diff on the same files (see paired.h).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/paired.h"
#include "platform/win32/drives.h"
#include "support/diff/diff.h"
#include "support/base/error.h"
#include "support/files/filesys.h"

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

// `lines` lines, or for unrelated texts lines until each is 1 MiB.
Files Make(const char* name, bool related, int lines)
{
    std::mt19937 rng(17);
    std::string a, b;
    for (int i = 0; related ? i < lines : a.size() < (1u << 20); ++i) {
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
    static Files f = Make("unrelated", false, 0);
    return f;
}

bool DiffOnce(benchmark::State& state, const Files& f, const char* options, FILE* sink)
{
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
        return false;
    }
    diff.SetOutputFile(sink);
    diff.WriteByMode(mode);
    return true;
}

// Ours with the option letters against GNU diff with the flags; the output
// goes to /dev/null on both sides.
void Compare(benchmark::State& state, const Files& f, const char* options, const char* flags)
{
    FILE* sink = std::fopen("/dev/null", "wb");
    std::string command = std::string("diff ") + flags + " " + f.a + " " + f.b + " > /dev/null";
    paired::Run(
        state, [&] { return DiffOnce(state, f, options, sink); },
        [&] {
            if (std::system(command.c_str()) != -1)
                return true;
            state.SkipWithError("no GNU diff");
            return false;
        },
        static_cast<double>(f.bytes));
    std::fclose(sink);
}

void DiffUnified(benchmark::State& state) { Compare(state, Related(), "u", "-u"); }
void DiffUnifiedIgnoringSpace(benchmark::State& state) { Compare(state, Related(), "ub", "-ub"); }
void DiffUnrelated(benchmark::State& state) { Compare(state, Unrelated(), "", ""); }

PAIRED_BENCHMARK(DiffUnified);
PAIRED_BENCHMARK(DiffUnifiedIgnoringSpace);
PAIRED_BENCHMARK(DiffUnrelated);

}  // namespace
