// Settings files: a config file found from the working folder and the
// enviro file, "name=value" lines each, cut by "\n--\n"; lookups and an
// update (which rewrites the enviro file) run over them.
#include <cstdlib>
#include <string>

#include "fuzz/fuzzutil.h"
#include "platform/win32/registry.h"
#include "support/env/enviro.h"
#include "support/base/error.h"

namespace {

void Once()
{
    static bool done = [] {
        setenv("TARNLINK_REGISTRY", fuzz::HostPath("registry.reg").c_str(), 1);
        setenv("TARNCONFIG", ".tc", 1);
        setenv("TARNENVIRO", fuzz::WinPath("enviro.txt").c_str(), 1);
        for (const char* name : {"TARNPORT", "TARNUSER", "TARNCLIENT", "TARNCHARSET", "USERPROFILE", "HOME"})
            unsetenv(name);
        platform::RegistryReload();
        return true;
    }();
    (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Once();
    auto parts = fuzz::Split(data, size, 2);
    fuzz::WriteTemp("d/.tc", parts[0]);
    fuzz::WriteTemp("enviro.txt", parts.size() > 1 ? parts[1] : "");
    Enviro env;
    Error e;
    env.LoadConfig(StrView(fuzz::WinPath("d/sub").c_str()), &e);
    for (const char* name : {"TARNPORT", "TARNUSER", "TARNCLIENT", "TARNCHARSET", "TARNIGNORE", "TARNTRUST"})
        env.Get(name);
    env.Set("TARNUSER", "fuzz", &e);
    env.Get("TARNUSER");
    return 0;
}
