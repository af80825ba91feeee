// ClientScript: finds the client-side extension scripts of one connection
// (TARNEXTENSIONS) and runs their hooks. The client core cannot reach the
// script engine (it sits above the client), so this class holds the search,
// and the loading and running of scripts are virtual steps that the
// scripting layer supplies by installing its own ClientScript on the Client
// (Client::SetScript). Without it, hooks pass and a found script cannot be
// loaded, which Init reports.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/base/strarray.h"
#include "support/base/strbuf.h"
#include "support/base/vararray.h"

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

    // LoadScripts modes: whether relative entries may be searched upward
    // through the parent folders (Init) or not (sign-on). Relative entries
    // are ignored either way, so today the two load alike.
    enum LoadMode : int { LOAD_NO_ASCENT = 0, LOAD_ASCENDING = 1 };

    // What single sign-on through an extension came to.
    enum SignOn : int { SSO_FAIL = 0, SSO_PASS = 1, SSO_NO_EXTENSION = 2 };

    explicit ClientScript(Client* client);
    virtual ~ClientScript();
    ClientScript(const ClientScript&) = delete;
    ClientScript& operator=(const ClientScript&) = delete;

    // Loads the scripts the search finds. Scripts are found only where the
    // entries name them: a relative entry names files in the client's
    // current directory, never in the folders above it, whatever the mode.
    virtual void LoadScripts(int mode, Error* e);
    virtual Result Run(const char* hook, const char* command, ClientUser* user, bool replaceForbidden, Error* e);

    // Single sign-on: loads the extensions that `entry` alone names into a
    // ClientScript of this kind that lives for this call, and runs the first
    // one's "loginSSO" with the data, the word count, the words after the
    // first and the server's variables. SSO_NO_EXTENSION when none loaded (e
    // holds the failure when loading failed); SSO_PASS fills result.
    SignOn LoginSSO(const StrPtr& entry, const StrPtr& data, StrBuf& result, int count,
                    const std::vector<std::string>& words, const std::map<std::string, std::string>& variables,
                    Error* e);

    void SetSearchPath(const char* text);
    bool HasSearchPaths() const { return searchPaths.Count() != 0; }
    const StrArray& SearchPaths() const { return searchPaths; }
    // How many scripts are loaded.
    virtual int LoadedCount() const { return 0; }

    // 1 when the file name ends in ".53.lua", else 0.
    static int ScriptTypeOf(const StrPtr& path);

    // The scripts the search finds, in load order.
    void FindScripts(const StrPtr& baseDir, int mode, VarArray& found, Error* e);

protected:
    // Loads one found script; false (with e set) stops the loading.
    virtual bool LoadScript(const Entry& entry, Error* e);
    // A ClientScript of the same kind over the same client, with no entries.
    virtual std::unique_ptr<ClientScript> NewEmpty();
    // Runs "loginSSO" of the first loaded script (only called when one is).
    virtual SignOn RunLoginSSO(const StrPtr& data, StrBuf& result, int count, const std::vector<std::string>& words,
                               const std::map<std::string, std::string>& variables, Error* e);

    Client* client;
    StrArray searchPaths;

private:
    void AddScriptFiles(const StrPtr& dir, const StrPtr& prefix, VarArray& found);
};
