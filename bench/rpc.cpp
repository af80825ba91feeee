// RPC throughput: a client and a server in one process over loopback move
// 1 GiB as 64 KiB "data" variables, plain and compressed, each paired (see
// paired.h) with its reference: raw loopback TCP (plain send/recv of the
// same bytes) and zlib's own deflate+inflate of the same data. The ratios
// are of times, so the throughput goals read:
//   plain RPC against raw TCP   -- ratio at most 1.1
//   compressed RPC against zlib -- ratio at most 1.11 (nine tenths)
// The client lends each block to its message, as raw TCP sends it from
// where it lies; PlainCopiedRpcVsRawTcp copies each block into the message
// instead (the way file content is read into one).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include "bench/loopback.h"
#include "bench/paired.h"
#include "net/netendpoint.h"
#include "rpc/rpc.h"
#include "rpc/rpcservice.h"
#include "support/base/error.h"

namespace {

const int64_t Total = int64_t(1) << 30;
const int Block = 64 * 1024;

// Text-like data: words from a small vocabulary, so that compression has
// something to do without being trivial.
const std::string& Payload()
{
    static const std::string data = [] {
        static const char* words[] = {"layer", "mask", "pixel", "channel", "brush", "canvas", "history", "revision",
                                      "depot", "client", "change", "submit", "sync", "merge", "tarn", "link"};
        std::mt19937 rng(42);
        std::string s;
        while (s.size() < (1u << 20) + Block) {
            s += words[rng() % 16];
            s += (rng() % 9) ? ' ' : '\n';
            s += std::to_string(rng() % 1000);
        }
        return s;
    }();
    return data;
}

const char* BlockAt(int64_t i)
{
    return Payload().data() + (i * 4099) % (1 << 20);
}

std::atomic<int64_t> received{0};

void OnData(Rpc* rpc, Error*)
{
    if (StrPtr* d = rpc->GetVar("data"))
        received += d->Length();
}

void OnRelease(Rpc* rpc, Error*)
{
    rpc->SetEndDispatch();
    rpc->Invoke("release");  // tells the client that everything arrived
}

const RpcServiceEntry ServerTable[] = {{"data", OnData}, {"release", OnRelease}, {nullptr, nullptr}};

int ListenPort(RpcService& service)
{
    sockaddr_in a = {};
    socklen_t len = sizeof a;
    getsockname(service.GetEndpoint()->GetFd(), reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// How the client puts each block into its message.
enum class Fill { Lent, Copied };

bool RpcTransfer(benchmark::State& state, bool compress, Fill fill = Fill::Lent)
{
    received = 0;
    RpcService serverService;
    serverService.AddTable(ServerTable);
    serverService.SetMode(RpcService::Accept);
    Error e;
    serverService.SetEndpoint("127.0.0.1:0", &e);
    serverService.GetEndpoint()->Listen(&e);
    if (e.Test()) {
        state.SkipWithError("listen failed");
        return false;
    }
    int port = ListenPort(serverService);
    std::thread server([&] {
        Rpc rpc(&serverService);
        Error se;
        rpc.Connect(&se);
        rpc.Dispatch();
        rpc.Disconnect();
    });

    RpcService clientService;
    Rpc client(&clientService);
    clientService.SetEndpoint(("127.0.0.1:" + std::to_string(port)).c_str(), &e);
    client.Connect(&e);
    if (compress) {
        client.Invoke("compress1");
        client.GetTransport()->SendCompressing(&e);
    }
    for (int64_t i = 0; i < Total / Block; ++i) {
        if (fill == Fill::Lent) {
            client.LendVar("data", StrPtr(BlockAt(i), Block));
        } else {
            StrBuf* value = client.MakeVar("data");
            value->Append(BlockAt(i), Block);
        }
        client.Invoke("data");
    }
    client.Invoke("release");
    client.Dispatch();
    client.Disconnect();
    server.join();
    if (received != Total) {
        state.SkipWithError("short transfer");
        return false;
    }
    return true;
}

// zlib alone: raw deflate of the same stream at the same level, then
// inflate of what it made.
bool ZlibOwn(benchmark::State& state)
{
    std::string out(Block, '\0');
    z_stream d = {};
    deflateInit2(&d, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    z_stream f = {};
    inflateInit2(&f, -15);
    std::string chunk(2 * Block, '\0');
    int64_t inflated = 0;
    for (int64_t i = 0; i < Total / Block; ++i) {
        d.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(BlockAt(i)));
        d.avail_in = Block;
        do {
            d.next_out = reinterpret_cast<Bytef*>(chunk.data());
            d.avail_out = static_cast<uInt>(chunk.size());
            deflate(&d, i + 1 == Total / Block ? Z_FULL_FLUSH : Z_NO_FLUSH);
            f.next_in = reinterpret_cast<Bytef*>(chunk.data());
            f.avail_in = static_cast<uInt>(chunk.size() - d.avail_out);
            while (f.avail_in) {
                f.next_out = reinterpret_cast<Bytef*>(out.data());
                f.avail_out = Block;
                inflate(&f, Z_NO_FLUSH);
                inflated += Block - f.avail_out;
            }
        } while (d.avail_out == 0);
    }
    deflateEnd(&d);
    inflateEnd(&f);
    if (inflated != Total) {
        state.SkipWithError("zlib round trip lost bytes");
        return false;
    }
    return true;
}

void PlainRpcVsRawTcp(benchmark::State& state)
{
    paired::Run(
        state, [&] { return RpcTransfer(state, false); },
        [] {
            loopback::RawTcp(Total / Block, Block, BlockAt);
            return true;
        },
        static_cast<double>(Total));
}

void PlainCopiedRpcVsRawTcp(benchmark::State& state)
{
    paired::Run(
        state, [&] { return RpcTransfer(state, false, Fill::Copied); },
        [] {
            loopback::RawTcp(Total / Block, Block, BlockAt);
            return true;
        },
        static_cast<double>(Total));
}

void CompressedRpcVsZlib(benchmark::State& state)
{
    paired::Run(
        state, [&] { return RpcTransfer(state, true); }, [&] { return ZlibOwn(state); }, static_cast<double>(Total));
}

}  // namespace

// A gibibyte a run: five pairs each.
BENCHMARK(PlainRpcVsRawTcp)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainCopiedRpcVsRawTcp)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CompressedRpcVsZlib)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
