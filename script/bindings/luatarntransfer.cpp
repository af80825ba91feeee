/*
 * Serves a transfer by running the requested command on a second ClientApi, on the calling thread.
 * Prepare copies the parent's settings before Init, Run sends its callbacks to the same owner as
 * the outer command, and Final closes the worker. Failures of Init and Final are recorded through
 * the owner's HandleError.
 */
#include "script/bindings/luatarntransfer.h"

#include <cassert>
#include <vector>

#include "client/connection/clientapi.h"
#include "script/bindings/luatarnuser.h"
#include "support/base/error.h"
#include "support/base/strarray.h"
#include "support/base/strdict.h"

namespace TarnLua {

namespace {

// The extra connection speaks as the running one: same server, user,
// workspace, password and program.
void Prepare(ClientApi& worker, ClientApi& parent, StrDict& vars)
{
    StrPtr name, value;
    for (int i = 0; vars.DoGetVarAt(i, name, value); ++i)
        worker.SetProtocol(name.Text(), value.Text());
    worker.SetProtocol("api", "99999");
    worker.SetProtocol("enableStreams");
    worker.SetProtocol("enableGraph");
    worker.SetProtocol("expandAndmaps");
    worker.SetPort(parent.GetPort());
    worker.SetUser(parent.GetUser());
    worker.SetClient(parent.GetClient());
    // An empty password is left unset, not passed on as an empty one.
    if (parent.GetPassword().Length())
        worker.SetPassword(parent.GetPassword());
    worker.SetProtocolV("tag");
    worker.SetProg(parent.GetProg());
}

}  // namespace

int ClientTransferTarnLua::Transfer(ClientApi* api, [[maybe_unused]] ClientUser* user, const char* command,
                                    StrArray& args, StrDict& vars, int, Error* e)
{
    assert(user == owner);
    // The command this transfer serves goes on afterwards with the user's
    // state as it was.
    ClientUserTarnLua::TransferScope scope(*owner);

    ClientApi worker;
    Prepare(worker, *api, vars);
    worker.Init(e);
    worker.SetVersion(api->GetVersion());
    worker.SetBreak(owner);
    if (e->Test()) {
        owner->HandleError(e);
        return 1;
    }

    // Holds pointers into args, which must stay unchanged until Run returns.
    std::vector<const char*> argv;
    for (int i = 0; i < args.Count(); ++i)
        argv.push_back(args.Get(i)->Text());
    worker.SetArgv(static_cast<int>(argv.size()), argv.data());
    worker.Run(command, owner);
    worker.Final(e);
    if (e->Test()) {
        owner->HandleError(e);
        return 1;
    }
    // 1 stands for failure, and covers errors counted by the worker during the command as well as
    // those of Init and Final.
    return worker.GetErrors() ? 1 : 0;
}

}  // namespace TarnLua
