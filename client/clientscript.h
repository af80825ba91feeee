// ClientScript: finds the client-side extension scripts of one connection
// (TARNEXTENSIONS) and runs their hooks. The client core cannot reach the
// script engine (it sits above the client), so this class holds the search
// and the hook protocol, and the loading of a found script is a virtual step
// that the scripting layer supplies by installing its own ClientScript on
// the Client (Client::SetScript). Without it, hooks pass and a found script
// cannot be loaded, which Init reports.
#pragma once

#include <map>
#include <string>

#include "support/strarray.h"
#include "support/strbuf.h"
#include "support/vararray.h"

class Client;
class ClientUser;
class Error;

class ClientScript {
public:
    // Hook actions.
    enum Action : int { FAIL = 1, PASS = 2, REPLACE = 3, PRE_DEBUG = 4, ABORT = 5, EARLY_RETURN = 6 };

    struct Result {
        int count = 0;  // extensions that defined the hook, up to the deciding one
        int action = PASS;
    };

    struct Entry {
        int type;  // 1: Lua 5.3
        StrBuf path;
    };

    explicit ClientScript(Client* client);
    virtual ~ClientScript();
    ClientScript(const ClientScript&) = delete;
    ClientScript& operator=(const ClientScript&) = delete;

    // mode 1 lets relative entries be searched upward too.
    virtual void LoadScripts(int mode, Error* e);
    virtual Result Run(const char* hook, const char* command, ClientUser* user, bool replaceForbidden, Error* e);

    void SetSearchPath(const char* text);
    bool HasSearchPaths() const { return searchPaths.Count() != 0; }
    const StrArray& SearchPaths() const { return searchPaths; }

    // 1 when the file name ends in ".53.lua", else 0.
    static int ScriptTypeOf(const StrPtr& path);

    // Single sign-on ("client-SSO"): a script object of the same kind over
    // the same client, to load the extension TARNLOGINSSO names (the caller
    // deletes it) ...
    virtual ClientScript* MakeForSignOn() { return new ClientScript(client); }
    // ... and its first loaded extension's "loginSSO": 1 true, 0 false, -1
    // when no extension is loaded.
    virtual int LoginSSO(const StrPtr& /*data*/, StrBuf& /*result*/, int /*wordCount*/,
                         const char* const* /*wordsAfterFirst*/, const std::map<std::string, std::string>& /*vars*/,
                         Error* /*e*/)
    {
        return -1;
    }

    // The scripts the search finds, in load order.
    void FindScripts(const StrPtr& baseDir, int mode, VarArray& found, Error* e);

protected:
    // Loads one found script; false (with e set) stops the loading.
    virtual bool LoadScript(const Entry& entry, Error* e);

    Client* client;
    StrArray searchPaths;

private:
    void AddScriptFiles(const StrPtr& dir, const StrPtr& prefix, bool upward, VarArray& found);
};
