// The connection's own calls: "protocol", "release" and "errorHandler".
#include "client/connection/clientservices.h"
#include "client/connection/clientuser.h"
#include "client/connection/clientdispatch.h"
#include "client/connection/receivelane.h"
#include "client/connection/msgs_client.h"

void clientProtocol(ClientServices& client, Error*)
{
    client.session.ReadProtocol();
}

void clientRelease(ClientServices& client, Error*)
{
    client.ReportTransferStats();
    client.SetEndDispatch();
}

void clientErrorHandler(ClientServices& client, Error* e)
{
    client.Lane().Settle();
    e->Set(MsgClient::FatalClientError);
    client.CountError();
    client.CurrentUser()->HandleError(e);
    client.ForgetSecrets();
    client.SetEndDispatch();
}
