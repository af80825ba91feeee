// Reconcile's edit check over a 100,000-file workspace in which 1% of the
// files changed after the server's record: every folder is listed once and
// its files answered from the listing, the unchanged ones from their time
// alone, the changed ones read for their digest. The reference does the same work with
// `find -newer` and `md5sum` of what it finds; the runs alternate and the
// median of the ratios is reported, and the peak resident size a scan adds
// to its process ("rss_rise_MiB"). The client has a temporary folder, so
// links can be made and every look at a path also asks whether it is one.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/paired.h"
#include "bench/peakrss.h"
#include "client/connection/client.h"
#include "client/reconcile/clientreconcile.h"
#include "support/files/filesys.h"

namespace {

constexpr int kFiles = 100000;
constexpr int kPerDir = 1000;
constexpr int kChangedEvery = 100;

// The Windows form of a host path on drive C:.
std::string Windows(const std::string& host)
{
    std::string win = "C:" + host;
    for (char& c : win)
        if (c == '/')
            c = '\\';
    return win;
}

struct Workspace {
    std::string host;
    std::string temp;
    std::string stamp;
    std::vector<std::string> windows;  // every file in Windows form
    std::vector<std::string> times;    // the server's record of each time

    Workspace()
    {
        // tmpfs when there is one: the bench measures the scan, not the disk.
        const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        host = std::string(base) + "/tarn-bench-reconcile-" + std::to_string(getpid());
        stamp = host + "/stamp";
        // A client has a temporary folder, and where links can be made there
        // every stat also asks whether the path is a link.
        temp = host + "-temp";
        std::filesystem::create_directories(temp);
        setenv("TEMP", Windows(temp).c_str(), 1);
        const std::string line(120, 'x');
        for (int i = 0; i < kFiles; ++i) {
            const std::string dir = host + "/d" + std::to_string(i / kPerDir);
            if (i % kPerDir == 0)
                std::filesystem::create_directories(dir);
            const std::string path = dir + "/f" + std::to_string(i) + ".txt";
            std::ofstream(path) << "file " << i << "\n" << line << "\n";
            SetTime(path, 1700000000);
            windows.push_back(Windows(path));
            times.push_back("1700000000");
        }
        std::ofstream(stamp) << "";
        SetTime(stamp, 1700000100);
        // The changed files are newer than both the record and the stamp.
        for (int i = 0; i < kFiles; i += kChangedEvery) {
            const std::string path =
                host + "/d" + std::to_string(i / kPerDir) + "/f" + std::to_string(i) + ".txt";
            std::ofstream(path) << "changed " << i << "\n";
            SetTime(path, 1700000200);
        }
    }
    ~Workspace()
    {
        std::filesystem::remove_all(host);
        std::filesystem::remove_all(temp);
    }

    static void SetTime(const std::string& path, long seconds)
    {
        struct timeval tv[2] = {{seconds, 0}, {seconds, 0}};
        utimes(path.c_str(), tv);
    }
};

// Range 1: file objects made as the handler makes them (with the checks on
// the paths a server names, over one unbroken run of edit calls); 0: made
// directly, the edit check alone.
void BM_ReconcileEditScan(benchmark::State& state)
{
    static Workspace ws;  // made once for both cases
    const bool checked = state.range(0) == 1;
    // A client runs in its workspace; the file checks stop at the current
    // directory.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(ws.host);
    Client client;
    const StrBuf digest("00000000000000000000000000000000");
    auto ours = [&] {
        // One unbroken run of the server's edit calls.
        ReconcileHandle handle;
        CleanFolderScope scope(client.Workspace(), &handle.cleanFolders);
        int changed = 0;
        uint64_t call = 0;
        for (int i = 0; i < kFiles; ++i) {
            Error e;
            const StrView path(ws.windows[i].c_str());
            std::unique_ptr<FileSys> file(checked ? client.Workspace().MakeFileForPath(path, FST_TEXT, nullptr, &e)
                                                  : FileSys::Create(FST_TEXT));
            if (file && !checked)
                file->Set(path);
            if (!file) {
                state.SkipWithError("cannot make a file object");
                return false;
            }
            // As the handler reads it: the message's own text, not a copy.
            const StrView time(ws.times[i].c_str());
            ReconcileEditRequest request;
            request.digest = &digest;
            request.time = &time;
            StrBuf computed;
            const PathEntry* listed = handle.listing.Find(file.get(), ++call);
            changed += std::strcmp(handle.EditStatus(&client.Services(), file.get(), request, &computed, listed), "exists") == 0;
        }
        if (changed != kFiles / kChangedEvery) {
            state.SkipWithError("wrong number of changed files");
            return false;
        }
        return true;
    };
    const std::string command =
        "find '" + ws.host + "' -type f -newer '" + ws.stamp + "' -print0 | xargs -0 md5sum > /dev/null";
    auto ref = [&] {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("find or md5sum failed");
            return false;
        }
        return true;
    };
    paired::Run(state, ours, ref);
    // One more scan in a process of its own, for its peak resident size.
    const long rise = peakrss::Rise(ours);
    if (rise < 0)
        state.SkipWithError("the scan's child process failed");
    state.counters["rss_rise_MiB"] = rise / 1048576.0;
    std::filesystem::current_path(cwd);
}

}  // namespace

BENCHMARK(BM_ReconcileEditScan)->Arg(1)->Arg(0)->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();
