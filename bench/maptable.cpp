// Mapping tables at scale: translating a path through tables of 10 to
// 100,000 entries (the cost per path should barely grow), and building the
// search tree of a 1,000,000-entry table.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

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

void BM_MapBuildTree(benchmark::State& state)
{
    MapTable t;
    Fill(&t, static_cast<int>(state.range(0)));
    StrBuf out;
    for (auto _ : state) {
        t.SetCaseMode(0);  // forgets the trees
        benchmark::DoNotOptimize(t.Translate(0, StrView("//depot/p1/src/x"), &out));
    }
    state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_MapTranslate)->RangeMultiplier(10)->Range(10, 100000);
BENCHMARK(BM_MapBuildTree)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNLogN);

}  // namespace
