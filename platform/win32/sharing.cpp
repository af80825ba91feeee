#include "platform/win32/sharing.h"

#include <map>
#include <mutex>

namespace platform {

namespace {

struct Open {
    FileIdentity file;
    DWORD uses;   // FILE_SHARE_* bits of what the handle does
    DWORD share;  // what it lets others do
};

struct Table {
    std::mutex lock;
    std::uint64_t lastTicket = 0;
    std::map<std::uint64_t, Open> opens;
};

Table& TheTable()
{
    static Table table;
    return table;
}

bool Same(FileIdentity a, FileIdentity b) { return a.device == b.device && a.inode == b.inode; }

}  // namespace

bool ShareOpen(FileIdentity file, DWORD uses, DWORD share, std::uint64_t* ticket)
{
    *ticket = 0;
    if (!uses)
        return true;
    Table& t = TheTable();
    std::lock_guard<std::mutex> hold(t.lock);
    for (const auto& [_, open] : t.opens)
        if (Same(open.file, file) && ((uses & ~open.share) || (open.uses & ~share)))
            return false;
    *ticket = ++t.lastTicket;
    t.opens[*ticket] = {file, uses, share};
    return true;
}

void ShareClose(std::uint64_t ticket)
{
    if (!ticket)
        return;
    Table& t = TheTable();
    std::lock_guard<std::mutex> hold(t.lock);
    t.opens.erase(ticket);
}

bool ShareAllowsDelete(FileIdentity file)
{
    Table& t = TheTable();
    std::lock_guard<std::mutex> hold(t.lock);
    for (const auto& [_, open] : t.opens)
        if (Same(open.file, file) && !(open.share & kShareDelete))
            return false;
    return true;
}

}  // namespace platform
