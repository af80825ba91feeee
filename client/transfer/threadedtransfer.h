// ThreadedTransfer, the default ClientTransfer: runs each worker connection
// on a thread of its own and hands their callbacks to the caller's user one
// at a time.
#pragma once

#include <mutex>

#include "client/connection/clientuser.h"
#include "client/connection/clienttransfer.h"
#include "net/keepalive.h"

// Alive until the process has seen an interrupt (pending, as the transfer
// runs blocked), so that every worker's waits end on one.
class ThreadedKeepAlive : public KeepAlive {
public:
    int IsAlive() override;
};

class ThreadedTransfer : public ClientTransfer, public ClientUser {
public:
    int Transfer(ClientApi* api, ClientUser* user, const char* command, StrArray& args, StrDict& vars, int threads,
                 Error* e) override;

    void HandleError(Error* err) override;
    void Message(Error* err) override;
    void OutputError(const char* text) override;
    void OutputInfo(char level, const char* text) override;
    void OutputBinary(const char* data, int length) override;
    void OutputText(const char* data, int length) override;
    void OutputStat(StrDict* dict) override;
    int OutputStatPartial(StrDict* dict) override;
    ClientProgress* CreateProgress(int type) override;
    ClientProgress* CreateProgress(int type, int64_t size) override;

private:
    class WorkerUser;

    // One worker connection; true when it failed.
    bool Worker(ClientApi* api, const char* command, StrArray& args, StrDict& vars);

    ClientUser* parent = nullptr;
    std::mutex lock;
    ThreadedKeepAlive alive;
};
