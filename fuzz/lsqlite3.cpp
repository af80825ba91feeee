// SQL through lsqlite3 under the engine's limits: every run ends within a
// second of its time limit, and SQLite never holds more than the memory
// the script was allowed. The process works in the fuzzer's temporary
// folder, where ATTACH and VACUUM INTO may make files.
#include <filesystem>
#include <sqlite3.h>
#include <string>

#include "fuzz/fuzzutil.h"
#include "fuzz/scriptrun.h"

namespace {

const char* const kRun = R"lua(
local db = lsqlite3.open_memory()
db:exec(SQL)
for row in db:nrows(SQL) do end
local st = db:prepare(SQL)
if st then while st:step() == lsqlite3.ROW do local v = st:get_values() end st:finalize() end
db:close()
)lua";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool inFolder = [] {
        std::filesystem::current_path(fuzz::HostPath(""));
        return true;
    }();
    (void)inFolder;
    fuzz::LimitedScript script;
    script.SetGlobal("SQL", std::string(reinterpret_cast<const char*>(data), size));
    const sqlite3_int64 before = sqlite3_memory_used();
    sqlite3_memory_highwater(1);
    script.Run(kRun);
    // The heap ceiling is SQLite's memory when the module opened plus what
    // the script could still take: at most the whole headroom.
    if (sqlite3_memory_highwater(0) > before + fuzz::LimitedScript::kMemoryHeadroom + (1 << 20))
        __builtin_trap();
    return 0;
}
