// tarn-lua: runs a Lua 5.3 script with the library's types loaded (Tarn,
// Orvel.Core.TARNAPI, cjson, lsqlite3, lcurl): the script's chunk runs,
// then its main(). A Lua error, or a failed command of a Tarn object at its
// default exception level, ends the run with the message and exit 1.
//   tarn-lua SCRIPT                       e.g. tarn-lua tools/examples/files.lua
#include <cstdio>

#include "script/engine/tarnscript.h"
#include "report.h"

namespace {

// The script interface level the examples are written for.
constexpr int kScriptApiLevel = 20191;

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: tarn-lua SCRIPT\n");
        return 2;
    }
    Error e;
    tarnscript script(tarnscript::LUA_53, kScriptApiLevel, &e);
    if (e.Test())
        return Fail("lua", e);
    if (!script.LoadFile(argv[1], &e))
        return Fail(argv[1], e);
    script.RunFunction("main", &e);
    if (e.Test())
        return Fail(argv[1], e);
    return 0;
}
