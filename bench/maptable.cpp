// Mapping tables at scale: translating a path through tables of 10 to
// 100,000 entries (the cost per path should barely grow: the paired case
// alternates batches on the large table and on a 10-entry one and reports
// the median ratio), and building the search tree of 10,000 to 1,000,000
// entries (the time per N log2 N should stay flat).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "bench/paired.h"
#include "client/maptable.h"

namespace {

// A client view of n entries: one include per project folder, with an
// exclude below every tenth.
void Fill(MapTable* t, int n)
{
    for (int i = 0; i < n; ++i) {
        std::string dir = "/p" + std::to_string(i * 7919 % 1000003) + "/src";
        std::string left = "//depot" + dir + "/...";
        std::string right = "//ws" + dir + "/...";
        t->Insert(StrView(left.c_str()), StrView(right.c_str()), i % 10 == 9 ? MapExclude : MapInclude);
    }
}

std::vector<std::string> Paths(int n)
{
    std::mt19937 rng(5);
    std::vector<std::string> paths;
    for (int i = 0; i < 1000; ++i) {
        int k = rng() % n;
        paths.push_back("//depot/p" + std::to_string(k * 7919 % 1000003) + "/src/a/file" + std::to_string(i) + ".psd");
    }
    return paths;
}

void BM_MapTranslate(benchmark::State& state)
{
    MapTable t;
    int n = static_cast<int>(state.range(0));
    Fill(&t, n);
    std::vector<std::string> paths = Paths(n);
    StrBuf out;
    t.Translate(0, StrView(paths[0].c_str()), &out);  // builds the tree
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(t.Translate(0, StrView(paths[i].c_str()), &out));
        i = (i + 1) % paths.size();
    }
}

// Translating the same number of paths through a table of n entries
// against one of 10: "ratio" is the growth of the cost per path.
void BM_MapTranslateGrowth(benchmark::State& state)
{
    MapTable large, small;
    Fill(&large, static_cast<int>(state.range(0)));
    Fill(&small, 10);
    const std::vector<std::string> largePaths = Paths(static_cast<int>(state.range(0)));
    const std::vector<std::string> smallPaths = Paths(10);
    StrBuf out;
    auto translateAll = [&out](MapTable& t, const std::vector<std::string>& paths) {
        for (int round = 0; round < 20; ++round)
            for (const std::string& p : paths)
                benchmark::DoNotOptimize(t.Translate(0, StrView(p.c_str()), &out));
        return true;
    };
    translateAll(large, largePaths);  // builds the trees
    translateAll(small, smallPaths);
    paired::Run(state, [&] { return translateAll(large, largePaths); }, [&] { return translateAll(small, smallPaths); });
}

long MinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The build alone: SetCaseMode, which forgets the trees, is not timed.
// "faults" counts the pages a build touches first (memory fresh from the
// system), which on some machines cost more than the sorting.
void BM_MapBuildTree(benchmark::State& state)
{
    MapTable t;
    const int n = static_cast<int>(state.range(0));
    Fill(&t, n);
    StrBuf out;
    std::vector<double> times;
    long faults = 0;
    for (auto _ : state) {
        t.SetCaseMode(0);
        long before = MinorFaults();
        double s = paired::Seconds([&] { benchmark::DoNotOptimize(t.Translate(0, StrView("//depot/p1/src/x"), &out)); });
        faults += MinorFaults() - before;
        state.SetIterationTime(s);
        times.push_back(s);
    }
    state.counters["ns_per_NlogN"] = paired::Median(times) * 1e9 / (n * std::log2(n));
    state.counters["faults"] = static_cast<double>(faults) / static_cast<double>(times.size());
    state.SetComplexityN(n);
}

BENCHMARK(BM_MapTranslate)->RangeMultiplier(10)->Range(10, 100000);
// More pairs than the other paired cases: each is short, and a loaded
// machine moves them more.
BENCHMARK(BM_MapTranslateGrowth)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Iterations(31)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_MapBuildTree)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->MinTime(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);

}  // namespace
