/*
 * Loads extension scripts into engines of their own and runs named hooks through them in load
 * order. LoadScript puts an extension on the list only after its bindings are set and its file has
 * loaded without error. Run calls the hook in the extensions that define it, and RunOne decides
 * from the returned value whether the next one gets its turn. The current user is in an
 * extension's caller data only while its hook runs.
 */
#include "script/extensions/clientextensions.h"

#include <string>
#include <variant>

#include "client/connection/client.h"
#include "client/connection/clientapi.h"
#include "script/extensions/extension.h"
#include "support/base/error.h"
#include "script/engine/msgs_script.h"

namespace {

constexpr int kApiLevel = 20191;

}  // namespace

ClientScriptLua::ClientScriptLua(Client* c) : ClientScript(c) {}

ClientScriptLua::~ClientScriptLua() = default;

std::unique_ptr<ClientScript> ClientScriptLua::NewEmpty()
{
    auto fresh = std::make_unique<ClientScriptLua>(client);
    fresh->searchPaths.Clear();
    return fresh;
}

bool ClientScriptLua::LoadScript(const Entry& entry, Error* e)
{
    auto* data = new ExtensionCallerDataC;
    data->scriptPath = entry.path.Text();
    data->client = client;
    auto extension = std::make_unique<ExtensionClient>(tarnscript::LUA_53, kApiLevel, data, e);
    if (e->Test())
        return false;

    // A script's own connections start as copies of the running client's
    // identity, as it stands now.
    struct Identity {
        StrBuf port, language, host, user, version, charset, name;
    };
    // One Identity is shared by all copies of the binding below and lives as long as the last of
    // them, so later changes to the client do not reach it.
    auto id = std::make_shared<Identity>(Identity{client->GetPort(), client->GetLanguage(), client->GetHost(),
                                                  client->GetUser(), client->GetVersion(), client->GetCharset(),
                                                  client->GetClient()});
    // Declared with the list's own type, not auto: ConfigBinding casts to exactly that type and
    // would reject the bare lambda.
    tarnscript::ClientApiBinding copyClientSettings = [id](ClientApi& api) {
        api.SetPort(id->port);
        api.SetLanguage(id->language.Text());
        api.SetHost(id->host.Text());
        api.SetUser(id->user);
        api.SetVersion(id->version);
        api.SetCharset(id->charset.Text());
        api.SetClient(id->name);
    };
    extension->ConfigBinding(tarnscript::BIND_CLIENT_API, copyClientSettings, e);
    // Has to come before LoadFile, or the script could keep its own reference to the functions and
    // call them after their removal.
    extension->RemoveExtensionControls();
    if (!e->Test())
        extension->LoadFile(entry.path.Text(), e);
    if (e->Test())
        return false;
    loaded.push_back(std::move(extension));
    return true;
}

ClientScript::Result ClientScriptLua::Run(const char* hook, const char* command, ClientUser* user,
                                          bool replaceForbidden, Error* e)
{
    Result result{0, PASS};
    for (const auto& extension : loaded) {
        if (!extension->HasFunction(hook))
            continue;
        // Counts the hooks called, including one that fails or ends the run.
        ++result.count;
        ExtensionCallerDataC* data = extension->ClientData();
        data->user = user;
        // With a null command the data keeps the text it already had.
        if (command)
            data->command = command;
        const bool goOn = RunOne(*extension, hook, replaceForbidden, result, e);
        // Cleared before either way out, so that script code calling for the user outside a hook
        // gets a Lua error and not a stale pointer.
        data->user = nullptr;
        if (!goOn)
            return result;
    }
    result.action = PASS;
    return result;
}

bool ClientScriptLua::RunOne(ExtensionClient& extension, const char* hook, bool replaceForbidden, Result& ended,
                             Error* e)
{
    const char* path = extension.ClientData()->scriptPath.c_str();
    auto codingError = [&](const std::string& why) {
        e->Set(MsgScript::ExtensionCodingError) << path << "0" << why.c_str();
        ended.action = FAIL;
        return false;
    };

    const ExtensionResult value = extension.RunCallBack(hook, e);
    // An empty result stands for nil or no return, but also for a number that is not an integer: a
    // hook returning 1.5 is reported as having returned nothing.
    if (e->Test() || std::holds_alternative<std::monostate>(value)) {
        StrBuf why;
        if (e->Test())
            e->Fmt(why, EF_NEWLINE);
        else {
            why = "no return from callback";
        }
        e->Set(MsgScript::ExtensionFailed) << path << why;
        ended.action = FAIL;
        return false;
    }
    // Booleans, strings and tables end here, so a script that returns true has not passed; it must
    // return the integer PASS.
    if (!std::holds_alternative<int>(value))
        return codingError(std::string("Callback returned bad data: cb: '") + hook +
                           "', err: the result is not an integer");

    const int action = std::get<int>(value);
    switch (action) {
    case PASS:
        return true;
    case FAIL:
        e->Set(MsgScript::ExtensionRejected) << hook << path;
        ended.action = FAIL;
        return false;
    case REPLACE:
        if (replaceForbidden)
            return codingError(std::string("Client Extension can't return REPLACE for the ") + hook + " hook");
        ended.action = REPLACE;
        return false;
    // Other integers end the run as well. Those below PRE_DEBUG reach the caller unchanged, and
    // the rest become 0.
    default:
        ended.action = action >= PRE_DEBUG ? 0 : action;
        return false;
    }
}

ClientScript::SignOn ClientScriptLua::RunLoginSSO(const StrPtr& data, StrBuf& result, int count,
                                                  const std::vector<std::string>& words,
                                                  const std::map<std::string, std::string>& variables, Error* e)
{
    // Asks the first loaded extension alone, so the list must not be empty. A plain false from the
    // script gives SSO_FAIL without setting e.
    const int passed = loaded.front()->ClientData()->loginSSO(data, result, count, words, variables, e);
    return passed ? SSO_PASS : SSO_FAIL;
}

void EnableClientExtensions(ClientApi& api, Error* e)
{
    Client* client = api.GetClientObject();
    // The cast keeps an existing runner of this type together with its loaded extensions; a null
    // or different script object is replaced.
    if (!dynamic_cast<ClientScriptLua*>(client->GetScript()))
        client->SetScript(new ClientScriptLua(client), true);
    api.EnableExtensions(e);
}
