// The client's extension runner with the script engine behind it: each
// extension script found becomes an ExtensionClient with its own Lua state,
// and the hooks run through them. A Client gets it with EnableClientExtensions.
#pragma once

#include <memory>
#include <vector>

#include "client/connection/clientscript.h"

class ClientApi;
class ExtensionClient;

class ClientScriptLua : public ClientScript {
public:
    explicit ClientScriptLua(Client* client);
    ~ClientScriptLua() override;

    Result Run(const char* hook, const char* command, ClientUser* user, bool replaceForbidden, Error* e) override;
    int LoadedCount() const override { return static_cast<int>(loaded.size()); }
    const std::vector<std::unique_ptr<ExtensionClient>>& Loaded() const { return loaded; }

protected:
    bool LoadScript(const Entry& entry, Error* e) override;
    std::unique_ptr<ClientScript> NewEmpty() override;
    SignOn RunLoginSSO(const StrPtr& data, StrBuf& result, int count, const std::vector<std::string>& words,
                       const std::map<std::string, std::string>& variables, Error* e) override;

private:
    // One extension's hook; false when the run ends with `ended`.
    bool RunOne(ExtensionClient& extension, const char* hook, bool replaceForbidden, Result& ended, Error* e);

    std::vector<std::unique_ptr<ExtensionClient>> loaded;
};

// Installs the extension runner on the client (unless it has one) and
// switches extensions on.
void EnableClientExtensions(ClientApi& api, Error* e);
