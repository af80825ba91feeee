// The client dispatch table: the handlers of the calls the server makes on
// the client while a command runs.
#pragma once

#include "rpc/rpcdispatcher.h"

class Client;
class ClientFile;
struct ClientServices;
class Error;
class Rpc;
class StrPtr;

extern const RpcServiceEntry ClientDispatchTable[];

// Handlers are written against the services view of the Client whose
// connection carries the call; the few that work on the connection's own
// login state take the whole Client.
using ClientHandler = void (*)(ClientServices& client, Error* e);
using ConnectionHandler = void (*)(Client& client, Error* e);

// The Client a connection is (client.cpp). Only a Client registers the
// tables that hold ForClient and ForConnection entries, so every connection
// they see is one.
Client& AsClient(Rpc* rpc);
ClientServices& ServicesOf(Rpc* rpc);

// The table entries of handlers: the one place a call's connection is taken
// for its Client.
template <ClientHandler handler>
void ForClient(Rpc* rpc, Error* e)
{
    handler(ServicesOf(rpc), e);
}

template <ConnectionHandler handler>
void ForConnection(Rpc* rpc, Error* e)
{
    handler(AsClient(rpc), e);
}

// Handlers of the connection's own calls (clientcontrol.cpp).
void clientProtocol(ClientServices& client, Error* e);
void clientRelease(ClientServices& client, Error* e);
void clientErrorHandler(ClientServices& client, Error* e);

// Receiving files (clientreceive.cpp), chunked receiving and partial
// variables (clientchunks.cpp), the file check (clientcheckfile.cpp).
void clientOpenFile(ClientServices& client, Error* e);
void clientWriteFile(ClientServices& client, Error* e);
void clientCloseFile(ClientServices& client, Error* e);
void clientAck(ClientServices& client, Error* e);
void clientChunkMap(ClientServices& client, Error* e);
void clientWriteFileChunks(ClientServices& client, Error* e);
void clientWriteVarPartial(ClientServices& client, Error* e);
void clientCheckFile(ClientServices& client, Error* e);

// Workspace deletes, moves, permissions and conversions (clientdelete.cpp,
// clientmove.cpp, clientchmod.cpp, clientconvert.cpp).
void clientDeleteFile(ClientServices& client, Error* e);
void clientChmodFile(ClientServices& client, Error* e);
void clientConvertFile(ClientServices& client, Error* e);
void clientMoveFile(ClientServices& client, Error* e);

// Output, input and progress relays (clientrelays.cpp).
void clientMessage(ClientServices& client, Error* e);
void clientHandleError(ClientServices& client, Error* e);
void clientOutputError(ClientServices& client, Error* e);
void clientOutputInfo(ClientServices& client, Error* e);
void clientOutputText(ClientServices& client, Error* e);
void clientOutputBinary(ClientServices& client, Error* e);
void clientFstatInfo(ClientServices& client, Error* e);
void clientFstatPartial(ClientServices& client, Error* e);
void clientErrorPause(ClientServices& client, Error* e);
void clientInputData(ClientServices& client, Error* e);
void clientEditData(ClientServices& client, Error* e);
void clientOpenUrl(ClientServices& client, Error* e);
void clientProgress(ClientServices& client, Error* e);
void clientPing(ClientServices& client, Error* e);

// Resolve and merge (clientresolve.cpp) and the alternate-sync agent
// (clientaltsynccall.cpp).
void clientActionResolve(ClientServices& client, Error* e);
void clientOpenMerge(ClientServices& client, Error* e);
void clientWriteMerge(ClientServices& client, Error* e);
void clientCloseMerge(ClientServices& client, Error* e);
void clientAltSync(ClientServices& client, Error* e);

// Prompts, the login challenge, passwords and single sign-on
// (clientlogin.cpp, clientssocall.cpp).
void clientPrompt(Client& client, Error* e);
void clientCrypto(Client& client, Error* e);
void clientSetPassword(Client& client, Error* e);
void clientSSO(ClientServices& client, Error* e);

// Sending files and parallel transfer (clientsend.cpp, clientparallel.cpp).
void clientSendFile(ClientServices& client, Error* e);
void clientReceiveFiles(Client& client, Error* e);

// Reconcile and its matching (clientreconcile.cpp, clientscan.cpp,
// clientmatch.cpp).
void clientAckMatch(ClientServices& client, Error* e);
void clientReconcileEdit(ClientServices& client, Error* e);
void clientReconcileAdd(ClientServices& client, Error* e);
void clientReconcileFlush(ClientServices& client, Error* e);
void clientExactMatch(ClientServices& client, Error* e);

// The zero-sync step that follows a "saved" message (clientzerosync.cpp).
void ClientZeroSync(ClientServices* client, Error* e);

// Steps that handlers on a lower floor take and a higher floor does.
// Asks the alternate-sync agent about the call's file; 1 when it answered the
// server with replyName (or the agent could not be had, e set)
// (clientcheckfile.cpp).
int AltSyncCheckFile(ClientServices& client, const StrPtr& replyName, const StrPtr& type, Error* e);
// The close-match step: scores the candidates of the file's match request
// against its content and notes the best in the request (clientmatch.cpp).
void CloseMatch(ClientServices& client, ClientFile* from, Error* e);
