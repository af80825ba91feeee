/*
 * Makes or borrows the Client; only one made here is deleted with the ClientApi.
 */
#include "client/connection/clientapi.h"

ClientApi::ClientApi() : client(new Client), ownsClient(1) {}

ClientApi::ClientApi(Enviro* env) : client(new Client(env)), ownsClient(1) {}

ClientApi::ClientApi(Client* c) : client(c), ownsClient(0) {}

ClientApi::~ClientApi()
{
    if (ownsClient)
        delete client;
}

void ClientApi::SetBreak(KeepAlive* k)
{
    keepAlive = k;
    client->SetBreak(k);
}
