// ClientTransfer: what a ClientUser installs to run the parallel transfers
// of "client-ReceiveFiles"; owned by the user that holds it. The default is
// ThreadedTransfer (threadedtransfer.h).
#pragma once

class ClientApi;
class ClientUser;
class Error;
class StrArray;
class StrDict;

class ClientTransfer {
public:
    virtual ~ClientTransfer() = default;
    // Runs command with args on `threads` new connections like api's;
    // returns the number of workers that failed (0: success).
    virtual int Transfer(ClientApi* api, ClientUser* user, const char* command, StrArray& args, StrDict& vars,
                         int threads, Error* e) = 0;
};
