// Ours against a reference in one benchmark: every iteration times both,
// alternating which goes first so drift and caches treat them alike, and
// the counters report each side's median and the median of the per-pair
// ratios (ours / reference; below 1 is faster), with the machine's load
// average over the last minute as the run ended ("load1"): a shared machine
// moves the ratio, and the load says how much to trust it. "ratio_cpu" is
// the median ratio of processor time (this process's threads and the
// children it waited for, user and system): when more threads want to run
// than there are processors, wall time counts the waits for a turn, which
// fall on either side by chance, and processor time does not.
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace paired {

inline double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

template <class F>
double Seconds(F&& f)
{
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Processor seconds used so far by this process and the children it has
// waited for.
inline double CpuSeconds()
{
    auto seconds = [](const rusage& u) {
        return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    return seconds(self) + seconds(children);
}

// The load average over the last minute, -1 when the system does not say.
inline double LoadAverage()
{
    double load[1];
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// Nothing to undo between runs.
struct NoTidy {
    void operator()() const {}
};

// Ours and Ref return false (after SkipWithError) to stop the run; tidy
// runs untimed after each of them (to remove what a run left behind).
template <class Ours, class Ref, class Tidy = NoTidy>
void Run(benchmark::State& state, Ours&& ours, Ref&& ref, double bytesPerRun = 0, Tidy&& tidy = {})
{
    std::vector<double> ourTimes, refTimes, ratios, cpuRatios;
    bool oursFirst = true;
    // Wall and processor seconds of one side.
    auto timed = [](auto&& side, bool& ok, double& cpu) {
        const double cpuStart = CpuSeconds();
        const double wall = Seconds([&] { ok = side(); });
        cpu = CpuSeconds() - cpuStart;
        return wall;
    };
    for (auto _ : state) {
        bool ok = true;
        double o = 0, r = 0, oCpu = 0, rCpu = 0;
        if (oursFirst) {
            o = timed(ours, ok, oCpu);
            tidy();
            if (ok)
                r = timed(ref, ok, rCpu);
        } else {
            r = timed(ref, ok, rCpu);
            tidy();
            if (ok)
                o = timed(ours, ok, oCpu);
        }
        tidy();
        if (!ok)
            return;
        oursFirst = !oursFirst;
        ourTimes.push_back(o);
        refTimes.push_back(r);
        ratios.push_back(o / r);
        if (rCpu > 0)
            cpuRatios.push_back(oCpu / rCpu);
    }
    state.counters["ours_ms"] = Median(ourTimes) * 1e3;
    state.counters["ref_ms"] = Median(refTimes) * 1e3;
    state.counters["ratio"] = Median(ratios);
    state.counters["ratio_cpu"] = Median(cpuRatios);
    state.counters["load1"] = LoadAverage();
    if (bytesPerRun > 0)
        state.counters["ours_MBps"] = bytesPerRun / Median(ourTimes) / 1e6;
}

}  // namespace paired

// A paired case: nine pairs, wall-clock time.
#define PAIRED_BENCHMARK(fn) BENCHMARK(fn)->Iterations(9)->Unit(benchmark::kMillisecond)->UseRealTime()
