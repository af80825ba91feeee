// Ticket and trust files: the input is the file; lookups, listings and an
// update (which rewrites it) run over whatever it holds. Trust files use
// the same format with the pseudo-users "**++**" and "++++++".
#include <string>

#include "fuzz/fuzzutil.h"
#include "support/base/error.h"
#include "support/base/strbuf.h"
#include "support/env/ticketfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::WriteTemp("tickets", std::string(reinterpret_cast<const char*>(data), size));
    StrBuf path(fuzz::WinPath("tickets").c_str());
    for (const char* user : {"bob", "**++**", "++++++"}) {
        TicketFile(&path).GetTicket(StrView("server:1666"), StrView(user));
        StrBuf list;
        TicketFile(&path).ListForUser(StrView(user), &list);
    }
    Error e;
    TicketFile(&path).UpdateTicket(StrView("127.0.0.1:1666"), StrView("**++**"), StrView("AA:BB"), 0, &e);
    TicketFile(&path).UpdateTicket(StrView("server:1666"), StrView("bob"), StrView(""), 1, &e);
    return 0;
}
