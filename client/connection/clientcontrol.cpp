// The connection's own calls: "protocol", "release" and "errorHandler".
#include "client/connection/client.h"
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
    // The figures are reported before the dispatch is told to end.
    client.call.ReportTransferStats();
    client.call.SetEndDispatch();
}

// Nothing is read from the call itself: the user gets the fixed FatalClientError, which has to be
// in e before HandleError receives it.
void clientErrorHandler(ClientServices& client, Error* e)
{
    client.transfers.Lane().Settle();
    e->Set(MsgClient::FatalClientError);
    client.call.CountError();
    client.call.CurrentUser()->HandleError(e);
    client.call.ForgetSecrets();
    client.call.SetEndDispatch();
}
