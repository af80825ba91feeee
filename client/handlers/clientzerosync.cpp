// The zero-sync step: after the server says a domain was saved, the user's
// TARNZEROSYNC program runs, filled with the message's values.
#include "client/connection/client.h"
#include "client/connection/clientuser.h"
#include "client/connection/clientcommand.h"
#include "client/connection/clientdispatch.h"
#include "client/connection/clientscript.h"
#include "support/env/pipedchild.h"
#include "support/env/servervalues.h"

void ClientZeroSync(ClientServices* client, Error* e)
{
    if (!client->call.GetVar("zerosync", e)) {
        if (!e->IsFatal())
            client->call.ReportHandlerError(e);
        return;
    }
    ClientScript::Result hook;
    if (client->call.IsExtensionsEnabled())
        hook = client->call.GetScript()->Run("zeroSync", nullptr, client->call.CurrentUser(), true, e);
    if (e->Test()) {
        if (!e->IsFatal())
            client->call.ReportHandlerError(e);
        return;
    }
    if (hook.action == ClientScript::FAIL || hook.count >= 1)
        return;

    const StrPtr& setting = client->call.GetZeroSync();
    if (setting == "unset")
        return;
    // Each value from the server fills exactly one argument.
    StrBuf command;
    ServerValues served(&client->call, {}, ServerValues::Placement::InQuotedWords);
    ClientCommand::ExpandTemplate(command, setting.Text(), &served, true);
    if (!served.Check(command, e))
        return;
    PipedChildProcess child;
    StrBuf output;
    child.Run(command, StrView(""), output, e);
}
