// The diff engine over two 8 MiB texts of 250000 lines with 2500 scattered
// edits, and over two unrelated 1 MiB texts, paired with GNU diff on the
// same files (see paired.h). Unrelated texts come two ways: no line of one
// in the other, and, as unrelated files of one kind are, sharing the lines
// every such file has (blank ones, braces, common statements), which sends
// the search to its cost limit. The unrelated pairs are also timed as whole
// processes, our engine as a command of its own (bench/cmd/diff.cpp) beside
// GNU diff, each started the same way with its output to /dev/null: the
// start, the reading and the writing count too.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/diffrun.h"
#include "bench/paired.h"

extern char** environ;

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

enum class Kind { Related, Unrelated, UnrelatedShared };

// Lines every source-like file has, whatever else it holds.
const char* const kCommonLines[] = {"\n", "}\n", "{\n", "\treturn 0;\n", "#endif\n", "\t}\n", "\t\tbreak;\n", " */\n"};

// A line of an unrelated text: one of the common lines one time in six
// when they are shared, else a line of its own.
std::string UnrelatedLine(std::mt19937& rng, Kind kind, const char* word)
{
    if (kind == Kind::UnrelatedShared && rng() % 6 == 0)
        return kCommonLines[rng() % (sizeof kCommonLines / sizeof *kCommonLines)];
    return std::string(word) + " " + std::to_string(rng()) + "\n";
}

// Related texts: `lines` lines, the second with scattered edits; unrelated
// ones: lines until each is 1 MiB.
Files Make(const char* name, Kind kind, int lines)
{
    std::mt19937 rng(17);
    std::string a, b;
    const bool related = kind == Kind::Related;
    for (int i = 0; related ? i < lines : a.size() < (1u << 20); ++i) {
        if (!related) {
            a += UnrelatedLine(rng, kind, "layer");
            b += UnrelatedLine(rng, kind, "other");
            continue;
        }
        std::string line = "layer " + std::to_string(rng() % 100000) + " opacity " + std::to_string(i) + "\n";
        a += line;
        const int r = static_cast<int>(rng() % 100);
        if (r == 0)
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
    static Files f = Make("related", Kind::Related, 250000);
    return f;
}

const Files& Unrelated()
{
    static Files f = Make("unrelated", Kind::Unrelated, 0);
    return f;
}

const Files& UnrelatedShared()
{
    static Files f = Make("shared", Kind::UnrelatedShared, 0);
    return f;
}

bool DiffOnce(benchmark::State& state, const Files& f, const char* options, FILE* sink)
{
    std::string message;
    if (diffrun::Run(f.a, f.b, options, sink, &message))
        return true;
    state.SkipWithError("compare failed");
    return false;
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

// Runs a program with its output to /dev/null; true when it ran and
// exited with one of the codes diff gives (0 same, 1 different).
bool RunProcess(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (failed || waitpid(pid, &status, 0) != pid)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) <= 1;
}

// Our diff command against GNU diff, both as whole processes.
void CompareProcesses(benchmark::State& state, const Files& f, const char* flag)
{
    const std::vector<std::string> ours = {TARN_BENCH_DIFF, flag, f.a, f.b};
    const std::vector<std::string> gnu = {"diff", flag, f.a, f.b};
    paired::Run(
        state,
        [&] {
            if (RunProcess(ours))
                return true;
            state.SkipWithError("our diff command failed");
            return false;
        },
        [&] {
            if (RunProcess(gnu))
                return true;
            state.SkipWithError("no GNU diff");
            return false;
        },
        static_cast<double>(f.bytes));
}

void DiffUnified(benchmark::State& state) { Compare(state, Related(), "u", "-u"); }
void DiffUnifiedIgnoringSpace(benchmark::State& state) { Compare(state, Related(), "ub", "-ub"); }
void DiffUnrelated(benchmark::State& state) { Compare(state, Unrelated(), "", ""); }
void DiffUnrelatedShared(benchmark::State& state) { Compare(state, UnrelatedShared(), "u", "-u"); }
void DiffProcessUnrelated(benchmark::State& state) { CompareProcesses(state, Unrelated(), "-u"); }
void DiffProcessUnrelatedShared(benchmark::State& state) { CompareProcesses(state, UnrelatedShared(), "-u"); }

PAIRED_BENCHMARK(DiffUnified);
PAIRED_BENCHMARK(DiffUnifiedIgnoringSpace);
PAIRED_BENCHMARK(DiffUnrelated);
PAIRED_BENCHMARK(DiffUnrelatedShared);
// More pairs: each whole process is short, and the machine's load moves
// the start of a process more than the work inside one.
BENCHMARK(DiffProcessUnrelated)->Iterations(21)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DiffProcessUnrelatedShared)->Iterations(21)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
