// Receiving files: a sender in C++ over our rpc/ plays the server of a sync
// (client-OpenFile, -WriteFile, -CloseFile and -Ack per file), and the
// client writes the files as it would into a workspace. Paired (paired.h):
//   one large file  -- against raw loopback TCP of the same bytes;
//                      goal: ratio at most 2 (half the throughput or more);
//                      also with the digest checked, and against raw TCP
//                      whose reader writes the bytes into a file. Its size
//                      in MiB is the benchmark's argument: 1024 unless
//                      TARN_BENCH_RECEIVE_MIB says otherwise
//                      With the digest checked it is also set against
//                      md5sum of the same bytes from the page cache; goal:
//                      ratio at most 1.1 (the digest runs beside the write)
//   10,000 files    -- against a plain open/write/close loop writing the
//                      same files into a fresh folder; goal: ratio at most 1.5
//   sending         -- the other way: the client sends a 1 GiB file from the
//                      page cache with its digest; against md5sum of the
//                      same file; goal: ratio at most 1.1
//   peak memory     -- the peak resident size of a process that receives a
//                      64 MiB file and of one that receives a 4 GiB file
//                      (with its digest); goal: the second at most 16 MiB
//                      above the first
// Every run writes into a fresh folder of the same file system, and what
// it wrote is removed untimed after it, so that no run pays for the dirty
// pages of another. The content is a 64 MiB pattern of random bytes (or
// less, for a smaller file), repeated to the file's size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "bench/loopback.h"
#include "bench/paired.h"
#include "client/connection/clientapi.h"
#include "net/netendpoint.h"
#include "rpc/rpc.h"
#include "rpc/rpcservice.h"
#include "support/files/digest.h"
#include "support/base/error.h"

namespace {

constexpr int Block = 64 * 1024;
constexpr int SmallCount = 10000;
constexpr int SmallSize = 200;

int LargeMiB()
{
    const char* given = std::getenv("TARN_BENCH_RECEIVE_MIB");
    const int mib = given ? std::atoi(given) : 0;
    return mib > 0 ? mib : 1024;
}

constexpr int PatternMiB = 64;

// Random bytes, made once, before anything is timed.
const std::string& Payload()
{
    static const std::string data = [] {
        std::mt19937_64 rng(7);
        std::string s(size_t(std::min(LargeMiB(), PatternMiB)) << 20, '\0');
        for (size_t at = 0; at + 8 <= s.size(); at += 8) {
            const uint64_t v = rng();
            std::memcpy(s.data() + at, &v, 8);
        }
        return s;
    }();
    return data;
}

// What the sender sends: files under a folder, each `size` bytes from the payload.
struct SyncPlan {
    std::string folder;  // Windows form
    int files;
    int64_t size;
    std::string digest;  // of each file's bytes; empty: none sent, none checked
};

SyncPlan* plan = nullptr;

// The content at offset `at` (a multiple of Block) of a file of the pattern.
const char* ContentAt(int64_t at)
{
    return Payload().data() + at % static_cast<int64_t>(Payload().size());
}

int BlockLength(int64_t at, int64_t size)
{
    return static_cast<int>(std::min<int64_t>(Block, size - at));
}

std::string Md5Of(int64_t n)
{
    MD5 md5;
    for (int64_t at = 0; at < n; at += Block)
        md5.Update(ContentAt(at), BlockLength(at, n));
    StrBuf out;
    md5.Final(out);
    return out.Text();
}

void SendSync(Rpc* rpc, Error*)
{
    const std::string size = std::to_string(plan->size);
    for (int f = 0; f < plan->files; ++f) {
        const std::string path = plan->folder + "\\f" + std::to_string(f) + ".bin";
        rpc->SetVar("path", path.c_str());
        rpc->SetVar("handle", "sync");
        rpc->SetVar("type", "1");
        rpc->SetVar("fileSize", size.c_str());
        if (!plan->digest.empty())
            rpc->SetVar("digest", plan->digest.c_str());
        rpc->Invoke("client-OpenFile");
        for (int64_t at = 0; at < plan->size; at += Block) {
            rpc->SetVar("handle", "sync");
            rpc->MakeVar("data")->Append(ContentAt(at), BlockLength(at, plan->size));
            rpc->Invoke("client-WriteFile");
        }
        rpc->SetVar("handle", "sync");
        rpc->SetVar("commit", "");
        rpc->Invoke("client-CloseFile");
        rpc->SetVar("handle", "sync");
        rpc->SetVar("confirm", "ts-synced");
        rpc->Invoke("client-Ack");
    }
    rpc->Invoke("release");
}

void Ignore(Rpc*, Error*) {}

// The server's side of a send: asks for the file at plan->folder (a file's
// path here) and counts what comes; the digest the client confirms with
// must be the content's.
struct SendRecord {
    int64_t bytes = 0;
    bool confirmed = false;
};

SendRecord sendRecord;

void AskForFile(Rpc* rpc, Error*)
{
    sendRecord = SendRecord();
    rpc->SetVar("path", plan->folder.c_str());
    rpc->SetVar("type", "1");
    rpc->SetVar("handle", "send");
    rpc->SetVar("open", "ts-open");
    rpc->SetVar("write", "ts-write");
    rpc->SetVar("confirm", "ts-sent");
    rpc->SetVar("decline", "ts-unsent");
    rpc->Invoke("client-SendFile");
}

void TakeBlock(Rpc* rpc, Error*)
{
    if (const StrPtr* data = rpc->GetVar("data"))
        sendRecord.bytes += data->Length();
}

void TakeConfirm(Rpc* rpc, Error*)
{
    const StrPtr* digest = rpc->GetVar("digest");
    sendRecord.confirmed = digest && !strcasecmp(digest->Text(), plan->digest.c_str());
    rpc->Invoke("release");
}

void TakeDecline(Rpc* rpc, Error*)
{
    rpc->Invoke("release");
}

void End(Rpc* rpc, Error*)
{
    rpc->SetEndDispatch();
}

const RpcServiceEntry SenderTable[] = {{"protocol", Ignore},    {"user-sync", SendSync},  {"ts-synced", Ignore},
                                       {"user-send", AskForFile}, {"ts-open", Ignore},      {"ts-write", TakeBlock},
                                       {"ts-sent", TakeConfirm},  {"ts-unsent", TakeDecline}, {"release2", End},
                                       {nullptr, nullptr}};

// One sync (or, with "send", one send) over a fresh connection; false when
// the client reported errors.
bool Sync(benchmark::State& state, const char* command = "sync")
{
    RpcService service;
    service.AddTable(SenderTable);
    service.SetMode(RpcService::Accept);
    service.SetProtocol("server2", StrView("54"));
    Error e;
    service.SetEndpoint("127.0.0.1:0", &e);
    service.GetEndpoint()->Listen(&e);
    if (e.Test()) {
        state.SkipWithError("listen failed");
        return false;
    }
    sockaddr_in a = {};
    socklen_t len = sizeof a;
    getsockname(service.GetEndpoint()->GetFd(), reinterpret_cast<sockaddr*>(&a), &len);
    std::thread sender([&] {
        Rpc rpc(&service);
        Error se;
        rpc.Connect(&se);
        rpc.Dispatch();
        rpc.Disconnect();
    });

    ClientApi api;
    api.SetPort(("127.0.0.1:" + std::to_string(ntohs(a.sin_port))).c_str());
    api.SetCharset("none");
    api.SetUser("bench");
    api.SetClient("bench");
    api.Init(&e);
    ClientUserNULL user(&e);
    api.Run(command, &user);
    const int failed = api.Final(&e);
    sender.join();
    if (failed || e.Test()) {
        StrBuf text;
        e.Fmt(text);
        state.SkipWithError(text.Length() ? text.Text() : "the sync failed");
        return false;
    }
    return true;
}

// A fresh folder per run; Tidy removes them all.
struct Folders {
    std::filesystem::path root = std::filesystem::temp_directory_path() / ("tarn-bench-" + std::to_string(getpid()));
    int next = 0;

    Folders() { std::filesystem::create_directories(root); }
    ~Folders()
    {
        Tidy();
        std::error_code ec;
        std::filesystem::remove(root, ec);
    }
    void Tidy()
    {
        std::error_code ec;
        // Received files are read-only; make them writable so that they can go.
        for (auto& entry : std::filesystem::recursive_directory_iterator(root, ec))
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::add, ec);
        for (auto& entry : std::filesystem::directory_iterator(root, ec))
            std::filesystem::remove_all(entry.path(), ec);
    }
    std::filesystem::path Fresh()
    {
        auto p = root / std::to_string(next++);
        std::filesystem::create_directories(p);
        return p;
    }
    static std::string Windows(const std::filesystem::path& p) { return "C:" + p.string(); }
};

void LargeFileVsRawTcp(benchmark::State& state, bool digest, bool referenceWrites = false)
{
    const int64_t size = state.range(0) << 20;
    Folders folders;
    SyncPlan large{"", 1, size, digest ? Md5Of(size) : ""};
    plan = &large;
    paired::Run(
        state,
        [&] {
            large.folder = Folders::Windows(folders.Fresh());
            return Sync(state);
        },
        [&] {
            const std::string file = referenceWrites ? (folders.Fresh() / "ref.bin").string() : std::string();
            loopback::RawTcp(size / Block, Block, [](int64_t i) { return ContentAt(i * Block); }, file);
            return true;
        },
        static_cast<double>(size), [&] { folders.Tidy(); });
}

// The content as it comes, written; the goal applies here.
void SyncLargeFileVsRawTcp(benchmark::State& state)
{
    LargeFileVsRawTcp(state, false);
}

// With the server's digest checked as well: MD5 on one core bounds it.
void SyncLargeFileWithDigestVsRawTcp(benchmark::State& state)
{
    LargeFileVsRawTcp(state, true);
}

// Against the floor of any receiver: raw TCP with the bytes written to a file.
void SyncLargeFileVsTcpIntoFile(benchmark::State& state)
{
    LargeFileVsRawTcp(state, false, true);
}

// Writes the content of a file of `size` bytes at `path` and runs md5sum
// over it once untimed, so that every timed run reads from the page cache;
// the md5sum command, or empty (after SkipWithError) when it failed.
std::string Md5sumInPageCache(benchmark::State& state, const std::string& path, int64_t size)
{
    {
        std::ofstream out(path, std::ios::binary);
        for (int64_t at = 0; at < size; at += Block)
            out.write(ContentAt(at), BlockLength(at, size));
    }
    const std::string md5sum = "md5sum " + path + " >/dev/null";
    if (std::system(md5sum.c_str()) != 0) {
        state.SkipWithError("md5sum failed");
        return {};
    }
    return md5sum;
}

// With the digest checked, against md5sum of the same bytes from a file in
// the page cache: the digest is the bound, and the transfer beside it should
// cost nothing on top.
void SyncLargeFileWithDigestVsMd5sum(benchmark::State& state)
{
    const int64_t size = state.range(0) << 20;
    Folders folders;
    SyncPlan large{"", 1, size, Md5Of(size)};
    plan = &large;
    // Beside the folders, which every tidy empties.
    const std::string same = folders.root.string() + "-same.bin";
    const std::string md5sum = Md5sumInPageCache(state, same, size);
    if (md5sum.empty())
        return;
    paired::Run(
        state,
        [&] {
            large.folder = Folders::Windows(folders.Fresh());
            return Sync(state);
        },
        [&] { return std::system(md5sum.c_str()) == 0; }, static_cast<double>(size), [&] { folders.Tidy(); });
    std::filesystem::remove(same);
}

// Sending with the digest, against md5sum of the same file: both read it
// from the page cache, and the digest beside the sending should cost
// nothing on top.
void SendLargeFileWithDigestVsMd5sum(benchmark::State& state)
{
    const int64_t size = state.range(0) << 20;
    Folders folders;
    const std::string file = folders.root.string() + "-send.bin";
    const std::string md5sum = Md5sumInPageCache(state, file, size);
    if (md5sum.empty())
        return;
    SyncPlan send{Folders::Windows(file), 1, size, Md5Of(size)};
    plan = &send;
    paired::Run(
        state,
        [&] {
            if (!Sync(state, "send"))
                return false;
            if (sendRecord.bytes != size || !sendRecord.confirmed) {
                state.SkipWithError("the server did not get the file and its digest");
                return false;
            }
            return true;
        },
        [&] { return std::system(md5sum.c_str()) == 0; }, static_cast<double>(size));
    std::filesystem::remove(file);
}

// The peak resident size in MiB of a child process that receives a file of
// `mib` MiB with its digest; -1 when the child failed.
double PeakMiBReceiving(benchmark::State& state, int64_t mib)
{
    const pid_t child = fork();
    if (child == 0) {
        bool ok = false;
        {
            Folders folders;
            SyncPlan large{Folders::Windows(folders.Fresh()), 1, mib << 20, Md5Of(mib << 20)};
            plan = &large;
            ok = Sync(state);
        }
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    rusage usage = {};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss / 1024.0;
}

// Receiving a large file takes no more memory than receiving a small one:
// the blocks waiting for the disk and the digest are bounded.
void SyncPeakMemory(benchmark::State& state)
{
    Payload();  // made before the children, so that both share it alike
    double small = 0, large = 0;
    for (auto _ : state) {
        small = PeakMiBReceiving(state, 64);
        large = PeakMiBReceiving(state, 4096);
    }
    if (small < 0 || large < 0) {
        state.SkipWithError("a receiving child failed");
        return;
    }
    state.counters["peak_64MiB_MiB"] = small;
    state.counters["peak_4GiB_MiB"] = large;
    state.counters["above_MiB"] = large - small;
}

void SyncSmallFilesVsWriteLoop(benchmark::State& state)
{
    Folders folders;
    SyncPlan small{"", SmallCount, SmallSize, Md5Of(SmallSize)};
    plan = &small;
    paired::Run(
        state,
        [&] {
            small.folder = Folders::Windows(folders.Fresh());
            return Sync(state);
        },
        [&] {
            const std::string dir = folders.Fresh().string();
            for (int f = 0; f < SmallCount; ++f) {
                const std::string path = dir + "/f" + std::to_string(f) + ".bin";
                int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0444);
                if (fd < 0 || ::write(fd, ContentAt(0), SmallSize) != SmallSize)
                    return false;
                ::close(fd);
            }
            return true;
        },
        0, [&] { folders.Tidy(); });
    state.counters["ours_files_per_s"] = SmallCount / (state.counters["ours_ms"] / 1e3);
    state.counters["ref_files_per_s"] = SmallCount / (state.counters["ref_ms"] / 1e3);
}

}  // namespace

#define LARGE_FILE_BENCHMARK(fn) \
    BENCHMARK(fn)->ArgName("MiB")->Arg(LargeMiB())->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime()
LARGE_FILE_BENCHMARK(SyncLargeFileVsRawTcp);
LARGE_FILE_BENCHMARK(SyncLargeFileWithDigestVsRawTcp);
LARGE_FILE_BENCHMARK(SyncLargeFileVsTcpIntoFile);
LARGE_FILE_BENCHMARK(SyncLargeFileWithDigestVsMd5sum);
LARGE_FILE_BENCHMARK(SendLargeFileWithDigestVsMd5sum);
BENCHMARK(SyncSmallFilesVsWriteLoop)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SyncPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
