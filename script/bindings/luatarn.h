// The Lua type "Tarn": a connection object for scripts. It owns its command
// interface, its callback object and its own environment lookup; commands
// return tables of output, and failures are quiet results or raised errors
// as the object's exception level decides.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "client/connection/clientapi.h"
#include "script/bindings/luatarnuser.h"
#include "script/bindings/specmgr.h"
#include "script/engine/tarnscript.h"
#include "support/env/enviro.h"

struct lua_State;

namespace TarnLua {

class TarnLua {
public:
    TarnLua();
    ~TarnLua();
    TarnLua(const TarnLua&) = delete;
    TarnLua& operator=(const TarnLua&) = delete;

    enum Flag : uint32_t {
        Tagged = 1u << 0,
        Connected = 1u << 1,
        ServerInfoRead = 1u << 2,
        ServerUnicode = 1u << 3,
        ServerNoCase = 1u << 4,
        Track = 1u << 5,
        Streams = 1u << 6,
        Graph = 1u << 7,
    };
    bool Has(Flag f) const { return (flags & f) != 0; }
    void Put(Flag f, bool on) { flags = on ? (flags | f) : (flags & ~f); }
    // Connected and every server flag go together.
    void ClearConnection() { flags &= ~(Connected | ServerInfoRead | ServerUnicode | ServerNoCase); }

    ClientApi& Api() { return *api; }
    ClientUserTarnLua& User() { return *user; }
    SpecManager& Specs() { return *specs; }
    Enviro& Env() { return *enviro; }

    void SetDebug(int level);
    // False (nothing changed) when the name is unknown; null or "none"
    // switches translation off.
    bool SetCharset(const char* name);
    // The fatal client error: finalise now, or after the running command.
    void FatalClientError(Error* e);

    std::string prog = "unnamed tarnlua script";
    std::string version;
    std::string ticketFile;
    std::string trustFile;
    int running = 0;
    int debug = 0;
    int exceptionLevel = 2;
    int apiLevel = 100;
    int serverLevel = 0;
    uint32_t flags = Tagged | Streams | Graph;
    int maxResults = 0;
    int maxScanRows = 0;
    int maxLockTime = 0;

private:
    std::unique_ptr<SpecManager> specs;
    std::unique_ptr<ClientUserTarnLua> user;
    std::unique_ptr<ClientApi> api;
    std::unique_ptr<Enviro> enviro;
};

namespace LuaTarnType {

inline constexpr const char* TypeName = "Tarn.Tarn";

// Sets "Tarn" in the table at stack index `table`. The bindings (list 0 of
// the facade) run on each new object's ClientApi and must outlive the state.
void Register(lua_State* L, int table, const std::vector<tarnscript::ClientApiBinding>* bindings);

}  // namespace LuaTarnType

}  // namespace TarnLua
