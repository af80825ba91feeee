/*
 * Holds a process-wide list of armed faults and lets a call ask, by its name and path, whether it
 * should fail now. ArmFault and FaultFires pass paths through the same Normalise, so two spellings
 * that resolve alike compare equal. The list is guarded by the mutex, and the atomic flag mirrors
 * whether it holds anything, which lets FaultFires leave early without the lock.
 */
#include "platform/win32/faults.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#ifndef _WIN32
#include "platform/win32/drives.h"
#endif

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

#ifdef _WIN32

// The full path as Windows resolves it, folded to one case as the file system
// compares names; a path Windows cannot resolve is kept as it is.
std::string Normalise(std::string_view path)
{
    // UTF-16 never needs more units than UTF-8 has bytes, so this size suffices; the extra one
    // keeps the buffer non-empty for an empty path.
    std::wstring wide(static_cast<std::size_t>(path.size()) + 1, L'\0');
    int n = MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), wide.data(),
                                static_cast<int>(wide.size()));
    if (n <= 0)
        return std::string(path);
    wide.resize(static_cast<std::size_t>(n));
    std::wstring full(32768, L'\0');
    DWORD length = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0 || length >= full.size())
        return std::string(path);
    full.resize(length);
    LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, full.data(), static_cast<int>(length), full.data(),
                  static_cast<int>(length), nullptr, nullptr, 0);
    int bytes = WideCharToMultiByte(CP_UTF8, 0, full.data(), static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, full.data(), static_cast<int>(length), out.data(), bytes, nullptr, nullptr);
    return out;
}

#else

std::string Normalise(std::string_view path)
{
    std::string host;
    if (HostPath(path, host))
        return host;
    return std::string(path);
}

#endif

}  // namespace

void ArmFault(std::string_view call, std::string_view path, DWORD code, int times)
{
    if (times <= 0)
        return;
    FaultTable& t = Table();
    // An empty path stays empty here, since FaultFires reads that as matching every path.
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
    // The first match in arming order is used, so faults armed for the same call and path fire one
    // after another.
    for (auto it = t.faults.begin(); it != t.faults.end(); ++it) {
        if (it->call != call || (!it->path.empty() && it->path != norm))
            continue;
        DWORD code = it->code;
        // Armed with times 2, an entry goes 2, 1, 0 and is erased on the second hit; the code was
        // copied beforehand because erase invalidates the iterator.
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
