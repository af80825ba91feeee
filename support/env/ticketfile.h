// Ticket and trust files: one "address=user:ticket" entry a line, updated
// under a ".lck" lock file and replaced whole by rename, so that readers,
// which take no lock, always see a whole file. An object serves exactly one
// operation; build a fresh one for each.
#pragma once

#include "support/base/strbuf.h"
#include "support/base/vararray.h"

class Error;
class FileSys;

struct TicketEntry {
    StrBuf address;
    StrBuf user;
    StrBuf ticket;
    int deleted = 0;
};

class TicketFile {
public:
    // The path is borrowed: keep it alive while this object exists.
    explicit TicketFile(const StrPtr* path);
    ~TicketFile();
    TicketFile(const TicketFile&) = delete;
    TicketFile& operator=(const TicketFile&) = delete;

    // The ticket of the first entry matching address and user, or null; valid
    // while this object exists.
    const StrPtr* GetTicket(const StrPtr& address, const StrPtr& user);
    // "address ticket\n" for every entry of exactly this user, in file order.
    void ListForUser(const StrPtr& user, StrBuf* out);
    // Adds or replaces the entry of address and user, or removes the first
    // one that matches.
    void UpdateTicket(const StrPtr& address, const StrPtr& user, const StrPtr& ticket, int remove, Error* e);

private:
    bool Prepare();
    void ReadEntries(Error* e);
    void WriteFile(Error* e);
    TicketEntry* FindMatch(const StrPtr& address, const StrPtr& user) const;
    TicketEntry* Entry(int i) const { return static_cast<TicketEntry*>(entries->Get(i)); }

    VarArray* entries = nullptr;  // of owned TicketEntry
    FileSys* file = nullptr;
    const StrPtr* path;
};
