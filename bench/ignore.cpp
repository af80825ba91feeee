// Ignore rules at scale: 1,000 rules in one ignore file and 100,000 paths
// below it, asked of Ignore::IsIgnored and of `git check-ignore --no-index`
// over the same rules and paths. git's matching time is its run over the
// paths less its run over none; the runs alternate and the median of the
// ratios is reported.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "client/mapping/ignore.h"
#include "platform/win32/drives.h"

namespace {

using Clock = std::chrono::steady_clock;

// The constructor writes the rules and paths to disk before any clock starts, so both sides are
// timed on input that already exists.
struct Workspace {
    std::string host;                  // the workspace folder
    std::vector<std::string> relative; // paths below it, '/' separated
    std::vector<std::string> windows;  // the same in Windows form
    std::string pathsFile;
    std::string emptyFile;

    Workspace()
    {
        host = "/tmp/tarn-bench-ignore-" + std::to_string(getpid());
        std::filesystem::create_directories(host);
        // The fixed seed gives every run the same paths, so figures from different runs compare.
        std::mt19937 rng(23);
        std::string rules;
        for (int i = 0; i < 1000; ++i) {
            // Of every ten rules, four are plain names, three extensions, one a folder, one
            // anchored to the top by its slash, and one a negation.
            switch (i % 10) {
            case 0: case 1: case 2: case 3: rules += "name" + std::to_string(i) + "\n"; break;
            case 4: case 5: case 6: rules += "*.ext" + std::to_string(i) + "\n"; break;
            case 7: rules += "dir" + std::to_string(i) + "/\n"; break;
            case 8: rules += "/top" + std::to_string(i) + "\n"; break;
            // In git's syntax the last matching rule wins, so this must follow the extension it
            // cuts into: i = 9 writes !keep9.ext6, after *.ext6 from i = 6.
            default: rules += "!keep" + std::to_string(i) + ".ext" + std::to_string(i - 3) + "\n"; break;
            }
        }
        // The temporary stream closes at the end of the statement, so the rules are on disk before
        // anything reads them.
        std::ofstream(host + "/.tarnignore") << rules;
        std::ofstream(host + "/.gitignore") << rules;
        std::string list;
        for (int p = 0; p < 100000; ++p) {
            std::string rel;
            int depth = rng() % 4;
            for (int d = 0; d < depth; ++d) {
                int k = rng() % 2000;
                // k / 2 stays within the rule numbers 0 to 999: k = 834 gives dir417, which a rule
                // names, while k = 17 gives top8, which its rule matches only as the first folder.
                rel += (k % 3 == 0 ? "dir" : k % 3 == 1 ? "src" : "top") + std::to_string(k / 2) + "/";
            }
            int k = rng() % 4;
            int n = rng() % 2000;
            // n runs to 1999, twice the rule count, so many names meet no rule. The n - 3 mirrors
            // the negations: n = 9 gives keep9.ext6.
            rel += k == 0 ? "name" + std::to_string(n) : k == 1 ? "keep" + std::to_string(n) + ".ext" + std::to_string(n - 3)
                                                               : "file" + std::to_string(n) + ".ext" + std::to_string(rng() % 2000);
            relative.push_back(rel);
            std::string win = platform::WindowsPath(host + "/" + rel);
            std::replace(win.begin(), win.end(), '/', '\\');
            windows.push_back(win);
            list += rel + "\n";
        }
        pathsFile = host + "/../tarn-bench-ignore-paths-" + std::to_string(getpid());
        emptyFile = pathsFile + "-empty";
        std::ofstream(pathsFile) << list;
        std::ofstream(emptyFile) << "";
        // git check-ignore runs only inside a repository.
        std::system(("cd " + host + " && git init -q").c_str());
    }
    ~Workspace()
    {
        std::filesystem::remove_all(host);
        std::remove(pathsFile.c_str());
        std::remove(emptyFile.c_str());
    }
};

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// One Ignore object asks every path, as a tree walk does.
double RunOurs(const Workspace& w, int* ignored)
{
    auto start = Clock::now();
    // Constructed after the clock starts, so its set-up counts as our time, and no run inherits an
    // earlier run's object.
    Ignore ignore;
    *ignored = 0;
    for (const std::string& path : w.windows)
        *ignored += ignore.IsIgnored(StrView(path.c_str()), StrView(".tarnignore"), "tarnconfig.txt");
    return Seconds(start);
}

double RunGit(const Workspace& w, const std::string& input)
{
    // With the empty input git ignores nothing and exits with 1, so a non-zero status is normal
    // there.
    std::string command = "cd " + w.host + " && git check-ignore --no-index --stdin < " + input + " > /dev/null";
    auto start = Clock::now();
    benchmark::DoNotOptimize(std::system(command.c_str()));
    return Seconds(start);
}

// Takes a copy, so the caller's order survives the sort. v must not be empty; an even count yields
// the upper of the two middle values.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_IgnoreVsGitCheckIgnore(benchmark::State& state)
{
    // Static, so the costly set-up happens once, ahead of the timed loop.
    static Workspace w;
    std::vector<double> ours, git, ratios;
    int ignored = 0;
    for (auto _ : state) {
        for (int pair = 0; pair < 5; ++pair) {
            ours.push_back(RunOurs(w, &ignored));
            // Shell and git start-up occur in both runs and cancel out: 0.30 s less 0.05 s leaves
            // 0.25 s of matching.
            double matching = RunGit(w, w.pathsFile) - RunGit(w, w.emptyFile);
            git.push_back(matching);
            ratios.push_back(ours.back() / matching);
        }
    }
    state.counters["ours_s"] = Median(ours);
    state.counters["git_match_s"] = Median(git);
    // Taken over the per-pair ratios, so it can differ from ours_s / git_match_s; below 1 means
    // ours is faster.
    state.counters["ratio"] = Median(ratios);
    // RunOurs resets the count, so this is the last run's figure, not a sum over the five.
    state.counters["ignored"] = ignored;
}

BENCHMARK(BM_IgnoreVsGitCheckIgnore)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
