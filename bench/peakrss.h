// Peak resident size of one piece of work: the work runs in a child
// process (forked, so it starts with everything the bench has made), which
// reports how far its resident size rose above where it started. A
// process's high-water mark never falls, so the work gets a process of its
// own rather than sharing the bench's.
#pragma once

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace peakrss {

// A line "Name:   N kB" of /proc/self/status, in bytes; -1 when absent.
inline long StatusBytes(const char* name)
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long kb = -1;
    const size_t n = std::strlen(name);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, name, n) == 0 && line[n] == ':')
            std::sscanf(line + n + 1, "%ld", &kb);
    std::fclose(f);
    return kb < 0 ? -1 : kb * 1024;
}

// Bytes by which the resident size of a child running work() rose above
// its start at its highest; -1 when the child failed (work() returned
// false, or the figures could not be read).
template <class F>
long Rise(F&& work)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        close(fds[0]);
        // Memory the bench freed before is handed back, so that the work
        // cannot hide in it.
        malloc_trim(0);
        // The start's pages are all resident after the fork; the mark
        // starts again from them.
        FILE* reset = std::fopen("/proc/self/clear_refs", "w");
        if (reset) {
            std::fputs("5", reset);
            std::fclose(reset);
        }
        const long start = StatusBytes("VmRSS");
        long rise = -1;
        if (start >= 0 && work()) {
            const long peak = StatusBytes("VmHWM");
            rise = peak < 0 ? -1 : peak - start;
        }
        const ssize_t written = write(fds[1], &rise, sizeof rise);
        _exit(written == sizeof rise ? 0 : 1);
    }
    close(fds[1]);
    long rise = -1;
    if (read(fds[0], &rise, sizeof rise) != sizeof rise)
        rise = -1;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? rise : -1;
}

}  // namespace peakrss
