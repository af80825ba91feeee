/*
 * Keeps the network settings as process-wide atomic integers and turns the last system or socket
 * error into an error entry. A setting changes when its name in a "name=value" list matches a
 * table row, whose range clamps the new number. Readers load the numbers without a lock, at any
 * time. The error setters format the numeric code as text and fill it in after the operation and
 * its argument.
 */
#include "net/netsupport.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/win32.h"
#include "support/error.h"
#include "support/strbuf.h"

namespace {

struct Entry {
    const char* name;
    int def, min, max;
};

// Rows are indexed by NetTunable, so their order has to follow the enum.
constexpr Entry table[NT_LAST] = {
    {"net.autotune", 1, 0, 2},
    {"net.backlog", 128, 1, 65536},
    {"net.keepalive.disable", 0, 0, 1},
    {"net.keepalive.idle", 180, 0, 2147483647},
    {"net.keepalive.interval", 20, 0, 2147483647},
    {"net.maxclosewait", 1000, 0, 2147483647},
    {"net.maxwait", 0, 0, 2147483647},
    {"net.nagle", 2, 0, 2},
    {"net.quickack", 0, 0, 1},
    {"net.rfc3484", 0, 0, 1},
    {"net.tcpsize", 524288, 1024, 268435456},
};

// Repeats the def column in the same order. Nothing copies def here, so a new default must be
// written in both places.
std::atomic<int> values[NT_LAST] = {1, 128, 0, 180, 20, 1000, 0, 2, 0, 0, 524288};

constexpr ErrorId sysError = {TARN_MSG(3, 3, 33, 0, 1), "%operation%: %arg%: %errmsg%"};
constexpr ErrorId sysError2 = {TARN_MSG(3, 3, 33, 0, 9), "%operation2%: %arg2%: %errmsg2%"};

}  // namespace

int NetTunableValue(NetTunable t) { return values[t].load(std::memory_order_relaxed); }

void NetSetTunables(const char* list)
{
    while (list && *list) {
        const char* end = std::strchr(list, ',');
        int n = end ? static_cast<int>(end - list) : static_cast<int>(std::strlen(list));
        const char* eq = static_cast<const char*>(std::memchr(list, '=', n));
        int nameLen = eq ? static_cast<int>(eq - list) : n;
        for (int i = 0; i < NT_LAST; ++i) {
            if (static_cast<int>(std::strlen(table[i].name)) == nameLen && !std::strncmp(table[i].name, list, nameLen)) {
                // strtol stops at the comma, so the item needs no copy. A name without "=" counts
                // as 0 before clamping: "net.backlog" alone gives 1, and "net.nagle=7" gives 2.
                long v = eq ? std::strtol(eq + 1, nullptr, 10) : 0;
                v = v < table[i].min ? table[i].min : v > table[i].max ? table[i].max : v;
                values[i] = static_cast<int>(v);
            }
        }
        list = end ? end + 1 : nullptr;
    }
}

void NetErrorText(int code, StrBuf& out)
{
    out.Set("error ");
    out << code;
}

void SetNetSystemError(Error* e, const char* operation, const char* arg)
{
    StrBuf text;
    NetErrorText(static_cast<int>(GetLastError()), text);
    e->Set(sysError) << operation << arg << text;
}

void SetNetSocketError(Error* e, const char* operation, const char* arg)
{
    StrBuf text;
    NetErrorText(WSAGetLastError(), text);
    e->Set(sysError) << operation << arg << text;
}

void SetNetSocketErrorSecond(Error* e, const char* operation, const char* arg)
{
    StrBuf text;
    NetErrorText(WSAGetLastError(), text);
    e->Set(sysError2) << operation << arg << text;
}
