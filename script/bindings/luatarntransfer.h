// The parallel transfers a server asks of a Lua Tarn connection: they run
// one after another on a single extra connection, on the script's thread,
// so that their callbacks reach the Tarn callback object as any other.
#pragma once

#include "client/connection/clienttransfer.h"

namespace TarnLua {

class ClientUserTarnLua;

class ClientTransferTarnLua : public ClientTransfer {
public:
    // Installed by owner, which the library passes back as the user.
    explicit ClientTransferTarnLua(ClientUserTarnLua* owner) : owner(owner) {}

    // The thread count is not used: one connection serves every request.
    int Transfer(ClientApi* api, ClientUser* user, const char* command, StrArray& args, StrDict& vars, int threads,
                 Error* e) override;

private:
    ClientUserTarnLua* owner;
};

}  // namespace TarnLua
