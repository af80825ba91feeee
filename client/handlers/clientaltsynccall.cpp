// "client-AltSync": the server hands a call to the alternate-sync agent. The
// agent handles it (and its results travel back), or passes it back to the
// client's own handler named by "passFunc".
#include "client/connection/client.h"
#include "client/connection/clientuser.h"
#include "client/handlers/clientaltsync.h"
#include "client/connection/clientdispatch.h"
#include "support/base/error.h"
#include "client/connection/msgs_client.h"
#include "net/msgs_net.h"
#include "support/base/strbufdict.h"
#include "support/base/strutil.h"

namespace {

constexpr int kMaxResultNames = 128;

using Handler = void (*)(Rpc*, Error*);

Handler FindHandler(const StrPtr& name)
{
    for (const RpcServiceEntry* entry = ClientDispatchTable; entry->name; ++entry)
        if (name == entry->name)
            return entry->handler;
    return nullptr;
}

// The results named in the comma-separated list; a name ending in '*'
// that is not itself a result stands for the numbered results of its prefix.
void CopyResults(ClientServices* client, const StrPtr& list, StrDict& results)
{
    StrBuf words;
    char* names[kMaxResultNames];
    const int count = StrUtil::SplitWords(words, list.Text(), names, kMaxResultNames, ',');
    for (int i = 0; i < count; ++i) {
        const StrView name(names[i]);
        if (const StrPtr* value = results.GetVar(name.Text())) {
            client->call.SetVar(name.Text(), *value);
            continue;
        }
        if (!name.Length() || name[name.Length() - 1] != '*')
            continue;
        const StrBuf prefix(StrPtr(name.Text(), name.Length() - 1));
        for (int n = 0;; ++n) {
            const StrPtr* value = results.GetVar(prefix, n);
            if (!value)
                break;
            client->call.SetVar(prefix, n, *value);
        }
    }
}

}  // namespace

void clientAltSync(ClientServices& client, Error* e)
{
    client.session.PrepareTranslation();
    const StrPtr* altSync = client.call.GetVar("altSync", e);
    if (!altSync)
        return;
    const StrBuf command(*altSync);
    const StrPtr* confirm = client.call.GetVar("confirm");
    const StrPtr* decline = client.call.GetVar("decline");
    const StrPtr* resultNames = client.call.GetVar("altSyncResults");
    Handler passHandler = nullptr;
    if (const StrPtr* passFunc = client.call.GetVar("passFunc")) {
        passHandler = FindHandler(*passFunc);
        if (!passHandler) {
            e->Set(MsgNet::RpcUnregistered) << *passFunc;
            return;
        }
        // Passed back to this very handler, the call would go to the agent
        // again, and again, without end.
        if (passHandler == ForClient<clientAltSync>) {
            e->Set(MsgClient::AltSyncPassLoop) << *passFunc;
            return;
        }
    }

    ClientAltSyncHandler* agent = ClientAltSyncHandler::Get(&client, e);
    if (e->Test())
        return;
    if (!agent) {
        client.call.SetVar("status", "unset");
        if (decline)
            client.call.SendReply(decline->Text());
        else if (confirm)
            client.call.SendReply(confirm->Text());
        return;
    }

    StrBufDict results;
    int passed = 0;
    const int failed = agent->Request(e, resultNames ? &results : nullptr, &passed);
    if (failed || e->Test()) {
        if (e->Test()) {
            client.call.CurrentUser()->HandleError(e);
            e->Clear();
        }
        client.call.SetVar("status", "fail");
        return;
    }

    if (!passed) {
        if (resultNames)
            CopyResults(&client, *resultNames, results);
        client.call.SetVar("status", "pass");
        if (confirm)
            clientAck(client, e);
        return;
    }
    if (passHandler) {
        passHandler(&client.call, e);
        return;
    }
    e->Set(MsgClient::AltSyncNoPassThrough) << command;
    client.call.ReportHandlerError(e);
    client.call.SetVar("status", "fail");
    if (confirm)
        clientAck(client, e);
}
