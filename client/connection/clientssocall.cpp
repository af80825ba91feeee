// Single sign-on ("client-SSO"): credentials from the caller's handler, from
// the extension TARNLOGINSSO names, or from TARNLOGINSSO run as a command.
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/connection/client.h"
#include "client/connection/clientuser.h"
#include "client/connection/clientdispatch.h"
#include "client/connection/clientscript.h"
#include "client/connection/clientsso.h"
#include "support/base/error.h"
#include "support/env/pipedchild.h"
#include "support/base/secrettext.h"
#include "support/env/servervalues.h"
#include "support/base/strbufdict.h"
#include "support/base/strutil.h"

namespace {

// The most of a credential the server takes.
constexpr int kMaxCredential = 131072;
// Words of TARNLOGINSSO handed to an extension.
constexpr int kMaxWords = 50;
// The first level that understands "exit".
constexpr int kLevelExit = 46;

// The variables the sign-on sees: the server's, the port, and the two
// texts every sign-on may read.
struct SignOnVars {
    StrBufDict dict;
    std::map<std::string, std::string> map;  // for extension scripts
};

void CollectVars(ClientServices* client, SignOnVars& out)
{
    StrPtr name, value;
    for (int i = 0; client->call.DoGetVarAt(i, name, value); ++i) {
        if (name == "func" || name == "func2" || name == "state" || name == "confirm")
            continue;
        out.dict.DoSetVar(name, value);
        out.map[std::string(name.Text(), name.Length())] = std::string(value.Text(), value.Length());
    }
    out.dict.SetVar("TARNPORT", client->call.GetPort());
    for (const char* always : {"ssoArgs", "data"}) {
        if (!out.dict.GetVar(always))
            out.dict.SetVar(always, StrView(""));
    }
}

void Reply(ClientServices* client, const StrPtr& confirm, const char* status, const StrPtr& sso)
{
    if (status)
        client->call.SetVar("status", status);
    client->call.SetVar("sso", StrView(sso.Text(), std::min(sso.Length(), kMaxCredential)));
    client->call.SendReply(confirm.Text());
}

// The caller's handler; false when it handed the call on.
bool FromHandler(ClientServices* client, SSOHandler* handler, SignOnVars& vars, const StrPtr& confirm)
{
    SecretBuf result;  // a credential
    int code = handler->Authorize(vars.dict, kMaxCredential, result);
    if (code == SSOHandler::EXIT && client->call.GetServerLevel() < kLevelExit) {
        code = SSOHandler::FAIL;
        result.Set("Client aborted SSO");
    }
    switch (code) {
    case SSOHandler::PASS:
        Reply(client, confirm, "pass", result);
        return true;
    case SSOHandler::FAIL:
        Reply(client, confirm, "fail", result);
        return true;
    case SSOHandler::UNSET:
        Reply(client, confirm, "unset", StrView(""));
        return true;
    case SSOHandler::EXIT:
        Reply(client, confirm, "exit", StrView(""));
        return true;
    case SSOHandler::NOT_HANDLED:
        return false;
    default:
        Reply(client, confirm, nullptr, result);
        return true;
    }
}

enum class Outcome { Replied, NotLoaded, Failed };

// The extension that the first word of the setting names.
Outcome FromExtension(ClientServices* client, const StrPtr& setting, SignOnVars& vars, const StrPtr& confirm, Error* e)
{
    StrBuf store;
    char* words[kMaxWords + 1];
    const int count = StrUtil::SplitQuotedWords(store, setting, words, kMaxWords, e);
    if (e->Test())
        return Outcome::Failed;
    if (!count) {
        Reply(client, confirm, "fail", StrView("Bad TARNEXTENSION:  no words"));
        return Outcome::Replied;
    }
    const std::vector<std::string> after(words + 1, words + count);
    SecretBuf result;
    const ClientScript::SignOn ok =
        client->call.GetScript()->LoginSSO(StrView(words[0]), *vars.dict.GetVar("data"), result, count, after,
                                           vars.map, e);
    if (ok == ClientScript::SSO_NO_EXTENSION)
        return e->Test() ? Outcome::Failed : Outcome::NotLoaded;
    Reply(client, confirm, ok == ClientScript::SSO_FAIL && e->Test() ? "fail" : "pass", result);
    client->call.ReportHandlerError(e);
    return Outcome::Replied;
}

// The setting as a command: every server value one argument, and none that
// cmd.exe would read as commands when it parses the line.
// "data" goes to its standard input unless the command line names it.
void FromCommand(ClientServices* client, const StrPtr& setting, SignOnVars& vars, const StrPtr& confirm, Error* e)
{
    StrBufDict none, named;
    StrBuf probe;
    StrUtil::ExpandVars(probe, setting, &none, &named);
    StrBuf input;
    if (!named.GetVar("data")) {
        input.Set(*vars.dict.GetVar("data"));
        vars.dict.RemoveVar("data");
    }
    StrBuf command;
    ServerValues served(&vars.dict, {"TARNPORT"});
    StrUtil::ExpandVars(command, setting, &served, nullptr, true);
    if (!served.Check(command, e)) {
        Reply(client, confirm, "fail", StrView(""));
        return;
    }

    SecretBuf output;
    PipedChildProcess child;
    const int status = child.Run(command, input, output, e);
    Reply(client, confirm, status || e->Test() ? "fail" : "pass", output);
}

}  // namespace

void clientSSO(ClientServices& client, Error* e)
{
    const StrPtr* confirm = client.call.GetVar("confirm", e);
    if (!confirm) {
        if (!e->IsFatal())
            client.call.ReportHandlerError(e);
        return;
    }
    SignOnVars vars;
    CollectVars(&client, vars);

    if (SSOHandler* handler = client.call.CurrentUser()->GetSSOHandler()) {
        if (FromHandler(&client, handler, vars, *confirm))
            return;
    }
    const StrBuf setting(client.call.GetLoginSSO());
    if (setting == "unset") {
        Reply(&client, *confirm, "unset", StrView(""));
        return;
    }
    if (client.call.IsExtensionsEnabled()) {
        Outcome outcome = FromExtension(&client, setting, vars, *confirm, e);
        if (outcome != Outcome::NotLoaded)
            return;
    }
    FromCommand(&client, setting, vars, *confirm, e);
}
