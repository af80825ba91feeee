// Server addresses: "[transport:]host[:port]" in any form a user may write.
#include <string>

#include "fuzz/fuzzutil.h"
#include "net/netportparser.h"
#include "support/base/error.h"

// Parses the input as an address and traps unless a copy-constructed and an assigned parser both
// match the original.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    NetPortParser p(text.c_str());
    Error e;
    // The error is never tested, so a rejected address still goes through the copy checks.
    p.IsValid(&e);
    p.PortNum();
    NetPortParser copy(p);
    if (!copy.Equals(p))
        __builtin_trap();
    NetPortParser assigned;
    assigned = p;
    // Host and port are compared directly too, so the check doesn't rest on Equals alone.
    if (!assigned.Equals(p) || assigned.Host() != p.Host() || assigned.Port() != p.Port())
        __builtin_trap();
    return 0;
}
