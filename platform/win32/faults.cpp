#include "platform/win32/faults.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/drives.h"

namespace platform {

namespace {

struct Fault {
    std::string call;
    std::string path;  // normalised; empty matches every path
    DWORD code;
    int remaining;
};

struct FaultTable {
    std::mutex lock;
    std::atomic<bool> armed{false};
    std::vector<Fault> faults;
};

FaultTable& Table()
{
    static FaultTable table;
    return table;
}

std::string Normalise(std::string_view path)
{
    std::string host;
    if (HostPath(path, host))
        return host;
    return std::string(path);
}

}  // namespace

void ArmFault(std::string_view call, std::string_view path, DWORD code, int times)
{
    if (times <= 0)
        return;
    FaultTable& t = Table();
    std::string norm = path.empty() ? std::string() : Normalise(path);
    std::lock_guard<std::mutex> g(t.lock);
    t.faults.push_back({std::string(call), std::move(norm), code, times});
    t.armed.store(true, std::memory_order_release);
}

void DisarmFaults()
{
    FaultTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    t.faults.clear();
    t.armed.store(false, std::memory_order_release);
}

bool FaultFires(std::string_view call, std::string_view path)
{
    FaultTable& t = Table();
    if (!t.armed.load(std::memory_order_acquire))
        return false;
    DWORD saved = GetLastError();  // Normalise may touch the last error
    std::string norm = Normalise(path);
    std::lock_guard<std::mutex> g(t.lock);
    for (auto it = t.faults.begin(); it != t.faults.end(); ++it) {
        if (it->call != call || (!it->path.empty() && it->path != norm))
            continue;
        DWORD code = it->code;
        if (--it->remaining == 0)
            t.faults.erase(it);
        if (t.faults.empty())
            t.armed.store(false, std::memory_order_release);
        SetLastError(code);
        return true;
    }
    SetLastError(saved);
    return false;
}

}  // namespace platform
