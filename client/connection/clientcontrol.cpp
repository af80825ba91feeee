// The connection's own calls: "protocol", "release" and "errorHandler".
#include "client/connection/client.h"
#include "client/connection/clientdispatch.h"
#include "client/connection/msgs_client.h"

void clientProtocol(Client& client, Error*)
{
    client.ReadProtocol();
}

void clientRelease(Client& client, Error*)
{
    client.ReportTransferStats();
    client.SetEndDispatch();
}

void clientErrorHandler(Client& client, Error* e)
{
    e->Set(MsgClient::FatalClientError);
    client.CountError();
    client.CurrentUser()->HandleError(e);
    client.ForgetSecrets();
    client.SetEndDispatch();
}
