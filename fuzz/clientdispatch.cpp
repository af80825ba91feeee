// Client dispatch: what a server sends to a client connection, through the
// client's own handlers ("client-" messages, protocol, release,
// errorHandler) while two commands run. The first byte sizes the pieces the
// link hands out and picks the connection's character set.
#include <cstdlib>
#include <string>

#include "client/connection/clientapi.h"
#include "fuzz/fuzzutil.h"
#include "fuzz/memorylink.h"
#include "fuzz/silentuser.h"
#include "support/base/error.h"
#include "support/base/tunables.h"

namespace {

std::string serverInput;
size_t serverChunk = 1;

const char* const Charsets[] = {"none", "utf8", "utf16", "shiftjis"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool once = [] {
        fuzz::MemoryEndPoint::Serve(&serverInput, &serverChunk);
        Tunables::SetList("net.bufsize=4096,net.rcvbufsize=4096,net.rcvbufmaxsize=65536");
        // The client's own files and temporary files stay in the fuzz folder.
        setenv("TARNENVIRO", fuzz::WinPath("enviro").c_str(), 1);
        setenv("TARNTRUST", fuzz::WinPath("trust").c_str(), 1);
        setenv("TARNTICKETS", fuzz::WinPath("tickets").c_str(), 1);
        setenv("TEMP", fuzz::WinPath("").c_str(), 1);
        setenv("TMP", fuzz::WinPath("").c_str(), 1);
        setenv("TARNLINK_REGISTRY", fuzz::HostPath("registry.reg").c_str(), 1);
        unsetenv("TARNZEROSYNC");
        return true;
    }();
    (void)once;
    uint8_t pick = fuzz::Take(data, size);
    serverChunk = 1 + (pick & 0x3F) * 8;
    serverInput.assign(reinterpret_cast<const char*>(data), size);

    ClientApi api;
    api.SetPort("memory:1666");
    api.SetCharset(Charsets[pick >> 6]);
    api.SetUser("fuzz");
    api.SetClient("fuzzws");
    Error e;
    api.Init(&e);
    if (e.Test())
        return 0;
    fuzz::SilentUser user;
    const char* argv[] = {"//depot/..."};
    api.SetArgv(1, argv);
    api.Run("fstat", &user);
    api.Run("info", &user);
    api.Final(&e);
    return 0;
}
