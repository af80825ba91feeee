/*
 * Keeps a process-wide table of open files and refuses an open or delete that conflicts with an
 * entry. ShareOpen checks and registers under one hold of the lock, so two conflicting opens
 * cannot both pass; ShareCreated registers unchecked, and ShareClose removes the entry.
 */
#include "platform/win32/sharing.h"

#include <sys/stat.h>

#include <map>
#include <mutex>

namespace platform {

namespace {

struct Open {
    FileIdentity file;
    int fd;       // >= 0 while file is not looked up yet
    DWORD uses;   // FILE_SHARE_* bits of what the handle does
    DWORD share;  // what it lets others do
};

struct Table {
    std::mutex lock;
    // Incremented before use, so the first ticket is 1 and 0 can mean none.
    std::uint64_t lastTicket = 0;
    std::map<std::uint64_t, Open> opens;
};

Table& TheTable()
{
    static Table table;
    return table;
}

// Whether the open is of the file, looking its identity up on first need.
bool IsOf(Open& open, FileIdentity file)
{
    // Changes the entry, so the table's lock must be held. If fstat fails, fd stays set and the
    // next comparison tries again.
    if (open.fd >= 0) {
        struct stat st;
        if (::fstat(open.fd, &st) != 0)
            return false;
        open.file = {st.st_dev, st.st_ino};
        open.fd = -1;
    }
    return open.file.device == file.device && open.file.inode == file.inode;
}

std::uint64_t Register(Table& t, Open open)
{
    const std::uint64_t ticket = ++t.lastTicket;
    t.opens[ticket] = open;
    return ticket;
}

}  // namespace

bool ShareOpen(FileIdentity file, DWORD uses, DWORD share, std::uint64_t* ticket)
{
    *ticket = 0;
    if (!uses)
        return true;
    Table& t = TheTable();
    std::lock_guard<std::mutex> hold(t.lock);
    // Both directions count: writing (2) against an open sharing only reading (1) leaves 2 & ~1 =
    // 2, a refusal.
    for (auto& [_, open] : t.opens)
        if (IsOf(open, file) && ((uses & ~open.share) || (open.uses & ~share)))
            return false;
    *ticket = Register(t, {file, -1, uses, share});
    return true;
}

void ShareCreated(int fd, DWORD uses, DWORD share, std::uint64_t* ticket)
{
    *ticket = 0;
    if (!uses)
        return;
    Table& t = TheTable();
    std::lock_guard<std::mutex> hold(t.lock);
    *ticket = Register(t, {{}, fd, uses, share});
}

void ShareClose(std::uint64_t ticket)
{
    if (!ticket)
        return;
    Table& t = TheTable();
    std::lock_guard<std::mutex> hold(t.lock);
    // Erasing before the descriptor closes matters because a reused fd number would identify
    // another file.
    t.opens.erase(ticket);
}

bool ShareAllowsDelete(FileIdentity file)
{
    Table& t = TheTable();
    std::lock_guard<std::mutex> hold(t.lock);
    for (auto& [_, open] : t.opens)
        if (IsOf(open, file) && !(open.share & kShareDelete))
            return false;
    return true;
}

}  // namespace platform
