// Mapping tables at scale: translating a path through tables of 10 to
// 100,000 entries (the cost per path should barely grow: the paired cases
// alternate batches on the large table and on a 10-entry one and report
// the median ratio, for a few paths asked again and again and for paths
// spread over a whole view), and building the index of 10,000 to 1,000,000
// entries (the time per N log2 N should stay flat, and so should its ratio
// to sorting the same keys).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "bench/paired.h"
#include "bench/peakrss.h"
#include "client/mapping/maptable.h"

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
    t.Translate(0, StrView(paths[0].c_str()), &out);  // builds the index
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
    translateAll(large, largePaths);  // builds the indexes
    translateAll(small, smallPaths);
    paired::Run(state, [&] { return translateAll(large, largePaths); }, [&] { return translateAll(small, smallPaths); });
}

// A view as clients write them, in any order: n entries, 80% views of a
// whole project, 10% exclusions of one folder of a project and 10% wildcard
// renames within a project (each in the project of a view), inserted
// shuffled.
void FillView(MapTable* t, int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    for (int k : order) {
        // Entries 8 and 9 of every ten cut into the view of entry 7.
        const std::string p = "/p" + std::to_string(k % 10 < 8 ? k : k - k % 10 + 7);
        const std::string folder = p + "/d" + std::to_string(k / 10 % 10);
        std::string left, right;
        MapType type = MapInclude;
        switch (k % 10) {
        case 8:
            left = "//depot" + folder + "/...";
            right = "//ws" + folder + "/...";
            type = MapExclude;
            break;
        case 9:
            left = "//depot" + p + "/d%%1/f%%2.c";
            right = "//ws" + p + "/src/%%1/%%2.cpp";
            break;
        default:
            left = "//depot" + p + "/...";
            right = "//ws" + p + "/...";
            break;
        }
        t->Insert(StrView(left.c_str()), StrView(right.c_str()), type);
    }
}

// Paths //depot/pK/dJ/fX.c, K uniform over 1.05 n (some paths lie outside
// every entry), spread over the whole table.
std::vector<std::string> UniformPaths(int n, int count, unsigned seed)
{
    std::mt19937 rng(seed);
    const unsigned spread = static_cast<unsigned>(n + (n + 19) / 20);
    std::vector<std::string> paths;
    paths.reserve(count);
    for (int i = 0; i < count; ++i)
        paths.push_back("//depot/p" + std::to_string(rng() % spread) + "/d" + std::to_string(rng() % 10) + "/f" +
                        std::to_string(rng() % 1000) + ".c");
    return paths;
}

// Translating 100,000 paths spread uniformly over a view of n entries
// against as many over a view of 10: "ratio" is the growth of the cost per
// path when lookups reach every part of a large table, as a client's do.
void BM_MapTranslateUniform(benchmark::State& state)
{
    constexpr int kPaths = 100000;
    const int n = static_cast<int>(state.range(0));
    MapTable large, small;
    FillView(&large, n, 11);
    FillView(&small, 10, 11);
    const std::vector<std::string> largePaths = UniformPaths(n, kPaths, 12);
    const std::vector<std::string> smallPaths = UniformPaths(10, kPaths, 12);
    StrBuf out;
    int translated = 0;
    auto translateAll = [&](MapTable& t, const std::vector<std::string>& paths) {
        for (const std::string& p : paths)
            translated += t.Translate(0, StrView(p.c_str()), &out) != nullptr;
        return true;
    };
    translateAll(large, largePaths);  // builds the indexes
    translateAll(small, smallPaths);
    paired::Run(state, [&] { return translateAll(large, largePaths); }, [&] { return translateAll(small, smallPaths); });
    benchmark::DoNotOptimize(translated);
    state.counters["ns_per_path"] = state.counters["ours_ms"] * 1e6 / kPaths;
    state.counters["ns_per_path_10"] = state.counters["ref_ms"] * 1e6 / kPaths;
}

// Peak resident size of a table of n entries (the view above) with the
// index of one direction, against the bytes of its entries' texts.
void BM_MapTableMemory(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    long textBytes = 0;
    long rise = 0;
    for (auto _ : state) {
        rise = peakrss::Rise([&] {
            MapTable t;
            FillView(&t, n, 11);
            StrBuf out;
            t.Translate(0, StrView("//depot/p1/d1/f1.c"), &out);
            return true;
        });
        if (rise < 0) {
            state.SkipWithError("the child that built the table failed");
            return;
        }
    }
    MapTable t;
    FillView(&t, n, 11);
    for (const MapEntry* e = t.Head(); e; e = e->next)
        textBytes += e->Left().Length() + e->Right().Length();
    state.counters["rss_MiB"] = rise / 1048576.0;
    state.counters["text_MiB"] = textBytes / 1048576.0;
    state.counters["rss_per_text"] = static_cast<double>(rise) / textBytes;
    state.counters["load1"] = paired::LoadAverage();
}

long MinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Seconds this machine takes to touch as many pages fresh from the system.
double TouchSeconds(long pages)
{
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t size = static_cast<std::size_t>(pages) * page;
    std::vector<double> times;
    for (int i = 0; i < 3; ++i) {
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return 0;
        times.push_back(paired::Seconds([&] {
            for (std::size_t at = 0; at < size; at += page)
                static_cast<volatile char*>(p)[at] = 1;
        }));
        munmap(p, size);
    }
    return paired::Median(times);
}

// The build alone: SetCaseMode, which forgets the indexes, is not timed.
// "faults" counts the pages a build touches first (memory fresh from the
// system), which on some machines cost more than the sorting: "touch_ms"
// is what touching that many fresh pages alone takes here, and
// "ns_per_NlogN_less_touch" the build's time without it.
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
    const double nlogn = n * std::log2(n);
    const long pages = faults / static_cast<long>(times.size());
    const double touch = TouchSeconds(pages);
    state.counters["ns_per_NlogN"] = paired::Median(times) * 1e9 / nlogn;
    state.counters["faults"] = static_cast<double>(pages);
    state.counters["touch_ms"] = touch * 1e3;
    state.counters["ns_per_NlogN_less_touch"] = (paired::Median(times) - touch) * 1e9 / nlogn;
    state.SetComplexityN(n);
}

// The build against what any N log N build of these entries costs here:
// copying every fixed prefix out of the table and sorting the copies. A
// flat "ratio" from 10,000 to 1,000,000 entries means the build grows as
// a sort does on this machine. Forgetting the index and freeing the copies
// are not timed. The second argument, when 1, hands the freed memory back
// to the system, so that both start as a first build does; when 0 each
// reuses what the allocator kept, which favours the sort's small blocks
// over the index's few large arrays.
void BM_MapBuildVsSort(benchmark::State& state)
{
    MapTable t;
    const int n = static_cast<int>(state.range(0));
    const bool fresh = state.range(1) != 0;
    Fill(&t, n);
    StrBuf out;
    std::vector<std::string> copies;
    auto build = [&] {
        benchmark::DoNotOptimize(t.Translate(0, StrView("//depot/p1/src/x"), &out));
        return true;
    };
    auto sortCopies = [&] {
        copies.reserve(n);
        for (const MapEntry* e = t.Head(); e; e = e->next)
            copies.emplace_back(e->Left().Text(), e->side[0].fixedLen);
        std::sort(copies.begin(), copies.end());
        return true;
    };
    auto forget = [&] {
        t.SetCaseMode(0);
        std::vector<std::string>().swap(copies);
        if (fresh)
            malloc_trim(0);
    };
    paired::Run(state, build, sortCopies, 0, forget);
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
BENCHMARK(BM_MapTranslateUniform)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_MapTableMemory)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MapBuildTree)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->MinTime(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);
BENCHMARK(BM_MapBuildVsSort)
    ->ArgsProduct({{10000, 100000, 1000000}, {0, 1}})
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
