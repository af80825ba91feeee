// ClientTransfer: what a ClientUser installs to run the parallel transfers
// of "client-ReceiveFiles"; owned by the user that holds it.
#pragma once

class ClientTransfer {
public:
    virtual ~ClientTransfer() = default;
};
