// Ticket and trust files: one "address=user:ticket" entry a line, updated
// under a ".lck" lock file and replaced whole by rename, so that readers,
// which take no lock, always see a whole file. An object serves exactly one
// operation; build a fresh one for each.
//
// A ticket that a server handed out for an address other than the port the
// client connected to is followed by a line "#via <port>" naming that port:
// only a connection to the same port may use or change it, so that one
// server cannot have the client answer with, or overwrite, the ticket of
// another. The line holds no "=", so readers that do not know it skip it
// (and drop it when they rewrite the file, which leaves the entry unpaired:
// usable only over its own address).
#pragma once

#include "support/base/secrettext.h"
#include "support/base/strbuf.h"
#include "support/base/vararray.h"

class Error;
class FileSys;

struct TicketEntry {
    StrBuf address;
    StrBuf user;
    SecretBuf ticket;
    int deleted = 0;
    StrBuf via;  // the port it was written over when not its own address; else empty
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
    // one that matches. A replaced ticket loses its pairing.
    void UpdateTicket(const StrPtr& address, const StrPtr& user, const StrPtr& ticket, int remove, Error* e);

    // As GetTicket, for a connection to port: the ticket of an address other
    // than port only when its entry was written over port.
    const StrPtr* GetTicketOver(const StrPtr& address, const StrPtr& user, const StrPtr& port);
    // As UpdateTicket, for a connection to port; an entry written under
    // another address is paired with port. False, with nothing changed, when
    // the entry of address and user belongs to another connection (an entry
    // of an address other than port that was not written over port), when
    // there is no entry of another address to change (a server may not plant
    // a ticket that a later connection to that address would answer with),
    // or on a failure (e says why).
    bool UpdateTicketOver(const StrPtr& address, const StrPtr& user, const StrPtr& ticket, int remove,
                          const StrPtr& port, Error* e);

private:
    bool Prepare();
    void ReadEntries(Error* e);
    void WriteFile(Error* e);
    TicketEntry* FindMatch(const StrPtr& address, const StrPtr& user) const;
    void Change(TicketEntry* match, const StrPtr& address, const StrPtr& user, const StrPtr& ticket, int remove,
                const StrPtr& via);
    TicketEntry* Entry(int i) const { return static_cast<TicketEntry*>(entries->Get(i)); }

    VarArray* entries = nullptr;  // of owned TicketEntry
    FileSys* file = nullptr;
    const StrPtr* path;
};
