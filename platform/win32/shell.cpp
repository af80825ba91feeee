/*
 * Launches a target through the host's xdg-open and keeps a log of the launches asked for. A call
 * that passes the argument checks is logged under callsMutex, may then be failed by FaultFires,
 * and in record-only mode ends there with success. Otherwise the opener is searched for on PATH,
 * spawned and waited for, and its exit status decides the result. Whether CoInitializeEx ran is
 * tracked per thread and only noted in the log.
 */
#include "platform/win32/shell.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/win32/faults.h"

extern char** environ;

using platform::ShellCall;

namespace {

std::mutex callsMutex;
std::vector<ShellCall> calls;
std::atomic<bool> recordOnly{false};
thread_local bool comInitialized = false;

// The opener's path, or empty when the host has none.
std::string FindOpener()
{
    const char* path = getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/xdg-open";
        // An empty entry, which POSIX reads as the current directory, is passed over. For "/a:/b"
        // start takes the values 0 and 3, then 6, which is past the size of 5 and ends the loop.
        if (end > start && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

}  // namespace

HRESULT CoInitializeEx(LPVOID, DWORD)
{
    const bool again = comInitialized;
    comInitialized = true;
    // S_FALSE is still a success code; it marks a repeated call on the same thread.
    return again ? S_FALSE : S_OK;
}

BOOL ShellExecuteExA(SHELLEXECUTEINFOA* info)
{
    if (!info || !info->lpFile || info->cbSize != sizeof(SHELLEXECUTEINFOA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> lock(callsMutex);
        // Logged ahead of the fault and record-only checks, so a launch that fails later is in the
        // log as well.
        calls.push_back({info->lpVerb ? info->lpVerb : "", info->lpFile, info->fMask, info->nShow, comInitialized});
    }
    if (platform::FaultFires("ShellExecuteExA", info->lpFile))
        return FALSE;
    if (recordOnly)
        return TRUE;

    // A target that reads as an option would change what the opener does.
    if (!*info->lpFile || info->lpFile[0] == '-') {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    const std::string opener = FindOpener();
    if (opener.empty()) {
        SetLastError(ERROR_NO_ASSOCIATION);
        return FALSE;
    }

    std::string file = info->lpFile;
    char* argv[] = {const_cast<char*>(opener.c_str()), file.data(), nullptr};
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    // The child would otherwise inherit the signals this thread blocks. SETSID puts it in a
    // session of its own, away from our controlling terminal.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        platform::SetLastErrorFromErrno(rc);
        return FALSE;
    }
    // The opener hands the target to the desktop and exits.
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        SetLastError(ERROR_NO_ASSOCIATION);
        return FALSE;
    }
    return TRUE;
}

namespace platform {

std::vector<ShellCall> ShellCalls()
{
    std::lock_guard<std::mutex> lock(callsMutex);
    // The copy is made while the lock is held, so the caller can read it while other threads go on
    // logging.
    return calls;
}

void ClearShellCalls()
{
    std::lock_guard<std::mutex> lock(callsMutex);
    calls.clear();
}

void SetShellRecordOnly(bool on)
{
    recordOnly = on;
}

}  // namespace platform
