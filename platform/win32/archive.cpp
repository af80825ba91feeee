/*
 * Remembers, by device and inode, the files whose archive bit was cleared. SetArchive adds or
 * drops an identity, MarkWritten drops it after a write, and ArchiveCleared looks it up; all share
 * one locked set.
 */
#include "platform/win32/archive.h"

#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <set>
#include <utility>

namespace platform {

namespace {

struct Cleared {
    std::mutex lock;
    std::set<std::pair<dev_t, ino_t>> files;
    // Whether files may hold anything: most processes never clear a bit, and
    // a listing asks of every entry.
    std::atomic<bool> any{false};
};

Cleared& TheCleared()
{
    static Cleared cleared;
    return cleared;
}

}  // namespace

bool ArchiveCleared(FileIdentity file)
{
    Cleared& c = TheCleared();
    if (!c.any.load(std::memory_order_acquire))
        return false;
    std::lock_guard<std::mutex> hold(c.lock);
    return c.files.count({file.device, file.inode}) != 0;
}

void SetArchive(FileIdentity file, bool archive)
{
    Cleared& c = TheCleared();
    std::lock_guard<std::mutex> hold(c.lock);
    if (archive) {
        c.files.erase({file.device, file.inode});
    } else {
        c.files.insert({file.device, file.inode});
        // Set after the insertion and never reset, so a reader that sees it goes on to take the
        // lock and finds the entry there.
        c.any.store(true, std::memory_order_release);
    }
}

void MarkWritten(int fd)
{
    Cleared& c = TheCleared();
    std::lock_guard<std::mutex> hold(c.lock);
    struct stat st;
    if (!c.files.empty() && ::fstat(fd, &st) == 0)
        c.files.erase({st.st_dev, st.st_ino});
}

}  // namespace platform
